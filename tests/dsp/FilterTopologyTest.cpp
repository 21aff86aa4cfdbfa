/*
 * Tests the filter classes directly, without the engine around them: the factory from type number
 * to class, the knob descriptors, the shared maths and the processing itself. Expected values come
 * from closed forms or from a second path through the same code, as in the last test, which holds
 * block processing to exact equality with single samples. Where a topology is run or asked for its
 * magnitude, it is set up in the order prepare, setFilterMode, resetControlCounter, setParameters.
 */
#include "dsp/FilterTopology.h"
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/LinearSVF.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/SkewedMirror.h"
#include "dsp/filters/UnifiedSVF.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (FilterTopology, FactoryBuildsTheClassOfEachType)
{
    // The temporary returned by createTopology lives until the end of its statement, so the
    // pointer is still valid when it is compared.
    EXPECT_NE (dynamic_cast<CleanSVF*> (createTopology (0).get()), nullptr);
    EXPECT_NE (dynamic_cast<SaturatedSVF*> (createTopology (1).get()), nullptr);
    EXPECT_NE (dynamic_cast<SaturatedStageSVF*> (createTopology (2).get()), nullptr);
    EXPECT_NE (dynamic_cast<UnifiedSVF*> (createTopology (3).get()), nullptr);
    EXPECT_NE (dynamic_cast<LinearSVF*> (createTopology (13).get()), nullptr);
    EXPECT_NE (dynamic_cast<MetamorphFilter*> (createTopology (14).get()), nullptr);
    EXPECT_NE (dynamic_cast<MirrorSVF*> (createTopology (16).get()), nullptr);
    EXPECT_NE (dynamic_cast<SkewedMirror*> (createTopology (17).get()), nullptr);
    EXPECT_NE (dynamic_cast<MorphFilter*> (createTopology (18).get()), nullptr);

    // A dynamic_cast also succeeds on a derived class, so the checks above would accept a subclass
    // in place of the class named. These two rule that out for types 16 and 0.
    EXPECT_EQ (dynamic_cast<SkewedMirror*> (createTopology (16).get()), nullptr);
    EXPECT_EQ (dynamic_cast<LinearSVF*> (createTopology (0).get()), nullptr);
}

TEST (FilterTopology, FactoryTurnsUnknownTypesIntoCleanSVF)
{
    // -1 and 19 are the nearest values on either side of the known types 0 to 18.
    for (int type : { -1, 19, 1000, std::numeric_limits<int>::min() })
    {
        auto t = createTopology (type);
        ASSERT_NE (t, nullptr);
        EXPECT_NE (dynamic_cast<CleanSVF*> (t.get()), nullptr);
        EXPECT_EQ (dynamic_cast<LinearSVF*> (t.get()), nullptr);
    }

    for (int type = 0; type < TopologyType::numTypes; ++type)
        EXPECT_NE (createTopology (type), nullptr);
}

