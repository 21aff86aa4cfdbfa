/*
 * Checks how ImageBox turns the text it is given into a picture: an absolute path is loaded from
 * disk, a relative one leaves the picture alone, empty text clears it, and a web address is served
 * from a local copy when there is one. The tests write real PNG files, hand their path or address
 * to the box, and then read its image, its scaled image or its painted pixels.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/API_Adaptor.h"
#include "ui/look/ImageBox.h"
#include "ui/look/StyleSheet.h"

namespace
{
juce::Image makePicture (int w, int h, juce::Colour c)
{
    juce::Image picture (juce::Image::ARGB, w, h, true);
    // The temporary Graphics ends with this statement, so nothing draws on the picture once it is
    // returned.
    juce::Graphics (picture).fillAll (c);
    return picture;
}

void writePng (const juce::Image& picture, const juce::File& file)
{
    file.getParentDirectory().createDirectory();
    // FileOutputStream appends to a file that exists, so an old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed assertion leaves only this helper; the calling test goes on and fails at its own
    // check of the image.
    ASSERT_TRUE (out.openedOk());
    juce::PNGImageFormat().writeImageToStream (picture, out);
}

// The sheet is declared before the box and so outlives it, and the destructor detaches it first.
// At 400 by 80 the shorter side is the height.
struct Box
{
    Box()
    {
        box.setLookAndFeel (&sheet);
        box.setSize (400, 80);
    }

    ~Box() { box.setLookAndFeel (nullptr); }

    StyleSheet sheet;
    ImageBox box;
};
} // namespace

TEST (ImageBox, TellsAbsolutePathsOfEveryPlatform)
{
    struct Case
    {
        const char* text;
        bool absolute;
    };

    const Case cases[] = {
        { "/home/user/picture.png", true },
        { "\\\\server\\share\\picture.png", true },
        { "C:\\pictures\\picture.png", true },
        { "d:/picture.png", true },
        { "pictures/picture.png", false },
        { "picture.png", false },
        { "./picture.png", false },
        { "", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ImageBox::isAbsoluteFilePath (c.text), c.absolute) << c.text;
}

TEST (ImageBox, ShowsAPictureGivenByAnAbsolutePathScaledToTheShorterSide)
{
    const juce::TemporaryFile temp (".png");
    writePng (makePicture (300, 300, juce::Colours::red), temp.getFile());

    Box b;
    b.box.setImageURL (temp.getFile().getFullPathName());

    ASSERT_TRUE (b.box.getImage().isValid());
    EXPECT_EQ (b.box.getImage().getWidth(), 300);
    // 300 by 300 shrinks to 80 by 80, while the unscaled image keeps its full size.
    EXPECT_EQ (b.box.getScaledImage().getWidth(), 80);
    EXPECT_EQ (b.box.getScaledImage().getHeight(), 80);

    // Tiled across the box: red at both ends.
    juce::Image shot (juce::Image::ARGB, 400, 80, true);
    {
        juce::Graphics g (shot);
        b.box.paintEntireComponent (g, false);
    }

    // One centred tile of 80 would cover only 160 to 239, so red at 5 and 395 shows the
    // repetition.
    for (const int x : { 5, 200, 395 })
    {
        const auto pixel = shot.getPixelAt (x, 40);
        EXPECT_GT (pixel.getRed(), 200) << x;
        EXPECT_LT (pixel.getGreen(), 60) << x;
    }
}

TEST (ImageBox, RelativePathsKeepAndEmptyTextClearsThePicture)
{
    const juce::TemporaryFile temp (".png");
    writePng (makePicture (40, 20, juce::Colours::blue), temp.getFile());

    Box b;
    b.box.setImageURL (temp.getFile().getFullPathName());
    ASSERT_TRUE (b.box.getImage().isValid());

    b.box.setImageURL ("pictures/other.png");
    EXPECT_TRUE (b.box.getImage().isValid());
    EXPECT_EQ (b.box.getImage().getWidth(), 40);

    b.box.setImageURL ({});
    EXPECT_FALSE (b.box.getImage().isValid());
    EXPECT_FALSE (b.box.getScaledImage().isValid());

    // An unreadable file gives an empty picture.
    const juce::TemporaryFile junk (".png");
    junk.getFile().replaceWithText ("not a picture");
    b.box.setImageURL (junk.getFile().getFullPathName());
    EXPECT_FALSE (b.box.getImage().isValid());
}

TEST (ImageBox, AWebPictureDownloadedBeforeShowsAtOnceWithoutARequest)
{
    const juce::String link ("https://media.example/API/Media/1/box_picture.png");
    // The picture is put where API_Adaptor maps this address, so the box can find it without the
    // network.
    const auto file = API_Adaptor::localFileForURL (juce::URL (link), false);
    ASSERT_NE (file, juce::File());
    writePng (makePicture (60, 30, juce::Colours::green), file);

    Box b;
    b.box.setImageURL (link);
    EXPECT_TRUE (b.box.getImage().isValid());
    EXPECT_EQ (b.box.getImage().getWidth(), 60);
    // Nothing running, waiting or finished means that no request was made at all, not just that it
    // ended quickly.
    EXPECT_EQ (b.box.getAdaptor().getNumRunningDownloads() + b.box.getAdaptor().getNumWaitingDownloads(), 0);
    EXPECT_EQ (b.box.getAdaptor().getNumResults(), 0);

    // Cleared, then the same address again reads the local file again.
    b.box.setImageURL ({});
    b.box.setImageURL (link);
    EXPECT_TRUE (b.box.getImage().isValid());

    file.deleteFile();
}
