#pragma once

#include <JuceHeader.h>

#include <memory>

class MySharedData;

// The list of recently received MIDI messages in the parameter window: the
// shared ring of the last 20 messages, newest first. A click selects the
// message of a row; the window learns it as a trigger.
class MidiMonitor : public juce::Component,
                    private juce::Timer
{
public:
    static constexpr int rowHeight = 20;
    static constexpr int maxRows = 10;

    MidiMonitor();
    ~MidiMonitor() override;

    juce::MidiMessage getSelectedMessage() const { return selectedMessage; }
    bool hasSelection() const noexcept { return selectionMade; }

    void paint (juce::Graphics& g) override;
    void mouseDown (const juce::MouseEvent& e) override;

private:
    void timerCallback() override;
    juce::Colour colourFor (int colourId, juce::Colour fallback) const;
    int getNumRows() const;
    int getRingIndexForRow (int row) const;

    std::shared_ptr<MySharedData> sharedData;
    juce::MidiMessage selectedMessage;
    bool selectionMade = false;
    int lastSeenCount = -1;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiMonitor)
};
