/*
 * Drives PresetSavePanel against a PresetRig to check which titles are refused, what metadata a
 * save writes or drops, where the fields sit and who deletes the panel at shutdown. The saving
 * tests set metadata on the rig first, then build the panel, type into its editors, call save()
 * and read the result back from the rig. The message hook is static and so shared by all panels,
 * which is why it is swapped only for the length of a test.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/core/PresetTestHelpers.h"
#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/PresetSavePanel.h"
#include "ui/browser/ShutdownGuard.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

namespace
{
// Restores the previous hook in the destructor, so a test that ends early can't leave the static
// hook calling into a dead object. The lambda captures this, so the object must stay where it was
// constructed.
struct CapturedMessages
{
    CapturedMessages()
    {
        previous = PresetSavePanel::showMessage;
        PresetSavePanel::showMessage = [this] (const juce::String& t) { texts.add (t); };
    }

    ~CapturedMessages() { PresetSavePanel::showMessage = previous; }

    juce::StringArray texts;
    std::function<void (const juce::String&)> previous;
};
} // namespace

TEST (PresetSavePanel, RefusesAnUnnamedPresetAndWritesNoFile)
{
    // "name" counts as unnamed because it is the text an untouched title editor shows; blanks
    // alone count as empty.
    for (const char* title : { "name", "", "   " })
    {
        SCOPED_TRACE (title);
        presettest::PresetRig rig ("Save Panel Rig");
        CapturedMessages messages;
        PresetSavePanel panel (&rig);
        panel.getTitleEditor().setText (title, false);
        panel.save();

        EXPECT_EQ (messages.texts, juce::StringArray ({ "You must name the preset" }));
        EXPECT_FALSE (rig.productFolder().getChildFile (".fx").exists());
        EXPECT_EQ (rig.productFolder().findChildFiles (juce::File::findFiles, true, "*.fx").size(), 0);
    }
}

TEST (PresetSavePanel, SavesUnderTheDisplayNameWithCleanTags)
{
    presettest::PresetRig rig ("Save Panel Rig");
    CapturedMessages messages;
    auto meta = rig.getPresetMeta();

    // The old name differs from the title typed below, so this save is a rename and has to drop
    // the four ids.
    for (auto [key, value] : { std::pair<const char*, juce::var> { "name", "Old" }, { "id", 7 }, { "AssetId", 3 }, { "userId", 2 }, { "pack_id", 9 } })
        meta.setProperty (key, value, nullptr);

    PresetSavePanel panel (&rig);
    panel.getTitleEditor().setText ("my new sound", false);
    // The result is "lofi,dusty,warm": spaces are trimmed, the empty entry between the two commas
    // goes, and so does the one-letter "x".
    panel.getTagsEditor().setText ("lofi, x , dusty,,  warm", false);
    panel.save();

    EXPECT_TRUE (messages.texts.isEmpty());
    // Fetched again, so the checks hold even if save() put a new tree in place.
    meta = rig.getPresetMeta();
    EXPECT_EQ (meta["name"].toString(), "My New Sound");
    EXPECT_EQ (meta["preset_name"].toString(), "My New Sound");
    EXPECT_EQ (meta["tags"].toString(), "lofi,dusty,warm");
    EXPECT_EQ (meta["pack"].toString(), "User");
    EXPECT_EQ (meta["product_name"].toString(), "Save Panel Rig");
    // Stored as text with two decimals, so 1.5 would read "1.50".
    EXPECT_EQ (meta["product_version"].toString(), juce::String (rig.getVersionNumber(), 2));

    for (auto* key : { "id", "AssetId", "userId", "pack_id" })
        EXPECT_FALSE (meta.hasProperty (key)) << key;

    EXPECT_TRUE (PresetSavePanel::findSavedFile (rig, "My New Sound").existsAsFile());
    EXPECT_FALSE (panel.isVisible());
}

TEST (PresetSavePanel, KeepsTheServiceIdentityWhenTheTitleStays)
{
    presettest::PresetRig rig ("Save Panel Rig");
    CapturedMessages messages;
    auto meta = rig.getPresetMeta();
    meta.setProperty ("name", "Glass Keys", nullptr);
    meta.setProperty ("id", 7, nullptr);
    meta.setProperty ("userId", 2, nullptr);

    PresetSavePanel panel (&rig);
    EXPECT_EQ (panel.getTitleEditor().getText(), "Glass Keys");
    // Only the case differs from the stored name, so this is no rename and the ids must survive.
    panel.getTitleEditor().setText ("glass keys", false);
    panel.save();

    EXPECT_EQ ((int) rig.getPresetMeta()["id"], 7);
    EXPECT_EQ ((int) rig.getPresetMeta()["userId"], 2);
}

TEST (PresetSavePanel, LaysOutItsFieldsAndSavesIntoUserForOtherAccounts)
{
    presettest::PresetRig rig ("Save Panel Rig");
    PresetSavePanel panel (&rig);
    panel.setSize (300, 420);

    // Margins of 10 px leave 280 of the 300 px width. The comments end at 165 + 60 = 225 and the
    // button follows 4 px below; the card ends at 416, 4 px above the bottom.
    EXPECT_EQ (panel.getTitleEditor().getBounds(), juce::Rectangle<int> (10, 30, 280, 20));
    EXPECT_EQ (panel.getPackBox().getBounds(), juce::Rectangle<int> (10, 75, 280, 20));
    EXPECT_EQ (panel.getCommentsEditor().getBounds(), juce::Rectangle<int> (10, 165, 280, 60));
    EXPECT_EQ (panel.getSaveButton().getBounds(), juce::Rectangle<int> (10, 229, 280, 30));
    EXPECT_EQ (panel.getUserCard().getBounds(), juce::Rectangle<int> (10, 316, 280, 100));
    EXPECT_EQ (panel.getPackBox().getText(), "User");
    EXPECT_FALSE (panel.getPackBox().isEnabled());
    EXPECT_EQ (panel.getTitleEditor().getText(), "name");
    EXPECT_EQ (panel.getTagsEditor().getText(), "tags");
}

TEST (PresetSavePanel, IsDeletedOnceWhicheverOrderShutdownTakes)
{
    // Counts through a reference, because the panel is gone by the time the number is read.
    struct Counting : PresetSavePanel
    {
        explicit Counting (InternalPlugin* p, int& n) : PresetSavePanel (p), deletions (n) {}
        ~Counting() override { ++deletions; }
        int& deletions;
    };

    presettest::PresetRig rig ("Save Panel Rig");
    // The count of live guards is process-wide, so the checks compare with this baseline, not with
    // zero.
    const int guardsBefore = ShutdownGuard::getNumLive();

    for (const char* order : { "window first", "guard first", "guard first, on the desktop" })
    {
        SCOPED_TRACE (order);
        int deletions = 0;
        // The test keeps no ownership: the window takes the panel and the screen takes the window,
        // so deleting either end must free the panel exactly once.
        auto* panel = new Counting (&rig, deletions);
        auto* window = new SettingsWindow ("Save Preset", panel, 1.0f);
        juce::Component::SafePointer<Screen> screen;

        // Without a Screen the SafePointer is null from the start; in the other two orders it must
        // become null through the deletion.
        if (juce::String (order) != "guard first, on the desktop")
            screen = new Screen (window);

        EXPECT_EQ (ShutdownGuard::getNumLive(), guardsBefore + 1);

        if (juce::String (order) == "window first")
            delete screen.getComponent();
        else
            delete panel->getShutdownGuard();

        EXPECT_EQ (deletions, 1);
        EXPECT_EQ (screen.getComponent(), nullptr);
        EXPECT_EQ (ShutdownGuard::getNumLive(), guardsBefore);
        // The condition never holds, so messages still queued get time to run in this round and
        // not in the next one.
        browsertest::pump ([] { return false; }, 20);
    }
}
