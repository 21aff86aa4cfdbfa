/*
 * Checks a parameter's context menu in two halves: what createParameterMenu() and buildScaleMenu()
 * put into it, and what onParameterMenuResult() does with a chosen id. For the first half the
 * nested menu is flattened into rows, which are then looked up by path or position. For the
 * second, ids are passed in directly, so no menu is ever opened. The two halves share nothing but
 * the ids, so a changed number has to change on both sides. Several ids carry a value as an offset
 * from a base, such as 50000 for rhythms, 40000 for scales and 60000 for base keys.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/ParameterEditor.h"
#include "ui/controls/ParameterMenu.h"
#include "ui/combo/CustomMenuItem.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

using namespace controltest;

namespace
{
// One menu entry, copied out of the menu so that it can be checked after the menu is gone.
struct Row
{
    juce::String path; // submenus joined with " > "; a row of its own drawing by its title
    int id;
    bool ticked, enabled, isHeader;
    juce::String shownText; // what a row of its own drawing shows
};

// Goes depth first: a submenu's own row is added before its children, and the order is that of the
// menu. Separators are left out, section headers are kept and marked.
void walk (const juce::PopupMenu& menu, const juce::String& prefix, std::vector<Row>& rows)
{
    // The iterator is left at its default of not entering submenus. The recursion below does that,
    // since it has to build the path on the way.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        if (item.isSeparator)
            continue;

        const auto path = prefix + item.text;
        Row row { path, item.itemID, item.isTicked, item.isEnabled, item.isSectionHeader, item.text };

        // An entry that draws itself keeps its tick and its text in the component, so the values
        // of the plain item are replaced by those. The path still uses the item's title.
        if (auto* custom = dynamic_cast<CustomMenuItem*> (item.customComponent.get()))
        {
            row.ticked = custom->isTicked();
            row.shownText = custom->getText();
        }

        rows.push_back (row);

        if (item.subMenu != nullptr)
            walk (*item.subMenu, path + " > ", rows);
    }
}

// The menu is a temporary that ends with the walk, which is fine because the rows hold copies.
std::vector<Row> rowsOf (MidiParam& p, bool developer = false)
{
    std::vector<Row> rows;
    walk (createParameterMenu (p, developer), {}, rows);
    return rows;
}

// Returns the first row with exactly this path, or null. The pointer leads into the given vector,
// so it is valid only as long as that vector lives unchanged.
const Row* find (const std::vector<Row>& rows, const juce::String& path)
{
    for (const auto& r : rows)
        if (r.path == path)
            return &r;

    return nullptr;
}

// A path without the separator belongs to no submenu, so filtering by it leaves the top level in
// menu order.
juce::StringArray topLevel (const std::vector<Row>& rows)
{
    juce::StringArray names;

    for (const auto& r : rows)
        if (! r.path.contains (" > "))
            names.add (r.path);

    return names;
}
} // namespace

TEST (ParameterMenu, APlainParameterOffersLearnLinksInversionAndItsWindow)
{
    HostedParam hosted;
    const auto rows = rowsOf (hosted.param);

    EXPECT_EQ (topLevel (rows), juce::StringArray ({ "Learn", "Mods", "Invert", "Parameter..." }));

    struct Expect { const char* path; int id; bool ticked; };
    const Expect expected[] = {
        { "Learn > Add Midi Trigger", 221, false },
        { "Learn > Add Keyboard Trigger", 223, false },
        { "Learn > Clear Triggers", 222, false },
        { "Mods", 11, false },
        { "Invert", 12, false },
        { "Parameter...", 13, false },
    };

    for (const auto& e : expected)
    {
        const auto* row = find (rows, e.path);
        ASSERT_NE (row, nullptr) << e.path;
        EXPECT_EQ (row->id, e.id) << e.path;
        EXPECT_EQ (row->ticked, e.ticked) << e.path;
        EXPECT_TRUE (row->enabled) << e.path;
    }

    // The title and the drawn text can differ: the row found as "Mods" shows "Mix Mods".
    EXPECT_EQ (find (rows, "Mods")->shownText, "Mix Mods");
    EXPECT_EQ (find (rows, "Invert")->shownText, "Invert");

    hosted.param.setInverted (true);
    EXPECT_TRUE (find (rowsOf (hosted.param), "Invert")->ticked);

    HostedParam crossfade ("Crossfade");
    crossfade.param.setInverted (true);
    const auto* hamster = find (rowsOf (crossfade.param), "Hamster Style (inverted)");
    ASSERT_NE (hamster, nullptr);
    EXPECT_EQ (hamster->id, 12);
    EXPECT_TRUE (hamster->ticked);
}

TEST (ParameterMenu, QuantisationSubmenusAreNamedByWhatIsDefined)
{
    // Range set 1 stands for beats and set 2 for pitch. With one of them defined the submenu is
    // plainly "Quantization"; with both, each needs a name of its own.
    struct Case { bool beat, pitch; juce::StringArray expected; };
    const Case cases[] = {
        { false, false, { "Learn", "Mods", "Invert", "Parameter..." } },
        { true, false, { "Learn", "Quantization", "Mods", "Invert", "Parameter..." } },
        { false, true, { "Learn", "Quantization", "Mods", "Invert", "Parameter..." } },
        { true, true, { "Learn", "Beat Quantization", "Pitch Quantization", "Mods", "Invert", "Parameter..." } },
    };

    for (const auto& c : cases)
    {
        HostedParam hosted ("Rate", { 0.0f, 48.0f });

        if (c.beat)
            hosted.param.setRangeSet (1, { 0.015625f, 4.0f });

        if (c.pitch)
            hosted.param.setRangeSet (2, { 0.0f, 48.0f });

        EXPECT_EQ (topLevel (rowsOf (hosted.param)), c.expected) << c.beat << c.pitch;
    }
}

TEST (ParameterMenu, RhythmAndScaleListsTickTheCurrentEntry)
{
    // Zero and negative rhythm indices both land on "none". In the scale list "none" is the mask
    // 1, and 4095, with all twelve bits set, is "semis".
    struct Case { int current; bool pitch; const char* ticked; };
    const Case cases[] = {
        { 0, false, "none" }, { -3, false, "none" }, { 3, false, "straight" }, { 6, false, "all ints" },
        { 1257, true, "min blue" }, { 669, true, "maj blue" }, { 1, true, "none" }, { 4095, true, "semis" },
    };

    for (const auto& c : cases)
    {
        std::vector<Row> rows;
        walk (buildScaleMenu (c.current, c.pitch), {}, rows);
        int tickedCount = 0;

        for (const auto& r : rows)
        {
            EXPECT_TRUE (r.enabled);
            tickedCount += r.ticked ? 1 : 0;

            if (r.ticked)
                EXPECT_EQ (r.path, c.ticked) << c.current;
        }

        // Counting matters as well: with no ticked row at all, the check inside the loop would
        // never run.
        EXPECT_EQ (tickedCount, 1) << c.current;
    }

    // The rhythm list has no entry for index 1; the scale list's ids carry the masks.
    std::vector<Row> rhythm, scale;
    walk (buildScaleMenu (0, false), {}, rhythm);
    walk (buildScaleMenu (0, true), {}, scale);
    ASSERT_EQ (rhythm.size(), 6u);
    // A rhythm's id is 50000 plus its index. Index 1 is missing, so the second row is already
    // 50002.
    EXPECT_EQ (rhythm[1].id, 50002);

    for (const auto& r : rhythm)
        EXPECT_NE (r.id, 50001);

    ASSERT_EQ (scale.size(), 18u);
    // The id is 40000 plus the mask, one bit per semitone above the base. For major, bits 0, 2, 4,
    // 5, 7, 9 and 11 add up to 1 + 4 + 16 + 32 + 128 + 512 + 2048 = 2741, hence 42741.
    EXPECT_EQ (find (scale, "major")->id, 42741);
    EXPECT_EQ (find (scale, "Mel Minor Asc")->id, 42733);
    EXPECT_EQ (find (scale, "none")->id, 40001);
}

TEST (ParameterMenu, BaseKeysWhenThePitchSetShowsThem)
{
    HostedParam hosted ("Pitch", { 0.0f, 48.0f });
    // The last two arguments are the base key and whether the keys are offered. Key 5 makes the
    // sixth name, "F ", the ticked one.
    hosted.param.setRangeSet (2, { 0.0f, 48.0f }, 5, true);

    const auto rows = rowsOf (hosted.param);
    // Natural notes are padded with a space to two characters. The space is part of the menu text,
    // so the lookup fails without it.
    const char* names[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

    for (int k = 0; k < 12; ++k)
    {
        const auto* row = find (rows, juce::String ("Base Key > ") + names[k]);
        ASSERT_NE (row, nullptr) << k;
        EXPECT_EQ (row->id, 60000 + k);
        EXPECT_EQ (row->ticked, k == 5);
    }

    HostedParam hidden ("Pitch", { 0.0f, 48.0f });
    hidden.param.setRangeSet (2, { 0.0f, 48.0f }, 0, false);
    EXPECT_EQ (find (rowsOf (hidden.param), "Base Key"), nullptr);
}

TEST (ParameterMenu, MappedTriggersKeepTheirTextsAndNeverTakeTheMenusIds)
{
    HostedParam hosted;

    // Controllers 20 to 31, so the last one added is 31, which the check at the end looks for.
    for (int cc = 0; cc < 12; ++cc)
        hosted.param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 20 + cc, 0), {}));

    const auto rows = rowsOf (hosted.param);
    int mappings = 0;

    for (const auto& r : rows)
    {
        // Headers such as "Mapped MIDI:" are not triggers. The remaining rows of the submenu
        // include the fixed entries, so the mappings are told apart by the word that JUCE puts
        // into a controller's description.
        if (r.isHeader || ! r.path.startsWith ("Learn > "))
            continue;

        if (r.path.contains ("Controller"))
        {
            ++mappings;
            EXPECT_GE (r.id, ParameterMenuIds::firstMapping) << r.path;
            EXPECT_LE (r.id, ParameterMenuIds::lastMapping) << r.path;
        }
    }

    EXPECT_EQ (mappings, 12);

    // Each id stands for one thing only.
    std::map<int, juce::String> seen;

    for (const auto& r : rows)
    {
        // JUCE uses 0 as the result of a dismissed menu, so a row with this id stands for no
        // choice, and several rows may share it.
        if (r.id == 0)
            continue;

        // The failure text is evaluated only if the check fails, so its seen[r.id] adds no entry
        // on the way.
        EXPECT_TRUE (seen.find (r.id) == seen.end()) << r.id << ": " << r.path << " and " << seen[r.id];
        seen[r.id] = r.path;
    }

    // Newest first, with the message's own description.
    const auto newest = juce::MidiMessage::controllerEvent (1, 31, 0).getDescription();
    EXPECT_NE (find (rows, "Learn > " + newest), nullptr);
    EXPECT_NE (find (rows, "Learn > Mapped MIDI:"), nullptr);
}

TEST (ParameterMenu, TheDeveloperBlockDescribesTheParameter)
{
    HostedParam hosted ("Drive", { 0.0f, 10.0f });
    hosted.param.setUnits ("dB");
    hosted.param.setPlainValue (5.0f);

    const auto plain = rowsOf (hosted.param, false);
    EXPECT_EQ (plain.front().path, "Learn");

    const auto rows = rowsOf (hosted.param, true);
    struct Expect { int id; const char* startsWith; };
    // These rows are checked by position, so the block has to come first in the menu, in this
    // order. Without the developer flag the menu starts with "Learn".
    const Expect expected[] = {
        { 1111, "Drive(Drive)" }, { 1112, "range: [0" }, { 1113, "units: dB" },
        { 1114, "skew: 1" }, { 1115, "val: 5" }, { 1120, "DEBUG Param" },
    };

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        EXPECT_EQ (rows[i].id, expected[i].id);
        EXPECT_TRUE (rows[i].path.startsWith (expected[i].startsWith)) << rows[i].path;
    }

    // The range row shows two ranges side by side, separated by a slash.
    EXPECT_TRUE (rows[1].path.contains ("] / [0")) << rows[1].path;
    // 5 on a scale from 0 to 10 is the proportion 0.5.
    EXPECT_TRUE (rows[4].path.contains (" Prop: 0.5")) << rows[4].path;

    // The mark lives in the value object, and the menu is built anew to pick up its tick.
    hosted.param.getValueObject()->debugMark = true;
    EXPECT_TRUE (find (rowsOf (hosted.param, true), "DEBUG Param")->ticked);
}

// One slider and one parameter go through the whole sequence, so later steps see what earlier ones
// left behind. The checks after the unknown ids rely on this: the scale 1257 chosen further up
// must still be there.
TEST (ParameterMenu, ResultsAreApplied)
{
    HostedParam hosted ("Rate", { 0.0f, 48.0f });
    hosted.param.setRangeSet (1, { 0.015625f, 4.0f });
    hosted.param.setRangeSet (2, { 0.0f, 48.0f }, 0, true);
    ML_Slider slider (&hosted.param);
    auto* vo = hosted.param.getValueObject();

    // 50003 - 50000 = 3 is the rhythm index. Choosing a rhythm also changes the units to "meas".
    onParameterMenuResult (50003, &slider);
    EXPECT_EQ (vo->beatQuantIndex.load(), 3);
    EXPECT_EQ (hosted.param.getUnits(), "meas");

    onParameterMenuResult (50000, &slider);
    EXPECT_EQ (vo->beatQuantIndex.load(), 0);

    // 41257 - 40000 = 1257 is stored as the pitch mask, apart from the beat index.
    onParameterMenuResult (41257, &slider);
    EXPECT_EQ (vo->pitchQuantIndex.load(), 1257);

    // 60007 - 60000 = 7 becomes the base key of the pitch set.
    onParameterMenuResult (60007, &slider);
    EXPECT_EQ (vo->getRangeSet (2).baseKey, 7);

    // The entry toggles, so choosing it twice restores the first state. The checks below need the
    // parameter not inverted.
    onParameterMenuResult (12, &slider);
    EXPECT_TRUE (hosted.param.isInverted());
    onParameterMenuResult (12, &slider);
    EXPECT_FALSE (hosted.param.isInverted());

    onParameterMenuResult (221, &slider);
    EXPECT_TRUE (hosted.param.isWaitingForMidi());

    // A mapping is added first so that the clearing has something to remove.
    hosted.param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));
    onParameterMenuResult (222, &slider);
    EXPECT_FALSE (hosted.param.isMapped());

    onParameterMenuResult (223, &slider);
    EXPECT_TRUE (hosted.param.isWaitingForKey());
    // Ended by hand, because no key arrives here to finish the wait.
    hosted.param.setWaitingForKey (false);

    onParameterMenuResult (1120, &slider);
    EXPECT_TRUE (vo->debugMark);

    // Dismissed, or unknown: nothing changes.
    const float before = hosted.param.getValue();

    for (int result : { 0, -1, 9999, 14 })
        onParameterMenuResult (result, &slider);

    EXPECT_EQ (hosted.param.getValue(), before);
    EXPECT_EQ (vo->pitchQuantIndex.load(), 1257);
    EXPECT_FALSE (hosted.param.isInverted());

    // Without a slider or a parameter nothing happens.
    onParameterMenuResult (12, nullptr);
    ML_Slider unbound (nullptr);
    onParameterMenuResult (12, &unbound);
    EXPECT_FALSE (hosted.param.isInverted());
}

TEST (ParameterMenu, TheWindowEntriesOpenTheParameterPage)
{
    HostedParam hosted;
    hosted.param.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 0), {}));
    ML_Slider slider (&hosted.param);

    // Choosing a mapped trigger leads to the same page as the window entry, so both ids go through
    // the same checks.
    for (int result : { (int) ParameterMenuIds::parameterWindow, (int) ParameterMenuIds::firstMapping })
    {
        const int before = juce::Desktop::getInstance().getNumComponents();
        onParameterMenuResult (result, &slider);
        const int after = juce::Desktop::getInstance().getNumComponents();
        ASSERT_EQ (after, before + 1) << result;

        // The new window is expected at the end of the desktop's list. From there the content is
        // unwrapped step by step: the screen holds the settings window, and that holds the editor.
        auto* screen = dynamic_cast<Screen*> (juce::Desktop::getInstance().getComponent (after - 1));
        ASSERT_NE (screen, nullptr);
        auto* window = dynamic_cast<SettingsWindow*> (screen->getContent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getTitle(), "Parameter");
        EXPECT_NE (dynamic_cast<ParameterEditor*> (window->getContent()), nullptr);
        // Removes the window from the desktop while the parameter and slider are still alive, so
        // the next round counts from a clean state.
        delete screen;
    }
}
