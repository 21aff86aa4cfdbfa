/*
 * Checks a slider's label that normally shows the parameter's name and switches to its value for a
 * while after a change or when the pointer enters. Parameter changes reach the label as messages,
 * so a test pumps the queue before it looks at the text. The tests call timerCallback() directly
 * instead of waiting for the timer, which makes the return to the name immediate.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/NameAndValueLabel.h"

using namespace controltest;

namespace
{
// Members are built in this order because the slider needs the parameter and the label belongs to
// the slider. The final timerCallback() ends the value display that the set-up changes started, so
// a test begins with the name showing.
struct LabelRig
{
    LabelRig()
    {
        hosted.param.setUnits ("Hz");
        hosted.param.setPlainValue (2500.0f);
        slider.setSize (60, 60);
        pump(); // the change messages of the set-up
        label.timerCallback();
    }

    HostedParam hosted { "Cutoff", { 20.0f, 20000.0f } };
    ML_Slider slider { &hosted.param };
    NameAndValueLabel& label { slider.getLabel() };
};
} // namespace

TEST (NameAndValueLabel, ShowsTheValueForAMomentAfterAChange)
{
    LabelRig rig;
    EXPECT_EQ (rig.label.getText(), "Cutoff");
    EXPECT_FALSE (rig.label.isShowingValue());

    rig.hosted.param.setPlainValue (12000.0f);
    pump();
    EXPECT_EQ (rig.label.getText(), "12 kHz");
    EXPECT_TRUE (rig.label.isShowingValue());

    rig.label.timerCallback();
    EXPECT_EQ (rig.label.getText(), "Cutoff");
    EXPECT_FALSE (rig.label.isShowingValue());

    // A notification that leaves the value as last shown does not show it again.
    rig.label.changeListenerCallback (&rig.hosted.param);
    EXPECT_FALSE (rig.label.isShowingValue());
    EXPECT_EQ (rig.label.getText(), "Cutoff");
}

TEST (NameAndValueLabel, ThePointerShowsTheValueAndTheNameReturns)
{
    LabelRig rig;
    rig.slider.mouseEnter (mouseEvent (rig.slider, { 5.0f, 5.0f }));
    EXPECT_EQ (rig.label.getText(), "2.5 kHz");
    EXPECT_TRUE (rig.label.isShowingValue());

    rig.label.timerCallback();
    EXPECT_EQ (rig.label.getText(), "Cutoff");
}

TEST (NameAndValueLabel, WaitsWhileItsTextFieldIsOpen)
{
    LabelRig rig;
    // JUCE gives keyboard focus to components that are on screen, so the slider needs a visible
    // desktop window before its text field can open.
    juce::Component window;
    window.setBounds (0, 0, 100, 100);
    window.addAndMakeVisible (rig.slider);
    window.addToDesktop (0);
    window.setVisible (true);

    rig.label.editText ("2500");
    ASSERT_TRUE (rig.label.isBeingEdited());
    // With the field open the timer must not swap the text back to the name. Once hideEditor
    // (true) has discarded the input, the same call does.
    rig.label.timerCallback();
    EXPECT_TRUE (rig.label.isShowingValue());

    rig.label.hideEditor (true);
    rig.label.timerCallback();
    EXPECT_EQ (rig.label.getText(), "Cutoff");
    window.removeFromDesktop();
}

TEST (NameAndValueLabel, NameChangesReachTheLabelUnlessAValueIsShown)
{
    LabelRig rig;
    rig.slider.setDisplayName ("Freq");
    EXPECT_EQ (rig.label.getText(), "Freq");

    rig.label.showValueFor (NameAndValueLabel::changeDisplayMs);
    // The new name is kept while the value stays on show, and appears when the timer fires.
    rig.slider.setDisplayName ("Tone");
    EXPECT_EQ (rig.label.getText(), "2.5 kHz");
    rig.label.timerCallback();
    EXPECT_EQ (rig.label.getText(), "Tone");
}

TEST (NameAndValueLabel, FollowsTheSlidersParameter)
{
    LabelRig rig;
    HostedParam other ("Q", { 0.1f, 10.0f });
    rig.slider.setParam (&other.param, true);
    EXPECT_EQ (rig.label.getListenedParam(), &other.param);
    EXPECT_EQ (rig.label.getText(), "Q");

    // Unbinding clears the label's parameter too. It also comes before other is destroyed, which
    // happens ahead of the rig and its slider.
    rig.slider.setParam (nullptr, false);
    EXPECT_EQ (rig.label.getListenedParam(), nullptr);
    EXPECT_EQ (rig.label.getValueText(), "");
}
