/*
 * Checks the step sequencer modulator: how its phase follows a sample count or the song position,
 * how drawn steps become a curve of entries, and how that curve is played, saved and reloaded.
 * Most tests build a Sequencer, pick a shape and destination, draw sixteen step values, then read
 * entries back or run a block. With the default 128 entries each step owns eight, so step j starts
 * at entry 8 * j. Tempo, song position and sample rate are shared test state, so they must be set
 * before a phase is asked for or a block is run.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/SeqMod.h"
#include "tests/modulation/KindTestHelpers.h"

#include <cmath>
#include <functional>

using namespace kindtest;

namespace
{
struct Sequencer : public Runner<SeqMod>
{
    // The rate and transport set here underlie the sample counts in the tests: at 120 BPM and 48
    // kHz a quarter note is 24000 samples and a 4/4 bar 96000.
    Sequencer() : sharedRate (48000.0f)
    {
        modtest::setTestTransport (120.0, 0.0, 4, 4);
    }

    // The transport is shared between tests, so a song position or tempo set by one must not leak
    // into the next.
    ~Sequencer() { modtest::setTestTransport (120.0, 0.0); }

    // Sets the four curve parameters, then rebuilds explicitly, so the entries are up to date on
    // return and no test has to wait for the message loop to deliver a parameter change.
    void shape (int shapeIndex, int dest, float amt = 100.0f, float skew = 0.0f)
    {
        setPlain (*mod->shapeParam, (float) shapeIndex);
        setPlain (*mod->destParam, (float) dest);
        setPlain (*mod->amtParam, amt);
        setPlain (*mod->skewParam, skew);
        mod->rebuildCurve();
    }

    // Step j (of 16) gets values[j].
    void drawSteps (const std::vector<float>& values)
    {
        // Aiming at the middle of a step keeps float rounding away from its borders: j = 4 gives
        // 4.5 / 16 = 0.28125, entry 36, well inside entries 32 to 39.
        for (size_t j = 0; j < values.size(); ++j)
            mod->setStepAt (((float) j + 0.5f) / 16.0f, values[j]);
    }

    modtest::ScopedTestRate sharedRate;
};

// Sixteen values, one per step, with both extremes, a zero and sign changes. The last differs from
// the first, so a wrong wrap from step 15 to step 0 shows up.
const std::vector<float> stepValues { 0.5f, -0.25f, 1.0f, 0.0f, -1.0f, 0.75f, 0.1f, -0.6f,
                                      0.3f, 0.9f, -0.9f, 0.2f, -0.1f, 0.6f, -0.4f, 0.8f };
} // namespace

TEST (SeqMod, ParametersAndDefaults)
{
    SeqMod m;
    EXPECT_EQ (m.getModType(), 4);
    EXPECT_EQ (m.getName(), "SEQ");
    EXPECT_EQ (m.getNumEntries(), 128);
    EXPECT_EQ (m.stepsParam->getCurrentValue(), 16.0f);
    EXPECT_EQ (m.shapeParam->getCurrentValue(), 4.0f);
    EXPECT_EQ (m.destParam->getCurrentValue(), 5.0f);
    EXPECT_EQ (m.amtParam->getCurrentValue(), 100.0f);
    EXPECT_NEAR (m.lengthParam->getCurrentValue(), 1.0f, 1.0e-6f);
    EXPECT_EQ (m.lengthParam->getValueObject()->activeRangeSet.load(), 1);
    EXPECT_EQ (m.lengthParam->getValueObject()->beatQuantIndex.load(), 3);
    // stepIndexAt returns the first entry of the step, not the entry under the phase: 0.999 * 16 =
    // 15.98 is step 15, so 15 * 8 = 120.
    EXPECT_EQ (m.stepIndexAt (0.0), 0);
    EXPECT_EQ (m.stepIndexAt (0.07), 8);
    EXPECT_EQ (m.stepIndexAt (0.999), 120);
}

TEST (SeqMod, PhaseInBarsFreeRunningOrSynced)
{
    Sequencer s;
    auto& m = *s.mod;

    // Free-running: a bar of 4 beats at 120 BPM is 96000 samples at 48 kHz.
    s.state->position = 48000;
    EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.5f, 1.0e-6f);
    s.state->position = 96000 + 24000;
    EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.25f, 1.0e-6f);

    // The same position now falls in a cycle of 192000 samples: 120000 / 192000 = 0.625.
    setPlain (*m.lengthParam, 2.0f);
    EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.625f, 1.0e-6f);

    // A block advances the position by its length.
    s.state->position = 0;
    s.run (512);
    EXPECT_EQ (s.state->position, 512);
    // The length is still two bars here, hence 192000. When free-running, elapsed already includes
    // the block just run.
    EXPECT_NEAR (s.state->elapsed, 512.0f / 192000.0f, 1.0e-6f);

    // Synced: the song position, not the state's.
    setPlain (*m.lengthParam, 1.0f);
    m.syncParam->setNormalisedValue (1.0f, false);
    modtest::setTestTransport (120.0, 6.0);
    EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.5f, 1.0e-6f);
    // While synced, the block leaves the state's own position at 512, and elapsed is the phase at
    // the transport position: 6 quarter notes are 1.5 bars, so 0.5, without the block's 512
    // samples added.
    s.run (512);
    EXPECT_EQ (s.state->position, 512);
    EXPECT_NEAR (s.state->elapsed, 0.5f, 1.0e-6f);

    // In 3/4 a bar is three quarter notes.
    modtest::setTestTransport (120.0, 4.5, 3, 4);
    EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.5f, 1.0e-6f);
}

TEST (SeqMod, OneBarCycleLastsTheBarOfTheTimeSignature)
{
    for (const auto& b : modtest::barLengths)
    {
        SCOPED_TRACE (juce::String (b.numerator) + "/" + juce::String (b.denominator));
        Sequencer s;
        auto& m = *s.mod;
        setPlain (*m.lengthParam, 1.0f);

        // Synced: a quarter of the bar in, and half a bar into the second bar.
        m.syncParam->setNormalisedValue (1.0f, false);
        modtest::setTestTransport (120.0, 0.25 * b.quarterNotes, b.numerator, b.denominator);
        EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.25f, 1.0e-6f);
        modtest::setTestTransport (120.0, 1.5 * b.quarterNotes, b.numerator, b.denominator);
        EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.5f, 1.0e-6f);

        // Free-running: a quarter note is 24000 samples at 120 BPM and 48 kHz.
        m.syncParam->setNormalisedValue (0.0f, false);
        // In 4/4 this is 0.75 * 4 * 24000 = 72000 of the bar's 96000 samples.
        s.state->position = (juce::int64) (0.75 * b.quarterNotes * 24000.0);
        EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.75f, 1.0e-6f);
        // Exactly one bar in, the phase must wrap to 0 and not read 1, which would lie past the
        // last entry.
        s.state->position = (juce::int64) (b.quarterNotes * 24000.0);
        EXPECT_NEAR (m.getCurrentPhase (modtest::withTestTransport (*s.state)), 0.0f, 1.0e-6f);
    }
}

TEST (SeqMod, ShapesLeadEachStepTowardsItsDestination)
{
    struct Case
    {
        const char* name;
        int shape, dest;
        float amt, skew;
        // Gives the value wanted at fraction t of a step from the step's own value h and its two
        // neighbours. Results may leave the -1 to 1 range, as the loop below clamps them.
        std::function<float (float h, float next, float prev, float t)> expected;
    };

    // The destinations used are 1 next step, 2 previous step, 3 maximum, 4 minimum and 5 zero. Amt
    // scales the distance covered: with h = 0.5, destination 3 and Amt 50, halfway through the
    // step gives 0.5 + 0.5 * 0.5 * 0.5 = 0.625. The straight bezier case simplifies to t, so it
    // must match a plain line.
    const Case cases[] = {
        { "linear to next", 1, 1, 100.0f, 0.0f, [] (float h, float l, float, float t) { return h + t * (l - h); } },
        { "linear to zero", 1, 5, 100.0f, 0.0f, [] (float h, float, float, float t) { return h * (1.0f - t); } },
        { "linear to prev", 1, 2, 100.0f, 0.0f, [] (float h, float, float p, float t) { return h + t * (p - h); } },
        { "linear to max, half", 1, 3, 50.0f, 0.0f, [] (float h, float, float, float t) { return h + t * 0.5f * (1.0f - h); } },
        { "linear to min", 1, 4, 100.0f, 0.0f, [] (float h, float, float, float t) { return h + t * (-1.0f - h); } },
        { "flat at Amt 0", 1, 1, 0.0f, 0.0f, [] (float h, float, float, float) { return h; } },
        { "skewed linear", 1, 1, 100.0f, 25.0f, [] (float h, float l, float, float t) { return h + t * 1.5f * (l - h); } },
        { "exp", 4, 1, 100.0f, 0.0f, [] (float h, float l, float, float t) { return std::pow (t, 2.125f) * (l - h) + h; } },
        { "bezier straight", 2, 1, 100.0f, 0.0f,
          [] (float h, float l, float, float t) { return (2.0f * 0.5f * (t - t * t) + t * t) * (l - h) + h; } },
    };

    for (const auto& c : cases)
    {
        Sequencer s;
        s.shape (c.shape, c.dest, c.amt, c.skew);
        s.drawSteps (stepValues);

        for (int j = 0; j < 16; ++j)
        {
            const float h = stepValues[(size_t) j];
            const float next = stepValues[(size_t) ((j + 1) % 16)];
            // Adding 15 instead of subtracting 1 keeps the index from going negative, so step 0
            // gets step 15 as its previous one.
            const float prev = stepValues[(size_t) ((j + 15) % 16)];

            // Whatever the shape, the first entry of a step holds the drawn value exactly; only
            // the seven entries after it are bent.
            EXPECT_EQ (s.mod->getEntry (8 * j), h) << c.name;

            for (int m = 1; m < 8; ++m)
            {
                // The clamp matters for the skewed case: step 3 goes from 0 towards -1, and at m =
                // 7 the formula gives 0.875 * 1.5 * -1 = -1.3125, so -1 is expected.
                const float expected = juce::jlimit (-1.0f, 1.0f, c.expected (h, next, prev, (float) m / 8.0f));
                EXPECT_NEAR (s.mod->getEntry (8 * j + m), expected, 2.0e-5f) << c.name << ", step " << j << ", entry " << m;
            }
        }
    }
}

TEST (SeqMod, OutputFollowsTheEntriesInEitherRange)
{
    Sequencer s;
    s.shape (1, 1);
    s.drawSteps (stepValues);
    s.mod->syncParam->setNormalisedValue (1.0f, false);

    // Song position 1 quarter note: phase 0.25, the start of step 4.
    modtest::setTestTransport (120.0, 1.0);
    auto out = s.run (32);
    // The whole block aims at the value for the transport position. Were the phase advanced
    // through the block, sample 31 would already be about 0.009 up the line towards step 5 and
    // fail this tolerance.
    EXPECT_NEAR (out[31], stepValues[4], 1.0e-6f);

    s.mod->rangeParam->setNormalisedValue (0.0f, false);
    out = s.run (32);
    // The other range maps -1..1 onto 0..1, so step 4's value of -1 comes out as 0.
    EXPECT_NEAR (out[31], (stepValues[4] + 1.0f) * 0.5f, 1.0e-6f);

    // Between entries: interpolated.
    modtest::setTestTransport (120.0, 1.0 + 4.0 * 0.5 / 128.0);
    s.mod->rangeParam->setNormalisedValue (1.0f, false);
    out = s.run (4);
    EXPECT_NEAR (out[3], 0.5f * (s.mod->getEntry (32) + s.mod->getEntry (33)), 1.0e-5f);
}

TEST (SeqMod, AutoDataTextAndRoundTrip)
{
    Sequencer s;
    s.mod->setEntries ({ 0.5f, -1.0f, 0.0f });

    juce::ValueTree record ("mod0");
    s.mod->saveState (record);
    // Four decimals are written for each entry, so a reload can be off by up to 0.00005; the
    // comparison of all 128 entries below allows for that.
    EXPECT_EQ (record["autoData"].toString(), "0.5000 -1.0000 0.0000");

    for (const char* key : { "Steps", "Shape", "Skew", "Dest", "Amt", "Length", "Range", "Sync" })
        EXPECT_TRUE (record.getChildWithName (key).isValid()) << key;

    // 128 entries come back as 128.
    Sequencer a;
    a.shape (2, 2, 70.0f, 30.0f);
    a.drawSteps (stepValues);
    setPlain (*a.mod->stepsParam, 16.0f);
    setPlain (*a.mod->lengthParam, 4.0f);

    juce::ValueTree full ("mod0");
    a.mod->saveState (full);

    Sequencer b;
    // The shape, destination and length saved from a differ from the defaults of a new object, so
    // matching values can only have come from the record.
    b.mod->loadState (full);
    ASSERT_EQ (b.mod->getNumEntries(), 128);
    EXPECT_EQ (b.mod->shapeParam->getCurrentValue(), 2.0f);
    EXPECT_EQ (b.mod->destParam->getCurrentValue(), 2.0f);
    EXPECT_NEAR (b.mod->lengthParam->getCurrentValue(), 4.0f, 1.0e-5f);

    for (int i = 0; i < 128; ++i)
        EXPECT_NEAR (b.mod->getEntry (i), a.mod->getEntry (i), 1.0e-4f) << i;

    // A text of 64 tokens gives 64 entries; tokens that are not numbers read 0.
    juce::StringArray tokens;
    for (int i = 0; i < 64; ++i)
        tokens.add (i == 4 ? "x" : juce::String (i % 3 == 0 ? 0.25 : -0.5, 4));

    full.setProperty ("autoData", tokens.joinIntoString (" "), nullptr);
    // The record's Steps value stays 16, yet the entry count drops to 64: the text alone decides
    // how many entries there are.
    b.mod->loadState (full);
    EXPECT_EQ (b.mod->getNumEntries(), 64);
    EXPECT_EQ (b.mod->getEntry (0), 0.25f);
    EXPECT_EQ (b.mod->getEntry (4), 0.0f);

    // A list value gives its numbers.
    juce::Array<juce::var> list { 0.1, 0.2, "0.3", 0.4 };
    full.setProperty ("autoData", list, nullptr);
    b.mod->loadState (full);
    EXPECT_EQ (b.mod->getNumEntries(), 4);
    EXPECT_NEAR (b.mod->getEntry (2), 0.3f, 1.0e-6f);
}

TEST (SeqMod, EmptyAutoDataKeepsAtLeastOneStep)
{
    Sequencer s;
    s.shape (1, 1);
    s.drawSteps (stepValues);

    juce::ValueTree record ("mod0");
    s.mod->saveState (record);

    // An empty list, an empty string and a void value must each replace the drawn steps with 128
    // zeros, not keep the old curve or leave no entries at all.
    for (const auto& empty : { juce::var (juce::Array<juce::var>()), juce::var (juce::String()), juce::var() })
    {
        record.setProperty ("autoData", empty, nullptr);
        s.mod->loadState (record);
        EXPECT_EQ (s.mod->getNumEntries(), 128);

        for (int i = 0; i < 128; ++i)
            ASSERT_EQ (s.mod->getEntry (i), 0.0f);

        // A curve without entries would leave nothing to index or interpolate, so a block is run
        // as well to see that the output stays finite.
        const auto out = s.run (256);

        for (float v : out)
            ASSERT_TRUE (std::isfinite (v));
    }

    // Even a text of one blank gives two empty tokens, never none.
    record.setProperty ("autoData", " ", nullptr);
    s.mod->loadState (record);
    EXPECT_EQ (s.mod->getNumEntries(), 2);
    // An empty list passed directly is raised to one entry, unlike a reload of empty data, which
    // falls back to 128. The block after it has to cope with an entry that has no neighbour.
    s.mod->setEntries ({});
    EXPECT_EQ (s.mod->getNumEntries(), 1);
    s.run (64);
}

TEST (SeqMod, LenChildReadsAsLength)
{
    Sequencer a;
    setPlain (*a.mod->lengthParam, 4.0f);
    juce::ValueTree record ("mod0");
    a.mod->saveState (record);

    auto length = record.getChildWithName ("Length");
    // The handle taken above keeps the child alive after its removal, so its properties can still
    // be copied into the renamed child.
    record.removeChild (length, nullptr);
    juce::ValueTree len ("Len");
    len.copyPropertiesAndChildrenFrom (length, nullptr);
    record.appendChild (len, nullptr);

    Sequencer b;
    b.mod->loadState (record);
    EXPECT_NEAR (b.mod->lengthParam->getCurrentValue(), 4.0f, 1.0e-5f);
    // loadState changes the caller's record: ValueTree handles share their data, so the Length
    // child it adds is visible here.
    EXPECT_TRUE (record.getChildWithName ("Length").isValid());
}

// Between update (true) and update (false), each new point is joined to the previous one by a
// line, taken around the end of the pattern when that way is shorter.
TEST (SeqMod, DrawingFillsTheStepsInBetweenTheShorterWay)
{
    struct Case { int from, to; std::vector<std::pair<int, float>> filled; };

    // Steps of 8 entries; drawing 0.9 after 0 at the start step. Each step
    // passed over takes the line's value at the entry the walk leaves it by.
    const Case cases[] = {
        { 112, 8, { { 120, 0.9f * 15.0f / 24.0f }, { 0, 0.9f * 23.0f / 24.0f } } }, // across the wrap, upwards
        { 8, 112, { { 0, 0.3f }, { 120, 0.6f } } },                                 // across the wrap, downwards
        { 16, 48, { { 24, 0.9f * 15.0f / 32.0f }, { 32, 0.9f * 23.0f / 32.0f }, { 40, 0.9f * 31.0f / 32.0f } } },
        { 48, 16, { { 40, 0.225f }, { 32, 0.45f }, { 24, 0.675f } } },
    };

    for (const auto& c : cases)
    {
        Sequencer s;
        s.shape (1, 1);
        s.mod->update (true);
        s.mod->setStepAt (((float) c.from + 0.5f) / 128.0f, 0.0f);
        s.mod->setStepAt (((float) c.to + 0.5f) / 128.0f, 0.9f);
        s.mod->update (false);

        EXPECT_EQ (s.mod->getEntry (c.to), 0.9f);

        for (const auto& [index, value] : c.filled)
            EXPECT_NEAR (s.mod->getEntry (index), value, 1.0e-5f) << c.from << " -> " << c.to << " at " << index;

        // Steps outside the line are untouched.
        EXPECT_EQ (s.mod->getEntry (64), 0.0f);
    }

    // Without drawing only the step itself changes.
    Sequencer s;
    s.shape (1, 1);
    s.mod->setStepAt (16.5f / 128.0f, 0.0f);
    s.mod->setStepAt (48.5f / 128.0f, 0.9f);
    EXPECT_EQ (s.mod->getEntry (32), 0.0f);
}

TEST (SeqMod, TheAudioThreadNeverWaitsForTheStepLock)
{
    Sequencer s;
    s.shape (1, 1);
    // With all steps equal, a line to the next step is flat, so the output does not depend on the
    // phase.
    s.mod->setAllSteps (0.25f);
    s.mod->syncParam->setNormalisedValue (1.0f, false);

    EXPECT_NEAR (s.run (16)[15], 0.25f, 1.0e-6f);

    // No block runs between this change and the lock being taken, so the processing side still has
    // the 0.25 steps.
    s.mod->setAllSteps (-0.5f);

    {
        // The editor holds the lock: the block runs at once on the last good steps.
        LockHolder holder (s.mod->getStepLock());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_NEAR (s.run (16)[15], 0.25f, 1.0e-6f);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 50.0);
    }

    // With the lock free again, the next block picks up the change it could not read before.
    EXPECT_NEAR (s.run (16)[15], -0.5f, 1.0e-6f);
}

TEST (SeqMod, ListensToItsParametersFromTheMessageThread)
{
    juce::ReferenceCountedObjectPtr<SeqMod> m;
    // Built on another thread, the object cannot register as a listener at once. The join ensures
    // the pointer is set before it is read, and registration follows when the message loop is
    // pumped.
    std::thread ([&m] { m = new SeqMod(); }).join();
    EXPECT_FALSE (m->isListening());
    ASSERT_TRUE (modtest::pumpUntil ([&m] { return m->isListening(); }));

    // A changed destination rebuilds the shapes.
    setPlain (*m->shapeParam, 1.0f);
    m->setStepAt (0.01f, 1.0f);
    m->destParam->setNormalisedValue (m->destParam->plainToHostNormalised (5.0f), true);
    // Towards zero, entry 4 is 1 * (1 - 4 / 8) = 0.5; towards the maximum, a step at 1 stays at 1.
    // Reaching 1 therefore shows that the change of destination caused a rebuild.
    m->destParam->setNormalisedValue (m->destParam->plainToHostNormalised (3.0f), true);
    ASSERT_TRUE (modtest::pumpUntil ([&m] { return m->getEntry (4) == 1.0f; }));
}
