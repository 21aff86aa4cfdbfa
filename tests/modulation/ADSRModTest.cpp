/*
 * Tests the ADSR modulator by feeding it constant trigger signals and comparing samples with
 * envelope levels worked out by hand. Envelope adds a test sample rate and stage lengths to the
 * shared Runner, while other tests use a bare ADSRMod and look at the lengths and levels it
 * derives from its parameters. Lengths in bars also depend on the test transport, which the tests
 * share, so those that change it set 120 BPM again at the end.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/ADSRMod.h"
#include "tests/modulation/KindTestHelpers.h"

#include <algorithm>
#include <cmath>
#include <thread>

using namespace kindtest;

namespace
{
struct Envelope : public Runner<ADSRMod>
{
    explicit Envelope (float rate) : sharedRate (rate) {}

    // Takes the lengths in milliseconds. The parameters are set first, because
    // updateFromParameters derives the stage lengths from the values it finds at that moment.
    void lengths (float a, float d, float r)
    {
        setPlain (*mod->attackParam, a);
        setPlain (*mod->decayParam, d);
        setPlain (*mod->releaseParam, r);
        mod->updateFromParameters();
    }

    modtest::ScopedTestRate sharedRate;
};

// The index of the peak: where the attack hands over to the decay.
int peakIndex (const std::vector<float>& v)
{
    // max_element returns the first of several equal maxima, so if the top is held this is the
    // sample that reached it first.
    return (int) (std::max_element (v.begin(), v.end()) - v.begin());
}
} // namespace

TEST (ADSRMod, ParametersAndDefaults)
{
    ADSRMod m;
    EXPECT_EQ (m.getModType(), 3);
    EXPECT_EQ (m.getName(), "ADSR");
    EXPECT_NEAR (m.sustainParam->getCurrentValue(), 50.0f, 1.0e-4f);
    EXPECT_NEAR (m.releaseParam->getCurrentValue(), 500.0f, 0.01f);
    EXPECT_NEAR (m.attackSlopeParam->getValue(), 0.5f, 1.0e-6f);
    EXPECT_NEAR (m.decaySlopeParam->getDefaultValue(), 0.7f, 1.0e-6f);
    EXPECT_NEAR (m.getSustainLevel(), 0.5f, 1.0e-5f);
    EXPECT_EQ (m.getTriggerLevel(), 0.5f);
}

TEST (ADSRMod, AttackEndsAfterItsLengthInSamplesAtAnyBlockSize)
{
    // `samples` is 10 ms at the given rate, for example 44100 * 0.01 = 441.
    struct Case { float rate; int samples; };

    for (const auto& c : { Case { 44100.0f, 441 }, Case { 48000.0f, 480 }, Case { 96000.0f, 960 } })
    {
        // The sizes put the end of the attack at different places in a block. 441 samples fill one
        // block of 441 exactly, while 480 samples end in the middle of the eighth block of 64.
        for (int blockSize : { 1, 7, 64, 441, 1000 })
        {
            Envelope e (c.rate);
            e.lengths (10.0f, 10.0f, 10.0f);
            ASSERT_NEAR (e.mod->getAttackLength(), 10.0f, 1.0e-3f);

            // Three times the stage length covers the attack, the decay and an equally long
            // stretch of sustain.
            const auto out = e.runFor (3 * c.samples, blockSize, 1.0f);

            // Linear attack: sample k (from 1) is k / samples; the decay
            // starts at the top on sample `samples`.
            EXPECT_EQ (peakIndex (out), c.samples - 1) << c.rate << " Hz, block " << blockSize;
            EXPECT_NEAR (out[(size_t) c.samples - 1], 1.0f, 1.0e-5f);
            // 441 is odd, so the middle falls on sample 220 and the level is 220 / 441 = 0.4989.
            // The tolerance leaves room for that.
            EXPECT_NEAR (out[(size_t) c.samples / 2 - 1], 0.5f, 1.5e-3f);
            EXPECT_LT (out[(size_t) c.samples - 2], 1.0f);

            // The decay takes the same time down to the sustain level.
            EXPECT_GT (out[(size_t) (2 * c.samples - 2)], 0.5f);
            EXPECT_NEAR (out[(size_t) (2 * c.samples - 1)], 0.5f, 1.0e-5f);
            EXPECT_NEAR (out.back(), 0.5f, 1.0e-6f);
        }
    }
}

TEST (ADSRMod, SlopesBendEveryStageAtBothEnds)
{
    // Attack at half its length, for slope positions 0, 0.5 and 1.
    EXPECT_NEAR (ADSRMod::attackCurve (0.5f, 1.0f), 0.25f, 1.0e-6f);   // f^2: slow start
    EXPECT_NEAR (ADSRMod::attackCurve (0.5f, 0.0f), 0.75f, 1.0e-6f);   // 2f - f^2: fast start
    EXPECT_NEAR (ADSRMod::attackCurve (0.5f, 0.5f), 0.5f, 1.0e-6f);

    // The ends are compared exactly for every slope. A curve that missed 0 or 1 would make the
    // level jump where one stage hands over to the next.
    for (float s : { 0.0f, 0.3f, 0.5f, 1.0f })
    {
        EXPECT_EQ (ADSRMod::attackCurve (0.0f, s), 0.0f);
        EXPECT_EQ (ADSRMod::attackCurve (1.0f, s), 1.0f);
        EXPECT_EQ (ADSRMod::fallCurve (0.0f, s), 0.0f);
        EXPECT_EQ (ADSRMod::fallCurve (1.0f, s), 1.0f);
    }

    // Through the envelope: the level at half of each stage.
    struct Case { float attackSlope, decaySlope, releaseSlope, halfAttack, halfDecay, halfRelease; };
    // The decay falls from 1 to the sustain level 0.5, so its middle is 1 - 0.5 * fall, and the
    // middle of the release is 0.5 * (1 - fall). With slope 1 the fall has covered 0.75 at half
    // time, which gives 0.625 and 0.125; with slope 0 it has covered 0.25, which gives 0.875 and
    // 0.375.
    const Case cases[] = {
        { 0.5f, 0.5f, 0.5f, 0.5f, 0.75f, 0.25f },
        { 1.0f, 1.0f, 1.0f, 0.25f, 0.625f, 0.125f },
        { 0.0f, 0.0f, 0.0f, 0.75f, 0.875f, 0.375f },
    };

    for (const auto& c : cases)
    {
        Envelope e (48000.0f);
        e.lengths (10.0f, 10.0f, 10.0f);
        e.mod->attackSlopeParam->setNormalisedValue (c.attackSlope, false);
        e.mod->decaySlopeParam->setNormalisedValue (c.decaySlope, false);
        e.mod->releaseSlopeParam->setNormalisedValue (c.releaseSlope, false);

        // A stage of 10 ms is 480 samples here. Index 239 is therefore half of the attack, and
        // index 719 = 480 + 240 - 1 is half of the decay.
        const auto rise = e.runFor (1440, 64, 1.0f);
        EXPECT_NEAR (rise[239], c.halfAttack, 1.0e-4f);
        EXPECT_NEAR (rise[719], c.halfDecay, 1.0e-4f);
        EXPECT_NEAR (rise.back(), 0.5f, 1.0e-6f);

        // This goes on with the same envelope, now in its sustain. 960 samples are twice the
        // release, so the stage has time to end and the state to become idle.
        const auto fall = e.runFor (960, 64, 0.0f);
        EXPECT_NEAR (fall[239], c.halfRelease, 1.0e-4f); // from sustain 0.5
        EXPECT_EQ (fall.back(), 0.0f);
        EXPECT_EQ (e.state->stage, ADSRMod::idle);
        EXPECT_FALSE (e.state->active);
    }
}

TEST (ADSRMod, TheTriggerLevelItselfNeitherStartsNorReleases)
{
    Envelope e (48000.0f);
    e.lengths (1.0f, 1.0f, 10.0f);

    // The trigger level is 0.5 by default, and a signal equal to it does not start an envelope.
    e.run (64, 0.5f);
    EXPECT_FALSE (e.state->active);

    // The attack of 1 ms lasts 48 samples, so a block of 64 already ends 16 samples into the
    // decay.
    e.run (64, 0.51f);
    EXPECT_EQ (e.state->stage, ADSRMod::decay);

    // Falling back to exactly the trigger level is not a release. The envelope finishes the
    // remaining 32 samples of decay and stays in its sustain.
    e.runFor (480, 64, 0.5f);
    EXPECT_EQ (e.state->stage, ADSRMod::sustain);

    // The release takes 480 samples, so it is still running after this block and the next trigger
    // interrupts it.
    e.run (64, 0.49f);
    EXPECT_EQ (e.state->stage, ADSRMod::release);

    // A new rise during the release starts the attack from 0.
    const auto out = e.run (8, 0.9f);
    EXPECT_EQ (e.state->stage, ADSRMod::attack);
    // The first sample of a 48-sample attack is 1 / 48 = 0.021. Going on from the level of the
    // interrupted release would give a far higher value.
    EXPECT_LT (out[0], 0.03f);
}

TEST (ADSRMod, ResumingAnAttackContinuesFromTheLastLevel)
{
    Envelope e (48000.0f);
    e.lengths (100.0f, 100.0f, 100.0f);
    // The level to resume from is the last one in the state's output, so filling that buffer
    // replaces an actual run.
    e.state->output.assign (16, 0.5f);

    // resumeTime inverts the attack curve: on a straight 100 ms attack, level 0.5 is reached after
    // 50 ms.
    EXPECT_NEAR (e.mod->resumeTime (*e.state), 50.0f, 0.05f);

    // With false the envelope takes up its last level and `elapsed` starts at the resume time;
    // with true, as further down, it starts from zero.
    e.mod->startEnvelope (false, e.state);
    EXPECT_EQ (e.state->stage, ADSRMod::attack);
    EXPECT_NEAR (e.state->elapsed, 50.0f, 0.05f);

    e.mod->attackSlopeParam->setNormalisedValue (1.0f, false); // f^2: 0.5 at f = 0.7071
    EXPECT_NEAR (e.mod->resumeTime (*e.state), 70.71f, 0.1f);

    e.state->output.assign (16, 1.0f);
    EXPECT_EQ (e.mod->resumeTime (*e.state), e.mod->getAttackLength());
    e.state->output.assign (16, 0.0f);
    EXPECT_EQ (e.mod->resumeTime (*e.state), 0.0f);

    // From zero: the last value and the time go back to 0.
    e.state->output.assign (16, 0.7f);
    e.mod->startEnvelope (true, e.state);
    EXPECT_EQ (e.state->elapsed, 0.0f);
    EXPECT_EQ (e.state->output.back(), 0.0f);
    // Restarting resets the level but keeps the buffer at its 16 samples.
    EXPECT_EQ (e.state->output.size(), 16u);

    // setState makes the state current and starts it; disabled, it stops it.
    e.mod->setState (e.state, true);
    EXPECT_EQ (e.mod->getCurrentState(), e.state);
    EXPECT_TRUE (e.state->active);
    e.mod->setEnabled (false);
    e.mod->setState (e.state, true);
    EXPECT_FALSE (e.state->active);
}

TEST (ADSRMod, SustainInPercentOrDecibels)
{
    ADSRMod m;
    setPlain (*m.sustainParam, 25.0f);
    m.updateFromParameters (modtest::testTransport().msPerBar());
    EXPECT_NEAR (m.getSustainLevel(), 0.25f, 1.0e-5f);

    // After the switch to decibels the same parameter is read as a gain: -6 dB is 10^(-6 / 20) =
    // 0.501, and values of -100 dB and below are expected as 0.
    m.sustainParam->setUnits ("dB");
    m.sustainParam->setMaxRange (-120.0f, 0.0f);

    struct Case { float db, level; };

    for (const auto& c : { Case { -6.0f, 0.501f }, Case { 0.0f, 1.0f }, Case { -100.0f, 0.0f }, Case { -110.0f, 0.0f } })
    {
        setPlain (*m.sustainParam, c.db);
        // Calling the callback directly updates the level without waiting for a change message.
        // The source is null here, so the callback must not rely on it.
        m.changeListenerCallback (nullptr);
        EXPECT_NEAR (m.getSustainLevel(), c.level, 1.0e-3f) << c.db;
    }
}

TEST (ADSRMod, LengthsInBarsFollowTheTempo)
{
    modtest::setTestTransport (120.0, 0.0, 4, 4);
    ADSRMod m;
    m.attackParam->setRangeSet (1, { 1.0f / 64.0f, 4.0f });
    m.attackParam->setBeatQuantIndex (1);
    setPlain (*m.attackParam, 0.25f);
    m.updateFromParameters (modtest::testTransport().msPerBar());
    EXPECT_NEAR (m.getAttackLength(), 500.0f, 0.5f); // a quarter bar of 2 s

    // A 3/4 bar at 60 BPM lasts 3 s, so a quarter of it is 750 ms. The parameter has not changed;
    // the new bar length passed to updateFromParameters is what moves the result.
    modtest::setTestTransport (60.0, 0.0, 3, 4);
    m.updateFromParameters (modtest::testTransport().msPerBar());
    EXPECT_NEAR (m.getAttackLength(), 750.0f, 0.5f);

    setPlain (*m.attackParam, 4.0f); // 12 s is beyond the longest stage
    m.updateFromParameters (modtest::testTransport().msPerBar());
    EXPECT_EQ (m.getAttackLength(), 10000.0f);

    modtest::setTestTransport (120.0, 0.0);
}

TEST (ADSRMod, LengthInMeasuresIsBarsOfTheTimeSignature)
{
    // Quantised to powers of two of a bar: 0.45 is half a bar.
    ADSRMod m;
    m.attackParam->setRangeSet (1, { 1.0f / 64.0f, 4.0f });
    m.attackParam->setBeatQuantIndex (3);

    struct Value { float set, bars; };

    // For example, a 3/4 bar has three quarter notes: one bar gives 500 * 3 = 1500 ms, and 0.45,
    // snapped to half a bar, gives 750 ms.
    for (const auto& b : modtest::barLengths)
    {
        for (const auto v : { Value { 1.0f, 1.0f }, Value { 0.45f, 0.5f } })
        {
            modtest::setTestTransport (120.0, 0.0, b.numerator, b.denominator);
            setPlain (*m.attackParam, v.set);
            m.updateFromParameters (modtest::testTransport().msPerBar());

            // 500 ms per quarter note at 120 BPM.
            EXPECT_NEAR (m.getAttackLength(), 500.0 * b.quarterNotes * v.bars, 0.5)
                << b.numerator << "/" << b.denominator << ", " << v.set << " meas";
        }
    }

    modtest::setTestTransport (120.0, 0.0);
}

TEST (ADSRMod, ListensToItsParametersFromTheMessageThread)
{
    // Built on another thread (as the state loader does): the registration
    // waits for the message thread.
    juce::ReferenceCountedObjectPtr<ADSRMod> m;
    // Joining at once means that `m` is assigned before it is read here. No messages have been
    // dispatched since, so the registration is still pending.
    std::thread ([&m] { m = new ADSRMod(); }).join();
    EXPECT_FALSE (m->isListening());

    ASSERT_TRUE (modtest::pumpUntil ([&m] { return m->isListening(); }));

    setPlain (*m->decayParam, 3.0f);
    // Only this call asks for notification. The new level then has to arrive through the listener,
    // as updateFromParameters is not called here.
    m->sustainParam->setNormalisedValue (0.2f, true);
    ASSERT_TRUE (modtest::pumpUntil ([&m] { return std::abs (m->getSustainLevel() - 0.2f) < 1.0e-5f; }));

    // A modulator gone before its registration ran is left alone.
    std::thread ([] { juce::ReferenceCountedObjectPtr<ADSRMod> gone (new ADSRMod()); }).join();
    // Gives the pending registration of the deleted modulator time to run. There is nothing to
    // compare; the test passes if this causes no crash.
    modtest::pump (20);
}

TEST (ADSRMod, RecordRoundTrip)
{
    ADSRMod a;
    setPlain (*a.attackParam, 20.0f);
    setPlain (*a.decayParam, 300.0f);
    setPlain (*a.sustainParam, 70.0f);
    setPlain (*a.releaseParam, 900.0f);
    a.attackSlopeParam->setNormalisedValue (0.1f, false);
    a.decaySlopeParam->setNormalisedValue (0.2f, false);
    a.releaseSlopeParam->setNormalisedValue (0.9f, false);
    a.setTriggerLevel (0.125f);

    juce::ValueTree record ("mod0");
    a.saveState (record);

    for (const char* key : { "Attack", "Decay", "Sustain", "Release", "AttackSlope", "DecaySlope", "ReleaseSlope", "Range", "Sync" })
        EXPECT_TRUE (record.getChildWithName (key).isValid()) << key;

    EXPECT_EQ ((float) record["triggerLevel"], 0.125f);

    ADSRMod b;
    // loadState has to refresh the derived lengths as well, since they are read without a call to
    // updateFromParameters.
    b.loadState (record);
    EXPECT_NEAR (b.getAttackLength(), 20.0f, 0.01f);
    EXPECT_NEAR (b.getDecayLength(), 300.0f, 0.05f);
    EXPECT_NEAR (b.getSustainLevel(), 0.7f, 1.0e-4f);
    EXPECT_NEAR (b.getReleaseLength(), 900.0f, 0.1f);
    EXPECT_NEAR (b.attackSlopeParam->getValue(), 0.1f, 1.0e-5f);
    EXPECT_NEAR (b.releaseSlopeParam->getValue(), 0.9f, 1.0e-5f);
    EXPECT_EQ (b.getTriggerLevel(), 0.125f);
    EXPECT_EQ (b.sustainParam->getUnits(), "%");

    // "Sustain" comes back in % over 0..100 whatever the record said.
    auto sustain = record.getChildWithName ("Sustain");
    // A ValueTree refers to shared data, so this changes the child inside `record` and the next
    // loadState sees it.
    sustain.setProperty ("units", "dB", nullptr);
    sustain.setProperty ("UnQ_Prop_MaxRange_min", -60.0, nullptr);
    b.loadState (record);
    EXPECT_EQ (b.sustainParam->getUnits(), "%");
    EXPECT_EQ (b.sustainParam->getMaxRange().start, 0.0f);
    EXPECT_EQ (b.sustainParam->getMaxRange().end, 100.0f);
}
