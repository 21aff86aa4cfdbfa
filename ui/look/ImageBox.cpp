/*
 * Shows one picture, read from a local file or fetched through the adaptor. setImageURL loads a
 * file at once or starts a download, whose end comes back as a change message that leads to
 * takeFinishedDownloads. Both routes finish in resized, which rebuilds scaledImage from image;
 * paint draws only scaledImage, so a new image stays unseen until resized has run.
 */
#include "ui/look/ImageBox.h"

#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

ImageBox::ImageBox()
    : ownSharedData (getSharedData()),
      image (Image::ARGB, 400, 80, true, SoftwareImageType())
{
    adaptor.addChangeListener (this);
}

ImageBox::~ImageBox()
{
    // The listener goes first, so no change message reaches the box while the adaptor stops.
    adaptor.removeChangeListener (this);
    adaptor.stop();
}

bool ImageBox::isAbsoluteFilePath (const String& text)
{
    return text.startsWithChar ('/') || text.startsWithChar ('\\')
        || (text.length() >= 2 && text[1] == ':');
}

void ImageBox::setImageURL (const String& text)
{
    if (text == imageURL)
        return;

    // Stored before loading, so a file that fails to load is not tried again when the same text
    // comes back.
    imageURL = text;

    if (text.isEmpty())
    {
        image = {};
    }
    else if (URL::isProbablyAWebsiteURL (text))
    {
        const auto file = API_Adaptor::localFileForURL (URL (text), false);

        if (file.existsAsFile())
        {
            image = ImageFileFormat::loadFrom (file);
        }
        else
        {
            adaptor.downloadURL (text);
            image = {};
        }
    }
    else if (isAbsoluteFilePath (text))
    {
        image = ImageFileFormat::loadFrom (File (text));
    }

    resized();
    repaint();
}

void ImageBox::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == &adaptor)
        takeFinishedDownloads();

    resized();
    repaint();
}

void ImageBox::takeFinishedDownloads()
{
    for (const auto& result : adaptor.copyResults().results)
    {
        if (! result.url.toString (false).startsWith ("file"))
            continue;

        const File file (result.text);

        if (file.hasFileExtension (".jpg;.jpeg;.png"))
        {
            image = ImageFileFormat::loadFrom (file);
            adaptor.removeResult (result);
        }
    }
}

void ImageBox::resized()
{
    const int w = getWidth(), h = getHeight();

    if (image.isValid() && w > 0 && h > 0)
    {
        // Matches the shorter sides: a 400 x 80 picture in a 200 x 100 box gets s = 1.25 and
        // becomes 500 x 100. The jmax keeps rounding down from giving a zero side.
        const double s = (double) jmin (w, h) / (double) jmin (image.getWidth(), image.getHeight());
        const int sw = jmax (1, (int) (image.getWidth() * s));
        const int sh = jmax (1, (int) (image.getHeight() * s));
        scaledImage = image.rescaled (sw, sh, Graphics::mediumResamplingQuality);
    }
    else
    {
        scaledImage = {};
    }
}

void ImageBox::paint (Graphics& g)
{
    updateColours();
    const int w = getWidth(), h = getHeight();

    g.fillAll (findColour (StyleSheet::panelColourId));

    if (scaledImage.isValid())
    {
        g.setTiledImageFill (scaledImage, 0, 0, 1.0f);
        g.fillRect (0, 0, w, h);
    }
    else if (adaptor.getNumRunningDownloads() + adaptor.getNumWaitingDownloads() > 0)
    {
        // getMilliseconds is the part within the second, 0 to 999, so n is 0, 1 or 2 and the text
        // has two to four dots.
        const int n = (int) (Time::getCurrentTime().getMilliseconds() / 334);
        const auto text = findColour (StyleSheet::textColourId);
        g.setColour (text.withMultipliedBrightness (0.7f + (float) n * 0.2f / 3.0f));
        g.setFont (Font (20.0f));
        g.drawText (".." + String::repeatedString (".", n), 0, 0, w, (2 * h) / 3,
                    Justification::centred, true);
    }

    drawCanvasSheen (g, *this);
}
