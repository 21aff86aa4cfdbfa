/*
 * Tests the decisions around product updates without any network. Version texts become numbers,
 * and these choose the action whose text the button shows. Products are looked up under a reduced
 * name, a download address yields the installer's file, and old installers are cleared from the
 * folder. The last test fixes the waits between retries.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/UpdateChecker.h"
#include "tests/core/ScopedTempFolder.h"

using Action = UpdateChecker::Action;

TEST (UpdateChecker, ChoosesTheActionFromTheVersions)
{
    struct Case
    {
        bool installed;
        const char* installedVersion;
        const char* availableVersion;
        // Matters only for products that are not installed, where it decides between install and
        // download.
        bool installerHere;
        Action expected;
    };

    // Versions are compared as numbers, not part by part: "1.2" and "1.20" are both 1.2 and so up
    // to date. An installed 2.0 is kept when only 1.5 is available, so there is no downgrade.
    const Case cases[] = {
        { true, "1.2", "1.20", false, Action::upToDate },
        { true, "1.1", "1.2", false, Action::getUpdate },
        { true, "2.0", "1.5", false, Action::keep },
        { true, "", "1.0", false, Action::getUpdate }, // unreadable counts as 0
        { false, "", "1.0", true, Action::install },
        { false, "", "1.0", false, Action::download },
    };

    for (const auto& c : cases)
    {
        const auto action = UpdateChecker::actionFor (c.installed, UpdateChecker::parseVersion (c.installedVersion),
                                                      UpdateChecker::parseVersion (c.availableVersion), c.installerHere);
        EXPECT_EQ (action, c.expected) << c.installedVersion << " vs " << c.availableVersion;
    }

    EXPECT_EQ (UpdateChecker::getButtonText (Action::upToDate), "Up To Date");
    EXPECT_EQ (UpdateChecker::getButtonText (Action::getUpdate), "Get Update");
    EXPECT_EQ (UpdateChecker::getButtonText (Action::install), "Install");
    // Text without a number and a void var both give 0, which makes any positive available version
    // an update.
    EXPECT_EQ (UpdateChecker::parseVersion ("abc"), 0.0f);
    EXPECT_EQ (UpdateChecker::parseVersion (juce::var()), 0.0f);
}

TEST (UpdateChecker, FindsProductsByTheirReducedName)
{
    EXPECT_EQ (UpdateChecker::reducedName ("Example Plug-in 2"), "ExamplePlugin2");
    // The underscore survives, while blanks, dots and hyphens go.
    EXPECT_EQ (UpdateChecker::reducedName ("a_b c.d"), "a_bcd");

    juce::ValueTree installed ("userData");
    // The product is stored as a child whose type is the reduced name, so a lookup has to reduce
    // the displayed name in the same way.
    installed.appendChild (juce::ValueTree ("ExamplePlugin2").setProperty ("version", "1.5", nullptr), nullptr);
    EXPECT_TRUE (UpdateChecker::findInstalled (installed, "Example Plug-in 2").isValid());
    EXPECT_FALSE (UpdateChecker::findInstalled (installed, "Other").isValid());
    // Nothing is left of "--" once reduced, and an empty name must not match a product.
    EXPECT_FALSE (UpdateChecker::findInstalled (installed, "--").isValid());
}

TEST (UpdateChecker, InstallerFilesStayDirectlyInTheFolder)
{
    const juce::File folder ("/tmp/updates-example");

    struct Case
    {
        const char* address;
        const char* name; // nullptr: no file
    };

    // Escapes are decoded before the name is judged: "%20" becomes a blank and is fine, while
    // "..%2F..%2Fsecret" turns into a path with separators and "a%5Cb.exe" gains a backslash, so
    // both are refused. The query is not part of the name.
    const Case cases[] = {
        { "https://cdn.example/dl/Pixelgrind%20Setup.exe", "Pixelgrind Setup.exe" },
        { "https://cdn.example/dl/Pixelgrind.pkg?x=1", "Pixelgrind.pkg" },
        { "https://cdn.example/", nullptr },
        { "https://cdn.example/dl/..", nullptr },
        { "https://cdn.example/dl/..%2F..%2Fsecret", nullptr },
        { "https://cdn.example/dl/a%5Cb.exe", nullptr },
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        const auto file = UpdateChecker::installerFileFor (folder, c.address);

        if (c.name == nullptr)
        {
            EXPECT_EQ (file, juce::File()) << c.address;
        }
        else
        {
            EXPECT_EQ (file, folder.getChildFile (c.name)) << c.address;
            EXPECT_EQ (file.getParentDirectory(), folder);
        }
    }
}

TEST (UpdateChecker, RemovesOnlyOldInstallerFilesDirectlyInTheFolder)
{
    ScopedTempFolder temp ("UpdateCheckerTest");
    const auto folder = temp.folder.getChildFile ("Updates");
    const auto now = juce::Time::getCurrentTime();

    // Creates a file below the folder, with any parent folders, and gives it the wanted age.
    auto make = [&] (const juce::String& path, double daysOld)
    {
        auto file = folder.getChildFile (path);
        file.getParentDirectory().createDirectory();
        file.replaceWithText ("x");
        // Has to follow the writing, which would set the time to the present again.
        file.setLastModificationTime (now - juce::RelativeTime::days (daysOld));
        return file;
    };

    const auto oldExe = make ("Old Setup.exe", 4.0);
    // With this file removed at 3.5 days and Recent.exe kept at 2, the age limit lies between the
    // two.
    const auto oldPkg = make ("Old.pkg", 3.5);
    const auto recentExe = make ("Recent.exe", 2.0);
    const auto oldText = make ("notes.txt", 10.0);
    const auto nested = make ("sub/Old Setup.exe", 10.0);
    const auto folderNamedLikeAnInstaller = folder.getChildFile ("Bundle.pkg");
    folderNamedLikeAnInstaller.createDirectory();
    make ("Bundle.pkg/inner.txt", 10.0);
    // Lies outside the folder and is reached only through Link.exe. It has a matching ending and
    // is old enough, so following the link would delete it.
    const auto linked = temp.folder.getChildFile ("elsewhere.exe");
    linked.replaceWithText ("keep");
    linked.setLastModificationTime (now - juce::RelativeTime::days (10.0));
    linked.createSymbolicLink (folder.getChildFile ("Link.exe"), true);

    // Only Old Setup.exe and Old.pkg count. The same now that dated the files is passed in, so the
    // ages are exact.
    EXPECT_EQ (UpdateChecker::removeOldInstallers (folder, now), 2);

    EXPECT_FALSE (oldExe.exists());
    EXPECT_FALSE (oldPkg.exists());
    EXPECT_TRUE (recentExe.existsAsFile());
    EXPECT_TRUE (oldText.existsAsFile());
    EXPECT_TRUE (nested.existsAsFile());
    EXPECT_TRUE (folderNamedLikeAnInstaller.isDirectory());
    EXPECT_TRUE (linked.existsAsFile());
}

TEST (UpdateChecker, WaitsLongerAfterEachFailure)
{
    // The wait doubles from 1000 ms with each failure. The seventh would be 64000 and is capped at
    // 60000, as are later ones.
    const int expected[] = { 1000, 2000, 4000, 8000, 16000, 32000, 60000, 60000 };

    for (int i = 0; i < 8; ++i)
        EXPECT_EQ (UpdateChecker::retryDelayMs (i), expected[i]) << i;
}
