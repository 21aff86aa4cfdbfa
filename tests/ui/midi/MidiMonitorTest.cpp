/*
 * Paints the MIDI monitor into images and clicks it with hand-made mouse events, so no window is
 * opened. Messages reach it through the shared data, not through a call on the monitor. That data
 * may hold messages before a test starts, so the first test checks for this and the second pushes
 * enough to fill the rows itself.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/midi/MidiMonitor.h"

namespace
{
juce::Image paintInto (MidiMonitor& monitor)
{
    // A 0 x 0 image would be invalid, so a monitor without size is painted into one pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, monitor.getWidth()), juce::jmax (1, monitor.getHeight()), true);
    juce::Graphics g (image);
    monitor.paintEntireComponent (g, false);
    return image;
}
} // namespace

TEST (MidiMonitor, PaintsWithAndWithoutMessages)
{
    auto shared = getSharedData();
    // Has to be read before the pushes below, since the check for no selection holds just for an
    // empty list.
    const bool fresh = shared->getNumRecentMidiReceived() == 0;

    MidiMonitor monitor;

    for (auto size : { juce::Point<int> (200, 20), juce::Point<int> (200, 220), juce::Point<int> (0, 0), juce::Point<int> (3, 30) })
    {
        monitor.setSize (size.x, size.y);
        const auto image = paintInto (monitor);
        EXPECT_TRUE (image.isValid());
    }

    if (fresh)
    {
        // Nothing received: clicks select nothing.
        monitor.setSize (200, 220);
        monitor.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f },
                                             {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &monitor, &monitor,
                                             juce::Time::getCurrentTime(), { 10.0f, 10.0f }, juce::Time::getCurrentTime(), 1, false));
        EXPECT_FALSE (monitor.hasSelection());
    }

    for (int i = 0; i < 25; ++i)
        shared->pushRecentMidi (juce::MidiMessage::controllerEvent (1, i, 64));

    for (auto size : { juce::Point<int> (200, 20), juce::Point<int> (200, 220), juce::Point<int> (200, 60) })
    {
        monitor.setSize (size.x, size.y);
        EXPECT_TRUE (paintInto (monitor).isValid());
    }
}

TEST (MidiMonitor, ClickSelectsTheMessageOfTheRowDrawnThere)
{
    auto shared = getSharedData();

    // Twelve messages for ten rows, so older ones are pushed out of view.
    for (int i = 0; i < 12; ++i)
        shared->pushRecentMidi (juce::MidiMessage::noteOn (2, 40 + i, (juce::uint8) 100));

    MidiMonitor monitor;
    monitor.setSize (200, 220);

    const auto click = [&] (float y)
    {
        monitor.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, y },
                                             {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, &monitor, &monitor,
                                             juce::Time::getCurrentTime(), { 10.0f, y }, juce::Time::getCurrentTime(), 1, false));
    };

    struct Case { float y; int note; };
    // The newest message is on top and a row is 20 pixels high: y = 25 is row 1, note 51 - 1 = 50;
    // y = 185 and y = 199 are both row 9, note 42.
    const Case cases[] = { { 5.0f, 51 }, { 25.0f, 50 }, { 185.0f, 42 }, { 199.0f, 42 } };

    for (const auto& c : cases)
    {
        click (c.y);
        ASSERT_TRUE (monitor.hasSelection());
        EXPECT_EQ (monitor.getSelectedMessage().getNoteNumber(), c.note) << c.y;
    }

    // Below the ten rows nothing changes.
    click (215.0f);
    EXPECT_EQ (monitor.getSelectedMessage().getNoteNumber(), 42);

    juce::Image image (juce::Image::ARGB, 200, 220, true);
    juce::Graphics g (image);
    monitor.paintEntireComponent (g, false);
}
