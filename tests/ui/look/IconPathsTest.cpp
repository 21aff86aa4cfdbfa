/*
 * Checks makeIconPath() over its id range: an id of a theme icon gives the outline held in the
 * sheet, a drawn id gives an outline made for it, and the rest give an empty path. Two of the
 * tests first overwrite the sheet's icons with known shapes, so the result tells where a path came
 * from.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/IconIds.h"
#include "modulation/AutoMod.h"
#include "ui/look/IconPaths.h"
#include "ui/look/StyleSheet.h"

#include <vector>

TEST (IconPaths, ThemeIdsAreTheSheetsIcons)
{
    StyleSheet sheet;

    // Marks each icon with a rectangle of its own, so a wrong index shows.
    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        juce::Path p;
        p.addRectangle (0.0f, 0.0f, (float) (i + 1), 1.0f);
        sheet.icons[(size_t) i].setPath (p);
    }

    // Id n must come back n + 1 wide: 0 gives 1 and the last id gives numIcons. Both ends are
    // listed to catch a shifted index.
    for (int id : { IconIds::enable, IconIds::enableAlt, IconIds::live, IconIds::mute, IconIds::sync,
                    0, StyleSheet::numIcons - 1 })
        EXPECT_EQ (makeIconPath (id, sheet).getBounds().getWidth(), (float) (id + 1)) << id;

    for (int type = AutoMod::emptyType; type <= AutoMod::audioType; ++type)
    {
        // Types map to icons through AutoMod, so the range is asserted before the lookup; outside
        // it there is no rectangle to compare with.
        const int id = AutoMod::getIconIndex (type);
        ASSERT_GE (id, 0) << type;
        ASSERT_LT (id, StyleSheet::numIcons) << type;
        EXPECT_EQ (makeIconPath (id, sheet).getBounds().getWidth(), (float) (id + 1)) << type;
    }
}

TEST (IconPaths, DrawnIconsAreDistinctAndFitTheirBox)
{
    StyleSheet sheet;
    std::vector<juce::Path> seen;

    for (int id = IconIds::firstDrawn; id <= IconIds::lastDrawn; ++id)
    {
        const auto path = makeIconPath (id, sheet);
        ASSERT_FALSE (path.isEmpty()) << id;

        const auto bounds = path.getBounds();
        // The outline may reach from -1 to 21 on both axes.
        EXPECT_TRUE (juce::Rectangle<float> (-1.0f, -1.0f, 22.0f, 22.0f).contains (bounds)) << id;
        EXPECT_GT (bounds.getWidth(), 10.0f) << id;
        EXPECT_GT (bounds.getHeight(), 10.0f) << id;

        for (const auto& other : seen)
            EXPECT_FALSE (path == other) << id;

        seen.push_back (path);
    }
}

TEST (IconPaths, NoIconAndUnknownIdsAreEmpty)
{
    StyleSheet sheet;

    juce::Path line;
    line.startNewSubPath (0.0f, 0.0f);
    line.lineTo (5.0f, 5.0f);

    // With a line in every slot, an id wrongly passed on to the sheet would give a path that isn't
    // empty.
    for (auto& icon : sheet.icons)
        icon.setPath (line);

    for (int id : { IconIds::none, -2, StyleSheet::numIcons, IconIds::firstDrawn - 1, IconIds::lastDrawn + 1 })
        EXPECT_TRUE (makeIconPath (id, sheet).isEmpty()) << id;
}
