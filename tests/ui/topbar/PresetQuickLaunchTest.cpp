/*
 * Checks the strip of quick preset slots: how many fit a given width, and what a press on a slot
 * does. The names are kept in the effect, not in the strip, so the second test writes them through
 * one strip, destroys it and reads them back from the effect and from a new strip. Presses are
 * made by calling a slot's mouseDown() with an event built here, which bypasses the window system.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/core/FrameTestHelpers.h"
#include "ui/topbar/PresetQuickLaunch.h"

namespace
{
// Builds a single, undragged click at the slot's mid height; x is relative to the component, so a
// test can aim at either side of the clear area's edge.
juce::MouseEvent clickAt (juce::Component& c, int x)
{
    const juce::Point<float> p ((float) x, (float) c.getHeight() / 2.0f);
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p, juce::ModifierKeys(),
                             juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f,
                             &c, &c, juce::Time::getCurrentTime(), p, juce::Time::getCurrentTime(), 1, false);
}

// Makes the plugin take on a preset name by giving it a state tree that holds nothing but that
// name.
void setLoadedPreset (InternalPlugin& plugin, const juce::String& name)
{
    juce::ValueTree meta ("state");
    meta.setProperty ("name", name, nullptr);
    plugin.readAssetAndState (meta);
}
} // namespace

TEST (PresetQuickLaunch, ShowsAsManySlotsAsFit)
{
    struct Case { int width, shown; };
    // Four is the smallest number shown: at 100 pixels the slots shrink to (100 - 8) / 4 = 23
    // rather than drop out. At 650 there are six, each 642 / 6 = 107 wide.
    const Case cases[] = { { 399, 4 }, { 650, 6 }, { 1200, 10 }, { 100, 4 } };

    // The layout must work without an effect.
    PresetQuickLaunch strip (nullptr);

    for (const auto& c : cases)
    {
        strip.setSize (c.width, 35);
        int visible = 0;

        for (int i = 0; i < PresetQuickLaunch::numSlots; ++i)
            visible += strip.getButton (i).isVisible() ? 1 : 0;

        EXPECT_EQ (visible, c.shown) << c.width;
        EXPECT_EQ (strip.getButton (0).getBounds(), juce::Rectangle<int> (4, 4, (c.width - 8) / c.shown, 27)) << c.width;
    }
}

TEST (PresetQuickLaunch, SlotsStoreClearAndSurviveTheStrip)
{
    frametest::TestEffect effect (true);
    // Set before the strip is built, so seeing the name in slot 2 proves that it was read from the
    // effect.
    effect.setQuickPresetName (2, "Crunch");
    setLoadedPreset (effect, "Warm");

    {
        PresetQuickLaunch strip (&effect);
        strip.setSize (1000, 35);
        auto& taken = strip.getButton (2);
        auto& free = strip.getButton (3);
        EXPECT_EQ (taken.presetName, "Crunch");
        EXPECT_TRUE (free.presetName.isEmpty());

        // A free slot stores the preset loaded now.
        free.mouseDown (clickAt (free, 10));
        EXPECT_EQ (free.presetName, "Warm");

        // The right 25 pixels of a taken slot empty it; elsewhere it loads.
        taken.mouseDown (clickAt (taken, taken.getWidth() - 26));
        EXPECT_EQ (taken.presetName, "Crunch");
        // The clear area begins exactly here: one pixel further left, the press above kept the
        // name.
        taken.mouseDown (clickAt (taken, taken.getWidth() - 25));
        EXPECT_TRUE (taken.presetName.isEmpty());
    }

    // The strip is gone by now, so these values can only come from the effect.
    EXPECT_EQ (effect.getQuickPresetName (3), "Warm");
    EXPECT_TRUE (effect.getQuickPresetName (2).isEmpty());

    PresetQuickLaunch reopened (&effect);
    EXPECT_EQ (reopened.getButton (3).presetName, "Warm");
}
