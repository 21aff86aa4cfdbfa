#pragma once

#include <JuceHeader.h>

// A processor that only holds parameters for the host side of a test: no
// timer, no shared data, no audio.
class BareProcessor : public juce::AudioProcessor
{
public:
    BareProcessor() = default;

    // Hands the parameter to the processor (which owns it from then on).
    template <typename ParameterType>
    ParameterType& hold (std::unique_ptr<ParameterType> parameter)
    {
        auto& p = *parameter;
        addParameter (parameter.release());
        return p;
    }

    const juce::String getName() const override { return "Bare"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
};

// Counts the gestures a host sees of a parameter, and on which thread.
struct GestureCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override {}

    void parameterGestureChanged (int, bool starting) override
    {
        onMessageThread = onMessageThread && juce::MessageManager::getInstance()->isThisTheMessageThread();
        ++(starting ? begins : ends);
    }

    std::atomic<int> begins { 0 }, ends { 0 };
    std::atomic<bool> onMessageThread { true };
};
