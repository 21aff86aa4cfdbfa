/*
 * Shows the newest MIDI messages held in a ring in the shared data and lets a click pick one of
 * them. A timer compares the received count with the last one seen and repaints on a change.
 * Painting and clicking both turn a row into a ring slot through the same two helpers, so they
 * have to agree on the row height and on the one-line layout below 26 pixels.
 */
#include "ui/midi/MidiMonitor.h"

#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Both controllers, or both note-ons, of the same channel and number.
bool sameSource (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    if (a.getChannel() != b.getChannel())
        return false;

    // The controller's value is ignored, so a moving knob keeps matching its earlier messages.
    if (a.isController() && b.isController())
        return a.getControllerNumber() == b.getControllerNumber();

    if (a.isNoteOn() && b.isNoteOn())
        return a.getNoteNumber() == b.getNoteNumber();

    // Mixed kinds, note-offs and other messages do not match, even on the same channel.
    return false;
}
} // namespace

MidiMonitor::MidiMonitor()
    : sharedData (getSharedData())
{
    setOpaque (true);
    startTimer (100);
}

MidiMonitor::~MidiMonitor()
{
    stopTimer();
}

juce::Colour MidiMonitor::colourFor (int colourId, juce::Colour fallback) const
{
    // JUCE asserts when findColour meets an id that nobody has set, so both places it looks are
    // checked first.
    if (isColourSpecified (colourId) || getLookAndFeel().isColourSpecified (colourId))
        return findColour (colourId);

    return fallback;
}

int MidiMonitor::getNumRows() const
{
    // Limits the rows to slots that have been filled: 3 received messages give 3 rows, 50 give
    // maxRows.
    const int received = sharedData->getNumRecentMidiReceived();
    return juce::jmin (maxRows, received, MySharedData::recentMidiSize);
}

int MidiMonitor::getRingIndexForRow (int row) const
{
    const int size = MySharedData::recentMidiSize;
    // Higher rows step back in time from the current index. In C++ % keeps the sign, hence the
    // added size: index 3, row 5 and size 20 give -2, then 18.
    return ((sharedData->getRecentMidiIndex() - row) % size + size) % size;
}

void MidiMonitor::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    const auto textColour = colourFor (StyleSheet::textColourId, juce::Colours::white);

    g.fillAll (colourFor (StyleSheet::shadeColourId, juce::Colours::black));

    const int rows = getNumRows();

    if (rows == 0)
    {
        g.setFont (juce::Font (12.0f, juce::Font::italic));
        g.setColour (textColour.withMultipliedAlpha (0.5f));
        g.drawText ("last message received", bounds, juce::Justification::centred, true);
    }
    else if (getHeight() < 26)
    {
        g.setColour (textColour);
        g.drawText (sharedData->getRecentMidi (getRingIndexForRow (0)).getDescription(), bounds,
                    juce::Justification::centred, true);
    }
    else
    {
        const auto accent = colourFor (StyleSheet::accentColourId, juce::Colours::orange);

        for (int row = 0; row < rows; ++row)
        {
            const auto message = sharedData->getRecentMidi (getRingIndexForRow (row));
            const bool selected = selectionMade && sameSource (message, selectedMessage);

            g.setColour (selected ? accent : textColour);
            g.drawText (message.getDescription(), 4, row * rowHeight, juce::jmax (0, getWidth() - 8), 22,
                        juce::Justification::centredLeft, true);
        }
    }

    g.setColour (colourFor (StyleSheet::controlColourId, juce::Colours::grey));
    g.drawRect (bounds, 2);
}

void MidiMonitor::mouseDown (const juce::MouseEvent& e)
{
    const int rows = getNumRows();

    if (rows == 0)
        return;

    // Rows are drawn every 20 pixels and the click picks the row drawn there;
    // the one-line view shows only the newest message.
    const int row = getHeight() < 26 ? 0 : e.getPosition().y / rowHeight;

    if (row < 0 || row >= rows)
        return;

    // Kept as a copy, so the selection survives when its ring slot is overwritten.
    selectedMessage = sharedData->getRecentMidi (getRingIndexForRow (row));
    selectionMade = true;
    repaint();
}

void MidiMonitor::timerCallback()
{
    const int count = sharedData->getNumRecentMidiReceived();

    if (count != lastSeenCount)
    {
        lastSeenCount = count;
        repaint();
    }
}
