#include "dsp/FilterTestHelpers.h"
#include "tests/AllocationCounter.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
// The modes the editor offers a type: 1..7, and 9..11 for the morphing types.
std::vector<int> offeredModes (int type)
{
    std::vector<int> modes { 1, 2, 3, 4, 5, 6, 7 };
    if (createTopology (type)->hasMorphControl())
        modes.insert (modes.end(), { 9, 10, 11 });
    return modes;
}

// Selects a type the way the filter effect does: the knobs go to the type's descriptor
// defaults for the mode.
void selectWithDefaults (CreativeFilter& engine, int type, int mode, int blockSize)
{
    engine.setFilterMode (mode);
    selectType (engine, type, blockSize);
    setControls (engine, engine.getParameterInfo (0).defaultValue, engine.getParameterInfo (1).defaultValue,
                 engine.getParameterInfo (2).defaultValue, engine.getParameterInfo (3).defaultValue);
}

bool isBuilt (int type)
{
    const auto& built = builtTypes();
    return std::find (built.begin(), built.end(), type) != built.end();
}
} // namespace

// Every type, in every mode it is offered, passes white noise at a clearly audible level
// right after selection (and the types built so far stay within +-30 dB of the input).
TEST (CreativeFilter, EveryTypeIsAudibleAtItsDescriptorDefaults)
{
    const double rate = 48000.0;
    const int blockSize = 512;

    for (int type = 0; type < TopologyType::numTypes; ++type)
        for (int mode : offeredModes (type))
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode));
            CreativeFilter engine;
            engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
            selectWithDefaults (engine, type, mode, blockSize);

            juce::Random random (11);
            juce::AudioBuffer<float> buffer (2, blockSize);
            double in = 0.0, out = 0.0;

            for (int b = 0; b < (int) (0.5 * rate) / blockSize; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

                if (b >= 20)
                    for (int c = 0; c < 2; ++c)
                        in += buffer.getRMSLevel (c, 0, blockSize) * (double) buffer.getRMSLevel (c, 0, blockSize);

                process (engine, buffer);

                if (b >= 20)
                    for (int c = 0; c < 2; ++c)
                        out += buffer.getRMSLevel (c, 0, blockSize) * (double) buffer.getRMSLevel (c, 0, blockSize);
            }

            const double levelDb = 10.0 * std::log10 (juce::jmax (out, 1.0e-30) / in);
            EXPECT_GT (levelDb, -30.0);
            if (isBuilt (type))
            {
                EXPECT_LT (levelDb, 30.0);
            }
        }
}

// After the first block nothing in the engine's processing allocates, for any type and mode,
// with every control moving every sample (each move recomputes the topology's coefficients
// on the audio thread) and with smoothed changes of the targets.
TEST (CreativeFilter, NoAllocationWhileProcessingAfterTheFirstBlock)
{
    const double rate = 44100.0;
    const int blockSize = 256;

    for (int type = 0; type < TopologyType::numTypes; ++type)
        for (int mode : { 1, 2, 3, 4, 5, 6, 7, 9, 10, 11 })
        {
            SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode));
            CreativeFilter engine;
            engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
            engine.setFilterMode (mode);
            selectType (engine, type, blockSize);

            std::array<TopologyParameterInfo, 4> info;
            for (int k = 0; k < 4; ++k)
                info[(size_t) k] = engine.getParameterInfo (k);

            std::array<std::vector<float>, 4> sweeps;
            for (int k = 0; k < 4; ++k)
                for (int i = 0; i < blockSize; ++i)
                {
                    const float t = 0.5f + 0.5f * std::sin (0.05f * (float) i + (float) k);
                    sweeps[(size_t) k].push_back (info[(size_t) k].minimum + t * (info[(size_t) k].maximum - info[(size_t) k].minimum));
                }

            juce::Random random (3);
            juce::AudioBuffer<float> buffer (2, blockSize);
            int allocations = 0;

            for (int b = 0; b < 8; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < blockSize; ++i)
                        buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

                if (b % 2 == 0)
                    engine.setModulationBuffers (sweeps[0].data(), sweeps[1].data(), sweeps[2].data(), sweeps[3].data(), blockSize);
                else
                {
                    engine.setCutoff (info[0].minimum + random.nextFloat() * (info[0].maximum - info[0].minimum));
                    engine.setResonance (info[1].minimum + random.nextFloat() * (info[1].maximum - info[1].minimum));
                    engine.setDrive (info[2].minimum + random.nextFloat() * (info[2].maximum - info[2].minimum));
                    engine.setOrder (info[3].minimum + random.nextFloat() * (info[3].maximum - info[3].minimum));
                }

                if (b == 0)
                {
                    process (engine, buffer);   // the first block may set things up
                    continue;
                }

                const int before = testalloc::allocationCount.load();
                {
                    const testalloc::ScopedAllocationCounter counter;
                    juce::dsp::AudioBlock<float> block (buffer);
                    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
                }
                allocations += testalloc::allocationCount.load() - before;
            }

            EXPECT_EQ (allocations, 0);
        }
}
