/*
 * Times two pieces of per-block parameter work on their own, without a processor around them:
 * turning a buffer of modulation offsets into modulated values, and checking MIDI events against
 * learned mappings. Each sets up its object once, then repeats one block per iteration.
 */
#include <JuceHeader.h>
#include <benchmark/benchmark.h>

#include "core/MidiLearner.h"
#include "core/ParameterValueObject.h"

// Per-sample modulation of one parameter over one block.
static void ParameterValueObject_ApplyModulation (benchmark::State& state)
{
    const int blockSize = (int) state.range (0);

    ParameterValueObject::Ptr vo (new ParameterValueObject());
    juce::NormalisableRange<float> range (20.0f, 20000.0f);
    range.setSkewForCentre (2000.0f);
    vo->setRangeSet (0, range);
    vo->setValue (1000.0f, false);
    vo->setPerSampleModulation (true);

    for (auto _ : state)
    {
        // The buffer is prepared and refilled in every iteration, so the measured time includes
        // writing the offsets, which cycle from 0 to 0.6 in steps of 0.1.
        vo->prepareModulationBuffer (blockSize);
        auto* buffer = vo->getModulationBuffer();

        for (int i = 0; i < blockSize; ++i)
            buffer[i] = 0.1f * (float) (i % 7);

        vo->applyModulation (blockSize);
        benchmark::DoNotOptimize (vo->getModulatedValues());
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}
BENCHMARK (ParameterValueObject_ApplyModulation)->Arg (64)->Arg (512)->Arg (8192);

// Matching a block of MIDI against a parameter's triggers.
static void MidiLearner_ProcessMidi (benchmark::State& state)
{
    const int numTriggers = (int) state.range (0);

    MidiLearner learner;

    for (int i = 0; i < numTriggers; ++i)
        learner.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, i, 64), {}));

    juce::MidiBuffer buffer;

    // Channels alternate between 1 and 2 while the mappings are all on channel 1. With 16
    // mappings, only the even controllers 0 to 14 agree in channel and number, 8 of the 32 events;
    // with one mapping, only the first does.
    for (int i = 0; i < 32; ++i)
        buffer.addEvent (juce::MidiMessage::controllerEvent (1 + (i % 2), i % 40, i), i);

    for (auto _ : state)
        benchmark::DoNotOptimize (learner.processMidi (buffer, {}, 0.5f));

    state.SetItemsProcessed (state.iterations() * 32);
}
BENCHMARK (MidiLearner_ProcessMidi)->Arg (1)->Arg (16);

BENCHMARK_MAIN();
