/*
 * Checks the pack and preset columns of SearchCols on top of a filled ResultsTree. The tree is
 * filled first, then the columns get a size and refreshColumns() builds the rows; after that the
 * tests scroll, click or add items and read the rows back. A click on a pack row decides what the
 * preset column lists. Scrolling and additions from another thread take effect through the message
 * loop, so those tests pump it before they count.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/SearchCols.h"

using namespace browsertest;

namespace
{
struct Columns
{
    explicit Columns (int numPacks, int presetsPerPack = 3)
    {
        for (int p = 0; p < numPacks; ++p)
        {
            auto record = tree ({ { "name", "Pack " + juce::String (p + 1) }, { "id", 100 + p } });
            // The pack is added before its presets, so "Pack 1" exists before the first preset
            // creates "All". The rows therefore start with "Pack 1", then "All", then "Pack 2".
            results.addPack (record);

            // The pack name is part of the preset name, because items without an id are matched by
            // name and equal names would fall together in "All".
            for (int i = 0; i < presetsPerPack; ++i)
                results.addPreset (record["name"].toString(), tree ({ { "name", record["name"].toString() + " #" + juce::String (i) } }), false);
        }

        cols.setSize (500, 400);
        cols.refreshColumns();
    }

    // Must stay above cols, which is constructed from it and destroyed before it.
    ResultsTree results { {}, nullptr, nullptr };
    SearchCols cols { nullptr, results, nullptr };
};
} // namespace

TEST (SearchCols, ShowsTenPacksAtFirstAndTenMorePerScrollToTheEnd)
{
    Columns c (25);
    auto& packs = c.cols.getPackColumn();
    EXPECT_EQ (packs.items.size(), 10);

    // 25 packs and "All" make 26 rows, so the second scroll brings only the last 6.
    for (int expected : { 20, 26 })
    {
        auto& view = c.cols.getPackViewport();
        // The full height lies past the last valid position, and the viewport limits it to the
        // end.
        view.setViewPosition (0, packs.getHeight());
        pump ([] { return false; }, 20);
        EXPECT_EQ (packs.items.size(), expected);
    }

    // "All" and 25 packs: every pack once, also after another rebuild.
    c.cols.refreshColumns();
    EXPECT_EQ (packs.items.size(), 26);
}

TEST (SearchCols, TheFirstPackIsSelectedAndGrowsWhileTheOthersShrink)
{
    struct Case { int width, selected, other; };

    // The selected row is as tall as the column is wide, up to 200, and the others are half the
    // width: 300 gives 200 and 150, 120 gives 120 and 60.
    for (const auto& k : { Case { 300, 200, 150 }, Case { 120, 120, 60 } })
    {
        Columns c (3);
        auto& packs = c.cols.getPackColumn();
        ASSERT_TRUE (packs.selectedPack.isValid());
        EXPECT_EQ (packs.selectedPack["name"].toString(), "Pack 1");

        packs.setSize (k.width, packs.getHeight());

        // animate() returns true while heights still move. The limit of 200 steps keeps a height
        // that never settles from hanging the test.
        for (int i = 0; i < 200 && packs.animate(); ++i) {}

        EXPECT_EQ ((int) packs.items[0]->height, k.selected);
        EXPECT_EQ ((int) packs.items[1]->height, k.other);
    }
}

TEST (SearchCols, AClickSelectsAPackAndShowsItsPresets)
{
    Columns c (3, 4);
    auto& packs = c.cols.getPackColumn();
    // Row 2 is "Pack 2", since "All" is row 1. The pointer is used again after the click, so a
    // click must not rebuild the pack rows.
    auto* second = packs.items[2];
    juce::ValueTree focused;
    c.cols.onItemFocused = [&focused] (juce::ValueTree t) { focused = t; };

    c.cols.handleMouseDown (mouseAt (*second, { 5.0f, 5.0f }));

    EXPECT_EQ (packs.selectedPack, second->node);
    EXPECT_TRUE (second->selected);
    EXPECT_FALSE (packs.items[0]->selected);
    // Only the pack's own 4 presets; "All" would show 12.
    EXPECT_EQ (c.cols.getPresetColumn().items.size(), 4);
    EXPECT_EQ (focused, second->node);
}

TEST (SearchCols, AClickAtTheEndOfARowAsksBeforeBuyingAFileOnDisk)
{
    juce::TemporaryFile temp (".fx");
    temp.getFile().replaceWithText ("x");

    ResultsTree results ({}, nullptr, nullptr);
    results.addPreset ("Keys", tree ({ { "name", "On Disk" }, { "id", 5 }, { "path", temp.getFile().getFullPathName() } }), false);
    SearchCols cols (nullptr, results, nullptr);
    cols.setSize (500, 400);
    cols.refreshColumns();

    auto previous = SearchCols::confirmPurchase;
    juce::StringArray asked;
    // The answer callback is never called, so the test records the question without any purchase
    // going ahead.
    SearchCols::confirmPurchase = [&asked] (const juce::String& text, std::function<void (bool)>) { asked.add (text); };

    auto& rows = cols.getPresetColumn().items;
    ASSERT_EQ (rows.size(), 1);
    auto& row = *rows[0];

    struct Case { float x; int asks; const char* what; };

    // The area is exclusive at 20 px: in a row 200 px wide, x = 180 only selects and x = 181 asks.
    // The row is selected in each case, also when it asks.
    for (const auto& k : { Case { 20.0f, 0, "elsewhere only selects" }, Case { (float) row.getWidth() - 20.0f, 0, "20 px from the end is the row" },
                           Case { (float) row.getWidth() - 19.0f, 1, "the last 20 px ask first" } })
    {
        SCOPED_TRACE (k.what);
        asked.clear();
        cols.handleMouseDown (mouseAt (row, { k.x, 10.0f }));
        EXPECT_EQ (asked.size(), k.asks);
        EXPECT_EQ (cols.getPresetColumn().selectedItem, row.node);
    }

    // The list is cleared before each click, so this is the question from the last case.
    EXPECT_TRUE (asked[0].contains ("On Disk"));
    SearchCols::confirmPurchase = previous;
}

TEST (SearchCols, ADoubleClickOnAPresetRowReportsTheLoad)
{
    Columns c (1, 2);
    auto& packs = c.cols.getPackColumn();
    c.cols.handleMouseDown (mouseAt (*packs.items[1], { 5.0f, 5.0f }));
    auto& rows = c.cols.getPresetColumn().items;
    ASSERT_EQ (rows.size(), 2);

    int loads = 0;
    c.cols.onPresetLoaded = [&loads] { ++loads; };
    // This event belongs to the column itself and not to a row, so nothing may load.
    c.cols.handleDoubleClick (mouseAt (c.cols.getPresetColumn(), { 5.0f, 50.0f }, 2));
    EXPECT_EQ (loads, 0);
    c.cols.handleDoubleClick (mouseAt (*rows[1], { 5.0f, 5.0f }, 2));
    EXPECT_EQ (loads, 1);
}

TEST (SearchCols, PresetRowsFollowItemsAddedOnAnotherThread)
{
    Columns c (1, 1);
    auto& packs = c.cols.getPackColumn();
    // Row 1 is "All". The writer below adds to "Pack 1", and each item also lands in "All", so the
    // shown list grows from 1 to 6.
    c.cols.handleMouseDown (mouseAt (*packs.items[1], { 5.0f, 5.0f }));
    ASSERT_EQ (c.cols.getPresetColumn().items.size(), 1);

    std::thread writer ([&c]
                        {
                            for (int i = 0; i < 5; ++i)
                                c.results.addPreset ("Pack 1", tree ({ { "name", "Late " + juce::String (i) } }), false);
                        });
    // Joined before pumping, so all five items are in the tree and only the column's own update is
    // awaited.
    writer.join();

    EXPECT_TRUE (pump ([&c] { return c.cols.getPresetColumn().items.size() == 6; }));
}
