#pragma once

#include <JuceHeader.h>

#include <functional>

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"

namespace paramtest
{
// Runs the message loop until the condition holds or the time runs out.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// A processor registered with the shared object, optionally the top-level one,
// that holds the parameters it is given in its array.
class TestProcessor : public InternalPlugin
{
public:
    explicit TestProcessor (bool topLevel)
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        isMaster = topLevel;
    }

    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    bool hasEditor() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    void fillInPluginDescription (juce::PluginDescription&) const override {}
};

inline juce::MidiBuffer bufferOf (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer buffer;
    int position = 0;

    for (const auto& m : messages)
        buffer.addEvent (m, position++);

    return buffer;
}

// A skewed cutoff: 20..20000 Hz with 2000 Hz at the centre.
inline std::unique_ptr<MidiParam> makeCutoff (const juce::String& id = "Cutoff")
{
    auto p = std::make_unique<MidiParam> (id, juce::NormalisableRange<float> (20.0f, 20000.0f));
    p->setSkewForCentre (2000.0f);
    p->setUnits ("Hz");
    return p;
}
} // namespace paramtest
