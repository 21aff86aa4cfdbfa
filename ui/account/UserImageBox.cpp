/*
 * Shows a user's profile picture in a clickable frame and lets the logged-in user replace their
 * own. setUserId starts a chain: the user-info reply reaches changeListenerCallback and names a
 * picture address, and that picture is loaded from its local file or downloaded, which ends in
 * another change message. A click leads through chooseFile to setProfileImage, which shows the
 * cropped picture, writes it as a JPEG beside the account file and uploads that file in the
 * background.
 */
#include "ui/account/UserImageBox.h"

#include "core/MySharedData.h"
#include "online/ServiceAddress.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

namespace
{
const Identifier userIdId ("userId");
const Identifier profileImageId ("profile_image");
} // namespace

UserImageBox::UserImageBox()
    : sharedData (getSharedData()),
      picture (Image::ARGB, 200, 200, true)
{
    AccountRequest::shareAccountRecord (sharedData);
    setMouseCursor (MouseCursor::PointingHandCursor);
    // Must come before setUserId below, which may already send the request whose reply is awaited
    // here.
    adaptor.addChangeListener (this);
    chooseFile = [this] (std::function<void (const File&)> done) { openChooser (std::move (done)); };
    setUserId (sharedData != nullptr ? sharedData->getUserId() : -1);
}

UserImageBox::~UserImageBox()
{
    adaptor.removeChangeListener (this);
    adaptor.stop();
}

File UserImageBox::getCacheFile() const
{
    if (sharedData == nullptr)
        return {};

    return sharedData->getAccount().getFile().getParentDirectory().getChildFile ("Profile Image.jpeg");
}

void UserImageBox::setUserId (int id)
{
    if (id == userId)
        return;

    userId = id;
    // Copies of an Image share their pixels, so clearing the old one would also blank the image a
    // caller gave to setPicture. The grey keeps the former user's picture from showing during the
    // wait.
    picture = Image (Image::ARGB, 200, 200, false);
    picture.clear (picture.getBounds(), Colour (0xff555555));

    if (id > 0)
        adaptor.getUserInfoById (id, false);

    repaint();
}

void UserImageBox::setPicture (const Image& image)
{
    picture = image;
    repaint();
}

void UserImageBox::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source == &adaptor)
    {
        auto results = adaptor.copyResults().results;

        for (int i = results.size(); --i >= 0;)
        {
            const auto& result = results.getReference (i);

            if (ServiceAddress::isEndpoint (result.url, "registration/get_user_info/"))
            {
                // Taken out even when it is about another user, or it would turn up again at later
                // change messages. A reply without a user id reads as -2, which does not match the
                // -1 of no user either.
                adaptor.removeResult (result);

                // Only the reply of the user shown now.
                if ((int) result.tree.getProperty (userIdId, -2) != userId)
                    continue;

                const auto address = result.tree[profileImageId].toString();

                if (address.isNotEmpty())
                {
                    const auto local = API_Adaptor::localFileForURL (URL (address), false);

                    if (local.existsAsFile())
                        picture = ImageFileFormat::loadFrom (local);
                    else
                        adaptor.downloadFile (address);
                }
            }
            else if (result.isDownload())
            {
                const File file (result.text);

                if (file.hasFileExtension (".jpg;.jpeg;.png"))
                {
                    // A file that does not decode leaves the present picture in place.
                    if (auto loaded = ImageFileFormat::loadFrom (file); loaded.isValid())
                        picture = loaded;

                    adaptor.removeResult (result);
                }
            }
        }
    }

    repaint();
}

Image UserImageBox::cropToSquare (const Image& source, int size)
{
    // A source of 300 by 200 gives s = 200 and a square starting at x 50, y 0. Smaller sources are
    // enlarged to size.
    const int s = jmin (source.getWidth(), source.getHeight());

    if (s <= 0)
        return {};

    const auto square = source.getClippedImage ({ (source.getWidth() - s) / 2, (source.getHeight() - s) / 2, s, s });
    return square.rescaled (size, size, Graphics::mediumResamplingQuality);
}

