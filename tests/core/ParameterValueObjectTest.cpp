/*
 * Checks the value object behind a parameter: its value and listeners, three range sets,
 * quantisation, default, modulation buffers and colours. Set 0 is the unquantised range, set 1
 * serves beats and set 2 pitch; choosing a quantisation index switches the active set and with it
 * the range, default and units in use. Per-sample modulation follows a fixed order of prepare,
 * fill, apply and clear for each block. The last test reads ranges on an audio thread while they
 * are being edited.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/ParameterValueObject.h"
#include "tests/core/AudioThreadHelpers.h"

namespace
{
// Counts notifications, so a test can tell a skipped or merged one from a repeated one.
struct CountingListener : ParameterValueObject::Listener
{
    void valueObjectChanged (ParameterValueObject&) override { ++calls; }
    int calls = 0;
};

ParameterValueObject::Ptr makeObject (float start, float end, float value)
{
    ParameterValueObject::Ptr vo (new ParameterValueObject());
    vo->setRangeSet (0, juce::NormalisableRange<float> (start, end));
    // The starting value is set without notifying, so the counts in the tests begin with their own
    // changes.
    vo->setValue (value, false);
    return vo;
}
} // namespace

TEST (ParameterValueObject, SetValueFlushesTinyValuesAndSkipsRepeats)
{
    auto vo = makeObject (-1.0f, 1.0f, 0.5f);
    CountingListener listener;
    vo->addListener (&listener);
    vo->addListener (&listener); // registered once

    // 5e-9 is stored as exactly 0, which is still a change from 0.5 and notifies once. The plain 0
    // after it is then a repeat.
    vo->setValue (5.0e-9f, true);
    EXPECT_EQ (vo->getValue(), 0.0f);
    EXPECT_EQ (listener.calls, 1);

    vo->setValue (0.0f, true);
    EXPECT_EQ (listener.calls, 1);

    // NaN is dropped before it reaches the value or the listeners.
    vo->setValue (std::numeric_limits<float>::quiet_NaN(), true);
    EXPECT_EQ (vo->getValue(), 0.0f);
    EXPECT_EQ (listener.calls, 1);

    // The listener is destroyed before the object, so it has to be removed while both still exist.
    vo->removeListener (&listener);
}

TEST (ParameterValueObject, AllIntsTurnsIntegerOnlyAndChangesNothingElse)
{
    auto vo = makeObject (0.0f, 10.0f, 3.3f);
    // Index 6 acts as a switch rather than a beat index: it turns integerOnly on, while the stored
    // index stays 0 and set 0 stays active. The value is not rounded either and remains 3.3.
    vo->setBeatQuantIndex (6);

    EXPECT_TRUE (vo->integerOnly.load());
    EXPECT_EQ (vo->beatQuantIndex.load(), 0);
    EXPECT_EQ (vo->activeRangeSet.load(), 0);
    EXPECT_FLOAT_EQ (vo->getValue(), 3.3f);
}

TEST (ParameterValueObject, BeatQuantisationClampsIntoTheBeatRangeAndKeepsMeas)
{
    auto vo = makeObject (0.0f, 20.0f, 10.0f);
    vo->setUnits ("Hz");
    CountingListener listener;
    vo->addListener (&listener);

    vo->setBeatQuantIndex (3);
    EXPECT_EQ (vo->activeRangeSet.load(), 1);
    EXPECT_TRUE (vo->getRangeSet (1).enabled);
    EXPECT_EQ (vo->pitchQuantIndex.load(), 1);
    // 10 lies above the beat range of 1/64..4 and is cut to its end. Switching the set and
    // changing the value together give a single notification.
    EXPECT_FLOAT_EQ (vo->getValue(), 4.0f);
    EXPECT_EQ (listener.calls, 1);
    EXPECT_EQ (vo->getUnits(), "meas");

    vo->setBeatQuantIndex (0);
    EXPECT_EQ (vo->activeRangeSet.load(), 0);
    // Leaving beat quantisation restores set 0 but not the "Hz" set at the start.
    EXPECT_EQ (vo->getUnits(), "meas");

    vo->removeListener (&listener);
}

TEST (ParameterValueObject, PitchQuantisationSwitchesSetsAndUnits)
{
    auto vo = makeObject (0.0f, 100.0f, 50.0f);
    vo->setUnits ("%");
    vo->setBeatQuantIndex (3);

    vo->setPitchQuantIndex (4095);
    EXPECT_EQ (vo->activeRangeSet.load(), 2);
    // Beat and pitch quantisation exclude each other, so choosing a scale resets the beat index to
    // 0.
    EXPECT_EQ (vo->beatQuantIndex.load(), 0);
    EXPECT_EQ (vo->getUnits(), "semis");
    EXPECT_FLOAT_EQ (vo->getValue(), 4.0f); // inside -24..24 already

    vo->setPitchQuantIndex (1);
    EXPECT_EQ (vo->activeRangeSet.load(), 0);
    EXPECT_EQ (vo->getUnits(), "semis"); // the units last set are kept
}

TEST (ParameterValueObject, QuantizeBeatLengthTable)
{
    struct Case { double in; int index; double expected; };

    // Index 1 leaves a length as it is, and negative lengths mirror positive ones. The result is
    // not always the closest candidate: with index 5, 1.1 goes to 4/3 although 1.0 is nearer.
    // Index 7 goes up to a multiple of two, so 4.2 becomes 6 and 1e12, already even, still moves
    // on by 2.
    const Case cases[] = {
        { 0.3, 3, 0.25 },        { 0.3, 2, 0.375 },      { 0.3, 4, 1.0 / 3.0 },
        { -0.3, 3, -0.25 },      { 0.002, 3, 0.0 },      { 0.002, 2, 0.0 },
        { 0.7, 5, 0.75 },        { 3.0, 5, 3.0 },        { 1.5, 5, 1.5 },       { 1.1, 5, 4.0 / 3.0 },
        { 0.3, 5, 1.0 / 3.0 },        { 2.5, 6, 3.0 },        { 2.5, 9, 3.0 },
        { 3.7, 7, 4.0 },         { 4.2, 7, 6.0 },        { 3.7, 8, 4.0 },
        { 4.5, 8, 4.0 },         { 0.3, 10, 1.0 / 3.0 }, { 2.6, 10, 3.0 },
        { 7.9, 11, 6.0 },        { -7.9, 11, -6.0 },     { 0.3, 1, 0.3 },
        { 0.0, 3, 0.0 },         { 0.0, 10, 0.0 },       { 1.0e12, 7, 1.0e12 + 2.0 },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (ParameterValueObject::quantizeBeatLength (c.in, c.index), c.expected, 1.0e-9)
            << "input " << c.in << " index " << c.index;

    EXPECT_TRUE (std::isnan (ParameterValueObject::quantizeBeatLength (std::nan (""), 3)));
}

TEST (ParameterValueObject, ScaleQuantisationTable)
{
    struct Case { int mask; int baseKey; float in; float expected; };

    // Each of the lowest twelve bits of the mask allows one semitone above the base key. The
    // fraction is cut off towards zero, then the value steps up to the next allowed note. With
    // 2741 and key 0, 1.5 becomes 1, which is not allowed, and ends at 2; -23.5 becomes -23 and
    // ends at -22. With key 2, 3.5 becomes 3, one above the key, and moves up to 4. A mask of 1,
    // or one without any of the twelve bits, leaves the value alone.
    const Case cases[] = {
        { 2741, 0, 1.5f, 2.0f },   { 2741, 0, 6.0f, 7.0f },   { 2741, 0, 11.9f, 11.0f },
        { 2741, 0, -1.0f, -1.0f }, { 2741, 0, 0.0f, 0.0f },   { 2741, 0, 12.5f, 12.0f },
        { 2741, 2, 3.5f, 4.0f },   { 2741, 2, 0.5f, 1.0f },   { 4095, 0, 3.7f, 3.0f },
        { 2049, 0, 5.0f, 11.0f },  { 2, 0, 5.0f, 13.0f },     { 2741, 0, -23.5f, -22.0f },
        { 1, 0, 3.7f, 3.7f },      { 0, 0, 3.7f, 3.7f },      { 4096, 0, 3.7f, 3.7f },
    };

    for (const auto& c : cases)
    {
        ParameterValueObject vo;
        vo.setPitchQuantIndex (c.mask);
        vo.setBaseKey (c.baseKey);
        EXPECT_FLOAT_EQ (vo.quantizeValue (c.in), c.expected)
            << "mask " << c.mask << " key " << c.baseKey << " input " << c.in;
    }

    ParameterValueObject vo;
    vo.setPitchQuantIndex (2741);
    EXPECT_FLOAT_EQ (vo.quantizeValue (-1.0e9f), -1.0e9f); // far out: no endless octave walk
}

TEST (ParameterValueObject, DefaultFollowsTheQuantisationSet)
{
    ParameterValueObject vo;
    vo.setDefaultValue (0.3f, true);
    vo.setBeatQuantIndex (3);
    vo.setDefaultValue (0.8f, true);

    EXPECT_FLOAT_EQ (vo.getDefaultValue(), 0.8f);
    // The default goes to the active set only, so the 0.3 given while set 0 was active comes back
    // once beat quantisation is off.
    EXPECT_FLOAT_EQ (vo.getRangeSet (1).defaultValue, 0.8f);

    vo.setBeatQuantIndex (0);
    EXPECT_FLOAT_EQ (vo.getDefaultValue(), 0.3f);
}

TEST (ParameterValueObject, PlainDefaultIsNormalisedThroughTheSkewedRange)
{
    ParameterValueObject vo;
    juce::NormalisableRange<float> range (20.0f, 20000.0f);
    vo.setRangeSet (0, range);
    // The flag marks 1000 as a plain value. Its position is linear at this point, 980 / 19980 or
    // about 0.049, and has to be worked out again once the skew arrives, to about 0.4.
    vo.setDefaultValue (1000.0f, false);

    // A later skew keeps the plain default where it is.
    range.setSkewForCentre (2000.0f);
    vo.setSkew (range.skew);

    const float d = vo.getDefaultValue();
    EXPECT_NEAR (vo.getMaxRange().convertFrom0to1 (d), 1000.0f, 0.05f);
    EXPECT_GT (d, 0.35f); // far from the linear 0.049
}

TEST (ParameterValueObject, ApplyModulationClampsOffsetsAndIgnoresNaN)
{
    auto vo = makeObject (0.0f, 10.0f, 5.0f);
    vo->setPerSampleModulation (true);

    // The offsets go in between prepare and apply. They are normalised: 5 on 0..10 is 0.5, so +2
    // is clamped at 1 and gives 10, -0.25 gives 2.5, and NaN counts as no offset and leaves 5.
    vo->prepareModulationBuffer (64);
    auto* buffer = vo->getModulationBuffer();
    for (int i = 0; i < 64; ++i)
        buffer[i] = 2.0f;
    buffer[3] = std::numeric_limits<float>::quiet_NaN();
    buffer[4] = -0.25f;

    vo->applyModulation (64);
    EXPECT_TRUE (vo->modulatedValuesReady.load());
    EXPECT_FLOAT_EQ (vo->getModulatedValues()[0], 10.0f);
    EXPECT_FLOAT_EQ (vo->getModulatedValues()[3], 5.0f);
    EXPECT_FLOAT_EQ (vo->getModulatedValues()[4], 2.5f);
    // The block's extremes hold the raw offsets, not the clamped results, and leave the NaN out.
    EXPECT_FLOAT_EQ (vo->blockMax.load(), 2.0f);
    EXPECT_FLOAT_EQ (vo->blockMin.load(), -0.25f);
    EXPECT_EQ (vo->historyIndex.load(), 8); // every 8th sample of 64

    // A second call in the same block does nothing.
    buffer[0] = 0.0f;
    // A recalculation would give 5 at index 0, since its offset is now 0. The 10 that remains
    // shows that the first result stands until clearModulation.
    vo->applyModulation (64);
    EXPECT_FLOAT_EQ (vo->getModulatedValues()[0], 10.0f);

    vo->clearModulation();
    EXPECT_EQ (vo->historyIndex.load(), 0);
    EXPECT_FALSE (vo->modulatedValuesReady.load());
    EXPECT_EQ (vo->blockMax.load(), 0.0f);
}

TEST (ParameterValueObject, BlocksOfAnyLengthStayInsideTheBuffers)
{
    auto vo = makeObject (0.0f, 1.0f, 0.5f);
    vo->setPerSampleModulation (true);

    const int capacity = vo->getBufferCapacity();
    ASSERT_EQ (capacity, ParameterValueObject::modulationBufferSize);
    auto* before = vo->getModulationBuffer();

    // The lengths run from a single sample to far past the capacity, with zero and a negative one
    // at the end. The buffer pointer must stay the same throughout, since callers write through
    // it.
    for (int n : { 1, 8192, 8193, 20000, 1 << 20, 0, -5 })
    {
        vo->prepareModulationBuffer (n);
        EXPECT_EQ (vo->getModulationBuffer(), before) << n; // never reallocated
        vo->applyModulation (n);

        // Indices past the block or the capacity read the last stored sample.
        EXPECT_FLOAT_EQ (vo->getModulatedValue (n - 1), 0.5f) << n;
        EXPECT_FLOAT_EQ (vo->getModulatedValue (-n), 0.5f) << n;

        // For a shorter block, index n still lies inside the arrays, so this check is left to
        // blocks that fill or exceed them.
        if (n >= capacity)
            EXPECT_FLOAT_EQ (vo->getModulatedValue (n), 0.5f) << n;
    }

    // Without per-sample arrays the plain value is read.
    auto plain = makeObject (0.0f, 1.0f, 0.25f);
    EXPECT_FLOAT_EQ (plain->getModulatedValue (100000), 0.25f);
}

TEST (ParameterValueObject, RealtimeNotificationsWaitForTheMessageThread)
{
    auto vo = makeObject (0.0f, 1.0f, 0.0f);
    CountingListener listener;
    vo->addListener (&listener);

    {
        // While this object exists, setValue stores the value but only marks the notification as
        // pending. The inner scope ends before the flush, which delivers it once and returns false
        // when nothing is left.
        const ScopedRealtimeNotifications realtime;
        vo->setValue (0.5f, true);
    }

    EXPECT_EQ (listener.calls, 0);
    EXPECT_TRUE (vo->flushPendingNotification());
    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (vo->flushPendingNotification());

    vo->removeListener (&listener);
}

TEST (ParameterValueObject, ColourAndDisplayModulation)
{
    ParameterValueObject vo;
    vo.setColour (juce::Colours::red.withAlpha (0.5f), false);
    // The main colour is made opaque, while the given alpha of 0.5 survives in the second fill,
    // scaled by 0.33. With the flag set to true, that fill takes the colour unchanged.
    EXPECT_EQ (vo.getColour(), juce::Colours::red);
    EXPECT_NEAR (vo.fills[1].colour.getFloatAlpha(), 0.5f * 0.33f, 0.01f);

    vo.modulationAmount = 0.25f;
    vo.publishModulationValue();
    // The display reads its own copy, which follows modulationAmount only when it is published.
    EXPECT_FLOAT_EQ (vo.displayModulation.load(), 0.25f);
    vo.resetDisplayModulation();
    EXPECT_FLOAT_EQ (vo.displayModulation.load(), 0.0f);
    EXPECT_EQ (juce::Colour (vo.modulationColour), juce::Colour (0xffffff00));
}

TEST (ParameterValueObject, ColourIsUnsetUntilGiven)
{
    ParameterValueObject vo;
    EXPECT_FALSE (vo.hasColour());
    vo.setColour (juce::Colours::green, true);
    EXPECT_TRUE (vo.hasColour());
    EXPECT_EQ (vo.fills[1].colour, juce::Colours::green);
}

TEST (ParameterValueObject, RangeReadersOnAnAudioThreadSeeOneWholeStateWhileRangesChange)
{
    // Every edit moves two sets together to -k..k: a reader sees both at the
    // same k, never one of them rewritten.
    ParameterValueObject vo;
    int k = 1;

    const auto edit = [&vo] (int width)
    {
        vo.editRanges ([width] (auto& r)
        {
            for (int set : { 0, 1 })
            {
                r.get (set).maxRange = juce::NormalisableRange<float> ((float) -width, (float) width);
                r.get (set).currentRange = r.get (set).maxRange;
            }
        });
    };

    // Both sets need matching ranges before the thread starts, or the first reader would count a
    // broken state.
    edit (k);
    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    int broken = 0, lastWidth = 0;

    const auto measured = audiothread::AudioThread().run (200, [&] (int) -> const juce::AudioBuffer<float>&
    {
        for (int i = 0; i < 32; ++i)
        {
            // Each pass takes a new reader and keeps it while the references into its state are in
            // use.
            const ParameterValueObject::RangeReader ranges (vo);
            const auto& unquantised = ranges->get (0).maxRange;
            const auto& beat = ranges->get (1).maxRange;
            const int width = (int) unquantised.end;

            // Widths are small whole numbers that a float holds exactly, so the comparisons can be
            // exact. Set 0 is active and has to agree with the rest. Since k only grows, a smaller
            // width than last time would mean an older state came back.
            if (unquantised.start != -unquantised.end || beat.start != unquantised.start
                || beat.end != unquantised.end || ranges.active().maxRange.end != unquantised.end
                || width < lastWidth)
                ++broken;

            lastWidth = width;
        }

        return buffer;
    }, [&] (int) { edit (++k); });

    EXPECT_EQ (measured.blocks, 200);
    EXPECT_EQ (measured.allocations, 0);
    EXPECT_EQ (broken, 0);
    // Without at least one edit during the run, finding no broken state would prove nothing.
    EXPECT_GT (k, 1);
    EXPECT_EQ (vo.readRanges()->get (1).maxRange.end, (float) k);
}
