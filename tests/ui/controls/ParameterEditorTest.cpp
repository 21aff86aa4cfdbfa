/*
 * Checks the parameter page: a two-thumb range slider, a learn button, a monitor and a view of the
 * mapped triggers. The tests call the editor's own methods, such as applyRangeProportions() and
 * learn(), or send a click to the map view, and then read the result back from the parameter. The
 * thumbs are checked against the parameter's range as well, since the two must agree. The last
 * test destroys the parameter first and expects the editor to carry on without it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ParameterEditor.h"

using namespace controltest;

TEST (ParameterEditor, LaysOutItsParts)
{
    HostedParam hosted;
    ParameterEditor editor (&hosted.param);

    EXPECT_EQ (editor.getWidth(), 420);
    EXPECT_EQ (editor.getHeight(), 400);
    EXPECT_EQ (editor.getRangeSlider().getBounds(), juce::Rectangle<int> (10, 10, 100, 20));
    EXPECT_EQ (editor.getLearnButton().getBounds(), juce::Rectangle<int> (10, 100, 60, 20));
    EXPECT_EQ (editor.getMonitor().getBounds(), juce::Rectangle<int> (4, 120, 202, 200));
    EXPECT_EQ (editor.getMapView().getBounds(), juce::Rectangle<int> (210, 120, 202, 200));
    EXPECT_EQ (editor.getLearnButton().getButtonText(), "learn");
}

TEST (ParameterEditor, ThumbsNarrowTheRangeNeverToNothing)
{
    struct Case { double lower, upper; float expectedStart, expectedEnd; };
    // The lower thumb stops at 0.99, and the upper one ends at 0.1 or 0.01 above the lower,
    // whichever is more. So 0.5 and 0.3 give 0.5 and 0.51, which is 50 to 51 on this 0 to 100
    // parameter.
    const Case cases[] = {
        { 0.2, 0.8, 0.2f, 0.8f },
        { 1.0, 1.0, 0.99f, 1.0f },  // the lower thumb at the far right
        { 0.0, 0.05, 0.0f, 0.1f },  // the upper thumb below 10 %
        { 0.5, 0.3, 0.5f, 0.51f },  // crossed thumbs
    };

    for (const auto& c : cases)
    {
        HostedParam hosted ("Level", { 0.0f, 100.0f });
        ParameterEditor editor (&hosted.param);
        editor.applyRangeProportions (c.lower, c.upper);

        const auto& range = hosted.param.getCurrentRange();
        EXPECT_NEAR (range.start, c.expectedStart * 100.0f, 1.0e-3f) << c.lower << ".." << c.upper;
        EXPECT_NEAR (range.end, c.expectedEnd * 100.0f, 1.0e-3f) << c.lower << ".." << c.upper;

        // The thumbs show what was set.
        EXPECT_NEAR (editor.getRangeSlider().getMinValue(), range.start, 1.0e-3);
        EXPECT_NEAR (editor.getRangeSlider().getMaxValue(), range.end, 1.0e-3);
    }
}

TEST (ParameterEditor, ThumbsOfASkewedParameterShowTheRangeThatIsSet)
{
    HostedParam hosted ("Cutoff", { 20.0f, 20000.0f });
    hosted.param.setSkewForCentre (2000.0f);
    ParameterEditor editor (&hosted.param);
    auto& slider = editor.getRangeSlider();

    // The proportions are positions along the skewed slider, not shares of the plain range. With
    // 2000 at the centre, JUCE's skew formula puts 0.25 near 216 and 0.75 near 7675, where a
    // linear scale would give 5015 and 15005.
    editor.applyRangeProportions (0.25, 0.75);
    const auto& range = hosted.param.getCurrentRange();

    EXPECT_NEAR (slider.getMinValue(), range.start, 0.01);
    EXPECT_NEAR (slider.getMaxValue(), range.end, 0.5);
    EXPECT_NEAR (slider.valueToProportionOfLength (slider.getMinValue()), 0.25, 1.0e-3);
    EXPECT_NEAR (slider.valueToProportionOfLength (slider.getMaxValue()), 0.75, 1.0e-3);
}

TEST (ParameterEditor, LearnsControllersAndNotesOnly)
{
    struct Case { juce::MidiMessage message; bool learned; };
    // A note-off teaches the note just as a note-on does. Program changes and the pitch wheel are
    // refused and must leave no mapping behind.
    const Case cases[] = {
        { juce::MidiMessage::controllerEvent (1, 7, 100), true },
        { juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), true },
        { juce::MidiMessage::noteOff (2, 61), true },
        { juce::MidiMessage::programChange (1, 5), false },
        { juce::MidiMessage::pitchWheel (1, 8000), false },
    };

    for (const auto& c : cases)
    {
        HostedParam hosted;
        ParameterEditor editor (&hosted.param);
        EXPECT_EQ (editor.learn (c.message), c.learned) << c.message.getDescription();
        EXPECT_EQ (hosted.param.getMappings().size(), c.learned ? 1 : 0);
    }
}

TEST (ParameterEditor, AClickOnATriggerTogglesItsFineMode)
{
    HostedParam hosted;
    ParameterEditor editor (&hosted.param);
    editor.learn (juce::MidiMessage::controllerEvent (1, 7, 100));
    editor.learn (juce::MidiMessage::controllerEvent (1, 8, 100));
    auto& map = editor.getMapView();

    struct Case { int y; bool changed; bool fine0, fine1; };
    // The cases build on each other, because parameter and editor live through the whole loop: the
    // third click, again on the first row, undoes what the first one did.
    const Case cases[] = {
        { 5, true, true, false },
        { 30, true, true, true },
        { 5, true, false, true },
        { 50, false, false, true }, // below the last row
        { 300, false, false, true },
    };

    for (const auto& c : cases)
    {
        map.mouseDown (mouseEvent (map, { 10.0f, (float) c.y }));
        // Read again after each click, since this is a copy and would not follow the parameter.
        const auto mappings = hosted.param.getMappings();
        EXPECT_EQ (mappings[0].fine, c.fine0) << c.y;
        EXPECT_EQ (mappings[1].fine, c.fine1) << c.y;
    }

    // An index outside the rows is refused and not used for a lookup.
    EXPECT_FALSE (map.toggleRow (-1));
}

TEST (ParameterEditor, ChangesNothingOnceTheParameterIsGone)
{
    auto hosted = std::make_unique<HostedParam>();
    ParameterEditor editor (&hosted->param);
    // The parameter dies before the editor that was given its address, so from here on the editor
    // must notice that it is gone. Edits then do nothing or return false, while painting still
    // draws the page.
    hosted.reset();

    editor.applyRangeProportions (0.2, 0.4);
    EXPECT_FALSE (editor.learn (juce::MidiMessage::controllerEvent (1, 7, 100)));
    EXPECT_FALSE (editor.getMapView().toggleRow (0));
    EXPECT_FALSE (isBlank (render (editor)));
}
