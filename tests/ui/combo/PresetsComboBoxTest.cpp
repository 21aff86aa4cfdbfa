/*
 * Exercises the preset selector against a test effect and compares what its menu and shown text
 * become after buildMenu. The effect's preset names, loaded preset and pack folders are prepared
 * first, because the rows, the tick and the text come from that state at build time. rowsOf
 * flattens the menu and its submenus into plain rows for comparison, and menuResult sends a row's
 * id back as a user's choice would. The last two tests bring in a second thread, to show that
 * building neither waits for the effect's lock nor makes the audio thread allocate.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "core/Constants.h"
#include "core/CustomPlayHead.h"
#include "core/MidiParam.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/core/FrameTestHelpers.h"
#include "ui/combo/PresetsComboBox.h"
#include "ui/topbar/PresetQuickLaunch.h"

namespace
{
// Pack folders of the effect's product with preset files, removed afterwards.
struct ScopedPacks
{
    // Each file lands at root/pack/preset.fx, so Bright with Zap becomes Bright/Zap.fx under the
    // product's folder. File::create also makes the parent folders.
    ScopedPacks (const juce::String& product, std::initializer_list<std::pair<const char*, std::initializer_list<const char*>>> packs)
        : root (userPresetsFolder.getChildFile (product))
    {
        for (const auto& [pack, presets] : packs)
            for (const auto* preset : presets)
                root.getChildFile (pack).getChildFile (juce::String (preset) + ".fx").create();
    }

    // Deletes the product's entire folder, not just the files made above, so product must be a
    // name whose folder holds nothing worth keeping.
    ~ScopedPacks() { root.deleteRecursively(); }
    juce::File root;
};

// The session state is written after the name is read. The saved state then already has the name,
// and the selector shows it without the marks for unsaved changes.
void setLoadedPreset (InternalPlugin& plugin, const juce::String& name)
{
    juce::ValueTree meta ("state");
    meta.setProperty ("name", name, nullptr);
    plugin.readAssetAndState (meta);
    plugin.writeSessionState(); // saved: no unsaved changes
}

// A row at the top level of the menu has an empty section. The id is what menuResult expects when
// the row is chosen.
struct Row
{
    juce::String section, text;
    int id;
    bool ticked;
};

// Every row of the menu, with the label of its submenu.
std::vector<Row> rowsOf (const juce::PopupMenu& menu, const juce::String& section = {})
{
    std::vector<Row> rows;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // A submenu's own item gives no row, only its label as the section of the rows inside it.
        // Separators and headers are items too and would come out as rows, so a check on the row
        // count also shows that there are none.
        if (item.subMenu != nullptr)
        {
            for (auto& r : rowsOf (*item.subMenu, item.text))
                rows.push_back (r);
        }
        else
        {
            rows.push_back ({ section, item.text, item.itemID, item.isTicked });
        }
    }

    return rows;
}
} // namespace

TEST (PresetsComboBox, ShowsPresetsBeforeItsFirstBuild)
{
    frametest::TestEffect effect (true);
    PresetsComboBox box (&effect);
    box.setSize (160, 24);

    // Not on screen: no menu is built, and the box shows its placeholder.
    EXPECT_TRUE (box.getShownText().isEmpty());
    // Painting into an image needs no window. It is this paint that turns the empty text into the
    // placeholder, while the menu keeps its zero items.
    juce::Image image (juce::Image::ARGB, 160, 24, true);
    juce::Graphics g (image);
    box.paintEntireComponent (g, true);
    EXPECT_EQ (box.getShownText(), PresetsComboBox::emptyText);
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
}

TEST (PresetsComboBox, WithoutPackFoldersEveryPresetIsListed)
{
    frametest::TestEffect effect (true);
    effect.setPresetNames ({ "Alpha", "Beta", "Gamma" });
    setLoadedPreset (effect, "Beta");

    PresetsComboBox box (&effect);
    ASSERT_TRUE (box.buildMenu());
    EXPECT_EQ (box.getShownText(), "Beta");

    const auto rows = rowsOf (box.getMenu());
    ASSERT_EQ (rows.size(), 3u);

    for (int i = 0; i < 3; ++i)
    {
        EXPECT_EQ (rows[(size_t) i].text, effect.getPresetNames()[i]);
        // Ids are the list index plus one, since a popup menu reports 0 when it is dismissed.
        EXPECT_EQ (rows[(size_t) i].id, i + 1);
        EXPECT_EQ (rows[(size_t) i].ticked, i == 1);
    }
}

TEST (PresetsComboBox, UnsavedChangesAreMarkedAndTickNothing)
{
    frametest::TestEffect effect (true);
    effect.setPresetNames ({ "Alpha", "Beta" });
    setLoadedPreset (effect, "Beta");

    // Copies of a ValueTree share their data, so setting a property on this local handle changes
    // the effect's own state after it was saved. That difference makes the text *Beta* and takes
    // the tick away.
    auto state = effect.getStateTree();
    state.setProperty ("edited", 1, nullptr);

    PresetsComboBox box (&effect);
    ASSERT_TRUE (box.buildMenu());
    EXPECT_EQ (box.getShownText(), "*Beta*");

    for (const auto& row : rowsOf (box.getMenu()))
        EXPECT_FALSE (row.ticked) << row.text;
}

TEST (PresetsComboBox, PackPresetsJoinTheListAndEveryRowLoadsWhatItShows)
{
    frametest::TestEffect effect (true);
    // Alpha and Beta are both in a pack and in the effect's list, Zap and Deep only in a pack,
    // Loose only in the list, so every way of joining the two sources occurs.
    ScopedPacks packs (effect.getName(), { { "Bright", { "Zap", "Alpha" } }, { "Dark", { "Deep", "Beta" } } });
    effect.setPresetNames ({ "Alpha", "Beta", "Loose" });
    setLoadedPreset (effect, "Alpha");

    PresetsComboBox box (&effect);
    ASSERT_TRUE (box.buildMenu());

    // The pack presets missing from the list were added, and the list sorted.
    EXPECT_EQ (effect.getPresetNames(), juce::StringArray ({ "Alpha", "Beta", "Deep", "Loose", "Zap" }));

    // Packs in order, then the presets outside any pack.
    const auto rows = rowsOf (box.getMenu());
    std::map<juce::String, std::set<juce::String>> sections;
    std::vector<juce::String> order;

    for (const auto& row : rows)
    {
        // Only the previous section is compared, so a pack whose rows were split up, as in Bright,
        // Dark, Bright, would be listed twice and fail the order check.
        if (order.empty() || order.back() != row.section)
            order.push_back (row.section);

        sections[row.section].insert (row.text);
    }

    EXPECT_EQ (order, (std::vector<juce::String> { "Bright", "Dark", "No Pack" }));
    EXPECT_EQ (sections["Bright"], (std::set<juce::String> { "Zap", "Alpha" }));
    EXPECT_EQ (sections["Dark"], (std::set<juce::String> { "Deep", "Beta" }));
    EXPECT_EQ (sections["No Pack"], (std::set<juce::String> { "Loose" }));

    // Choosing any row picks the very preset the row shows.
    for (const auto& row : rows)
    {
        // Each call changes the loaded preset, but the rows were copied before the loop, so their
        // ticks still tell of Alpha, the preset loaded at build time.
        box.menuResult (row.id);
        ASSERT_GE (effect.getPresetIndex(), 0) << row.text;
        EXPECT_EQ (effect.getPresetNames()[effect.getPresetIndex()], row.text);
        EXPECT_EQ (row.ticked, row.text == "Alpha") << row.text;
    }
}

TEST (PresetsComboBox, ABusyPresetListLeavesTheMenuEmpty)
{
    frametest::TestEffect effect (true);
    effect.setPresetNames ({ "Alpha" });
    PresetsComboBox box (&effect);

    std::atomic<bool> locked { false }, release { false };
    // The lock must be held by another thread: a JUCE CriticalSection is re-entrant, so holding it
    // on this one would not keep buildMenu out.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (effect.mainLock);
        locked = true;
        while (! release)
            juce::Thread::sleep (1);
    });

    while (! locked)
        juce::Thread::yield();

    // The holder lets go only after release is set below, so a buildMenu that waited for the lock
    // would hang here. A failure must not return early either, because destroying a std::thread
    // that was not joined ends the program.
    EXPECT_FALSE (box.buildMenu());
    EXPECT_EQ (box.getMenu().getNumItems(), 0);
    release = true;
    holder.join();

    EXPECT_TRUE (box.buildMenu());
    EXPECT_EQ (box.getMenu().getNumItems(), 1);
}

TEST (PresetsComboBox, NothingAllocatesOnTheAudioThreadWhileTheSelectorAndQuickLaunchListen)
{
    frametest::TestEffect effect (true);
    auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    effect.params.add (drive);
    effect.registerParameters();
    // Learned MIDI moves the parameter on the audio thread: its listeners hear it there.
    drive->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 21, 0), {}));
    effect.setPresetNames ({ "Alpha", "Beta" });

    CustomPlayHead host;
    effect.setPlayHead (&host);
    effect.prepareToPlay (48000.0, 256);

    PresetsComboBox box (&effect);
    box.setSize (160, 24);
    PresetQuickLaunch strip (&effect);
    strip.setSize (600, 35);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Room for the events is reserved up front, so that addEvent in the audio callback does not
    // have to allocate.
    midi.ensureSize (1024);

    const auto measured = audiothread::AudioThread().run (60, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        audiothread::fillSine (buffer, block);
        midi.clear();
        // The value runs 0, 13, 26 and so on, wrapping from 117 to 2, so the mapped parameter
        // moves in every block and its listeners are called.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 21, (block * 13) % 128), 10);
        effect.processBlock (buffer, midi);
        return buffer;
    }, [&] (int round)
    {
        audiothread::keepHostBusy (effect, round);

        // The editor's side meanwhile: the selector rebuilds, the strip paints.
        if (round % 5 == 0)
        {
            box.buildMenu();
            juce::Image image (juce::Image::ARGB, 600, 35, true);
            juce::Graphics g (image);
            strip.paintEntireComponent (g, true);
        }
    });

    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);
    // Without this, zero allocations would also be reported by a run in which no block was
    // processed.
    EXPECT_EQ (measured.blocks, 60);
}
