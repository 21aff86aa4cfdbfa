/*
 * Checks CurveMod, which plays a curve over a length given in bars. The phase comes from the
 * sample position in the state when looping freely, from the song position when synced, and from
 * stage and elapsed in a one-shot started by the level. The default curve is a straight line from
 * 0 to 1, so in the unipolar range the output is the phase itself. Player sets up the shared rate
 * and transport, so a test that needs another transport must set it after creating its Player.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/CurveMod.h"
#include "tests/modulation/KindTestHelpers.h"

#include <cmath>
#include <thread>

using namespace kindtest;

namespace
{
struct Player : public Runner<CurveMod>
{
    explicit Player (float rate = 48000.0f) : sharedRate (rate)
    {
        modtest::setTestTransport (120.0, 0.0, 4, 4);
    }

    // The transport is shared by the tests, so it is put back for whichever runs next.
    ~Player() { modtest::setTestTransport (120.0, 0.0); }

    void oneShot() { mod->loopModeParam->setNormalisedValue (0.0f, false); }

    modtest::ScopedTestRate sharedRate;
};
} // namespace

TEST (CurveMod, ParametersAndDefaults)
{
    CurveMod m;
    EXPECT_EQ (m.getModType(), 6);
    EXPECT_EQ (m.getName(), "CURVE");
    EXPECT_NEAR (m.lengthParam->getCurrentValue(), 1.0f, 1.0e-6f);
    EXPECT_TRUE (m.isLooping());
    EXPECT_TRUE (m.isBipolar());
    EXPECT_EQ (m.getTriggerLevel(), 0.5f);
    EXPECT_EQ (m.loopModeParam->getValueObject()->getColour(), juce::Colour (0xff9acd32));
    EXPECT_EQ (m.getCurve().getNumPoints(), 2);
}

TEST (CurveMod, LoopingFreeRunningAndSynced)
{
    Player p;
    p.mod->rangeParam->setNormalisedValue (0.0f, false);

    // One bar is 96000 samples: the identity curve gives the phase.
    p.state->position = 24000;
    auto out = p.run (480);
    EXPECT_NEAR (out[0], 0.25f, 1.0e-6f);
    EXPECT_NEAR (out[479], (24000.0f + 479.0f) / 96000.0f, 1.0e-6f);
    // The position moves on by the block length, and elapsed gives it as a fraction of the length.
    // In a one-shot elapsed runs up to the length itself instead, 2000 in the 1 kHz test below.
    EXPECT_EQ (p.state->position, 24480);
    EXPECT_NEAR (p.state->elapsed, 24480.0f / 96000.0f, 1.0e-6f);

    // Wraps at the end of the length.
    p.state->position = 96000 - 10;
    out = p.run (20);
    // The block starts at 95990, so sample 9 is the last of the bar and sample 10 starts the next
    // at 0.
    EXPECT_NEAR (out[9], 0.9999f, 1.0e-4f);
    EXPECT_NEAR (out[10], 0.0f, 1.0e-6f);

    // Bipolar: 2v - 1.
    p.mod->rangeParam->setNormalisedValue (1.0f, false);
    p.state->position = 24000;
    out = p.run (1);
    EXPECT_NEAR (out[0], -0.5f, 1.0e-6f);

    // Synced to the song position: 6 quarter notes in a 2-bar curve.
    p.mod->syncParam->setNormalisedValue (1.0f, false);
    p.mod->rangeParam->setNormalisedValue (0.0f, false);
    setPlain (*p.mod->lengthParam, 2.0f);
    modtest::setTestTransport (120.0, 6.0);
    const auto before = p.state->position;
    out = p.run (64);
    // 6 of 8 quarter notes is 0.75. The block ends on that phase, not on one counted on per
    // sample, which would be 63 / 192000 higher.
    EXPECT_NEAR (out[63], 0.75f, 1.0e-6f);
    EXPECT_EQ (p.state->position, before);
    EXPECT_NEAR (p.mod->getCurrentPhase (modtest::withTestTransport (*p.state)), 0.75f, 1.0e-6f);
}

TEST (CurveMod, OneBarCurveLastsTheBarOfTheTimeSignature)
{
    for (const auto& b : modtest::barLengths)
    {
        SCOPED_TRACE (juce::String (b.numerator) + "/" + juce::String (b.denominator));

        // 1 kHz: a quarter note at 120 BPM is 500 samples.
        Player p (1000.0f);
        p.mod->rangeParam->setNormalisedValue (0.0f, false);
        setPlain (*p.mod->lengthParam, 1.0f);
        modtest::setTestTransport (120.0, 0.0, b.numerator, b.denominator);
        // For example, a 7/8 bar is 3.5 quarter notes, so 1750 samples.
        const int bar = juce::roundToInt (b.quarterNotes * 500.0);

        // Looping, free-running: the identity curve gives the phase, which
        // wraps after one bar.
        auto out = p.run (bar + 1);
        EXPECT_NEAR (out[(size_t) bar / 2], 0.5f, 1.0e-3f);
        EXPECT_NEAR (out[(size_t) bar], 0.0f, 1.0e-6f);

        // Synced: three quarters of the way through the second bar.
        p.mod->syncParam->setNormalisedValue (1.0f, false);
        modtest::setTestTransport (120.0, 1.75 * b.quarterNotes, b.numerator, b.denominator);
        EXPECT_NEAR (p.mod->getCurrentPhase (modtest::withTestTransport (*p.state)), 0.75f, 1.0e-6f);

        // One-shot: runs for one bar.
        Player once (1000.0f);
        once.oneShot();
        once.mod->rangeParam->setNormalisedValue (0.0f, false);
        // Creating once has put the transport back to 4/4, so the time signature under test is set
        // again.
        modtest::setTestTransport (120.0, 0.0, b.numerator, b.denominator);
        out = once.runFor (bar + 100, 50, 0.8f);
        // The last sample of the bar is still short of 1; the one after it already holds the end
        // value.
        EXPECT_LT (out[(size_t) bar - 1], 1.0f);
        EXPECT_EQ (out[(size_t) bar], 1.0f);
    }
}

TEST (CurveMod, OneShotRunsOnceAndReArmsAtTheTriggerLevel)
{
    // 1 kHz: one sample per millisecond. 120 BPM, 4/4, 1 bar: 2000 ms.
    Player p (1000.0f);
    p.oneShot();
    p.mod->rangeParam->setNormalisedValue (0.0f, false);

    // Waiting: the level equal to the trigger does not start it.
    p.run (100, 0.5f);
    EXPECT_EQ (p.state->stage, CurveMod::waiting);

    auto out = p.runFor (2100, 100, 0.8f);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_NEAR (out[1000], 0.5f, 1.0e-6f);
    EXPECT_NEAR (out[1999], 0.9995f, 1.0e-6f);
    EXPECT_EQ (out[2000], 1.0f);
    EXPECT_EQ (out[2099], 1.0f);
    EXPECT_EQ (p.state->stage, CurveMod::finished);
    EXPECT_FALSE (p.state->active);
    EXPECT_EQ (p.state->elapsed, 2000.0f);

    // Finished: holds its last value while the level stays up.
    out = p.run (50, 0.9f);
    EXPECT_EQ (out[49], 1.0f);
    EXPECT_EQ (p.state->stage, CurveMod::finished);

    // The level at the trigger re-arms it; the next rise starts it again.
    out = p.run (50, 0.5f);
    // Re-arming alone does not touch the output: the old end value holds until the next start
    // takes it to 0.
    EXPECT_EQ (out[0], 1.0f);
    EXPECT_EQ (p.state->stage, CurveMod::waiting);

    out = p.run (50, 0.6f);
    EXPECT_EQ (out[0], 0.0f);
    EXPECT_NEAR (out[49], 49.0f / 2000.0f, 1.0e-6f);
    EXPECT_EQ (p.state->stage, CurveMod::running);
    // 50 samples have been played, so the phase already stands at the next one, while the last
    // output came from sample 49.
    EXPECT_NEAR (p.mod->getCurrentPhase (modtest::withTestTransport (*p.state)), 50.0f / 2000.0f, 1.0e-6f);
}

TEST (CurveMod, SetStateAndRetriggerRestartTheOneShot)
{
    Player p (1000.0f);
    p.oneShot();
    // 3000 ms outlasts the 2000 ms curve, and the level stays up, so nothing but an explicit
    // restart can set it running again.
    p.runFor (3000, 500, 1.0f);
    ASSERT_EQ (p.state->stage, CurveMod::finished);

    p.mod->setState (p.state, true);
    EXPECT_EQ (p.mod->getCurrentState(), p.state);
    EXPECT_EQ (p.state->stage, CurveMod::running);
    EXPECT_EQ (p.state->elapsed, 0.0f);

    p.runFor (3000, 500, 1.0f);
    p.mod->retrigger (false);
    EXPECT_EQ (p.state->stage, CurveMod::running);
    EXPECT_TRUE (p.state->active);

    // Looping: only the current state changes.
    p.mod->loopModeParam->setNormalisedValue (1.0f, false);
    // Set by hand so that a restart would show.
    p.state->stage = CurveMod::finished;
    p.mod->retrigger (true);
    EXPECT_EQ (p.state->stage, CurveMod::finished);
}

TEST (CurveMod, TheAudioThreadReadsTheCurveWithoutWaiting)
{
    Player p;
    p.mod->rangeParam->setNormalisedValue (0.0f, false);
    p.state->position = 48000;
    EXPECT_NEAR (p.run (1)[0], 0.5f, 1.0e-6f);

    // A single point makes the curve 0.2 everywhere.
    Curve::Point flat;
    flat.x = 0.0f;
    flat.y = 0.2f;
    p.mod->getCurve().setPoints ({ flat });

    {
        // With the lock held, run must keep playing the curve it last read, 0.5 at the middle,
        // even though the new points are already set.
        LockHolder holder (p.mod->getCurve().getLock());
        p.state->position = 48000;
        EXPECT_NEAR (p.run (1)[0], 0.5f, 1.0e-6f);
    }

    p.state->position = 48000;
    EXPECT_NEAR (p.run (1)[0], 0.2f, 1.0e-6f);

    // An empty curve plays 0 in both ranges: it modulates nothing.
    p.mod->getCurve().setPoints ({});
    EXPECT_EQ (p.run (16)[15], 0.0f);
    p.mod->rangeParam->setNormalisedValue (1.0f, false);
    // The usual 2v - 1 would turn 0 into -1, a full push downwards, so an empty curve has to
    // bypass it.
    EXPECT_EQ (p.run (16)[15], 0.0f);
}

TEST (CurveMod, ListensFromTheMessageThread)
{
    juce::ReferenceCountedObjectPtr<CurveMod> m;
    // Built on another thread, the modulator is not listening yet; that starts once the message
    // loop runs.
    std::thread ([&m] { m = new CurveMod(); }).join();
    EXPECT_FALSE (m->isListening());
    ASSERT_TRUE (modtest::pumpUntil ([&m] { return m->isListening(); }));

    struct Counter : public juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int count = 0;
    } counter;

    m->addChangeListener (&counter);
    m->getCurve().rebuildPath (0.0f, 1.0f);
    ASSERT_TRUE (modtest::pumpUntil ([&counter] { return counter.count > 0; }));

    const int before = counter.count;
    m->lengthParam->setNormalisedValue (0.9f, true);
    ASSERT_TRUE (modtest::pumpUntil ([&] { return counter.count > before; }));
    // counter is destroyed before m, so it must be taken off the list first.
    m->removeChangeListener (&counter);
}

TEST (CurveMod, RecordRoundTrip)
{
    CurveMod a;
    setPlain (*a.lengthParam, 4.0f);
    a.loopModeParam->setNormalisedValue (0.0f, false);
    a.syncParam->setNormalisedValue (1.0f, false);
    a.setTriggerLevel (0.3f);

    Curve::Point mid;
    mid.x = 0.4f;
    mid.y = 0.9f;
    mid.curve_y = 0.1f;
    a.getCurve().addPoint (mid);
    a.getCurve().rebuildPath (0.0f, 1.0f);

    juce::ValueTree record ("mod0");
    a.saveState (record);
    a.saveState (record); // written twice: still one curve

    for (const char* key : { "Length", "LoopMode", "Sync", "Range" })
        EXPECT_TRUE (record.getChildWithName (key).isValid()) << key;

    // Counted by hand because getChildWithName finds only the first match and would hide a
    // duplicate.
    int curves = 0;
    for (const auto& child : record)
        curves += child.hasType ("curve") ? 1 : 0;

    EXPECT_EQ (curves, 1);
    EXPECT_EQ ((float) record["triggerLevel"], 0.3f);

    CurveMod b;
    b.loadState (record);
    EXPECT_NEAR (b.lengthParam->getCurrentValue(), 4.0f, 1.0e-5f);
    EXPECT_FALSE (b.isLooping());
    EXPECT_TRUE (b.isSynced());
    EXPECT_EQ (b.getTriggerLevel(), 0.3f);
    ASSERT_EQ (b.getCurve().getNumPoints(), 3);

    // 0.1 and 0.7 lie on either side of the point at 0.4, so both segments are compared as well as
    // the point.
    for (float x : { 0.1f, 0.4f, 0.7f })
        EXPECT_EQ (b.getCurve().getValueAt (x), a.getCurve().getValueAt (x));

    // Without a "curve" child the curve stays as it was.
    record.removeChild (record.getChildWithName ("curve"), nullptr);
    b.loadState (record);
    EXPECT_EQ (b.getCurve().getNumPoints(), 3);
}
