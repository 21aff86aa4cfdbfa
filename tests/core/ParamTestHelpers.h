#pragma once

#include "tests/MessageLoop.h"
#include <JuceHeader.h>

#include <functional>

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"

namespace paramtest
{
// Runs the message loop until the condition holds or the time runs out.
inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 2000)
{
    return testloop::pumpUntil (condition, timeoutMs);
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

    // A running load calls virtual functions: it stops first.
    ~TestProcessor() override { stopBackgroundLoading(); }

    void prepareEffect (double, int) override {}
    void processEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createMainComponent() override { return nullptr; }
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
