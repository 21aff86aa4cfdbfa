/*
 * Tests the profile picture box: the crop to a square, the path from a click through the chosen
 * file to the cache file and the upload, and the cases in which nothing may change. Pictures are
 * drawn as coloured bands, so that a wrong crop shows up as red or blue. chooseFile is replaced by
 * a callback, which avoids a dialog and counts how often the box asked for a file. LoggedIn fills
 * the shared user record that the box reads.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/account/UserImageBox.h"
#include "ui/look/StyleSheet.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
juce::MouseEvent clickOn (juce::Component& c)
{
    const juce::Point<float> p (5.0f, 5.0f);
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, now, p, now, 1, false);
}

// Three bands across the longer side: red, green in the middle, blue.
juce::Image bands (int w, int h)
{
    // For 300 x 200, s is 200 and edge 50: red covers x 0 to 49, green 50 to 249 and blue the
    // rest. The last rectangle reaches past the image and is clipped. A square picture has edge 0
    // and is all green.
    juce::Image image (juce::Image::RGB, w, h, true);
    juce::Graphics g (image);
    const bool wide = w >= h;
    const int s = juce::jmin (w, h), edge = (juce::jmax (w, h) - s) / 2;
    g.fillAll (juce::Colours::red);
    g.setColour (juce::Colours::lime);
    g.fillRect (wide ? juce::Rectangle<int> (edge, 0, s, h) : juce::Rectangle<int> (0, edge, w, s));
    g.setColour (juce::Colours::blue);
    g.fillRect (wide ? juce::Rectangle<int> (edge + s, 0, w, h) : juce::Rectangle<int> (0, edge + s, w, h));
    return image;
}

juce::File writePicture (const juce::Image& image, const juce::File& file)
{
    // A JUCE FileOutputStream appends to an existing file, so the old one has to go first.
    file.deleteFile();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat().writeImageToStream (image, out);
    return file;
}

// Keeps a user logged in for one scope. The record is cleared before the merge, so no property of
// an earlier user is left, and cleared again at the end.
struct LoggedIn
{
    explicit LoggedIn (int id, const juce::String& email)
    {
        juce::ValueTree reply ("response");
        reply.setProperty ("id", id, nullptr);
        reply.setProperty ("userId", id, nullptr);
        reply.setProperty ("email", email, nullptr);
        shared->clearUserData();
        shared->mergeUserData (reply);
    }

    ~LoggedIn() { shared->clearUserData(); }

    std::shared_ptr<MySharedData> shared = getSharedData();
};
} // namespace

TEST (UserImageBox, CutsTheCentredSquareAndScalesItTo80)
{
    for (const auto& [w, h] : { std::pair<int, int> { 300, 200 }, std::pair<int, int> { 200, 300 },
                                std::pair<int, int> { 80, 80 }, std::pair<int, int> { 1000, 90 } })
    {
        const auto square = UserImageBox::cropToSquare (bands (w, h), UserImageBox::pictureSize);
        ASSERT_EQ (square.getWidth(), 80) << w << "x" << h;
        ASSERT_EQ (square.getHeight(), 80);

        // Only the middle band is left, up to the edges.
        for (const auto& p : { juce::Point<int> (1, 1), juce::Point<int> (78, 78), juce::Point<int> (40, 1), juce::Point<int> (1, 40) })
        {
            // The points lie one pixel inside the corners and edges, where a crop that is slightly
            // off would show first. The limits leave room for blending when the picture is scaled.
            const auto c = square.getPixelAt (p.x, p.y);
            EXPECT_GT (c.getGreen(), 200) << w << "x" << h << " at " << p.toString();
            EXPECT_LT (c.getRed(), 60);
            EXPECT_LT (c.getBlue(), 60);
        }
    }
}

TEST (UserImageBox, TheOwnPictureIsCutSavedAndUploaded)
{
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 31 }, { "email", "ada@example.com" } }) }) } }));
    // Must exist before the box, which is expected to show user 31 without a call of setUserId.
    LoggedIn login (31, "ada@example.com");

    StyleSheet sheet;
    UserImageBox box;
    box.setLookAndFeel (&sheet);
    box.setSize (95, 95);
    EXPECT_EQ (box.getUserId(), 31);

    const juce::TemporaryFile source (".png");
    writePicture (bands (300, 200), source.getFile());
    int asked = 0;
    // Answers within the same call, so the choice has been made by the time mouseDown returns.
    box.chooseFile = [&] (std::function<void (const juce::File&)> done)
    {
        ++asked;
        done (source.getFile());
    };

    box.mouseDown (clickOn (box));
    EXPECT_EQ (asked, 1);
    ASSERT_TRUE (box.getUpload().waitUntilDone (8000));

    // The cache file is an 80 x 80 JPEG of the middle.
    const auto cache = box.getCacheFile();
    ASSERT_TRUE (cache.existsAsFile());
    juce::FileInputStream in (cache);
    EXPECT_TRUE (juce::JPEGImageFormat().canUnderstand (in));
    const auto stored = juce::ImageFileFormat::loadFrom (cache);
    EXPECT_EQ (stored.getWidth(), 80);
    EXPECT_EQ (stored.getHeight(), 80);
    // JPEG is lossy, so green is tested against a limit and not for its exact value.
    EXPECT_GT (stored.getPixelAt (40, 40).getGreen(), 180);
    EXPECT_EQ (box.getPicture().getWidth(), 80);

    bool uploaded = false;

    // The upload must name the user by e-mail and carry exactly one file, in the field
    // profile_image.
    for (const auto& r : service.log())
        if (r.path == "registration/upload_profile_image/")
            uploaded = r.field ("user_email") == "ada@example.com" && r.files.size() == 1
                    && r.files[0]["name"].toString() == "profile_image";

    EXPECT_TRUE (uploaded);
    EXPECT_TRUE (service.state()["users"][0]["profile_image"].toString().contains ("profiles/31.jpeg"));
    box.setLookAndFeel (nullptr);
}

TEST (UserImageBox, OnlyTheLoggedInUsersOwnPictureCanBeChanged)
{
    struct Case
    {
        const char* what;
        bool loggedIn;
        int shownId;
    };

    const Case cases[] = {
        { "logged out", false, -1 },
        { "another user's picture", true, 99 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto shared = getSharedData();
        shared->clearUserData();
        // Created only for the case that needs a user, yet alive until the end of the round, after
        // the box is gone.
        std::unique_ptr<LoggedIn> login;

        if (c.loggedIn)
            login = std::make_unique<LoggedIn> (31, "ada@example.com");

        UserImageBox box;
        box.setUserId (c.shownId);
        int asked = 0;
        // Never calls back; being asked at all is already the failure.
        box.chooseFile = [&] (std::function<void (const juce::File&)>) { ++asked; };
        box.mouseDown (clickOn (box));
        EXPECT_EQ (asked, 0);
    }
}

TEST (UserImageBox, AFileThatIsNoPictureChangesNothing)
{
    LoggedIn login (31, "ada@example.com");
    UserImageBox box;
    const auto before = box.getPicture();

    const juce::TemporaryFile text (".txt");
    text.getFile().replaceWithText ("hello");
    const juce::TemporaryFile fake (".png");
    fake.getFile().replaceWithText ("not a png");

    // Three kinds of bad input: a text file, text under a .png name, which shows that the
    // extension is not enough, and an empty File. Each must be refused before an upload starts.
    EXPECT_FALSE (box.setProfileImage (text.getFile()));
    EXPECT_FALSE (box.setProfileImage (fake.getFile()));
    EXPECT_FALSE (box.setProfileImage (juce::File()));
    EXPECT_FALSE (box.getUpload().isBusy());
    EXPECT_EQ (box.getPicture().getWidth(), before.getWidth());
}
