#pragma once

#include <JuceHeader.h>

#include "core/CustomPlayHead.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ObjectWithParamArray.h"
#include "modulation/AutoMod.h"

#include <functional>
#include <memory>
#include <vector>

namespace modtest
{
// A modulator whose output is a given sequence (or a constant), for the
// link and list tests.
class FixedMod : public AutoMod
{
public:
    explicit FixedMod (float v = 0.0f) : value (v) { setModType (waveType); }

    void process (ModState& state) override
    {
        ++calls;
        const int n = juce::jmax (0, state.blockLength);
        auto* out = state.prepareOutput (n);

        for (int i = 0; i < n; ++i)
            out[i] = ramp ? value * (float) (i + 1) / (float) n : value;

        lastInputLevel = state.inputLevel;
        pushDisplayValue (state);
    }

    bool followsInputLevel() const noexcept override { return true; }

    float value = 0.0f;
    bool ramp = false;
    int calls = 0;
    float lastInputLevel = -1.0f;
};

// A parameter array of the test's own, owning its parameters.
struct ParamOwner : public ObjectWithParamArray
{
    ParamOwner() = default;

    ~ParamOwner() override
    {
        params.clear();
    }

    MidiParam* add (const juce::String& name, float start = 0.0f, float end = 1.0f, float value = 0.0f)
    {
        auto* p = owned.add (new MidiParam (name, juce::NormalisableRange<float> (start, end)));
        p->setNormalisedValue (p->plainToHostNormalised (value), false);
        params.add (p);
        return p;
    }

    juce::OwnedArray<MidiParam> owned;
};

// A host transport with a given position.
struct FixedTransport : public juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }

    PositionInfo info;
};

// Time signatures with the length of their bar in quarter notes.
struct BarLength
{
    int numerator, denominator;
    double quarterNotes;
};

inline const BarLength barLengths[] = { { 4, 4, 4.0 }, { 3, 4, 3.0 }, { 6, 8, 3.0 }, { 7, 8, 3.5 }, { 12, 8, 6.0 } };

// The transport that a processor's frame would hand the states; the test
// runners give it to their states before each block.
inline ModTransport& testTransport()
{
    static ModTransport transport;
    return transport;
}

inline void setTestTransport (double bpm, double ppq, int numerator = 4, int denominator = 4)
{
    FixedTransport host;
    host.info.setBpm (bpm);
    host.info.setPpqPosition (ppq);
    host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { numerator, denominator });
    host.info.setIsPlaying (true);
    testTransport() = ModTransport::make (host.getPosition(), testTransport().sampleRate);
}

// A state with the test transport, as the frame would hand it over (for
// queries between blocks).
inline AutoMod::ModState& withTestTransport (AutoMod::ModState& state)
{
    state.transport = testTransport();
    return state;
}

// Sets the test transport's sample rate for a test and puts the old one back.
struct ScopedTestRate
{
    explicit ScopedTestRate (double rate) : previous (testTransport().sampleRate)
    {
        testTransport().sampleRate = rate;
    }

    ~ScopedTestRate() { testTransport().sampleRate = previous; }

    double previous;
};

inline void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

inline bool pumpUntil (const std::function<bool()>& condition, int timeoutMs = 3000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        pump (5);
    }

    return true;
}
} // namespace modtest
