/*
 * Checks how a MidiParam stores its state as a child of a ValueTree and restores it, using records
 * that are complete, damaged, empty or missing. The usual path is to set up a source parameter,
 * write it into a parent tree, sometimes edit the resulting child, then read that parent into a
 * second parameter built the same way and compare values, ranges and flags. The matching setup
 * matters because a bound absent from the record is filled from the reader's own configuration.
 * Later tests cover the MIDI settings tree, an XML round trip and the held state. Each test builds
 * its own parameters and trees, so no order between tests is needed.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "core/MidiParam.h"
#include "tests/core/ParamTestHelpers.h"

using paramtest::makeCutoff;

namespace
{
// Counts value changes and ignores gestures, so a test can tell exactly how many notifications a
// restore sent. The parameter keeps a plain pointer to it, so it has to be removed before it is
// destroyed.
struct HostListener : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++changes; }
    void parameterGestureChanged (int, bool) override {}
    int changes = 0;
};

// A parameter with a beat and a pitch set configured, as the processors make them.
std::unique_ptr<MidiParam> makeRate()
{
    auto p = std::make_unique<MidiParam> ("LFO Rate", juce::NormalisableRange<float> (0.01f, 50.0f));
    p->setUnits ("Hz");
    // Set 1 is stored under keys starting with Beat_Prop and set 2 under Pitch_Prop. The bounds
    // given here are the baseline that decides which keys a record needs.
    p->setRangeSet (1, juce::NormalisableRange<float> (0.015625f, 4.0f));
    p->setRangeSet (2, juce::NormalisableRange<float> (-24.0f, 24.0f), 0, true);
    p->setDefaultValue (2.0f);
    return p;
}

// Needs both finiteness and order: minus infinity to 5 would pass the comparison alone, and equal
// bounds such as 300 to 300 fail because the range would have no width.
bool isSane (const juce::NormalisableRange<float>& r)
{
    return std::isfinite (r.start) && std::isfinite (r.end) && r.start < r.end;
}
} // namespace

TEST (MidiParam, RecordRoundTripRestoresValueRangesAndQuantisation)
{
    auto written = makeRate();
    written->setRange (0.5f, 20.0f);
    written->setPlainValue (7.5f);
    // Moves just the upper beat bound, from 4 to 2, so the record should gain one beat key while
    // the other beat and pitch bounds stay at their configured values.
    written->getValueObject()->editRanges ([] (auto& r) { r.get (1).currentRange.end = 2.0f; });

    juce::ValueTree parent ("state");
    written->writeToValueTree (parent);

    // The record key is the parameter name without its space: "LFO Rate" becomes "LFORate".
    const auto record = parent.getChildWithName ("LFORate");
    ASSERT_TRUE (record.isValid());
    EXPECT_TRUE (record.getChildWithName ("Automator").isValid());
    // For the beat and pitch sets, a bound is written when it differs from the configured one. The
    // beat maximum moved, so it has a key; the beat minimum and both pitch bounds did not, so they
    // have none.
    EXPECT_TRUE (record.hasProperty ("Beat_Prop_CurrentRange_max"));
    EXPECT_FALSE (record.hasProperty ("Beat_Prop_CurrentRange_min"));
    EXPECT_FALSE (record.hasProperty ("Pitch_Prop_CurrentRange_min"));
    EXPECT_FALSE (record.hasProperty ("Pitch_Prop_CurrentRange_max"));
    EXPECT_EQ (record["units"].toString(), "Hz");

    auto read = makeRate();
    read->readFromValueTree (parent);

    EXPECT_NEAR (read->getCurrentValue(), 7.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ (read->getCurrentRange().start, 0.5f);
    EXPECT_FLOAT_EQ (read->getCurrentRange().end, 20.0f);
    // No key was stored for this bound, so 0.015625 comes from the reader's own setup, while the 2
    // checked next comes from the record.
    EXPECT_FLOAT_EQ (read->getValueObject()->getRangeSet (1).currentRange.start, 0.015625f);
    EXPECT_FLOAT_EQ (read->getValueObject()->getRangeSet (1).currentRange.end, 2.0f);
    EXPECT_FLOAT_EQ (read->getValueObject()->getRangeSet (2).currentRange.end, 24.0f);
    EXPECT_EQ (read->getUnits(), "Hz");
    EXPECT_TRUE (read->isHeldOrInGesture());
    EXPECT_TRUE (read->getParamState().isEquivalentTo (read->getParamState()));
    EXPECT_EQ (read->getParamState().getType().toString(), "LFORate");

    // Quantisation indices travel too.
    written->setBeatQuantIndex (2);
    juce::ValueTree beatParent ("state");
    written->writeToValueTree (beatParent);
    auto beatRead = makeRate();
    beatRead->readFromValueTree (beatParent);
    EXPECT_EQ (beatRead->getValueObject()->beatQuantIndex.load(), 2);
    EXPECT_EQ (beatRead->getUnits(), "meas");
    // Compared with the writer's present value instead of 7.5, since choosing a beat quantisation
    // may move the value.
    EXPECT_NEAR (beatRead->getCurrentValue(), written->getCurrentValue(), 1.0e-5f);

    written->setPitchQuantIndex (2741);
    juce::ValueTree pitchParent ("state");
    written->writeToValueTree (pitchParent);
    auto pitchRead = makeRate();
    pitchRead->readFromValueTree (pitchParent);
    EXPECT_EQ (pitchRead->getValueObject()->pitchQuantIndex.load(), 2741);
    // The writer still had beat index 2 before the pitch index was set, so the 0 here shows that
    // the two quantisations do not both survive a round trip.
    EXPECT_EQ (pitchRead->getValueObject()->beatQuantIndex.load(), 0);
    EXPECT_EQ (pitchRead->getUnits(), "semis");
}

TEST (MidiParam, RewritingARecordDropsStaleRangeKeys)
{
    auto p = makeRate();
    // Moving the lower pitch bound from -24 to -12 makes it differ from the configured range,
    // which puts its key in the record.
    p->getValueObject()->editRanges ([] (auto& r) { r.get (2).currentRange.start = -12.0f; });

    juce::ValueTree parent ("state");
    p->writeToValueTree (parent);
    ASSERT_TRUE (parent.getChildWithName ("LFORate").hasProperty ("Pitch_Prop_CurrentRange_min"));

    p->getValueObject()->editRanges ([] (auto& r) { r.get (2).currentRange.start = -24.0f; });
    // Writes into the same parent again, with the bound back at -24. The key from the first write
    // has to be removed, not just left unwritten, or a later read would bring -12 back.
    p->writeToValueTree (parent);
    EXPECT_FALSE (parent.getChildWithName ("LFORate").hasProperty ("Pitch_Prop_CurrentRange_min"));
}

TEST (MidiParam, BadRecordsFallBackToTheParameterDefaults)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();

    // One way to damage a good record, with the result expected after reading it. The tree passed
    // to spoil is a handle to shared data, so its edits show up in the parent too.
    struct Case
    {
        const char* what;
        std::function<void (juce::ValueTree&)> spoil;
        float expectedValue;   // plain
        float expectedMaxStart, expectedMaxEnd, expectedCurStart, expectedCurEnd;
    };

    // The undamaged record holds value 440, maximum range 20 to 20000 and current range 100 to
    // 5000. An unusable or missing value discards the stored current range as well, giving 1000
    // and 20 to 20000, whereas the text "440.0" counts as a number and keeps 100 to 5000.
    const Case cases[] = {
        { "NaN value", [&] (juce::ValueTree& r) { r.setProperty ("value", nan, nullptr); }, 1000.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "infinite value", [&] (juce::ValueTree& r) { r.setProperty ("value", inf, nullptr); }, 1000.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "text value", [] (juce::ValueTree& r) { r.setProperty ("value", "loud", nullptr); }, 1000.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "numeric text value", [] (juce::ValueTree& r) { r.setProperty ("value", "440.0", nullptr); }, 440.0f, 20.0f, 20000.0f, 100.0f, 5000.0f },
        { "no value", [] (juce::ValueTree& r) { r.removeProperty ("value", nullptr); }, 1000.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "min above max", [] (juce::ValueTree& r) { r.setProperty ("UnQ_Prop_MaxRange_min", 500.0, nullptr);
                                                     // A maximum range of 500 to 100 is dropped as a pair
                                                     // and becomes 20 to 20000 again, but the value and
                                                     // the current range are still taken from the record.
                                                     r.setProperty ("UnQ_Prop_MaxRange_max", 100.0, nullptr); },
          440.0f, 20.0f, 20000.0f, 100.0f, 5000.0f },
        { "min equals max", [] (juce::ValueTree& r) { r.setProperty ("UnQ_Prop_MaxRange_min", 300.0, nullptr);
                                                      r.setProperty ("UnQ_Prop_MaxRange_max", 300.0, nullptr); },
          440.0f, 20.0f, 20000.0f, 100.0f, 5000.0f },
        { "NaN bounds", [&] (juce::ValueTree& r) { r.setProperty ("UnQ_Prop_MaxRange_min", nan, nullptr);
                                                   // Non-finite bounds are replaced one at a time: the
                                                   // infinite current maximum becomes 20000 while the
                                                   // stored minimum of 100 is kept.
                                                   r.setProperty ("UnQ_Prop_CurrentRange_max", inf, nullptr); },
          440.0f, 20.0f, 20000.0f, 100.0f, 20000.0f },
        { "current range inverted", [] (juce::ValueTree& r) { r.setProperty ("UnQ_Prop_CurrentRange_min", 900.0, nullptr);
                                                              // Both numbers are finite, but 900 to 200 is
                                                              // unusable as a pair, so neither is kept and the
                                                              // current range becomes the full 20 to 20000.
                                                              r.setProperty ("UnQ_Prop_CurrentRange_max", 200.0, nullptr); },
          440.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "current range outside max", [] (juce::ValueTree& r) { r.setProperty ("UnQ_Prop_CurrentRange_min", -50.0, nullptr);
                                                                 // Correctly ordered but too wide: -50 and 1.0e9 end
                                                                 // up at the maximum range's own limits, 20 and
                                                                 // 20000.
                                                                 r.setProperty ("UnQ_Prop_CurrentRange_max", 1.0e9, nullptr); },
          440.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "missing range keys", [] (juce::ValueTree& r) { r.removeAllProperties (nullptr); r.setProperty ("value", 440.0, nullptr); },
          440.0f, 20.0f, 20000.0f, 20.0f, 20000.0f },
        { "narrowed max range", [] (juce::ValueTree& r) { r.setProperty ("UnQ_Prop_MaxRange_min", 100.0, nullptr);
                                                          // A valid narrower maximum range is accepted, which
                                                          // shows that the fallbacks above do not simply
                                                          // ignore the stored keys.
                                                          r.setProperty ("UnQ_Prop_MaxRange_max", 5000.0, nullptr); },
          440.0f, 100.0f, 5000.0f, 100.0f, 5000.0f },
    };

    for (const auto& c : cases)
    {
        auto source = makeCutoff();
        source->setRange (100.0f, 5000.0f);
        source->setPlainValue (440.0f);

        juce::ValueTree parent ("state");
        source->writeToValueTree (parent);
        auto record = parent.getChildWithName ("Cutoff");
        c.spoil (record);

        auto p = makeCutoff();
        // Default 1000, starting value 3000 and stored value 440 are all different, so the result
        // shows whether the read reset the parameter, left it alone or restored it.
        p->setDefaultValue (1000.0f);
        p->setPlainValue (3000.0f);
        p->readFromValueTree (parent);

        EXPECT_TRUE (std::isfinite (p->getCurrentValue())) << c.what;
        EXPECT_TRUE (std::isfinite (p->getValue())) << c.what;
        EXPECT_TRUE (isSane (p->getMaxRange())) << c.what;
        EXPECT_TRUE (isSane (p->getCurrentRange())) << c.what;
        // The tolerance scales with the value: 0.44 around 440 and 1 around 1000.
        EXPECT_NEAR (p->getCurrentValue(), c.expectedValue, c.expectedValue * 1.0e-3f) << c.what;
        EXPECT_FLOAT_EQ (p->getMaxRange().start, c.expectedMaxStart) << c.what;
        EXPECT_FLOAT_EQ (p->getMaxRange().end, c.expectedMaxEnd) << c.what;
        EXPECT_FLOAT_EQ (p->getCurrentRange().start, c.expectedCurStart) << c.what;
        EXPECT_FLOAT_EQ (p->getCurrentRange().end, c.expectedCurEnd) << c.what;
    }
}

TEST (MidiParam, BadQuantisationIndicesAreHarmless)
{
    auto p = makeRate();
    juce::ValueTree parent ("state");
    p->writeToValueTree (parent);
    auto record = parent.getChildWithName ("LFORate");
    // The rest of the record stays as written, so the two indices are its only odd entries. The
    // checks ask for finite values and do not fix which index replaces a bad one.
    record.setProperty ("QIndex", 77, nullptr);
    record.setProperty ("pitch_QIndex", -5, nullptr);

    auto read = makeRate();
    read->readFromValueTree (parent);
    EXPECT_TRUE (std::isfinite (read->getCurrentValue()));
    // Sets a new value after the load, because a bad index could stay unnoticed until the next
    // value is converted.
    read->setNormalisedValue (0.37f, true);
    EXPECT_TRUE (std::isfinite (read->getCurrentValue()));
}

TEST (MidiParam, RecordWithoutValueResetsToTheDefaultAndTellsTheHost)
{
    auto p = makeCutoff();
    p->setDefaultValue (1000.0f);
    p->setPlainValue (5000.0f);

    HostListener host;
    // Registered after the value was set to 5000, so that change is not counted and the single
    // notification expected below belongs to the read.
    p->addListener (&host);

    juce::ValueTree parent ("state");
    parent.appendChild (juce::ValueTree ("Cutoff"), nullptr);
    p->readFromValueTree (parent);

    EXPECT_NEAR (p->getCurrentValue(), 1000.0f, 0.1f);
    EXPECT_EQ (host.changes, 1);
    EXPECT_FALSE (p->isHeldOrInGesture());

    // A missing record child is created and has the same effect.
    p->setPlainValue (5000.0f);
    juce::ValueTree empty ("state");
    // The tree passed in is changed by the read: afterwards it contains a Cutoff child that was
    // not there before.
    p->readFromValueTree (empty);
    EXPECT_NEAR (p->getCurrentValue(), 1000.0f, 0.1f);
    EXPECT_TRUE (empty.getChildWithName ("Cutoff").isValid());

    // A record with a value does not notify the host.
    host.changes = 0;
    juce::ValueTree stored ("state");
    auto record = juce::ValueTree ("Cutoff");
    record.setProperty ("value", 250.0, nullptr);
    stored.appendChild (record, nullptr);
    p->readFromValueTree (stored);
    EXPECT_NEAR (p->getCurrentValue(), 250.0f, 0.05f);
    EXPECT_EQ (host.changes, 0);

    // The listener is declared after the parameter and so is destroyed first; without this call
    // the parameter would be left with a dangling pointer.
    p->removeListener (&host);
}

TEST (MidiParam, InvertedParameterRoundTripsItsPosition)
{
    auto p = makeCutoff();
    p->setInverted (true);
    p->setNormalisedValue (0.3f, true);
    // Kept as the expected result for the reader, while the stored number is checked separately
    // against the position 0.3.
    const float plain = p->getCurrentValue();

    juce::ValueTree parent ("state");
    p->writeToValueTree (parent);
    // Stored: the plain value of the host-facing position.
    EXPECT_NEAR ((float) (double) parent.getChildWithName ("Cutoff")["value"], p->getMaxRange().convertFrom0to1 (0.3f), 0.05f);

    auto q = makeCutoff();
    // The reader is inverted before the read, like the writer, so that the stored position leads
    // to the same plain value.
    q->setInverted (true);
    q->readFromValueTree (parent);
    EXPECT_NEAR (q->getValue(), 0.3f, 1.0e-5f);
    EXPECT_NEAR (q->getCurrentValue(), plain, plain * 1.0e-4f);
}

TEST (MidiParam, MixAndPanRecordsKeepTheirFixedRanges)
{
    // Whether the ranges are fixed depends on name and units together. "Mix" is fixed with "%" but
    // not with "dB"; "Dry Mix" and lower-case "pan" qualify, "Panorama" does not.
    struct Case { const char* name; const char* units; float start, end; bool fixed; };
    const Case cases[] = { { "Mix", "%", 0.0f, 100.0f, true },   { "Dry Mix", "%", 0.0f, 100.0f, true },
                           { "Pan", "", -100.0f, 100.0f, true }, { "pan", "%", -100.0f, 100.0f, true },
                           { "Mix", "dB", 0.0f, 100.0f, false }, { "Panorama", "", -100.0f, 100.0f, false } };

    for (const auto& c : cases)
    {
        auto make = [&]
        {
            auto p = std::make_unique<MidiParam> (c.name, juce::NormalisableRange<float> (c.start, c.end));
            p->setUnits (c.units);
            // Gives the parameter a beat range, so the index 3 stored below has something to apply
            // to in the cases that are not fixed.
            p->setRangeSet (1, juce::NormalisableRange<float> (0.015625f, 4.0f));
            return p;
        };

        auto source = make();
        juce::ValueTree parent ("state");
        source->writeToValueTree (parent);
        auto record = parent.getChildWithName (source->getRecordKey());
        // These ranges are valid and lie inside the configured ones, so a fixed parameter has to
        // refuse them because of what it is, not because they are damaged.
        record.setProperty ("UnQ_Prop_MaxRange_min", 10.0, nullptr);
        record.setProperty ("UnQ_Prop_MaxRange_max", 50.0, nullptr);
        record.setProperty ("UnQ_Prop_CurrentRange_min", 20.0, nullptr);
        record.setProperty ("UnQ_Prop_CurrentRange_max", 40.0, nullptr);
        record.setProperty ("QIndex", 3, nullptr);
        // 30 lies inside both the stored current range of 20 to 40 and the configured ranges, so
        // it is restored even where the ranges and the index are ignored.
        record.setProperty ("value", 30.0, nullptr);

        auto p = make();
        p->readFromValueTree (parent);

        if (c.fixed)
        {
            EXPECT_FLOAT_EQ (p->getMaxRange().start, c.start) << c.name;
            EXPECT_FLOAT_EQ (p->getMaxRange().end, c.end) << c.name;
            EXPECT_FLOAT_EQ (p->getCurrentRange().start, c.start) << c.name;
            EXPECT_FLOAT_EQ (p->getCurrentRange().end, c.end) << c.name;
            EXPECT_EQ (p->getValueObject()->beatQuantIndex.load(), 0) << c.name;
            EXPECT_NEAR (p->getCurrentValue(), 30.0f, 1.0e-4f) << c.name;
        }
        else
        {
            // The accepted index shows that the same record does take effect when name and units
            // do not match the fixed kind.
            EXPECT_EQ (p->getValueObject()->beatQuantIndex.load(), 3) << c.name;
        }
    }
}

TEST (MidiParam, MetaParameterIsNeverRestored)
{
    auto p = makeCutoff();
    p->isMeta = true;
    p->setPlainValue (300.0f);

    juce::ValueTree parent ("state");
    auto record = juce::ValueTree ("Cutoff");
    record.setProperty ("value", 5000.0, nullptr);
    parent.appendChild (record, nullptr);
    // The record is valid and would give 5000; the meta flag alone makes the read leave 300 in
    // place.
    p->readFromValueTree (parent);

    EXPECT_NEAR (p->getCurrentValue(), 300.0f, 0.05f);
    EXPECT_TRUE (p->isMetaParameter());
}

TEST (MidiParam, MidiSettingsCarryInversionAndTheRecordBySaveMode)
{
    for (int saveMode : { 0, 1, 2 })
    {
        auto source = makeCutoff();
        source->saveMode = saveMode;
        source->setInverted (true);
        // Narrowed so that the range check for mode 2 can fail: the reader starts at 20 and would
        // show 100 if the range were carried over.
        source->setRange (100.0f, 5000.0f);
        source->setPlainValue (440.0f);

        juce::ValueTree settings ("Pixelgrind");
        source->saveMidiSettings (settings);

        const auto child = settings.getChildWithName ("Cutoff");
        ASSERT_TRUE (child.isValid());
        EXPECT_TRUE ((bool) child["inverted"]);
        // The settings child contains a second child of the same name, which is the record itself.
        // In mode 0 a missing child comes back as an invalid tree, whose hasProperty returns
        // false, so the lookup needs no guard.
        EXPECT_EQ (child.getChildWithName ("Cutoff").hasProperty ("value"), saveMode != 0) << saveMode;

        auto p = makeCutoff();
        p->saveMode = saveMode;
        p->setPlainValue (3000.0f);
        p->loadMidiSettings (settings);

        // Inversion is restored in all three modes, even in modes 0 and 1, where the value of 3000
        // stays as it was.
        EXPECT_TRUE (p->isInverted());

        // Only a machine setting (mode 2) takes its value from the settings;
        // mode 1 (also stored with a project) keeps the project's value.
        if (saveMode != 2)
        {
            EXPECT_NEAR (p->getCurrentValue(), 3000.0f, 0.5f) << saveMode;
        }
        else
        {
            EXPECT_NEAR (p->getCurrentValue(), 440.0f, 0.05f);
            // Mode 2 restores only the value.
            EXPECT_FLOAT_EQ (p->getCurrentRange().start, 20.0f);
        }
    }
}

TEST (MidiParam, RecordSurvivesAnXmlPresetRoundTrip)
{
    auto source = makeRate();
    source->setRange (0.5f, 20.0f);
    source->setPlainValue (7.5f);

    juce::ValueTree preset ("Preset");
    source->writeToValueTree (preset);

    // Preset files are XML: every property comes back as text.
    const auto restored = juce::ValueTree::fromXml (preset.toXmlString());
    // fromXml returns an invalid tree when the text cannot be parsed, so the test stops here
    // instead of reporting misleading default values.
    ASSERT_TRUE (restored.isValid());

    auto read = makeRate();
    read->readFromValueTree (restored);
    EXPECT_NEAR (read->getCurrentValue(), 7.5f, 1.0e-4f);
    EXPECT_FLOAT_EQ (read->getCurrentRange().start, 0.5f);
    EXPECT_FLOAT_EQ (read->getCurrentRange().end, 20.0f);
}

TEST (MidiParam, FreshParameterIsUsableUntilARestoreWithoutValue)
{
    auto p = makeRate();
    EXPECT_TRUE (p->isHeldOrInGesture());

    // A record without a value: the default, and not held.
    juce::ValueTree bare ("state");
    bare.appendChild (juce::ValueTree ("LFORate"), nullptr);
    p->readFromValueTree (bare);
    EXPECT_FALSE (p->isHeldOrInGesture());

    // A gesture makes it usable for its length.
    p->beginGesture();
    EXPECT_TRUE (p->isHeldOrInGesture());
    p->endGesture();
    EXPECT_FALSE (p->isHeldOrInGesture());

    // A record with a value holds it again.
    juce::ValueTree full ("state");
    // The temporary parameter is gone after this statement, but the tree keeps the record, so the
    // read below still works.
    makeRate()->writeToValueTree (full);
    p->readFromValueTree (full);
    EXPECT_TRUE (p->isHeldOrInGesture());

    // Sharing takes the other's flag; leaving a share gives a fresh, usable value.
    auto other = makeRate();
    // Leaves the other parameter not held while this one is held, so taking over its flag shows up
    // as a change from true to false.
    other->readFromValueTree (bare);
    p->shareValueWith (other.get(), false, true);
    EXPECT_FALSE (p->isHeldOrInGesture());
    p->shareValueWith (nullptr, false, true);
    EXPECT_TRUE (p->isHeldOrInGesture());
}
