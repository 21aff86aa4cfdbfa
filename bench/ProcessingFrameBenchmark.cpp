// Cost of the processing frame alone per host sample frame (both channels together), around
// an effect that does nothing: top-level at 48 kHz (oversampled, with the limiter and the dry
// copy brought down) and at 96 kHz, and embedded as the product's filter (no mix) and
// spreader (its own mix at 50 %), for blocks of 32 and 512 frames. Every gain stage rests at
// unity; the fades have run; denormals are flushed, as a top-level frame leaves them for the
// frames inside it.

#include "bench/ProcessorBenchHelpers.h"
#include "core/InternalPlugin.h"

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include <memory>

namespace
{
class IdleEffect final : public InternalPlugin
{
public:
    IdleEffect (bool topLevel, bool mixes)
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        isMaster = topLevel;
        mixWhenEmbedded = mixes;
        loadDefaultAtStart = false;

        if (mixes)
            mixParam.setPlainValue (50.0f);
    }

    ~IdleEffect() override { stopBackgroundLoading(); }

    const juce::String getName() const override { return "Idle"; }
    void prepareEffect (double, int) override {}
    void processEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createMainComponent() override { return nullptr; }
};

// A top-level effect with two effects built inside it, as the product holds its filter and
// spreader.
class Owner final : public InternalPlugin
{
public:
    Owner()
        : InternalPlugin (BusesProperties()
                              .withInput ("In", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
          parentScope (this)
    {
        isMaster = true;
        loadDefaultAtStart = false;
        parentScope.release();
    }

    ~Owner() override { stopBackgroundLoading(); }

    const juce::String getName() const override { return "Owner"; }
    void prepareEffect (double, int) override {}
    void processEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createMainComponent() override { return nullptr; }

private:
    ConstructingParentScope parentScope;

public:
    IdleEffect plain { false, false }, mixing { false, true };
};

enum Kind { topLevel48k, topLevel96k, embeddedPlain, embeddedMixing };

void ProcessingFrame_Idle (benchmark::State& state)
{
    const juce::ScopedJuceInitialiser_GUI juce;

    const auto kind = (Kind) state.range (0);
    const int blockSize = (int) state.range (1);
    const double rate = kind == topLevel96k ? 96000.0 : 48000.0;

    Owner owner;
    InternalPlugin* effect = &owner;

    if (kind == embeddedPlain)
        effect = &owner.plain;
    else if (kind == embeddedMixing)
        effect = &owner.mixing;

    // Inside the product an embedded frame runs with denormals already
    // flushed by the top-level one.
    const juce::ScopedNoDenormals noDenormals;
    effect->prepareToPlay (rate, blockSize);
    processorbench::NoiseBlock input (blockSize, 0.5f);

    for (int done = 0; done < (int) rate / 4; done += blockSize)
        input.process (*effect);

    state.counters["ns_per_sample"] = input.timeBlocks (state, *effect);

    const char* names[] = { "top-level, oversampled", "top-level, 96 kHz", "embedded", "embedded, mixing" };
    state.SetLabel (std::string (names[kind]) + ", block " + std::to_string (blockSize));
}
} // namespace

BENCHMARK (ProcessingFrame_Idle)
    ->ArgNames ({ "kind", "block" })
    ->ArgsProduct ({ { topLevel48k, topLevel96k, embeddedPlain, embeddedMixing }, { 32, 512 } })
    ->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return processorbench::runWithTemporaryHome (argc, argv, "pixelgrind-frame-bench");
}
