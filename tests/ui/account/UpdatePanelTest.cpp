/*
 * Checks how the update panel turns installed versions, the service's list and the files in the
 * updates folder into one action per product, and how it polls for that list. The first test
 * covers a full reply, the second a service that answers with an error. Both run the message loop
 * for a set time and count the logged requests to see whether the panel asks again.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/account/UpdatePanel.h"
#include "ui/look/StyleSheet.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
// The third product is stored without the blanks and hyphen of Example Plug-in 2, the service's
// name for it, so the two names have to be brought to one form before they match.
juce::ValueTree installedProducts()
{
    juce::ValueTree installed ("userData");
    installed.appendChild (juce::ValueTree ("Pixelgrind").setProperty ("version", "1.2", nullptr), nullptr);
    installed.appendChild (juce::ValueTree ("Spanlark").setProperty ("version", "1.1", nullptr), nullptr);
    installed.appendChild (juce::ValueTree ("ExamplePlugin2").setProperty ("version", "2.0", nullptr), nullptr);
    return installed;
}

int countRequests (FakeService& service, const juce::String& path)
{
    int n = 0;

    for (const auto& r : service.log())
        n += r.path == path ? 1 : 0;

    return n;
}
} // namespace

TEST (UpdatePanel, ShowsAnActionPerProductOfTheService)
{
    FakeService service;
    // One product per outcome. 1.2 and 1.20 are equal as numbers, so Pixelgrind is current;
    // Spanlark goes from 1.1 to 1.2; Swayvane is not installed but its installer is already on
    // disk; Newcomer has neither. Example Plug-in 2 has no download link, and its button reads
    // Download although the installed 2.0 is above 1.5.
    service.seed (object ({ { "versions", array ({
        object ({ { "product", "Pixelgrind" }, { "version", "1.20" }, { "download", service.link ("dl/Pixelgrind.exe") } }),
        object ({ { "product", "Spanlark" }, { "version", "1.2" }, { "download", service.link ("dl/Spanlark.exe") } }),
        object ({ { "product", "Swayvane" }, { "version", "1.0" }, { "download", service.link ("dl/Swayvane%20Setup.pkg") } }),
        object ({ { "product", "Example Plug-in 2" }, { "version", "1.5" }, { "download", "" } }),
        object ({ { "product", "Newcomer" }, { "version", "0.9" }, { "download", service.link ("dl/Newcomer.exe") } }) }) } }));

    ScopedTempFolder temp ("UpdatePanelTest");
    // The link has %20 where the file name has a blank, so the name must be unescaped before the
    // folder is searched.
    temp.folder.getChildFile ("Swayvane Setup.pkg").replaceWithText ("installer");
    temp.folder.getChildFile ("Pixelgrind.exe").replaceWithText ("old installer");

    StyleSheet sheet;
    UpdatePanel panel (installedProducts());
    panel.setLookAndFeel (&sheet);
    panel.updatesFolder = temp.folder;
    juce::StringArray opened;
    panel.openInBrowser = [&] (const juce::URL& url)
    {
        opened.add (url.toString (false));
        return true;
    };

    ASSERT_TRUE (waitUntil ([&] { return panel.getNumRows() == 5; }));
    // updatesFolder is set only after the constructor has run, so the rows are worked out again
    // with the temporary folder in place.
    panel.refreshRows();

    const char* expected[] = { "Up To Date", "Get Update", "Install", "Download", "Download" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (panel.getActionButton (i)->getButtonText(), juce::String (expected[i])) << i;

    EXPECT_FALSE (panel.getActionButton (0)->isEnabled());
    // An up-to-date product's installer is removed.
    EXPECT_FALSE (temp.folder.getChildFile ("Pixelgrind.exe").exists());
    EXPECT_TRUE (temp.folder.getChildFile ("Swayvane Setup.pkg").existsAsFile());

    // Layout with W 500: S is 115, buttons at x 365, cells 113 wide.
    EXPECT_EQ (panel.getActionButton (0)->getBounds(), juce::Rectangle<int> (365, 34, 113, 20));
    EXPECT_EQ (panel.getLinkButton (1)->getBounds(), juce::Rectangle<int> (20, 56, 113, 20));
    EXPECT_EQ (panel.getHeight(), 550);
    EXPECT_FLOAT_EQ (panel.getInstalledVersion ("Example Plug-in 2"), 2.0f);

    // Shown first, so that the check after the click proves that the click hid it.
    panel.setVisible (true);
    panel.getActionButton (3)->triggerClick();
    // triggerClick only posts a message; the click is carried out when the loop runs.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    ASSERT_EQ (opened.size(), 1);
    EXPECT_TRUE (opened[0].endsWith ("/ExamplePlugin2"));
    EXPECT_FALSE (panel.isVisible());

    // Once the list has come, nothing more is asked.
    const int asked = countRequests (service, "updates/get_all_current_versions/");
    juce::MessageManager::getInstance()->runDispatchLoopUntil (600);
    EXPECT_EQ (countRequests (service, "updates/get_all_current_versions/"), asked);
    panel.setLookAndFeel (nullptr);
}

TEST (UpdatePanel, BacksOffAfterReplyWithoutProducts)
{
    FakeService service;
    service.script (object ({ { "path", "updates/get_all_current_versions/" }, { "status", 500 },
                              { "error_message", "server error" }, { "times", -1 } }));

    UpdatePanel panel (installedProducts());
    // About 3.5 s: the first request and the retries after 1 s and 2 s more.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (3500);

    // Requests are due at about 0, 1 and 3 seconds. The third falls close to the end and may be
    // missed, hence 2 or 3; a steady retry each second would reach 4 and fail.
    const int asked = countRequests (service, "updates/get_all_current_versions/");
    EXPECT_GE (asked, 2);
    EXPECT_LE (asked, 3);
    EXPECT_EQ (panel.getNumRows(), 0);
}
