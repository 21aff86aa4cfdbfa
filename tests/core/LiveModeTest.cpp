/*
 * Exercises LiveMode, which links two on/off parameters. The live switch decides the key mode and
 * colour of the enabled switch, and while live is on, held gestures decide its value. Each test
 * hands a fresh Switches to a LiveMode and then moves it through set(), the live parameter itself
 * or gestureChanged().
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/LiveMode.h"
#include "core/MidiParam.h"

namespace
{
struct Switches
{
    Switches()
    {
        for (auto* p : { &enabled, &live })
            if (auto* vo = p->getValueObject())
                vo->integerOnly = true;

        // The first colour checks rely on this start: live is off, so enabled must show
        // enabledColour.
        enabled.setNormalisedValue (1.0f, false);
        live.setNormalisedValue (0.0f, false);
    }

    MidiParam enabled { "intPlugEnabled", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) };
    MidiParam live { "Live", juce::NormalisableRange<float> (0.0f, 1.0f, 1.0f) };
};
} // namespace

TEST (LiveMode, SwitchingSetsTheLiveSwitchAndTheLookOfEnabled)
{
    struct Case { bool live; float switchValue; int keyMode; juce::Colour colour; };

    // Live comes on twice, so switching back after an off is covered too.
    const Case cases[] = { { true, 1.0f, 2, LiveMode::liveColour },
                           { false, 0.0f, 1, LiveMode::enabledColour },
                           { true, 1.0f, 2, LiveMode::liveColour } };

    Switches s;
    LiveMode mode (s.enabled, s.live);
    EXPECT_EQ (s.enabled.getValueObject()->getColour(), LiveMode::enabledColour);
    EXPECT_EQ (s.live.getValueObject()->getColour(), LiveMode::liveColour);

    for (const auto& c : cases)
    {
        mode.set (c.live);
        EXPECT_EQ (s.live.getCurrentValue(), c.switchValue);
        EXPECT_EQ (mode.isOn(), c.live);
        EXPECT_EQ (s.enabled.getKeyMode(), c.keyMode);
        EXPECT_EQ (s.enabled.getValueObject()->getColour(), c.colour);
    }
}

TEST (LiveMode, FollowsTheLiveSwitchWhenItIsMovedDirectly)
{
    Switches s;
    LiveMode mode (s.enabled, s.live);

    s.live.setNormalisedValue (1.0f, true);
    EXPECT_EQ (s.enabled.getKeyMode(), 2);
    EXPECT_EQ (s.enabled.getValueObject()->getColour(), LiveMode::liveColour);

    s.live.setNormalisedValue (0.0f, true);
    EXPECT_EQ (s.enabled.getKeyMode(), 1);
    EXPECT_EQ (s.enabled.getValueObject()->getColour(), LiveMode::enabledColour);
}

TEST (LiveMode, EnabledExactlyWhileAnyGestureIsHeld)
{
    // { parameter, starting, Enabled afterwards } with live mode on.
    struct Step { int index; bool starting; float enabled; };

    // Gestures 3 and 5 overlap, so releasing 3 leaves the value at 1 and releasing 5 drops it to
    // 0. The second release of 5 must not upset the tracking: gesture 7 still gives 1.
    const Step steps[] = { { 3, true, 1.0f }, { 5, true, 1.0f }, { 3, false, 1.0f },
                           { 5, false, 0.0f }, { 5, false, 0.0f }, { 7, true, 1.0f }, { 7, false, 0.0f } };

    Switches s;
    LiveMode mode (s.enabled, s.live);
    // The highest index used below is 7, hence 8.
    mode.reserveGestures (8);

    // Live off: gestures leave the switch alone.
    mode.gestureChanged (3, true);
    mode.gestureChanged (3, false);
    EXPECT_EQ (s.enabled.getCurrentValue(), 1.0f);

    mode.set (true);

    for (const auto& step : steps)
    {
        mode.gestureChanged (step.index, step.starting);
        EXPECT_EQ (s.enabled.getCurrentValue(), step.enabled) << step.index << " " << step.starting;
    }

    // Live off again: the switch keeps its value.
    mode.set (false);
    // The steps ended at 0, so a gesture that still had an effect would show here as 1.
    mode.gestureChanged (3, true);
    EXPECT_EQ (s.enabled.getCurrentValue(), 0.0f);
}
