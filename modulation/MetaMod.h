#pragma once

#include <JuceHeader.h>

#include <memory>

#include "modulation/AutoMod.h"

// The macro knob (modType 5, "META"): its output is the position of its own
// parameter "Meta" (-100..100 %) as -1..1 on every sample, so one knob moves
// every parameter linked to it, each by its own depth. It runs whether or not
// it is enabled (a disabled one still moves nothing). Its record holds only
// "modType" and "modLinks": the knob's position is not saved with it.
class MetaMod : public AutoMod,
                public juce::ChangeListener
{
public:
    MetaMod();
    ~MetaMod() override;

    void process (ModState& state) override;
    juce::Component* createEditor() override { return nullptr; }
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    std::unique_ptr<MidiParam> metaParam;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MetaMod)
};