TEST (FilterTopology, DescriptorsFollowTheModeGroup)
{
    // The arguments are knob, type and mode. Knob 1 of type 13 is a boost in the shelf mode 7 and
    // a resonance in mode 1, each with its own range.
    const auto boost = getTopologyParameterInfo (1, 13, 7);
    EXPECT_EQ (boost.name, juce::String ("Boost"));
    EXPECT_EQ (boost.minimum, -24.0f);
    EXPECT_EQ (boost.maximum, 24.0f);
    EXPECT_EQ (boost.unit, juce::String ("dB"));
    EXPECT_TRUE (boost.helpText.startsWith ("Boost/Cut\n"));

    const auto res = getTopologyParameterInfo (1, 13, 1);
    EXPECT_EQ (res.name, juce::String ("Res"));
    EXPECT_EQ (res.minimum, 0.01f);
    EXPECT_EQ (res.maximum, 10.0f);
    EXPECT_EQ (res.defaultValue, 0.707f);
    EXPECT_EQ (res.skewCentre, 2.0f);

    EXPECT_EQ (getTopologyParameterInfo (2, 13, 1).name, juce::String ("Spread"));
    EXPECT_EQ (getTopologyParameterInfo (2, 16, 1).name, juce::String ("Center"));
    EXPECT_EQ (getTopologyParameterInfo (2, 16, 1).minimum, 25.0f);
    EXPECT_EQ (getTopologyParameterInfo (2, 18, 11).name, juce::String ("Morph"));
    EXPECT_EQ (getTopologyParameterInfo (2, 1, 1).skewCentre, 50.0f);
    EXPECT_EQ (getTopologyParameterInfo (2, 1, 1).defaultValue, 25.0f);
    EXPECT_EQ (getTopologyParameterInfo (2, 2, 5).defaultValue, 20.0f);

    // The next classes' tables are in place already.
    EXPECT_EQ (getTopologyParameterInfo (0, 9, 1).defaultValue, 440.0f);
    EXPECT_EQ (getTopologyParameterInfo (3, 9, 1).name, juce::String ("Brightness"));
    EXPECT_EQ (getTopologyParameterInfo (1, 10, 1).name, juce::String ("Tone"));
    EXPECT_EQ (getTopologyParameterInfo (2, 10, 5).name, juce::String ("Boost"));
    EXPECT_EQ (getTopologyParameterInfo (3, 11, 1).maximum, 48.0f);
    EXPECT_EQ (getTopologyParameterInfo (0, 6, 1).name, juce::String ("Freq"));
    EXPECT_EQ (getTopologyParameterInfo (3, 7, 1).name, juce::String ("Saturation"));

    // Knobs outside 0..3 give the empty descriptor.
    const auto empty = getTopologyParameterInfo (4, 13, 1);
    EXPECT_TRUE (empty.name.isEmpty());
    EXPECT_EQ (empty.maximum, 1.0f);
    EXPECT_EQ (empty.skewCentre, -1.0f);
}

TEST (FilterTopology, EveryDescriptorIsUsable)
{
    // Modes 1 and 7 stand for the two groups, as 7 is a shelf mode and 1 is not.
    for (int type = 0; type < TopologyType::numTypes; ++type)
        for (int mode : { 1, 7 })
            for (int knob = 0; knob < 4; ++knob)
            {
                const auto d = getTopologyParameterInfo (knob, type, mode);
                SCOPED_TRACE ("type " + std::to_string (type) + " mode " + std::to_string (mode) + " knob " + std::to_string (knob));
                EXPECT_FALSE (d.name.isEmpty());
                EXPECT_LT (d.minimum, d.maximum);
                EXPECT_GE (d.defaultValue, d.minimum);
                EXPECT_LE (d.defaultValue, d.maximum);
                // A negative skewCentre means that there is none, as in the empty descriptor
                // above. Any other value has to lie within the knob's range.
                EXPECT_TRUE (d.skewCentre < 0.0f || (d.skewCentre >= d.minimum && d.skewCentre <= d.maximum));
                // indexOfChar gives -1 when there is no line break and 0 when the text starts with
                // one. A result above 0 therefore requires a first line with some text, such as
                // "Boost/Cut".
                EXPECT_EQ (d.helpText.indexOfChar ('\n') > 0, true);
            }

    // Instances carry their type's tables.
    auto mirror = createTopology (16);
    // An instance knows its own type, so only knob and mode are passed here.
    EXPECT_EQ (mirror->getParameterInfo (2, 1).name, juce::String ("Center"));
    EXPECT_EQ (mirror->getParameterInfo (1, 5).name, juce::String ("Boost"));
}

TEST (FilterTopology, ShelfGroupIsModes5To7And11)
{
    // Runs one past each end of the modes 0 to 11, so that numbers outside the range are shown not
    // to count as shelves.
    for (int mode = -1; mode <= 12; ++mode)
        EXPECT_EQ (isShelfMode (mode), mode == 5 || mode == 6 || mode == 7 || mode == 11) << mode;
}

