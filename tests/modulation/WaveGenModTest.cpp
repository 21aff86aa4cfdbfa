/*
 * Checks the LFO modulator: its wave shapes, its rate in Hz or bars, its phase when free-running
 * or tied to the song position, and its saved record. Each Lfo wires a manager into a generator
 * and that into a modulator, plus one state that carries phase and output from block to block. A
 * test sets parameters and the shared transport, calls run and compares samples with values worked
 * out here. Until a table is built the analytic shapes play; one test builds one and checks the
 * changeover. The transport outlives a test, so tests that move it put it back.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "modulation/WaveGenMod.h"
#include "modulation/WaveGenerator.h"
#include "tests/modulation/ModTestHelpers.h"
#include "tests/modulation/WavetableTestSupport.h"
#include "modulation/WavetableManager.h"

#include <cmath>

using namespace modtest;

namespace
{
constexpr double pi = juce::MathConstants<double>::pi;
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr float rate = 48000.0f;

// The analytic shapes as the generator defines them (phase-aligned with its tables).
double shape (int type, double phi)
{
    // fmod keeps the sign of its argument, so a negative angle needs a full turn added to land in
    // 0 to 2 pi.
    phi = std::fmod (phi, twoPi);

    if (phi < 0.0)
        phi += twoPi;

    // Starts at 0 for phi = 0, climbs towards 1 and drops to -1 at pi, so the jump sits in
    // mid-cycle. Type 1 is the same wave turned over.
    const double sawUp = std::fmod (phi + pi, twoPi) / pi - 1.0;

    switch (type)
    {
        case 1: return -sawUp;
        case 2: return sawUp;
        case 3:
        {
            // The quarter-turn shift lines the triangle up with the sine: phi = 0 gives u = 0.25
            // and value 0, phi = pi / 2 gives u = 0.5 and the peak 1.
            const double u = std::fmod (phi + pi / 2.0, twoPi) / twoPi;
            return u < 0.5 ? 2.0 * (2.0 * u - 0.5) : 2.0 * (1.0 - 2.0 * (u - 0.5) - 0.5);
        }
        case 4: return phi < pi ? 1.0 : -1.0;
        default: return std::sin (phi);
    }
}

// An LFO whose generator uses a manager of its own that builds nothing
// unless the test asks it to, so the analytic shapes play.
struct Lfo
{
    // Members are initialised in the order they are declared, so manager must stay before
    // generator and generator before mod, as each is passed to the next.
    Lfo() : manager (std::make_shared<WavetableManager>()),
            generator (std::make_shared<WaveGenerator> (manager)),
            mod (new WaveGenMod (generator)),
            state (new AutoMod::ModState())
    {
        mod->addState (state);
    }

    // The plain value is converted through the parameter's range, so a test that wants bars must
    // call setBeatQuantIndex before this; the same number would otherwise be taken as Hz.
    void set (MidiParam* p, float plain) { p->setNormalisedValue (p->plainToHostNormalised (plain), false); }

    // Runs one block of n samples on the current transport, which is read afresh each time. The
    // result refers to the state's own buffer, so another run on the same Lfo changes it.
    const std::vector<float>& run (int n)
    {
        state->blockLength = n;
        state->transport = testTransport();
        mod->process (*state);
        return state->output;
    }

    std::shared_ptr<WavetableManager> manager;
    std::shared_ptr<WaveGenerator> generator;
    juce::ReferenceCountedObjectPtr<WaveGenMod> mod;
    AutoMod::ModState::Ptr state;
};
} // namespace

//==============================================================================
TEST (WaveGenMod, ParametersAndDefaults)
{
    Lfo lfo;
    auto& m = *lfo.mod;

    EXPECT_EQ (m.getModType(), 1);
    EXPECT_EQ (m.getName(), "LFO");
    EXPECT_FLOAT_EQ (m.freqParam->getCurrentValue(), 1.0f);
    EXPECT_EQ (m.freqParam->getUnits(), "Hz");
    // The default is kept as a position on the 0 to 1 travel, so 0.5 here and the current 1 Hz
    // above are the same setting.
    EXPECT_FLOAT_EQ (m.freqParam->getDefaultValue(), 0.5f);
    EXPECT_FLOAT_EQ (m.ampParam->getCurrentValue(), 50.0f);
    EXPECT_FLOAT_EQ (m.offsetParam->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (m.phaseParam->getCurrentValue(), 0.0f);
    EXPECT_FLOAT_EQ (m.skewParam->getCurrentValue(), 0.0f);
    EXPECT_FALSE (m.isRateInBars());
    EXPECT_NE (m.getCurrentState(), nullptr);

    // The beat set: half a bar at mid-travel.
    m.freqParam->setBeatQuantIndex (1);
    EXPECT_TRUE (m.isRateInBars());
    EXPECT_EQ (m.freqParam->getUnits(), "meas");
    EXPECT_NEAR (m.freqParam->getMaxRange().convertFrom0to1 (0.5f), 0.5f, 1.0e-4f);
}

TEST (WaveGenMod, AnalyticShapesOverOneCycle)
{
    const ScopedTestRate sr (rate);
    setTestTransport (120.0, 0.0);

    // 10 Hz: one cycle in 4800 samples; Amp 100 and bipolar give half the wave.
    for (int type : { 0, 1, 2, 3, 4 })
    {
        SCOPED_TRACE (type);
        Lfo lfo;
        lfo.generator->waveType = type;
        lfo.set (lfo.mod->freqParam.get(), 10.0f);
        lfo.set (lfo.mod->ampParam.get(), 100.0f);

        // A new state starts at phase 0, so sample k lies at k / 4800 of the cycle.
        const auto& out = lfo.run (4800);
        EXPECT_EQ (lfo.generator->getWavetable(), nullptr); // nothing built: analytic

        for (int k : { 0, 300, 600, 1200, 1800, 2100, 3000, 3600, 4200, 4500 })
        {
            const double phi = twoPi * k / 4800.0;

            // Away from the jumps of saws and square.
            if ((type == 1 || type == 2) && std::abs (phi - pi) < 0.01)
                continue;

            EXPECT_NEAR (out[(size_t) k], 0.5 * shape (type, phi), 2.0e-4) << k;
        }
    }
}

TEST (WaveGenMod, RangeAndAmpScaleTheOutput)
{
    const ScopedTestRate sr (rate);
    setTestTransport (120.0, 0.0);

    struct Case { float range; float amp; float high; float low; };
    // Unipolar output runs from 0 to Amp / 100, bipolar output between plus and minus Amp / 200.
    // Amp 40 thus gives 0 to 0.4, or -0.2 to 0.2.
    const Case cases[] = { { 0.0f, 100.0f, 1.0f, 0.0f }, { 1.0f, 100.0f, 0.5f, -0.5f },
                           { 0.0f, 40.0f, 0.4f, 0.0f },  { 1.0f, 40.0f, 0.2f, -0.2f } };

    for (const auto& c : cases)
    {
        Lfo lfo;
        lfo.generator->waveType = 4;
        lfo.set (lfo.mod->freqParam.get(), 10.0f);
        lfo.set (lfo.mod->ampParam.get(), c.amp);
        lfo.mod->rangeParam->setNormalisedValue (c.range, false);

        const auto& out = lfo.run (4800);
        // The square flips at sample 2400, so sample 100 lies in the high half and samples 2500
        // and 4700 in the low half.
        EXPECT_FLOAT_EQ (out[100], c.high);
        EXPECT_FLOAT_EQ (out[2500], c.low);
        EXPECT_FLOAT_EQ (out[4700], c.low);
    }
}

TEST (WaveGenMod, RatesInHzAndInBars)
{
    // The arguments are cycle length in bars, tempo and quarter notes per bar: 120 / 60 = 2
    // quarter notes a second, over 4 per bar, gives 0.5 cycles a second.
    EXPECT_DOUBLE_EQ (WaveGenMod::getSyncRate (1.0, 120.0, 4.0), 0.5);
    EXPECT_DOUBLE_EQ (WaveGenMod::getSyncRate (0.5, 120.0, 4.0), 1.0);
    EXPECT_DOUBLE_EQ (WaveGenMod::getSyncRate (1.0, 90.0, 3.0), 0.5);
    EXPECT_DOUBLE_EQ (WaveGenMod::getSyncRate (1.0, 0.0, 0.0), 0.5);          // 120 and 4 stand in
    EXPECT_DOUBLE_EQ (WaveGenMod::getSyncRate (0.0, 120.0, 4.0), 128.0);      // at least 1/256 bar
    // A NaN length must end up at the minimum too: 0.5 * 256 = 128. A plain comparison with NaN is
    // false, so a clamp has to be written with that in mind.
    EXPECT_DOUBLE_EQ (WaveGenMod::getSyncRate (std::nan (""), 120.0, 4.0), 128.0);

    const ScopedTestRate sr (rate);
    setTestTransport (120.0, 0.0, 4, 4);

    struct Case { bool bars; float value; double expectedHz; };
    const Case cases[] = { { false, 2.0f, 2.0 }, { false, 0.1f, 0.1 }, { true, 1.0f, 0.5 }, { true, 0.25f, 2.0 } };

    for (const auto& c : cases)
    {
        Lfo lfo;

        // Has to come before the value is set, since it changes the range that set converts
        // through.
        if (c.bars)
            lfo.mod->freqParam->setBeatQuantIndex (1);

        lfo.set (lfo.mod->freqParam.get(), c.value);
        lfo.run (480);

        // The generator counts in radians per sample: 0.5 Hz at 48 kHz is 0.5 / 48000 * 2 pi,
        // about 0.0000654.
        const double step = c.expectedHz / rate * twoPi;
        EXPECT_NEAR (lfo.generator->increment.load(), step, 1.0e-7) << c.value;
        // At these rates 480 samples are at most a tenth of a second and a fifth of a cycle, so
        // the phase has not wrapped and the plain product holds.
        EXPECT_NEAR (lfo.state->runningValue, 480 * step, 1.0e-5) << c.value;
        EXPECT_EQ (lfo.state->position, 480);
    }
}

TEST (WaveGenMod, BarRatesFollowTheBarOfTheTimeSignature)
{
    const ScopedTestRate sr (rate);

    for (const auto& b : barLengths)
    {
        SCOPED_TRACE (juce::String (b.numerator) + "/" + juce::String (b.denominator));

        // One cycle per bar at 120 BPM: two quarter notes a second.
        setTestTransport (120.0, 0.0, b.numerator, b.denominator);
        Lfo lfo;
        lfo.mod->freqParam->setBeatQuantIndex (1);
        lfo.set (lfo.mod->freqParam.get(), 1.0f);
        lfo.set (lfo.mod->ampParam.get(), 100.0f);
        lfo.run (480);
        // A 3/4 bar holds 3 quarter notes, so one cycle per bar is 2 / 3 Hz; in 4/4 it is 0.5 Hz.
        EXPECT_NEAR (lfo.generator->increment.load(), 2.0 / b.quarterNotes / rate * twoPi, 1.0e-9);

        // Synced: a quarter of the way through the third bar, a quarter cycle.
        lfo.mod->syncParam->setNormalisedValue (1.0f, false);
        setTestTransport (120.0, 2.25 * b.quarterNotes, b.numerator, b.denominator);
        // Only the fraction of the 2.25 cycles counts, and the value is already right on the first
        // sample, whatever phase the free-running block before it left behind.
        EXPECT_NEAR (lfo.run (64)[0], 0.5, 1.0e-5); // sin (pi / 2) / 2
    }

    setTestTransport (120.0, 0.0);
}

TEST (WaveGenMod, SyncedPhaseFollowsTheSongPosition)
{
    const ScopedTestRate sr (rate);

    // 2 Hz at 120 BPM is one cycle per quarter note: 1.25 quarters is a quarter cycle.
    setTestTransport (120.0, 1.25);

    Lfo lfo;
    // A rate in Hz is synced through the tempo: 1.25 quarter notes last 0.625 s at 120 BPM, which
    // at 2 Hz makes 1.25 cycles.
    lfo.set (lfo.mod->freqParam.get(), 2.0f);
    lfo.set (lfo.mod->ampParam.get(), 100.0f);
    lfo.mod->syncParam->setNormalisedValue (1.0f, false);

    lfo.state->runningValue = 2.0f; // ignored while synced
    const auto& out = lfo.run (64);
    EXPECT_NEAR (out[0], 0.5, 1.0e-5);   // sin (pi / 2) / 2

    // Free-running: the state's phase carries on from where it was.
    lfo.mod->syncParam->setNormalisedValue (0.0f, false);
    lfo.state->runningValue = (float) (pi / 2.0);
    lfo.run (64);
    EXPECT_NEAR (lfo.state->output[0], 0.5, 1.0e-5);

    setTestTransport (120.0, 0.0);
}

TEST (WaveGenMod, PhaseShiftsTheWaveAndOffsetChangesNothing)
{
    const ScopedTestRate sr (rate);
    setTestTransport (120.0, 0.0);

    Lfo plain, shifted, offset;

    for (auto* l : { &plain, &shifted, &offset })
    {
        l->set (l->mod->freqParam.get(), 10.0f);
        l->set (l->mod->ampParam.get(), 100.0f);
    }

    shifted.set (shifted.mod->phaseParam.get(), 180.0f);
    offset.set (offset.mod->offsetParam.get(), 0.7f);

    const auto a = plain.run (4800);
    const auto b = shifted.run (4800);
    const auto c = offset.run (4800);

    // A step of 97 does not divide 4800, so the samples are spread unevenly over the cycle instead
    // of repeating a few special angles.
    for (int k = 0; k < 4800; k += 97)
    {
        // Half a turn turns a sine upside down. The offset is compared for exact equality, because
        // it must not enter the calculation at all.
        EXPECT_NEAR (b[(size_t) k], -a[(size_t) k], 1.0e-4) << k;
        EXPECT_EQ (c[(size_t) k], a[(size_t) k]) << k;
    }

    // The parameter is in degrees and the generator in radians, so 180 arrives as pi.
    EXPECT_NEAR (shifted.generator->phaseAngleTarget.load(), (float) pi, 1.0e-5);
}

TEST (WaveGenMod, NothingWithoutASampleRateOrWhenDisabled)
{
    setTestTransport (120.0, 0.0);

    {
        const ScopedTestRate sr (0.0f);
        const float savedDevice = (float) getSharedData()->deviceSetup.sampleRate;
        // The device's rate is cleared along with the test rate, so that no usable rate is left.
        // It is shared data, hence the value is saved first and put back at the end of the scope.
        getSharedData()->deviceSetup.sampleRate = 0.0;

        Lfo lfo;
        // A marker buffer of a different length than the block: still finding 8 values of 0.3
        // afterwards shows that process returned before resizing or writing anything.
        lfo.state->output.assign (8, 0.3f);
        lfo.run (64);
        EXPECT_EQ (lfo.state->output.size(), 8u);
        EXPECT_EQ (lfo.state->output[7], 0.3f);

        getSharedData()->deviceSetup.sampleRate = savedDevice;
    }

    const ScopedTestRate sr (rate);
    Lfo lfo;
    lfo.mod->setEnabled (false);
    lfo.run (64);
    // This state is new and had no output yet, so an empty buffer means the disabled modulator
    // wrote nothing.
    EXPECT_TRUE (lfo.state->output.empty());
}

TEST (WaveGenMod, TheTableTakesOverOnceBuiltWithoutRequestsFromTheAudioThread)
{
    const ScopedTestRate sr (rate);
    setTestTransport (120.0, 0.0);

    Lfo lfo;
    lfo.set (lfo.mod->freqParam.get(), 10.0f);
    lfo.set (lfo.mod->ampParam.get(), 100.0f);

    const int queuedAtStart = lfo.manager->getNumPendingRequests(); // the constructor's sine
    // The shape is changed on the generator directly, and the change count is read after it, so a
    // higher count later comes from the blocks and not from this assignment.
    lfo.generator->waveType = 4;
    const auto changes = lfo.generator->getChangeCount();

    // Square without its table: the analytic square plays, and the blocks
    // queue nothing themselves (only a lock-free flag is raised).
    for (int i = 0; i < 5; ++i)
        lfo.run (4800);

    // Each block is one whole cycle at 10 Hz, so sample 10 is again in the high half of the square
    // after the fifth.
    EXPECT_EQ (lfo.state->output[10], 0.5f);
    EXPECT_EQ (lfo.manager->getNumPendingRequests(), queuedAtStart);
    EXPECT_GT (lfo.generator->getChangeCount(), changes);

    // Builds the waiting tables on the test's own thread until no request is left, so the next
    // block is sure to find the square's table.
    while (lfo.manager->processNextRequest()) {}

    const auto afterBuild = lfo.generator->getChangeCount();
    // The phase goes back to 0 so that sample k matches the angle computed from k below.
    lfo.state->runningValue = 0.0f;
    const auto& out = lfo.run (4800);

    auto table = lfo.generator->getWavetable();
    // Stops the test on a null table, since the loop below dereferences it.
    ASSERT_NE (table, nullptr);
    EXPECT_GT (lfo.generator->getChangeCount(), afterBuild); // the editor sees the switch

    // The band-limited square, not the analytic one.
    for (int k : { 5, 1000, 2395, 4000 })
    {
        const float angle = (float) (twoPi * k / 4800.0);
        EXPECT_NEAR (out[(size_t) k], 0.5f * lfo.generator->getSample (table.get(), angle, 1.0f), 1.0e-4f) << k;
    }

    // The analytic square would give exactly 0.5 here, so any other value proves that the table is
    // in use.
    EXPECT_NE (out[5], 0.5f);
}

// A state that asks for the last value alone gets the value of a full block at its last
// sample and moves on to the same phase, block after block, for every shape, with the
// phase free-running or synced, at any block length.
TEST (WaveGenMod, TheLastValueAloneMatchesTheFullBlock)
{
    const ScopedTestRate sr (rate);

    for (int type : { 0, 1, 3, 4 })
        for (bool synced : { false, true })
            for (int blockSize : { 1, 7, 512, 4801 })
            {
                SCOPED_TRACE ("type " + std::to_string (type) + (synced ? ", synced" : ", free") + ", block "
                              + std::to_string (blockSize));
                setTestTransport (120.0, 0.0);
                Lfo full, last;

                for (auto* l : { &full, &last })
                {
                    l->generator->waveType = type;
                    // At 3.7 Hz a cycle is about 12973 samples, no multiple of the block lengths,
                    // so blocks start at ever different phases. The 40 blocks of 512 and 4801
                    // samples also run past the end of a cycle.
                    l->set (l->mod->freqParam.get(), 3.7f);
                    l->set (l->mod->ampParam.get(), 80.0f);
                    l->set (l->mod->phaseParam.get(), 30.0f);
                    l->mod->syncParam->setNormalisedValue (synced ? 1.0f : 0.0f, false);
                }

                last.state->lastValueOnly = true;

                for (int block = 0; block < 40; ++block)
                {
                    // Moves the song on by the length of a block: at 120 BPM a second holds two
                    // quarter notes, hence the factor 2. The start at 0.37 avoids beginning on a
                    // beat.
                    setTestTransport (120.0, 0.37 + block * blockSize / (double) rate * 2.0);
                    const float expected = full.run (blockSize)[(size_t) blockSize - 1];
                    last.run (blockSize);

                    ASSERT_NEAR (last.state->getLastOutput (blockSize), expected, 1.0e-5f) << block;
                    // The phase left behind has to agree too, not just the value, or a
                    // free-running wave would drift away from the full calculation block by block.
                    ASSERT_NEAR (last.state->runningValue, full.state->runningValue, 1.0e-5f) << block;
                    ASSERT_EQ (last.state->position, full.state->position);
                }
            }

    setTestTransport (120.0, 0.0);
}

TEST (WaveGenMod, RecordRoundTrip)
{
    Lfo source;
    auto& m = *source.mod;
    source.set (m.freqParam.get(), 3.0f);
    source.set (m.ampParam.get(), 70.0f);
    source.set (m.skewParam.get(), 20.0f);
    source.set (m.phaseParam.get(), 45.0f);
    source.set (m.offsetParam.get(), 0.25f);
    m.rangeParam->setNormalisedValue (0.0f, false);
    m.syncParam->setNormalisedValue (1.0f, false);
    // Every value set here differs from its default, so one that is not saved or not read back
    // shows up in the checks below.
    source.generator->waveType = 3;

    ParamOwner owner;
    auto* target = owner.add ("Target");
    m.addLink (target, 0.6f);

    juce::ValueTree record ("mod0");
    // Writes parameters, generator settings and links in one go. Reading takes two calls,
    // loadState and then readLinks, as links need the owner to find their target parameter.
    m.writeRecord (record, owner);
    EXPECT_EQ ((int) record["modType"], 1);
    EXPECT_EQ ((int) record["waveType"], 3);

    for (auto* key : { "Freq", "Amp", "Skew", "Phase", "Offset", "Range", "Sync" })
        EXPECT_TRUE (record.getChildWithName (key).isValid()) << key;

    for (bool nested : { false, true })
    {
        SCOPED_TRACE (nested ? "generator keys in a child" : "generator keys in the record");
        // Going through XML turns the properties into text, so loading has to cope with strings
        // where numbers were written.
        auto copy = juce::ValueTree::fromXml (record.toXmlString());

        if (nested)
        {
            juce::ValueTree child ("WaveGenProcessor");
            // The record itself still says 3. With 2 in the child, the check below shows that the
            // child's value wins when both are present.
            child.setProperty ("waveType", 2, nullptr);
            copy.appendChild (child, nullptr);
        }

        Lfo dest;
        // A link to the same target is already there with depth 1. Reading must replace it: one
        // link with depth 0.6 is expected, not two.
        dest.mod->addLink (target, 1.0f);
        dest.mod->loadState (copy);
        dest.mod->readLinks (copy, owner);

        auto& d = *dest.mod;
        EXPECT_NEAR (d.freqParam->getCurrentValue(), 3.0f, 1.0e-4f);
        EXPECT_NEAR (d.ampParam->getCurrentValue(), 70.0f, 1.0e-3f);
        EXPECT_NEAR (d.skewParam->getCurrentValue(), 20.0f, 1.0e-3f);
        EXPECT_NEAR (d.phaseParam->getCurrentValue(), 45.0f, 1.0e-3f);
        EXPECT_NEAR (d.offsetParam->getCurrentValue(), 0.25f, 1.0e-4f);
        EXPECT_FALSE (d.isBipolar());
        EXPECT_TRUE (d.isSynced());
        EXPECT_EQ (dest.generator->waveType.load(), nested ? 2 : 3);

        const auto links = d.getLinks();
        // Guards the access to links[0] that follows.
        ASSERT_EQ (links.size(), 1);
        EXPECT_EQ (links[0].param.get(), target);
        EXPECT_FLOAT_EQ (links[0].depth, 0.6f);
    }

    // A rate in bars comes back in bars.
    source.mod->freqParam->setBeatQuantIndex (1);
    source.set (source.mod->freqParam.get(), 1.0f);
    juce::ValueTree barsRecord ("mod1");
    source.mod->writeRecord (barsRecord, owner);

    Lfo bars;
    // The new modulator starts in Hz, so the record has to carry the unit as well as the number; a
    // 1 read as Hz would pass the value check but not the one for bars.
    bars.mod->loadState (barsRecord);
    EXPECT_TRUE (bars.mod->isRateInBars());
    EXPECT_NEAR (bars.mod->freqParam->getCurrentValue(), 1.0f, 1.0e-4f);
}
