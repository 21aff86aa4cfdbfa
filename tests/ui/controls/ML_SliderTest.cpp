/*
 * Drives the slider through direct mouse calls and compares the parameter's value and the host's
 * gesture counts with worked cases. The slider's shape decides how a press and a drag are read: a
 * knob moves by distance, a bar jumps to the pointer and a switch range toggles on a click.
 * Whatever the shape, a gesture that was begun has to be ended exactly once, also when the focus
 * or the parameter goes away in the middle. Changes made to the parameter from outside reach the
 * slider through timerCallback, which the tests call by hand instead of running a timer.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Slider.h"

using namespace controltest;

namespace
{
struct SliderRig
{
    SliderRig (int w, int h, float start = 0.0f)
    {
        // The value is set before any mouse call, so a test can tell a jump from the value it
        // started with.
        hosted.param.setNormalisedValue (start, false);
        slider.setSize (w, h);
    }

    // The normalised value from 0 to 1. Tests with other ranges read getCurrentValue instead,
    // which is in the parameter's own units.
    float value() const { return hosted.param.getValue(); }
    // Also holds when no gesture took place, as 0 equals 0, so tests that need one check begins as
    // well.
    void balanced() const { EXPECT_EQ (hosted.host.begins, hosted.host.ends); }

    // Must stay ahead of the slider, which is built with the parameter's address and has to be
    // destroyed before it.
    HostedParam hosted;
    ML_Slider slider { &hosted.param };
};

// Keeps the shared object's link mode as it was.
struct LinkModeScope
{
    // The old mode is read through shared, so shared has to be declared ahead of before. The
    // destructor puts the mode back even when a failed ASSERT leaves the test early; otherwise
    // later tests would run in link mode.
    explicit LinkModeScope (bool on) : shared (getSharedData()), before (shared->linkMode) { shared->linkMode = on; }
    ~LinkModeScope() { shared->linkMode = before; }
    std::shared_ptr<MySharedData> shared;
    bool before;
};
} // namespace

TEST (ML_Slider, OneRuleDecidesTheShapeForDrawingAndDragging)
{
    using L = ML_Slider::Layout;
    struct Case { int w, h; bool forceKnob, switchRange; L expected; };
    // A side at least twice as long as the other makes a bar: 80 reaches 2 x 40 and 79 does not.
    // Forcing a knob overrides both bar shapes, and a switch range turns what would be a knob into
    // a toggle.
    const Case cases[] = {
        { 300, 40, false, false, L::bar },
        { 80, 40, false, false, L::bar },         // exactly twice as wide
        { 79, 40, false, false, L::knob },
        { 40, 300, false, false, L::verticalBar },
        { 40, 80, false, false, L::verticalBar }, // exactly twice as high: drawn and dragged alike
        { 40, 79, false, false, L::knob },
        { 100, 80, false, false, L::knob },
        { 300, 40, true, false, L::knob },
        { 40, 300, true, false, L::knob },
        { 100, 80, false, true, L::toggle },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ML_Slider::layoutFor (c.w, c.h, c.forceKnob, c.switchRange), c.expected) << c.w << "x" << c.h;

    // The slider itself must give the same answer as the static rule at the exact limit.
    SliderRig rig (40, 80);
    EXPECT_EQ (rig.slider.getLayout(), L::verticalBar);
}

TEST (ML_Slider, KnobsTake300PixelsForTheRangeAndFineAdjustATenth)
{
    struct Case { float start; float up; float right; juce::ModifierKeys mods; float expected; };
    const auto shift = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // The movement is up plus right, divided by 300, then added to the start and clamped: 0.5 + 75
    // / 300 = 0.75. With shift only a tenth of the resulting change is applied: 0.2 would go to
    // 0.7, so it moves by 0.05 to 0.25. From 0.5, 300 pixels would reach 1.5, clamped to 1, and a
    // tenth of that 0.5 gives 0.55.
    const Case cases[] = {
        { 0.0f, 300.0f, 0.0f, left, 1.0f },
        { 0.0f, 150.0f, 0.0f, left, 0.5f },
        { 0.5f, 0.0f, 75.0f, left, 0.75f },      // right raises too
        { 0.5f, -600.0f, 0.0f, left, 0.0f },     // clamped
        { 0.2f, 150.0f, 0.0f, shift, 0.25f },    // a tenth of the movement
        { 0.5f, 300.0f, 0.0f, shift, 0.55f },    // clamped to 1 before the tenth is taken
    };

    for (const auto& c : cases)
    {
        SliderRig rig (60, 60, c.start);
        // The gesture keeps a reference to the slider, so it must not outlive the rig.
        Gesture g { rig.slider, { 30.0f, 30.0f }, c.mods };
        g.press();
        EXPECT_FLOAT_EQ (rig.value(), c.start) << "a knob does not jump";
        // Screen coordinates grow downwards, so moving up is subtracted.
        g.dragTo ({ 30.0f + c.right, 30.0f - c.up });
        EXPECT_NEAR (rig.value(), c.expected, 1.0e-5f) << c.start << " up " << c.up << " right " << c.right;
        g.release ({ 30.0f + c.right, 30.0f - c.up }, true);
        EXPECT_EQ (rig.hosted.host.begins, 1);
        rig.balanced();
    }
}

TEST (ML_Slider, BarsJumpToThePointer)
{
    struct Case { int w, h; juce::Point<float> at; float expected; };
    // A bar takes x / width, 50 / 200 = 0.25, and a vertical bar takes 1 - y / height, 1 - 75 /
    // 100 = 0.25. A pointer outside the slider is clamped to the nearer end.
    const Case cases[] = {
        { 200, 60, { 50.0f, 30.0f }, 0.25f },
        { 200, 60, { 200.0f, 10.0f }, 1.0f },
        { 200, 60, { -20.0f, 10.0f }, 0.0f },
        { 30, 100, { 15.0f, 75.0f }, 0.25f },
        { 30, 100, { 15.0f, 0.0f }, 1.0f },
    };

    for (const auto& c : cases)
    {
        // The start of 0.6 is none of the expected values, so a press that did nothing would fail
        // every case.
        SliderRig rig (c.w, c.h, 0.6f);
        Gesture g { rig.slider, c.at };
        g.press();
        EXPECT_NEAR (rig.value(), c.expected, 1.0e-5f) << c.w << "x" << c.h << " at " << c.at.toString();
        g.release (c.at, false);
        rig.balanced();
    }

    // Dragging follows the pointer, not the distance.
    SliderRig rig (200, 60, 0.0f);
    Gesture g { rig.slider, { 20.0f, 30.0f } };
    g.press();
    // Only x counts on a bar: 150 / 200 = 0.75, although y lies far below the 60 pixels of height.
    g.dragTo ({ 150.0f, 300.0f });
    EXPECT_NEAR (rig.value(), 0.75f, 1.0e-5f);
    g.release ({ 150.0f, 300.0f }, true);
    rig.balanced();
}

TEST (ML_Slider, AltClickResetsTheDefaultInsideOneGesture)
{
    SliderRig rig (60, 60);
    rig.hosted.param.setDefaultValue (0.3f, true);
    rig.hosted.param.setNormalisedValue (0.9f, true);
    // The calls above may already have told the host of values, so the reset is counted from here.
    const int valuesBefore = rig.hosted.host.values;

    Gesture g { rig.slider, { 30.0f, 30.0f }, left.withFlags (juce::ModifierKeys::altModifier) };
    g.press();
    EXPECT_NEAR (rig.value(), 0.3f, 1.0e-5f);
    EXPECT_EQ (rig.hosted.host.begins, 1);
    // The gesture is already over while the mouse button is still down, which is why the later
    // release must not end one again.
    EXPECT_EQ (rig.hosted.host.ends, 1);
    EXPECT_EQ (rig.hosted.host.values, valuesBefore + 1);

    // The release after it ends no other gesture, and a drag does nothing.
    g.dragTo ({ 30.0f, -200.0f });
    g.release ({ 30.0f, -200.0f }, true);
    EXPECT_NEAR (rig.value(), 0.3f, 1.0e-5f);
    EXPECT_EQ (rig.hosted.host.ends, 1);
}

TEST (ML_Slider, SwitchRangesToggleOnClick)
{
    SliderRig rig (40, 40);
    // On a range of 0 to 1, whole values leave just 0 and 1, which makes it a switch.
    rig.hosted.param.setBeatQuantIndex (6); // whole values only
    ASSERT_TRUE (rig.slider.isSwitchRange());

    // The same rig takes all three clicks, so each one starts from the value the last one left.
    for (float expected : { 1.0f, 0.0f, 1.0f })
    {
        Gesture g { rig.slider, { 20.0f, 20.0f } };
        g.press();
        g.release ({ 20.0f, 20.0f }, false);
        EXPECT_EQ (rig.value(), expected);
    }

    rig.balanced();
}

TEST (ML_Slider, EveryPressEndsTheGestureItBegan)
{
    // Whatever the press, the host sees as many ends as begins.
    struct Case { juce::ModifierKeys mods; bool drag; };
    const Case cases[] = {
        { left, false }, { left, true },
        { left.withFlags (juce::ModifierKeys::shiftModifier), true },
        { left.withFlags (juce::ModifierKeys::altModifier), false },
        { left.withFlags (juce::ModifierKeys::ctrlModifier), true },
    };

    for (const auto& c : cases)
    {
        SliderRig rig (60, 60, 0.4f);
        Gesture g { rig.slider, { 30.0f, 30.0f }, c.mods };
        g.press();

        if (c.drag)
            g.dragTo ({ 30.0f, 0.0f });

        // Without a drag the release still comes at another point than the press, so the gesture
        // has to end wherever the pointer is let go.
        g.release ({ 30.0f, 0.0f }, c.drag);
        rig.balanced();
        EXPECT_FALSE (rig.hosted.param.isInGesture());
    }

    // Losing the focus in the middle of a drag ends the gesture as well.
    SliderRig rig (60, 60, 0.4f);
    Gesture g { rig.slider, { 30.0f, 30.0f } };
    g.press();
    EXPECT_EQ (rig.hosted.host.begins, 1);
    rig.slider.focusLost (juce::Component::focusChangedDirectly);
    EXPECT_EQ (rig.hosted.host.ends, 1);
    g.release ({ 30.0f, 30.0f }, false);
    // The release after the lost focus finds no open gesture. A second end would leave the host
    // with more ends than begins.
    EXPECT_EQ (rig.hosted.host.ends, 1);

    // So does rebinding the slider, or its end.
    {
        SliderRig other (60, 60, 0.4f);
        Gesture g2 { other.slider, { 30.0f, 30.0f } };
        g2.press();
        // The slider lets go of the parameter while the mouse is still down, so it has to end the
        // gesture on the old parameter first. No release follows that could do it.
        other.slider.setParam (nullptr, false);
        other.balanced();
    }
}

TEST (ML_Slider, IgnoresTheMouseWithoutAUsableParameter)
{
    SliderRig rig (60, 60, 0.4f);
    rig.hosted.param.setHeld (false);
    rig.slider.timerCallback(); // follows the parameter: disabled
    EXPECT_FALSE (rig.slider.isEnabled());

    // The handlers are called directly, so the slider itself has to turn the press down.
    Gesture g { rig.slider, { 30.0f, 30.0f } };
    g.press();
    g.dragTo ({ 30.0f, -300.0f });
    g.release ({ 30.0f, -300.0f }, true);
    EXPECT_FLOAT_EQ (rig.value(), 0.4f);
    EXPECT_EQ (rig.hosted.host.begins, 0);

    // Without a parameter the mouse calls must simply return, and the slider shows a dash for its
    // name.
    ML_Slider unbound (nullptr);
    unbound.setSize (60, 60);
    Gesture u { unbound, { 30.0f, 30.0f } };
    u.press();
    u.release ({ 30.0f, 30.0f }, false);
    EXPECT_EQ (unbound.getParam(), nullptr);
    EXPECT_EQ (unbound.getName(), "-");
}

TEST (ML_Slider, InLinkModeAPressOnlyDesignatesTheParameter)
{
    const LinkModeScope linkMode (true);
    SliderRig rig (200, 60, 0.4f);
    // Cleared so that the pointer checked below can only come from this press and not from an
    // earlier test.
    linkMode.shared->lastTouchedParam = nullptr;

    // Outside link mode this press would make the bar jump to 150 / 200 = 0.75.
    Gesture g { rig.slider, { 150.0f, 30.0f } };
    g.press();
    g.dragTo ({ 20.0f, 30.0f });
    g.release ({ 20.0f, 30.0f }, true);

    EXPECT_FLOAT_EQ (rig.value(), 0.4f);
    EXPECT_EQ (rig.hosted.host.begins, 0);
    EXPECT_EQ (linkMode.shared->lastTouchedParam.get(), &rig.hosted.param);
}

TEST (ML_Slider, ValueTextChoicesSetTheValue)
{
    struct Case { juce::StringArray texts; bool numeric; int item; float expectedPlain; };
    // Items count from 1. Plain texts are spread evenly over the range, so item 3 of 5 is 2 / 4 x
    // 10 = 5. Numeric texts are read as numbers instead: 1/4 gives 0.25, and off, which holds no
    // number, gives 0.
    const Case cases[] = {
        { { "a", "b", "c", "d", "e" }, false, 3, 5.0f },  // position 2/4 of 0..10
        { { "a", "b", "c", "d", "e" }, false, 5, 10.0f },
        { { "only" }, false, 1, 0.0f },                   // one text: the start, no division by zero
        { { "off", "1/4", "2.5" }, true, 1, 0.0f },
        { { "off", "1/4", "2.5" }, true, 2, 0.25f },
        { { "off", "1/4", "2.5" }, true, 3, 2.5f },
    };

    for (const auto& c : cases)
    {
        HostedParam hosted ("Mode", { 0.0f, 10.0f });
        // Starts at 7, which no case expects, so a choice that changed nothing would show.
        hosted.param.setPlainValue (7.0f);
        hosted.param.setValueStrings (c.texts, c.numeric);
        ML_Slider slider (&hosted.param);

        slider.applyValueTextChoice (c.item);
        EXPECT_NEAR (hosted.param.getCurrentValue(), c.expectedPlain, 1.0e-4f) << c.texts.joinIntoString (",") << " item " << c.item;
        EXPECT_EQ (hosted.host.begins, hosted.host.ends);
    }

    // A dismissed menu (or an item that is not there) changes nothing.
    for (bool numeric : { false, true })
        for (int item : { 0, -1, 9 })
        {
            HostedParam hosted ("Mode", { 0.0f, 10.0f });
            hosted.param.setPlainValue (7.0f);
            hosted.param.setValueStrings ({ "off", "1/4", "2" }, numeric);
            ML_Slider slider (&hosted.param);
            // A dismissed popup menu gives 0, and -1 and 9 lie outside the three items. Each must
            // leave the 7 alone, whether or not the texts are numeric.
            slider.applyValueTextChoice (item);
            EXPECT_FLOAT_EQ (hosted.param.getCurrentValue(), 7.0f);
        }
}

TEST (ML_Slider, DoubleClickOpensTheValueForTyping)
{
    struct Case { juce::String prefix; juce::String typed; float expectedPlain; };
    // With the prefix :1 the typed 4 is not stored as it stands but becomes 0.75, which is 1 - 1 /
    // 4. Text that is empty or not a number keeps the 2 set before.
    const Case cases[] = {
        { "", "4", 4.0f },
        { ":1", "4", 0.75f },
        { "", "abc", 2.0f },  // not a number: ignored
        { "", "-1.5", -1.5f },
        { "", "", 2.0f },
    };

    for (const auto& c : cases)
    {
        HostedParam hosted ("Gain", { -10.0f, 10.0f });
        hosted.param.displayPrefix = c.prefix;
        hosted.param.setPlainValue (2.0f);

        juce::Component window;
        ML_Slider slider (&hosted.param);
        window.setBounds (0, 0, 100, 100);
        window.addAndMakeVisible (slider);
        slider.setBounds (10, 10, 60, 60);
        // A text editor needs a component that is showing to take the keyboard focus, so the
        // slider sits in a real window.
        window.addToDesktop (0);
        window.setVisible (true);

        slider.mouseDoubleClick (mouseEvent (slider, { 30.0f, 30.0f }, left, { 30.0f, 30.0f }, 2));
        auto* editor = slider.getLabel().getCurrentTextEditor();
        // ASSERT, because the pointer is used right below and a null one would crash the test
        // program.
        ASSERT_NE (editor, nullptr);
        EXPECT_EQ (editor->getText(), "2");

        editor->setText (c.typed, false);
        // The false keeps the typed text instead of discarding it, and closing the field is what
        // applies it. The editor is gone afterwards, so its pointer must not be used again.
        slider.getLabel().hideEditor (false);
        EXPECT_NEAR (hosted.param.getCurrentValue(), c.expectedPlain, 1.0e-4f) << c.prefix << " typed " << c.typed;
        EXPECT_EQ (hosted.host.begins, hosted.host.ends);

        // The name comes back once the field has closed.
        slider.getLabel().timerCallback();
        EXPECT_EQ (slider.getLabel().getText(), "Gain");
        window.removeFromDesktop();
    }
}

TEST (ML_Slider, FollowsTheModulationAndLeavesAFadingTrail)
{
    SliderRig rig (60, 60, 0.5f);
    auto* vo = rig.hosted.param.getValueObject();

    // The offset differs at each tick, and each new position adds one ring to the trail.
    for (float offset : { 0.1f, -0.2f, 0.15f })
    {
        vo->displayModulation = offset;
        rig.slider.timerCallback();
    }

    EXPECT_EQ (rig.slider.getTrail().getRingCount(), 3);

    // With no offset left the modulation counts as over, but the three rings stay and begin to
    // fade.
    vo->displayModulation = 0.0f;
    rig.slider.timerCallback();
    EXPECT_EQ (rig.slider.getTrail().getTrailLength(), 3);
    EXPECT_FALSE (rig.slider.getTrail().isModulating());

    // Starts at 1 because the tick above, which saw the modulation stop, belongs to the count.
    int ticks = 1;

    // The limit of 200 ends the loop should the trail never finish fading.
    while (rig.slider.getTrail().isFading() && ticks < 200)
    {
        rig.slider.timerCallback();
        ++ticks;
    }

    // The one tick above plus 65 in the loop.
    EXPECT_EQ (ticks, 66);
}

TEST (ML_Slider, DrawsEveryShape)
{
    struct Case { int w, h; bool switchRange; bool held; };
    // In order: a knob, a bar, a vertical bar, a toggle, and a knob whose parameter is not held.
    // The last one is disabled but must still be drawn.
    const Case cases[] = {
        { 60, 60, false, true }, { 200, 40, false, true }, { 40, 200, false, true },
        { 40, 40, true, true }, { 60, 60, false, false },
    };

    for (const auto& c : cases)
    {
        SliderRig rig (c.w, c.h, 0.6f);

        if (c.switchRange)
            rig.hosted.param.setBeatQuantIndex (6);

        rig.hosted.param.setHeld (c.held);
        rig.hosted.param.getValueObject()->displayModulation = 0.1f;
        // One tick passes the held state and the modulation on to the slider before it is drawn.
        rig.slider.timerCallback();

        EXPECT_FALSE (isBlank (render (rig.slider))) << c.w << "x" << c.h;
        EXPECT_EQ (rig.slider.isEnabled(), c.held);
    }
}

TEST (ML_Slider, HoveringDrawsFromTheKnobCache)
{
    SliderRig rig (60, 60, 0.4f);
    juce::Image canvas (juce::Image::ARGB, 60, 60, true);

    {
        juce::Graphics g (canvas);
        rig.slider.paint (g);
    }

    const int first = rig.slider.getKnobLayers().getRenderCount();
    // Guards the comparison below, which would also hold if nothing had been rendered at all.
    EXPECT_GT (first, 0);

    // Painting the same state again renders nothing.
    {
        juce::Graphics g (canvas);
        rig.slider.paint (g);
    }

    EXPECT_EQ (rig.slider.getKnobLayers().getRenderCount(), first);
}