TEST (FilterTopology, StageRootTable)
{
    // The table is flat, with 8 rows of 256 entries. Row i holds the (i + 1)th root of gains that
    // rise evenly from 0.1 to 20. So index 255 is 20 itself, and index 7 * 256 is the eighth root
    // of 0.1, about 0.75.
    const float* table = getStageRootTable();
    EXPECT_FLOAT_EQ (table[255], 20.0f);
    EXPECT_FLOAT_EQ (table[7 * 256], std::pow (0.1f, 1.0f / 8.0f));

    for (int row = 0; row < 8; ++row)
        EXPECT_LT (table[row * 256], 1.0f);

    // i + 1 stages of entry [i][j] together give the gain of column j.
    EXPECT_NEAR (std::pow (table[3 * 256 + 128], 4.0f), 0.1f + 19.9f * 128.0f / 255.0f, 1.0e-3f);
    // The same pointer comes back, so the table is shared between callers and not built anew for
    // each.
    EXPECT_EQ (getStageRootTable(), table);

    // The stage count starts at 1, so 3 stages read row 2. Both arguments are limited to the
    // table: a gain of -5 reads column 0, and a gain of 100 with 12 stages reads the last column
    // of the last row.
    EXPECT_FLOAT_EQ (lookupStageRoot (20.0f, 1), 20.0f);
    EXPECT_FLOAT_EQ (lookupStageRoot (-5.0f, 3), table[2 * 256]);
    EXPECT_FLOAT_EQ (lookupStageRoot (100.0f, 12), table[7 * 256 + 255]);
}

TEST (FilterTopology, ButterworthQ)
{
    // The first argument is the number of pole pairs n, the second the pair k, with Q = 1 / (2 cos
    // ((2k + 1) pi / 4n)). For n = 2 the angles are pi / 8 and 3 pi / 8, which gives 0.541 and
    // 1.307.
    EXPECT_NEAR (getButterworthQ (1, 0), 0.70710678f, 1.0e-6f);
    EXPECT_NEAR (getButterworthQ (2, 0), 0.5411961f, 1.0e-6f);
    EXPECT_NEAR (getButterworthQ (2, 1), 1.3065630f, 1.0e-6f);

    // The pole-pair Q values of order 2n multiply to 1 / sqrt 2 (-3 dB at the cutoff).
    for (int n = 1; n <= 8; ++n)
    {
        // For n = 2 the product is 0.5412 x 1.3066 = 0.7071, the same as the single Q of n = 1.
        double product = 1.0;
        for (int k = 0; k < n; ++k)
            product *= getButterworthQ (n, k);
        EXPECT_NEAR (product, 0.70710678, 1.0e-5) << n;
    }
}

TEST (FilterTopology, SoftClipIsATanhLikeSaturation)
{
    EXPECT_EQ (softClip (0.0f), 0.0f);
    // A central difference around 0: the slope there is 1, so small signals pass at unchanged
    // level.
    EXPECT_NEAR ((softClip (1.0e-3f) - softClip (-1.0e-3f)) / 2.0e-3f, 1.0f, 1.0e-5f);

    // Lies below any value the clip can return, so the first comparison in the loop holds.
    float previous = -2.0f;
    for (float u = -20.0f; u <= 20.0f; u += 0.01f)
    {
        const float y = softClip (u);
        ASSERT_LE (std::abs (y), 1.0f) << u;
        ASSERT_GE (y, previous) << u;                         // monotonic
        ASSERT_FLOAT_EQ (softClip (-u), -y) << u;             // odd
        ASSERT_NEAR (y, std::tanh (u), 0.025f) << u;          // close to tanh
        previous = y;
    }

    EXPECT_EQ (softClip (1.0e6f), 1.0f);
    EXPECT_EQ (softClip (-1.0e6f), -1.0f);
    EXPECT_EQ (softClip (std::numeric_limits<float>::infinity()), 1.0f);
    // NaN has to come out as NaN. Turning it into one of the limits would hide a broken signal
    // behind a plausible sample.
    EXPECT_TRUE (std::isnan (softClip (std::numeric_limits<float>::quiet_NaN())));

    EXPECT_NEAR (softClipSlope (0.0), 1.0, 1.0e-12);
    // This difference needs softClip to work in double. Floats just above 0.5 are about 6e-8
    // apart, and such an error divided by 2e-6 would far exceed the tolerance of 1e-6.
    EXPECT_NEAR (softClipSlope (0.5), (softClip (0.5 + 1.0e-6) - softClip (0.5 - 1.0e-6)) / 2.0e-6, 1.0e-6);
    // At 4 the curve is already flat at its limit, so the slope is exactly 0 and not merely small.
    EXPECT_EQ (softClipSlope (4.0), 0.0);
}