// Returns false only while nothing has changed. Once the new picture is shown the result is true,
// even if the cache file cannot be opened, in which case no upload starts.
bool UserImageBox::setProfileImage (const File& file)
{
    // A cancelled chooser hands over an empty File and ends here.
    if (file == File())
        return false;

    auto* format = ImageFileFormat::findImageFormatForFileExtension (file);

    if (format == nullptr)
        return false;

    Image source;
    {
        // canUnderstand reads from the stream, so it is rewound before decoding. The block closes
        // the file before the cache file is deleted below, as the user may have picked that very
        // file.
        FileInputStream in (file);

        // The extension names the format; the contents must agree.
        if (! in.openedOk() || ! format->canUnderstand (in) || ! in.setPosition (0))
            return false;

        source = format->decodeImage (in);
    }

    if (! source.isValid())
        return false;

    const auto scaled = cropToSquare (source, pictureSize);
    picture = scaled;
    repaint();

    const auto cache = getCacheFile();
    cache.getParentDirectory().createDirectory();
    // FileOutputStream appends to an existing file, so the old picture has to go first.
    cache.deleteFile();

    {
        // Leaving this block flushes and closes the file, which must happen before the upload
        // reads it.
        FileOutputStream out (cache, 16384);

        if (! out.openedOk())
            return true;

        JPEGImageFormat jpeg;
        jpeg.setQuality (0.9f);
        jpeg.writeImageToStream (scaled, out);
    }

    // The first function runs off the message thread, so it holds its own copy of the File and
    // touches no member. The second repaints to remove the "uploading" strip.
    upload.start ([cache] (API_Adaptor& client)
                  {
                      ValueTree reply ("upload");
                      reply.setProperty ("ok", client.uploadProfileImage (cache), nullptr);
                      return reply;
                  },
                  [this] (const ValueTree&) { repaint(); });
    repaint();
    return true;
}

void UserImageBox::openChooser (std::function<void (const File&)> done)
{
    // The system's dialog when zenity or kdialog is there, else the framework's.
    chooser = std::make_unique<FileChooser> ("Set Profile Image", File(), "*.jpg;*.jpeg;*.png",
                                             FileChooser::isPlatformDialogAvailable());
    // launchAsync returns at once, so the chooser is held in a member to outlive this call.
    chooser->launchAsync (FileBrowserComponent::openMode | FileBrowserComponent::canSelectFiles,
                          [done = std::move (done)] (const FileChooser& fc) { done (fc.getResult()); });
}

void UserImageBox::mouseDown (const MouseEvent&)
{
    if (sharedData == nullptr || userId == -1 || ! sharedData->isLoggedIn() || sharedData->getUserId() != userId)
        return; // only the logged-in user's own picture

    // The box may be deleted while the dialog is open; the weak reference then turns null and the
    // choice is dropped.
    if (chooseFile)
        chooseFile ([weak = WeakReference<UserImageBox> (this)] (const File& file)
                    {
                        if (auto* self = weak.get())
                            self->setProfileImage (file);
                    });
}

void UserImageBox::paint (Graphics& g)
{
    const int w = getWidth(), h = getHeight();
    g.fillAll (Colours::black.withAlpha (0.7f));

    if (userId != -1 && picture.isValid())
    {
        g.drawImageWithin (picture, 0, 0, w, h, RectanglePlacement::centred);
    }
    else
    {
        g.setColour (Colours::white.withAlpha (0.6f));
        g.setFont (Font (13.0f));
        g.drawText ("add image", 0, 0, w, h, Justification::centred, true);
    }

    if (upload.isBusy())
    {
        g.setColour (Colours::black.withAlpha (0.5f));
        g.fillRect (0, h - 18, w, 18);
        g.setColour (Colours::white.withAlpha (0.8f));
        g.setFont (Font (12.0f));
        g.drawText ("uploading", 0, h - 18, w, 18, Justification::centred, true);
    }

    // Drawn last, so that the frame lies over both the picture and the strip.
    if (w >= 8 && h >= 8)
    {
        auto a = findColour (StyleSheet::controlColourId).withMultipliedBrightness (0.5f);
        auto b = findColour (StyleSheet::panelColourId).withRotatedHue ((float) w / 15000.0f);

        if (isMouseButtonDown())
        {
            b = b.withMultipliedBrightness (1.5f);
            a = a.withMultipliedBrightness (1.4f);
        }
        else if (isMouseOver())
        {
            a = a.withMultipliedBrightness (1.2f);
            b = b.withMultipliedBrightness (1.25f);
        }

        g.setGradientFill (ColourGradient (a, 0.0f, 0.0f, b, 0.0f, (float) h, false));
        g.drawRect (0, 0, w, h, 2);
    }
}
