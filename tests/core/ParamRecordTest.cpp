/*
 * Checks that ranges, units, quantisation indices and the value of a parameter survive a trip
 * through a juce::ValueTree, and that damaged properties fall back to a default. The writing tests
 * fill a value object, call ParamRecord::write and read the same tree again, while the others put
 * properties into a tree by hand. Ranges are read over the state of a fresh object from makeRate,
 * so whatever the record lacks or spoils shows up as that object's own range.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <limits>

#include "core/ParamRecord.h"

namespace
{
ParameterValueObject::Ptr makeRate()
{
    ParameterValueObject::Ptr object (new ParameterValueObject());
    object->setRangeSet (0, juce::NormalisableRange<float> (0.01f, 50.0f));
    object->setUnits ("Hz");
    object->setRangeSet (1, juce::NormalisableRange<float> (0.015625f, 4.0f));
    return object;
}

// The ranges a record gives a fresh rate's value object.
ParameterValueObject::RangeState rangesFrom (const juce::ValueTree& record)
{
    // The state is a copy of a fresh object's ranges that readRanges edits in place, so an entry
    // it cannot use leaves the fresh range standing.
    auto object = makeRate();
    auto state = *object->readRanges();
    ParamRecord::readRanges (record, state);
    return state;
}
} // namespace

TEST (ParamRecord, WrittenRecordIsReadBackWhole)
{
    auto written = makeRate();
    // Both range edits differ from what makeRate sets up. A bound that came from the fresh object
    // instead of the record would fail the checks below.
    written->setCurrentBounds (0.5f, 20.0f);
    written->editRanges ([] (auto& r) { r.get (1).currentRange.end = 2.0f; });
    // A pitch index of 7 makes set 2 the active one, and that decides on which range write turns
    // the position 0.25 into a plain value.
    written->setPitchQuantIndex (7);

    juce::ValueTree record ("LFORate");
    ParamRecord::write (*written, 0.25f, record);

    EXPECT_TRUE (record.getChildWithName ("Automator").isValid());

    const auto state = rangesFrom (record);
    EXPECT_FLOAT_EQ (state.get (0).currentRange.start, 0.5f);
    EXPECT_FLOAT_EQ (state.get (0).currentRange.end, 20.0f);
    EXPECT_FLOAT_EQ (state.get (0).maxRange.start, 0.01f);
    EXPECT_FLOAT_EQ (state.get (0).maxRange.end, 50.0f);
    EXPECT_FLOAT_EQ (state.get (1).currentRange.start, 0.015625f);
    EXPECT_FLOAT_EQ (state.get (1).currentRange.end, 2.0f);

    EXPECT_EQ (ParamRecord::readPitchIndex (record), 7);
    EXPECT_EQ (ParamRecord::readBeatIndex (record), written->beatQuantIndex.load());
    EXPECT_EQ (ParamRecord::readUnits (record, "none"), written->getUnits());

    // The value is the plain value of the host's position on the max range
    // of the active set (pitch: -24..24 semitones).
    double value = 0.0;
    ASSERT_TRUE (ParamRecord::readValue (record, value));
    // A quarter of the way through -24..24 is -24 + 0.25 * 48 = -12. On the 0.01..50 of set 0 the
    // same position would give about 12.5.
    EXPECT_NEAR (value, -12.0, 1.0e-4);
}

TEST (ParamRecord, SetBoundsAtTheirMaxAreLeftOutAndStaleOnesRemoved)
{
    auto object = makeRate();
    // In set 1 only the start moves, from 1/64 to 0.5, so its end still equals the max and gets no
    // property. In set 2 the end comes down from 24 to 12 and has to be stored.
    object->editRanges ([] (auto& r) { r.get (1).currentRange.start = 0.5f; r.get (2).currentRange.end = 12.0f; });

    juce::ValueTree record ("LFORate");
    ParamRecord::write (*object, 0.0f, record);
    EXPECT_TRUE (record.hasProperty ("Beat_Prop_CurrentRange_min"));
    EXPECT_FALSE (record.hasProperty ("Beat_Prop_CurrentRange_max"));
    EXPECT_TRUE (record.hasProperty ("Pitch_Prop_CurrentRange_max"));

    // The second write goes into the same tree. Bounds that are back at their max must delete the
    // old properties, or the 0.5 and 12 stored before would narrow the ranges again on the next
    // read.
    object->editRanges ([] (auto& r) { r.get (1).currentRange = r.get (1).maxRange; r.get (2).currentRange = r.get (2).maxRange; });
    ParamRecord::write (*object, 0.0f, record);

    for (auto key : { "Beat_Prop_CurrentRange_min", "Beat_Prop_CurrentRange_max",
                      "Pitch_Prop_CurrentRange_min", "Pitch_Prop_CurrentRange_max" })
        EXPECT_FALSE (record.hasProperty (key)) << key;
}

TEST (ParamRecord, UnusableRangesKeepTheParametersOwn)
{
    struct Case
    {
        const char* what;
        juce::var maxMin, maxMax, currentMin, currentMax;
        float expMaxStart, expMaxEnd, expCurrentStart, expCurrentEnd;
    };

    // A default-constructed var is void and marks a property the record does not have.
    const juce::var missing;
    // The max range and the current range are judged separately: an inverted max of 40..1 falls
    // back to 0.01..50, yet the 2..30 beside it is still taken. The current range is then fitted
    // into the resulting max, so -5..99 is cut to 1..40. An inverted 30..2 is dropped as a whole
    // and the current range becomes the full max. Text counts if it reads as a finite number.
    const Case cases[] = {
        { "usable", 1.0, 40.0, 2.0, 30.0, 1.0f, 40.0f, 2.0f, 30.0f },
        { "as text", "1", "40", " 2 ", "3e1", 1.0f, 40.0f, 2.0f, 30.0f },
        { "inverted max", 40.0, 1.0, 2.0, 30.0, 0.01f, 50.0f, 2.0f, 30.0f },
        { "empty max", 5.0, 5.0, 2.0, 30.0, 0.01f, 50.0f, 2.0f, 30.0f },
        { "missing", missing, missing, missing, missing, 0.01f, 50.0f, 0.01f, 50.0f },
        { "not numbers", "abc", "nan", "x", "", 0.01f, 50.0f, 0.01f, 50.0f },
        { "infinite", -std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(), 2.0, 30.0, 0.01f, 50.0f, 2.0f, 30.0f },
        { "current outside the max", 1.0, 40.0, -5.0, 99.0, 1.0f, 40.0f, 1.0f, 40.0f },
        { "inverted current", 1.0, 40.0, 30.0, 2.0, 1.0f, 40.0f, 1.0f, 40.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::ValueTree record ("LFORate");
        const std::pair<const char*, juce::var> entries[] = {
            { "UnQ_Prop_MaxRange_min", c.maxMin }, { "UnQ_Prop_MaxRange_max", c.maxMax },
            { "UnQ_Prop_CurrentRange_min", c.currentMin }, { "UnQ_Prop_CurrentRange_max", c.currentMax },
        };

        for (const auto& [key, value] : entries)
            if (! value.isVoid())
                record.setProperty (key, value, nullptr);

        const auto& unq = rangesFrom (record).get (0);
        EXPECT_FLOAT_EQ (unq.maxRange.start, c.expMaxStart);
        EXPECT_FLOAT_EQ (unq.maxRange.end, c.expMaxEnd);
        EXPECT_FLOAT_EQ (unq.currentRange.start, c.expCurrentStart);
        EXPECT_FLOAT_EQ (unq.currentRange.end, c.expCurrentEnd);
    }
}

TEST (ParamRecord, StoredValuesMustBeFiniteNumbers)
{
    struct Case { juce::var stored; bool usable; double expected; };
    // Numeric text may have spaces around it, but nothing else may follow the number, so "12 Hz"
    // is refused rather than read as 12. A bool counts as a number, an array does not.
    const Case cases[] = {
        { 7.5, true, 7.5 },
        { 3, true, 3.0 },
        { true, true, 1.0 },
        { "12.25", true, 12.25 },
        { " -4e2 ", true, -400.0 },
        { "12 Hz", false, 0.0 },
        { "", false, 0.0 },
        { "inf", false, 0.0 },
        { std::numeric_limits<double>::quiet_NaN(), false, 0.0 },
        { std::numeric_limits<double>::infinity(), false, 0.0 },
        { juce::var (juce::Array<juce::var> { 1, 2 }), false, 0.0 },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree record ("P");
        record.setProperty (ParamRecord::valueKey, c.stored, nullptr);

        double value = 0.0;
        EXPECT_EQ (ParamRecord::readValue (record, value), c.usable) << c.stored.toString();

        // For an unusable entry only the return value is checked, so the expected 0.0 in those
        // rows is a filler.
        if (c.usable)
            EXPECT_DOUBLE_EQ (value, c.expected) << c.stored.toString();
    }

    double value = 0.0;
    EXPECT_FALSE (ParamRecord::readValue (juce::ValueTree ("P"), value));
}

// The defaults are the indices that leave a value unquantised, which is 0 for beats but 1 for
// pitch. A negative pitch index is treated like a missing one and also gives 1.
TEST (ParamRecord, MissingIndicesAndUnitsHaveDefaults)
{
    juce::ValueTree record ("P");
    EXPECT_EQ (ParamRecord::readBeatIndex (record), 0);
    EXPECT_EQ (ParamRecord::readPitchIndex (record), 1);
    EXPECT_EQ (ParamRecord::readUnits (record, "dB"), "dB");

    record.setProperty ("pitch_QIndex", -3, nullptr);
    record.setProperty ("QIndex", 4, nullptr);
    record.setProperty ("units", "ms", nullptr);
    EXPECT_EQ (ParamRecord::readPitchIndex (record), 1);
    EXPECT_EQ (ParamRecord::readBeatIndex (record), 4);
    EXPECT_EQ (ParamRecord::readUnits (record, "dB"), "ms");
}