TEST (FilterTopology, TanApproxFollowsTan)
{
    // tan (pi w) grows without limit towards w = 0.5, so the range ends just short of it.
    // Comparing the ratio with 1 makes the tolerance relative: 2 % over the whole range here, and
    // 0.5 % up to 0.4 below.
    for (double w = 0.0005; w <= 0.49; w += 0.0005)
        ASSERT_NEAR (tanApprox (w) / std::tan (juce::MathConstants<double>::pi * w), 1.0, 0.02) << w;

    for (double w = 0.0005; w <= 0.4; w += 0.0005)
        ASSERT_NEAR (tanApprox (w) / std::tan (juce::MathConstants<double>::pi * w), 1.0, 0.005) << w;

    EXPECT_NEAR (tanApprox (0.1f), (float) std::tan (0.1 * juce::MathConstants<double>::pi), 1.0e-4f);
}

TEST (FilterTopology, MagnitudeIsOneForANonPositiveRate)
{
    for (int type : builtTypes())
    {
        auto t = createTopology (type);
        t->prepare ({ 48000.0, 512, 2 });
        t->setFilterMode (1);
        t->resetControlCounter();
        t->setParameters (1000.0f, 0.707f, 0.0f, 24.0f);
        // A frequency cannot be related to a rate of 0 or less, so the answer is a flat gain of 1
        // and not a NaN from a division.
        EXPECT_EQ (t->getMagnitudeForFrequency (500.0f, 0.0f), 1.0f) << type;
        EXPECT_EQ (t->getMagnitudeForFrequency (500.0f, -44100.0f), 1.0f) << type;
    }
}

TEST (FilterTopology, MorphControlOnlyForMorphingTypes)
{
    for (int type = 0; type < TopologyType::numTypes; ++type)
        EXPECT_EQ (createTopology (type)->hasMorphControl(), type == 14 || type == 18) << type;
}

TEST (FilterTopology, ModeMixTables)
{
    // Table A (CleanSVF) and table B (SaturatedSVF) differ in modes 9, 10 and 11.
    auto clean = createTopology (0);
    auto analog = createTopology (1);

    clean->setFilterMode (9);
    analog->setFilterMode (9);
    EXPECT_EQ (clean->getModeMix(), (std::array<double, 7> { 0, 0.5, 1, 0.5, 0, 0, 0 }));
    EXPECT_EQ (analog->getModeMix(), (std::array<double, 7> { 0, 1, 0, 0, 0, 0, 0 }));

    clean->setFilterMode (10);
    EXPECT_EQ (clean->getModeMix(), (std::array<double, 7> { 0, 1, 0, 1, 0, 0, 0 }));
    clean->setFilterMode (11);
    EXPECT_EQ (clean->getModeMix(), (std::array<double, 7> { 1, 0, 0, 0, 1, 1, 1 }));
    // 42 is not a mode. The mix falls back to the second weight alone, the same one the analog
    // type has in mode 9.
    clean->setFilterMode (42);
    EXPECT_EQ (clean->getModeMix(), (std::array<double, 7> { 0, 1, 0, 0, 0, 0, 0 }));

    analog->setFilterMode (7);
    EXPECT_EQ (analog->getModeMix(), (std::array<double, 7> { 1, 0, 0, 0, 0, 1, 0 }));
}

