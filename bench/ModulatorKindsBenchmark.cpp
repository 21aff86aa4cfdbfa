// Cost of one block of each modulator kind with one link: the kind's
// process plus its link into the parameter's sum, and for the audio-rate
// kind its per-sample pass into a parameter's modulation buffer.

#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "bench/BenchmarkMain.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/AutoMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"

#include <cmath>

namespace
{
// process and applyModLinks for one modulator of a kind, its input level
// alternating between loud and quiet blocks so envelopes and one-shots run.
void runKind (benchmark::State& state, int kind, bool perSampleInput = false, bool oneShot = false)
{
    const int blockSize = (int) state.range (0);

    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));

    AutoMod::List mods;
    AutoMod::StateList states;
    mods.add (AutoMod::create (kind));
    AutoMod::syncModStates (states, mods);
    mods[0]->addLink (&target, 0.5f);

    if (oneShot)
        mods[0]->loopModeParam->setNormalisedValue (0.0f, false);

    auto& s = *states[0];
    s.transport.sampleRate = 96000.0; // the frame's working rate

    if (perSampleInput)
    {
        s.inputSamples.resize ((size_t) blockSize);

        for (int i = 0; i < blockSize; ++i)
            s.inputSamples[(size_t) i] = 0.5f * (float) std::sin (0.01 * i);
    }

    int block = 0;

    for (auto _ : state)
    {
        s.blockLength = blockSize;
        s.inputLevel = (++block / 8) % 2 == 0 ? 0.8f : 0.1f;
        mods[0]->process (s);
        AutoMod::applyModLinks (mods, states, blockSize);
        target.getValueObject()->modulationSum = 0.0f;
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
} // namespace

static void EnvFollMod_Level (benchmark::State& state) { runKind (state, AutoMod::envFollowerType); }
BENCHMARK (EnvFollMod_Level)->Arg (64)->Arg (512)->Arg (4096);

static void EnvFollMod_PerSampleInput (benchmark::State& state) { runKind (state, AutoMod::envFollowerType, true); }
BENCHMARK (EnvFollMod_PerSampleInput)->Arg (64)->Arg (512)->Arg (4096);

static void ADSRMod_Process (benchmark::State& state) { runKind (state, AutoMod::adsrType); }
BENCHMARK (ADSRMod_Process)->Arg (64)->Arg (512)->Arg (4096);

static void SeqMod_Process (benchmark::State& state) { runKind (state, AutoMod::sequencerType); }
BENCHMARK (SeqMod_Process)->Arg (64)->Arg (512)->Arg (4096);

static void CurveMod_Looping (benchmark::State& state) { runKind (state, AutoMod::curveType); }
BENCHMARK (CurveMod_Looping)->Arg (64)->Arg (512)->Arg (4096);

static void CurveMod_OneShot (benchmark::State& state) { runKind (state, AutoMod::curveType, false, true); }
BENCHMARK (CurveMod_OneShot)->Arg (64)->Arg (512)->Arg (4096);

// The audio-rate modulator following a stereo buffer into one parameter
// that takes per-sample modulation (with smoothing and a step hold on).
static void AudioMod_Process (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);

    MidiParam target ("Target", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto* object = target.getValueObject();
    object->setPerSampleModulation (true);

    juce::ReferenceCountedObjectPtr<AudioMod> mod (new AudioMod());
    mod->addLink (&target, 0.5f);
    mod->speedParam->setNormalisedValue (0.4f, false);
    mod->stepParam->setNormalisedValue (0.5f, false);
    mod->skewParam->setNormalisedValue (0.7f, false);

    juce::AudioBuffer<float> buffer (2, blockSize);

    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < blockSize; ++i)
            buffer.setSample (c, i, 0.5f * (float) std::sin (0.01 * i));

    for (auto _ : state)
    {
        object->prepareModulationBuffer (blockSize);
        mod->beginAudioBlock();
        mod->processAudio (buffer, 96000.0, 120.0, nullptr);
        benchmark::DoNotOptimize (object->getModulationBuffer()[blockSize - 1]);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (AudioMod_Process)->Arg (64)->Arg (512)->Arg (4096);

int main (int argc, char** argv)
{
    return benchsupport::runWithFramework (argc, argv);
}
