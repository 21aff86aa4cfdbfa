/*
 * Drives the button by calling its mouse handlers directly and watches the parameter from the
 * host's side, counting values and the begin and end of gestures. A press changes the value in
 * both the toggling and the momentary mode, and the release ends the gesture and, when momentary,
 * returns the value to zero. Further tests cover the learn menu, the drawing and colours, and a
 * button that starts without a parameter. Colours and glow are read after refreshLook, which takes
 * over the parameter's state.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Button.h"

using namespace controltest;

namespace
{
struct ButtonRig
{
    // In these tests key mode 2 is momentary, while 0 and 1 toggle.
    explicit ButtonRig (int keyMode = 0)
    {
        hosted.param.setKeyMode (keyMode);
        button.setSize (40, 24);
    }

    void click()
    {
        button.mouseDown (mouseEvent (button, { 5.0f, 5.0f }, left, { 5.0f, 5.0f }));
        // The release carries no modifiers, since the mouse button is already up by then.
        button.mouseUp (mouseEvent (button, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));
    }

    // Declared before the button, whose initialiser takes the parameter's address. Members are
    // destroyed in reverse, so the button also goes first.
    HostedParam hosted { "Enabled" };
    ML_Button button { &hosted.param };
};
} // namespace

TEST (ML_Button, TwoClicksToggleBackEachOneValueInsideOneGesture)
{
    ButtonRig rig;
    int clicks = 0;
    rig.button.onClick = [&clicks] { ++clicks; };

    // Read rather than assumed, so the test holds from either end of the range.
    const float first = rig.hosted.param.getValue();
    rig.click();
    EXPECT_EQ (rig.hosted.param.getValue(), first == 0.0f ? 1.0f : 0.0f);
    EXPECT_EQ (rig.hosted.host.values, 1);
    EXPECT_EQ (rig.hosted.host.begins, 1);
    EXPECT_EQ (rig.hosted.host.ends, 1);

    rig.click();
    EXPECT_EQ (rig.hosted.param.getValue(), first);
    EXPECT_EQ (rig.hosted.host.values, 2);
    EXPECT_EQ (rig.hosted.host.begins, 2);
    EXPECT_EQ (rig.hosted.host.ends, 2);
    EXPECT_EQ (clicks, 2);
}

TEST (ML_Button, MomentaryHoldsOneWhileThePointerIsDown)
{
    ButtonRig rig (2);
    rig.hosted.param.setNormalisedValue (0.0f, false);

    rig.button.mouseDown (mouseEvent (rig.button, { 5.0f, 5.0f }, left, { 5.0f, 5.0f }));
    EXPECT_EQ (rig.hosted.param.getCurrentValue(), 1.0f);
    EXPECT_TRUE (rig.hosted.param.isInGesture());

    rig.button.mouseUp (mouseEvent (rig.button, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));
    EXPECT_EQ (rig.hosted.param.getCurrentValue(), 0.0f);
    EXPECT_FALSE (rig.hosted.param.isInGesture());
    EXPECT_EQ (rig.hosted.host.begins, 1);
    EXPECT_EQ (rig.hosted.host.ends, 1);
}

TEST (ML_Button, EveryPressEndsItsGestureWhateverTheValueWas)
{
    // Momentary and toggle, from 0 and from a value held at 1 elsewhere (a
    // key shortcut): the host always sees as many ends as begins.
    struct Case { int keyMode; float start; float afterPress; float afterRelease; };
    // The press inverts the value in both modes. A momentary button that starts at 1 therefore
    // goes to 0 on the press and stays there, since its release sets 0 as well. A toggle keeps
    // what the press gave it.
    const Case cases[] = {
        { 2, 0.0f, 1.0f, 0.0f },
        { 2, 1.0f, 0.0f, 0.0f },
        { 0, 0.0f, 1.0f, 1.0f },
        { 0, 1.0f, 0.0f, 0.0f },
        { 1, 1.0f, 0.0f, 0.0f },
    };

    for (const auto& c : cases)
    {
        // A new rig for each case, so the host's counters start from zero.
        ButtonRig rig (c.keyMode);
        rig.hosted.param.setNormalisedValue (c.start, false);

        rig.button.mouseDown (mouseEvent (rig.button, { 5.0f, 5.0f }, left, { 5.0f, 5.0f }));
        EXPECT_EQ (rig.hosted.param.getCurrentValue(), c.afterPress) << c.keyMode << " from " << c.start;
        rig.button.mouseUp (mouseEvent (rig.button, { 5.0f, 5.0f }, {}, { 5.0f, 5.0f }));
        EXPECT_EQ (rig.hosted.param.getCurrentValue(), c.afterRelease) << c.keyMode << " from " << c.start;

        EXPECT_EQ (rig.hosted.host.begins, 1) << c.keyMode << " from " << c.start;
        EXPECT_EQ (rig.hosted.host.ends, 1) << c.keyMode << " from " << c.start;
        EXPECT_FALSE (rig.hosted.param.isInGesture());
    }
}

TEST (ML_Button, ARightClickOpensTheLearnMenuAndDoesNotToggle)
{
    ButtonRig rig;
    juce::Component window;
    window.setBounds (0, 0, 100, 100);
    window.addAndMakeVisible (rig.button);
    window.addToDesktop (0);
    window.setVisible (true);

    const float before = rig.hosted.param.getValue();
    rig.button.mouseDown (mouseEvent (rig.button, { 5.0f, 5.0f }, right, { 5.0f, 5.0f }));
    rig.button.mouseUp (mouseEvent (rig.button, { 5.0f, 5.0f }, right, { 5.0f, 5.0f }));
    // The menu opens from the message loop, not inside the mouse call. The result is not needed
    // here, because dismissing the menus below reports whether one was open.
    pumpUntil (aMenuIsOpen);

    EXPECT_EQ (rig.hosted.param.getValue(), before);
    EXPECT_EQ (rig.hosted.host.begins, 0);
    EXPECT_EQ (juce::PopupMenu::dismissAllActiveMenus(), true);
    // Lets the dismissed menu finish closing before its window leaves the desktop.
    pump (50);
    window.removeFromDesktop();
}

TEST (ML_Button, SmallButtonsDrawNothingAndAlwaysOnShowsTheOnColour)
{
    struct Case { int size; bool drawn; };
    const Case cases[] = { { 9, false }, { 10, true }, { 24, true } };

    for (const auto& c : cases)
    {
        ButtonRig rig;
        rig.button.setSize (c.size, c.size);
        const auto image = render (rig.button);
        // isBlank is also true for an image filled evenly with one colour, so the corner's alpha
        // is checked too: an evenly filled button still counts as drawn.
        EXPECT_EQ (! isBlank (image) || image.getPixelAt (0, 0).getAlpha() != 0, c.drawn) << c.size;
    }

    ButtonRig rig;
    rig.hosted.param.getValueObject()->setColour (juce::Colours::orange, false);
    rig.button.refreshLook();

    const auto on = rig.button.getBackgroundColour (true, false);
    const auto off = rig.button.getBackgroundColour (false, false);
    EXPECT_NE (on, off);
    EXPECT_LE (off.getSaturation(), 0.34f);
    EXPECT_LE (on.getAlpha(), 115); // 0.45, in 8 bits
    EXPECT_GT (rig.button.getBackgroundColour (false, true).getBrightness(), off.getBrightness());

    // The property is read at each call, so the off colour changes here without another
    // refreshLook.
    rig.button.getProperties().set ("alwaysOn", true);
    EXPECT_EQ (rig.button.getBackgroundColour (false, false), on);
}

TEST (ML_Button, GlowsWhileLearningOrModulated)
{
    ButtonRig rig;
    rig.button.refreshLook();
    EXPECT_FALSE (rig.button.isGlowing());

    rig.hosted.param.startWaitingForMidi();
    rig.button.refreshLook();
    EXPECT_TRUE (rig.button.isGlowing());
}

TEST (ML_Button, WithoutAParameterIgnoresPressesUntilItMakesOne)
{
    ML_Button button (nullptr);
    button.setSize (30, 30);
    // With no parameter there is nothing to change, and the press must not make one: getParam is
    // still null afterwards.
    button.mouseDown (mouseEvent (button, { 5.0f, 5.0f }, left, { 5.0f, 5.0f }));
    button.mouseUp (mouseEvent (button, { 5.0f, 5.0f }));
    EXPECT_EQ (button.getParam(), nullptr);
    EXPECT_TRUE (isBlank (render (button)));

    auto* made = button.getOrCreateParam();
    ASSERT_NE (made, nullptr);
    // The second call returns the same parameter, so asking again never replaces one already in
    // use.
    EXPECT_EQ (button.getOrCreateParam(), made);
    EXPECT_EQ (made->getParameterID(), "button");
    // The controls work only on a parameter that is held, so without this the press below would be
    // ignored.
    made->setHeld (true);

    button.mouseDown (mouseEvent (button, { 5.0f, 5.0f }, left, { 5.0f, 5.0f }));
    button.mouseUp (mouseEvent (button, { 5.0f, 5.0f }));
    EXPECT_EQ (made->getValue(), 1.0f);
}
