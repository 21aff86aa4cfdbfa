// Cost of modulation on the audio thread: one wave modulator with one link,
// alone and inside the processing frame, and driving a parameter that the
// effect reads per sample.

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "core/InternalPlugin.h"
#include "bench/BenchmarkMain.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/AutoMod.h"
#include "modulation/WaveGenMod.h"

namespace
{
// An effect that reads its "Cutoff" parameter per sample (the modulated
// values when the value object takes per-sample modulation).
class BenchEffect : public InternalPlugin
{
public:
    BenchEffect()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        isMaster = true;
        loadDefaultAtStart = false;

        drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
        cutoff = new MidiParam ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f, 0.0f, 0.3f));
        params.add (drive);
        params.add (cutoff);
        registerParameters();
    }

    // A running load calls virtual functions: it stops first.
    ~BenchEffect() override { stopBackgroundLoading(); }

    void prepareEffect (double, int) override {}

    void processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        auto* object = cutoff->getValueObject();
        float acc = 0.0f;

        for (int i = 0; i < buffer.getNumSamples(); ++i)
            acc += object->getModulatedValue (i);

        benchmark::DoNotOptimize (acc);
    }

    juce::Component* createMainComponent() override { return nullptr; }

    MidiParam* drive = nullptr;
    MidiParam* cutoff = nullptr;
};

enum class Setup { none, lfoOnDrive, lfoOnPerSampleCutoff };

void runFrame (benchmark::State& state, Setup setup)
{
    const int blockSize = (int) state.range (0);

    BenchEffect fx;

    if (setup == Setup::lfoOnPerSampleCutoff)
        fx.cutoff->getValueObject()->setPerSampleModulation (true);

    if (setup != Setup::none)
        fx.findOrCreateMod (AutoMod::waveType, setup == Setup::lfoOnDrive ? fx.drive : fx.cutoff);

    // 96 kHz: the frame does not oversample, so the modulation cost is not hidden.
    fx.prepareToPlay (96000.0, blockSize);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.25f * (float) std::sin (0.01 * i));

    fx.processBlock (buffer, midi); // takes the lists over

    for (auto _ : state)
    {
        fx.processBlock (buffer, midi);
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

// The frame alone, as the reference for the two below.
static void InternalPlugin_FrameWithoutModulators (benchmark::State& state) { runFrame (state, Setup::none); }
BENCHMARK (InternalPlugin_FrameWithoutModulators)->Arg (64)->Arg (512)->Arg (4096);

// One LFO with one link to a per-block parameter, through the whole frame.
static void WaveGenMod_FrameOneLfoOneLink (benchmark::State& state) { runFrame (state, Setup::lfoOnDrive); }
BENCHMARK (WaveGenMod_FrameOneLfoOneLink)->Arg (64)->Arg (512)->Arg (4096);

// One LFO driving a parameter that takes per-sample modulation and that the
// effect reads sample by sample.
static void WaveGenMod_FrameLfoOnPerSampleParameter (benchmark::State& state) { runFrame (state, Setup::lfoOnPerSampleCutoff); }
BENCHMARK (WaveGenMod_FrameLfoOnPerSampleParameter)->Arg (64)->Arg (512)->Arg (4096);

// The modulator's own part of a block: process, then its link into the sum.
static void WaveGenMod_ProcessAndLinkOneBlock (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);

    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));

    AutoMod::List mods;
    AutoMod::StateList states;
    mods.add (new WaveGenMod());
    AutoMod::syncModStates (states, mods);
    mods[0]->addLink (&target, 0.5f);
    states[0]->transport.sampleRate = 96000.0; // the frame's working rate

    for (auto _ : state)
    {
        states[0]->blockLength = blockSize;
        mods[0]->process (*states[0]);
        AutoMod::applyModLinks (mods, states, blockSize);
        target.getValueObject()->modulationSum = 0.0f;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (WaveGenMod_ProcessAndLinkOneBlock)->Arg (64)->Arg (512)->Arg (4096);

int main (int argc, char** argv)
{
    return benchsupport::runWithFramework (argc, argv);
}