// A block through processBlock, or through processBlockPair beside another
// channel, gives exactly what processSample gives sample by sample, for every
// type, in blocks of any length (the classes that share a parent's
// processSample run its loops too).
TEST (FilterTopology, ProcessBlockMatchesProcessSampleForEveryType)
{
    juce::Random random (11);
    std::vector<float> input (2000);

    for (auto& x : input)
        x = random.nextFloat() * 1.6f - 0.8f;

    for (int type = 0; type < TopologyType::numTypes; ++type)
    {
        for (int mode : { 1, 3, 7 })
        {
            // Two instances set up alike; the analog type detunes every
            // instance at random, so it runs twice on one instance from a
            // reset (which clears all it keeps).
            const bool oneInstance = type == TopologyType::saturatedSVF;
            std::unique_ptr<FilterTopology> pair[2] = { createTopology (type), oneInstance ? nullptr : createTopology (type) };

            for (auto& t : pair)
            {
                if (t == nullptr)
                    continue;

                t->prepare ({ 48000.0, 512, 2 });
                t->setFilterMode (mode);
                t->resetControlCounter();
                t->setParameters (900.0f, isShelfMode (mode) ? 6.0f : 1.5f, 30.0f, 36.0f);
            }

            auto blocks = input;
            auto samples = input;
            // The four lengths add up to 405, so 2000 samples take four full rounds and part of a
            // fifth, whose last block is cut from 333 to 308. The uneven lengths move the block
            // edges about, so state carried across an edge is tested at many positions.
            const int lengths[] = { 1, 7, 64, 333 };

            for (size_t start = 0, k = 0; start < blocks.size(); ++k)
            {
                const int n = (int) juce::jmin ((size_t) lengths[k % 4], blocks.size() - start);
                pair[0]->processBlock (blocks.data() + start, n);
                start += (size_t) n;
            }

            auto& second = oneInstance ? pair[0] : pair[1];

            if (oneInstance)
                second->reset();

            for (auto& x : samples)
                x = second->processSample (x);

            // The comparison is exact, with no tolerance. Both paths have to do the same float
            // operations in the same order, so regrouping the arithmetic in only one of them can
            // fail here.
            ASSERT_EQ (blocks, samples) << "type " << type << ", mode " << mode;

            // New instances of the analog type would each have their own detuning, so there would
            // be no matching reference for the paired run below.
            if (oneInstance)
                continue;

            // In pairs, fresh instances: one for a second channel beside the
            // first, and its reference sample by sample.
            std::unique_ptr<FilterTopology> fresh[3] = { createTopology (type), createTopology (type), createTopology (type) };

            for (auto& t : fresh)
            {
                t->prepare ({ 48000.0, 512, 2 });
                t->setFilterMode (mode);
                t->resetControlCounter();
                t->setParameters (900.0f, isShelfMode (mode) ? 6.0f : 1.5f, 30.0f, 36.0f);
            }

            auto firstChannel = input;
            // The input reversed differs from the first channel, so swapped outputs or state
            // shared between the two channels would show.
            std::vector<float> secondChannel (input.rbegin(), input.rend());
            auto expectedSecond = secondChannel;

            for (size_t start = 0, k = 0; start < firstChannel.size(); ++k)
            {
                const int n = (int) juce::jmin ((size_t) lengths[k % 4], firstChannel.size() - start);
                // fresh[0] filters the first channel and fresh[1] the second, each with its own
                // state, while fresh[2] is kept back as the reference for the second.
                fresh[0]->processBlockPair (*fresh[1], firstChannel.data() + start, secondChannel.data() + start, n);
                start += (size_t) n;
            }

            for (auto& x : expectedSecond)
                x = fresh[2]->processSample (x);

            // The samples from the run above serve again as the reference: that instance had the
            // same settings and the same input, so the channel beside it must make no difference.
            ASSERT_EQ (firstChannel, samples) << "type " << type << ", mode " << mode;
            ASSERT_EQ (secondChannel, expectedSecond) << "type " << type << ", mode " << mode;
        }
    }
}
