/*
 * Tests WaveGenerator: sample lookup, the switch from analytic shapes to band-limited tables,
 * display rendering and saved state. Tests that need finished tables take them from
 * builtManager(), while others put a bare WavetableManager on the stack, where a table appears
 * after processNextRequest() or once a render thread runs. The usual path is to set the
 * generator's atomics, call getWavetable() once per block and pass the result to getSample(),
 * where null selects the analytic shape. renderCycle() is compared with a plain reading of the
 * same grid, so that the remaining difference is the step correction alone.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "modulation/MinBlepTable.h"
#include "modulation/WaveGenerator.h"
#include "tests/modulation/WavetableTestSupport.h"
#include "modulation/WavetableManager.h"

#include <atomic>
#include <thread>

using namespace wavetable_test;

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// JUCE delivers change messages from the message loop, which these tests pump on their own thread,
// so a plain int is enough for the count. A listener has to be removed from its broadcaster before
// it goes out of scope.
struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// Reference for the interpolation in getSample(): a cubic through four neighbouring points, with
// the indices wrapped so that the frame reads as a closed cycle. For n = 2048 and angle 0.2, p is
// about 65.19, so points 64 to 67 are used with t = 0.19. The angle must not be negative, because
// % would then give a negative index.
float catmullRom (const float* frame, int n, float angle)
{
    const float p = angle / twoPi * (float) n;
    const int i = (int) std::floor (p) % n;
    const float t = p - std::floor (p);
    const float a = frame[(i + n - 1) % n], b = frame[i], c = frame[(i + 1) % n], e = frame[(i + 2) % n];
    return ((1.5f * b - 0.5f * a - 1.5f * c + 0.5f * e) * t * t * t
            + (a - 2.5f * b + 2.0f * c - 0.5f * e) * t * t + (0.5f * c - 0.5f * a) * t + b);
}

// The display phase of sample k of a rendered cycle, as renderCycle computes it.
double displayPhase (int k, int n)
{
    // The picture spans one and a half cycles and begins a quarter cycle early: the phase starts
    // at 0.75, wraps to 0 after a sixth of the samples, wraps again after five sixths and ends
    // just short of 0.25. With n = 600 the two restarts lie near k = 100 and k = 500.
    const double x = (double) k / n * 1.5 - 0.25;
    return x - std::floor (x);
}

// renderCycle's table reading without the step correction.
std::vector<float> naiveCycle (const WavetableGrid& grid, int level, int frame, double ratio, int n)
{
    std::vector<float> out ((size_t) n);
    const float* data = grid.getFrame (level, frame);
    const int size = grid.samplesPerFrame;

    // The position is cut down to a table index without interpolation, as the tests below demand
    // bit-equal samples. The ratio scales the phase after it has wrapped, so a display restart
    // also sends the wave back to its start, even in the middle of a cycle; that is the hard sync
    // jump.
    for (int k = 0; k < n; ++k)
        out[(size_t) k] = data[(int) std::fmod (displayPhase (k, n) * ratio * size, (double) size)];

    return out;
}
} // namespace

//==============================================================================
TEST (WaveGenerator, AnalyticShapesAtKnownPhases)
{
    struct Case { int type; float skew; float angle; float expected; };

    // Both saws cross zero at angle 0 and jump at pi, so type 1 at pi - 0.01 is -(pi - 0.01) / pi
    // = -0.9968. Types 5, 9 and -3 have no analytic shape of their own and give the sine.
    const Case cases[] = {
        { 0, 0.0f, 0.0f, 0.0f },        { 0, 0.0f, pi / 2, 1.0f },       { 0, 0.0f, 3 * pi / 2, -1.0f },
        { 1, 0.0f, 0.0f, 0.0f },        { 1, 0.0f, pi / 2, -0.5f },      { 1, 0.0f, 3 * pi / 2, 0.5f },
        { 1, 0.0f, pi - 0.01f, -0.9968f },
        { 2, 0.0f, 0.0f, 0.0f },        { 2, 0.0f, pi / 2, 0.5f },       { 2, 0.0f, 3 * pi / 2, -0.5f },
        { 2, 0.0f, pi - 0.01f, 0.9968f }, { 2, 0.0f, pi + 0.01f, -0.9968f },
        { 3, 0.0f, 0.0f, 0.0f },        { 3, 0.0f, pi / 4, 0.5f },       { 3, 0.0f, pi / 2, 1.0f },
        { 3, 0.0f, pi, 0.0f },          { 3, 0.0f, 3 * pi / 2, -1.0f },
        { 4, 0.0f, 0.001f, 1.0f },      { 4, 0.0f, pi - 0.001f, 1.0f },  { 4, 0.0f, pi + 0.001f, -1.0f },
        { 4, 0.0f, twoPi - 0.001f, -1.0f },
        { 5, 0.0f, pi / 2, 1.0f },      { 9, 0.0f, pi / 2, 1.0f },       { -3, 0.0f, 3 * pi / 2, -1.0f },
        // Angles outside one cycle wrap; skew distorts the phase by skew * cos (angle).
        { 0, 0.0f, 2 * twoPi + pi / 2, 1.0f }, { 0, 0.0f, -pi / 2, -1.0f },
        { 0, 0.5f, 0.0f, std::sin (0.5f) },    { 0, -1.0f, pi, std::sin (pi + 1.0f) },
        { 4, 0.5f, pi + 0.2f, 1.0f },           // pi + 0.2 + 0.5 cos (pi + 0.2) is short of pi
    };

    WavetableManager manager;   // nothing built: getSample without a table

    for (const auto& c : cases)
    {
        // The empty deleter lets the generator share a manager that lives on the stack. The
        // manager has to be declared first, so that it is destroyed after the generator that
        // points to it.
        WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));
        generator.waveType = c.type;
        generator.skew = c.skew;

        EXPECT_NEAR (generator.getSample (nullptr, c.angle, 1.0f), c.expected, 1.0e-4f)
            << "type " << c.type << " skew " << c.skew << " angle " << c.angle;
        // The analytic call gets the raw angle and still has to meet the skewed expectations, so
        // it applies the generator's skew and the wrapping itself; callers must not distort the
        // angle beforehand.
        EXPECT_NEAR (generator.getAnalyticSample (c.type, c.angle), c.expected, 1.0e-4f);
    }
}

TEST (WaveGenerator, NonFiniteAnglesGiveTheValueAtZero)
{
    WaveGenerator generator (builtManager());
    generator.waveType = 4;
    const auto table = builtManager()->getAlgorithmicTableIfReady (4);

    for (float angle : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        // The square is 1 at angle 0, so a NaN or infinite angle has to be replaced before the
        // shape is evaluated. With a table the same replacement keeps the index calculation valid;
        // there the result only has to be finite, since a band-limited edge passes through other
        // values at that point.
        EXPECT_EQ (generator.getSample (nullptr, angle, 1.0f), 1.0f);
        EXPECT_TRUE (std::isfinite (generator.getSample (table.get(), angle, 1.0f)));
    }
}

TEST (WaveGenerator, TablePathMatchesAnalyticShapes)
{
    struct Case { int type; float depth; float tolerance; };

    // Depth 0 reads the full band; 50 (level 5) keeps 32 harmonics.
    const Case cases[] = {
        { 0, 0.0f, 1.0e-3f }, { 1, 0.0f, 0.02f }, { 2, 0.0f, 0.02f }, { 3, 0.0f, 0.01f }, { 4, 0.0f, 0.02f },
        { 0, 50.0f, 1.0e-3f }, { 1, 50.0f, 0.1f }, { 2, 50.0f, 0.1f }, { 3, 50.0f, 0.03f }, { 4, 50.0f, 0.1f },
    };

    for (const auto& c : cases)
    {
        WaveGenerator generator (builtManager());
        generator.waveType = c.type;
        generator.blepOvertoneDepth = c.depth;
        const auto table = generator.getWavetable();
        ASSERT_NE (table, nullptr);

        // Cutting the harmonics makes a jump ripple, and the fewer remain, the wider the ripple
        // spreads. With 32 harmonics the shortest period is 2 pi / 32, about 0.2 radians, so a
        // margin of 0.5 skips roughly two and a half ripples on either side.
        const float margin = c.depth == 0.0f ? 0.1f : 0.5f;   // keep clear of the jumps

        for (int k = 0; k < 200; ++k)
        {
            const float angle = twoPi * (float) k / 200.0f;

            // The saws jump at pi only. The square also jumps at the start of the cycle, which has
            // to be excluded from both ends because the angle runs from 0 up to 2 pi.
            const bool nearJump = ((c.type == 1 || c.type == 2) && std::abs (angle - pi) < margin)
                               || (c.type == 4 && (std::abs (angle - pi) < margin || angle < margin || twoPi - angle < margin));

            if (nearJump)
                continue;

            EXPECT_NEAR (generator.getSample (table.get(), angle, 1.0f), generator.getAnalyticSample (c.type, angle), c.tolerance)
                << "type " << c.type << " depth " << c.depth << " angle " << angle;
        }
    }
}

TEST (WaveGenerator, ASineWithoutSkewSoundsTheSameWithOrWithoutItsTable)
{
    WaveGenerator generator (builtManager());
    generator.waveType = 0;
    const auto table = generator.getWavetable();
    ASSERT_NE (table, nullptr);

    struct Case { float skew; float ratio; bool sameWithoutTable; };

    // Only a skewed sine reads its (phase-distorted, band-limited) frames.
    const Case cases[] = { { 0.0f, 1.0f, true }, { 0.0f, 4.0f, true }, { 0.0f, 0.5f, true }, { 0.6f, 1.0f, false }, { -1.0f, 1.0f, false } };

    for (const auto& c : cases)
    {
        generator.skew = c.skew;
        bool same = true;

        for (int k = 0; k < 400; ++k)
        {
            const float angle = twoPi * (float) k / 400.0f + 0.001f;
            // The comparison is exact on purpose: an unskewed sine must not change by a single bit
            // when its table arrives. One differing sample is enough for the skewed cases, while
            // the others need 400 equal ones.
            same = same && generator.getSample (table.get(), angle, c.ratio) == generator.getSample (nullptr, angle, c.ratio);
        }

        EXPECT_EQ (same, c.sameWithoutTable) << "skew " << c.skew << " ratio " << c.ratio;
    }
}

TEST (WaveGenerator, SkewSelectsTheFrameAndDistortsThePhase)
{
    WaveGenerator generator (builtManager());
    generator.waveType = 0;
    generator.blepOvertoneDepth = 0.0f;

    // The skew range -1 to 1 maps linearly onto the frames: (skew + 1) / 2 * 64, so 0.5 gives 48
    // of 0 to 64. Skews outside the range are clamped to the first or last frame, and a table with
    // a single frame gives index 0 whatever the skew.
    const std::pair<float, int> frames[] = { { -1.0f, 0 }, { 0.0f, 32 }, { 1.0f, 64 }, { -5.0f, 0 }, { 5.0f, 64 }, { 0.5f, 48 } };

    for (auto [skew, frame] : frames)
    {
        generator.skew = skew;
        EXPECT_EQ (generator.getFrameIndex (65), frame) << skew;
        EXPECT_EQ (generator.getFrameIndex (1), 0);
    }

    // With skew -1 the angle is distorted to d = angle - cos (angle) and read
    // from frame 0, which holds sin (theta - cos theta) without its mean.
    generator.skew = -1.0f;
    const auto table = generator.getWavetable();
    ASSERT_NE (table, nullptr);

    double mean = 0.0;

    // The frames are stored without their DC part, so the mean of the formula has to be taken off
    // before comparing. For this shape it is about -0.44, far above the tolerance.
    for (int i = 0; i < 2048; ++i)
    {
        const double theta = juce::MathConstants<double>::twoPi * i / 2048;
        mean += std::sin (theta - std::cos (theta)) / 2048;
    }

    for (float angle : { 0.3f, 1.0f, 2.5f, 4.0f, 5.5f })
    {
        // fmod keeps the sign of its argument, so a negative phase needs one more turn. Angle 0.3
        // gives 0.3 - 0.955 = -0.655, which becomes 5.628.
        float d = std::fmod (angle - std::cos (angle), twoPi);

        if (d < 0.0f)
            d += twoPi;

        EXPECT_NEAR (generator.getSample (table.get(), angle, 1.0f), std::sin (d - std::cos (d)) - mean, 2.0e-3) << angle;
    }
}

TEST (WaveGenerator, OvertoneDepthSelectsTheBandLevel)
{
    struct Case { float depth; float ratio; int sampleLevel; int renderLevel; };

    // The two level choices run in opposite directions: more depth raises the level getSample()
    // reads, which holds fewer harmonics, and lowers the one renderCycle() reads. Depth 75 gives
    // 7.5, cut to level 7, for samples and level 2 for the display. A ratio above 1 lowers the
    // sample level further, stopping at 0, while a ratio of 0.5 leaves it alone; the render level
    // takes no ratio.
    const Case cases[] = {
        { 100.0f, 1.0f, 10, 0 }, { 50.0f, 1.0f, 5, 3 }, { 0.0f, 1.0f, 0, 6 }, { 75.0f, 1.0f, 7, 2 },
        { 50.0f, 4.0f, 1, 3 },   { 50.0f, 0.5f, 5, 3 }, { 10.0f, 8.0f, 0, 5 },
    };

    WaveGenerator generator (builtManager());

    for (const auto& c : cases)
    {
        generator.blepOvertoneDepth = c.depth;
        EXPECT_EQ (generator.getSampleLevel (c.ratio), c.sampleLevel) << c.depth << " " << c.ratio;
        EXPECT_EQ (generator.getRenderLevel(), c.renderLevel) << c.depth;
    }

    // The level chosen is the one read: a saw at depth 100 reads level 10.
    generator.waveType = 2;
    generator.blepOvertoneDepth = 100.0f;
    const auto table = generator.getWavetable();
    ASSERT_NE (table, nullptr);

    // Level 10 and frame 32, the middle one for zero skew, are named here by hand, so a wrong
    // level, frame or interpolation in getSample() would all show up.
    for (float angle : { 0.2f, 1.7f, 3.3f, 6.0f })
        EXPECT_NEAR (generator.getSample (table.get(), angle, 1.0f), catmullRom (table->getFrame (10, 32), 2048, angle), 1.0e-5f);
}

//==============================================================================
TEST (WaveGenerator, PlaysTheAnalyticShapeUntilItsTableIsBuiltThenSwitches)
{
    WavetableManager manager;   // no thread: built only when the test says so
    WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));

    generator.waveType = 4;
    // The change count is compared for equality only, never for a certain step. It must move when
    // the type or the table in use changes and stand still otherwise, so that a display can tell
    // from it whether to redraw.
    const auto before = generator.getChangeCount();

    // Not built yet: no table, so the square is played analytically, not as a sine.
    EXPECT_EQ (generator.getWavetable(), nullptr);
    EXPECT_EQ (generator.getSample (nullptr, 3 * pi / 2, 1.0f), -1.0f);
    EXPECT_EQ (generator.getDisplaySample (3 * pi / 2, 1.0f), -1.0f);
    const auto afterFirstBlock = generator.getChangeCount();
    EXPECT_NE (afterFirstBlock, before);

    // Still not built: it keeps asking (through the lock-free flag), nothing else changes.
    EXPECT_EQ (generator.getWavetable(), nullptr);
    EXPECT_EQ (generator.getChangeCount(), afterFirstBlock);

    // There is no render thread here, so this call builds the table on the test's thread and
    // returns when it is done. The second call finds nothing, although getWavetable() asked twice:
    // the repeated flag counts as one request.
    ASSERT_TRUE (manager.processNextRequest());   // takes the flagged request
    EXPECT_FALSE (manager.processNextRequest());

    const auto table = generator.getWavetable();
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table, manager.getTable ("ALG_4"));
    EXPECT_NE (generator.getChangeCount(), afterFirstBlock);

    // getDisplaySample() takes no table argument. It uses the one the last getWavetable() call
    // settled on, so it follows the audio side from the analytic shape to the table.
    for (float angle : { 0.4f, 2.0f, 4.5f })
        EXPECT_EQ (generator.getDisplaySample (angle, 1.0f), generator.getSample (table.get(), angle, 1.0f));

    // Once ready: the same table every block, no requests, no changes.
    const auto settled = generator.getChangeCount();

    for (int block = 0; block < 100; ++block)
        ASSERT_EQ (generator.getWavetable(), table);

    EXPECT_EQ (generator.getChangeCount(), settled);
    EXPECT_EQ (manager.getNumPendingRequests(), 0);
    EXPECT_FALSE (manager.processNextRequest());

    // A new wave type goes through the same steps.
    generator.waveType = 1;
    // The table of the old type must not be handed out while the new one is missing, so the result
    // drops back to null and the change count moves at once.
    EXPECT_EQ (generator.getWavetable(), nullptr);
    EXPECT_NE (generator.getChangeCount(), settled);
    ASSERT_TRUE (manager.processNextRequest());
    EXPECT_EQ (generator.getWavetable(), manager.getTable ("ALG_1"));

    // A type without a table plays the analytic sine and requests nothing.
    generator.waveType = 12;
    EXPECT_EQ (generator.getWavetable(), nullptr);
    EXPECT_FALSE (manager.processNextRequest());
    EXPECT_NEAR (generator.getSample (nullptr, pi / 2, 1.0f), 1.0f, 1.0e-6f);
}

TEST (WaveGenerator, SwitchesToTheTableOnceTheRenderThreadBuildsIt)
{
    auto manager = std::make_shared<WavetableManager>();
    WaveGenerator generator (manager);   // posts the thread start
    generator.waveType = 3;

    std::shared_ptr<WavetableGrid> table;

    // One "block" per pass, with the message loop running in between.
    ASSERT_TRUE (pumpUntil ([&] { table = generator.getWavetable(); return table != nullptr; }));
    EXPECT_EQ (table, manager->getTable ("ALG_3"));
    EXPECT_EQ (table->frameCount, 65);

    // The generator and this test share the manager, so its thread is stopped explicitly before
    // the local references go away.
    manager->stopRenderThread();
}

TEST (WaveGenerator, ReloadTableRequestsAndBroadcasts)
{
    WavetableManager manager;
    WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));
    ChangeCounter listener;
    generator.addChangeListener (&listener);

    generator.waveType = 2;
    const auto before = generator.getChangeCount();
    generator.reloadTable();
    // The second reload finds the same table name already waiting, so one request remains. Change
    // messages are delivered asynchronously and may be merged, which is why the listener is later
    // checked for more than zero calls and not for two.
    generator.reloadTable();

    EXPECT_EQ (manager.getNumPendingRequests(), 1);
    EXPECT_NE (generator.getChangeCount(), before);

    // A type without a table asks for nothing.
    generator.waveType = 40;
    generator.reloadTable();
    EXPECT_EQ (manager.getNumPendingRequests(), 1);

    ASSERT_TRUE (pumpUntil ([&] { return listener.count > 0; }));

    // The listener is declared after the generator and so is destroyed first; without this line
    // the generator would keep a dangling pointer to it.
    generator.removeChangeListener (&listener);
}

//==============================================================================
TEST (WaveGenerator, RenderCycleWithoutToneOffsetReadsTheFrame)
{
    WaveGenerator generator (builtManager());
    generator.blepOvertoneDepth = 50.0f;   // render level 3
    generator.skew = 1.0f;                 // last frame

    const auto table = builtManager()->getTable ("ALG_2");
    const auto expected = naiveCycle (*table, 3, 64, 1.0, 500);

    // The buffer starts with the wrong shape to show that renderCycle() sets the size itself: one
    // channel with the requested number of samples. The argument 2 selects the saw without
    // touching the generator's wave type. At ratio 1 the wave ends where it restarts, so no
    // correction is due and the samples match exactly.
    juce::AudioBuffer<float> out (3, 7);
    generator.renderCycle (out, 500, 2);

    ASSERT_EQ (out.getNumChannels(), 1);
    ASSERT_EQ (out.getNumSamples(), 500);

    for (int k = 0; k < 500; ++k)
        ASSERT_EQ (out.getSample (0, k), expected[(size_t) k]) << k;
}

TEST (WaveGenerator, RenderCycleWithAnOctaveUpRepeatsTheWaveAndCorrectsEachRestart)
{
    WaveGenerator generator (builtManager());
    generator.setToneOffset (12.0f);
    EXPECT_NEAR (generator.toneRatio.load(), 2.0f, 1.0e-6f);

    const int n = 600;
    juce::AudioBuffer<float> out;
    generator.renderCycle (out, n, 2);

    // Saw up: one drop per cycle of the wave.
    auto countDrops = [] (const float* data, int size)
    {
        // A drop is counted when the signal falls below -0.6 after having been above 0.6. The gap
        // between the two limits keeps ripple around the edge from being counted twice.
        int drops = 0;
        bool high = false;

        for (int k = 0; k < size; ++k)
        {
            if (data[k] > 0.6f)
                high = true;
            else if (high && data[k] < -0.6f)
            {
                ++drops;
                high = false;
            }
        }

        return drops;
    };

    const auto table = builtManager()->getTable ("ALG_2");
    const auto naive = naiveCycle (*table, 3, 32, 2.0, n);

    // At ratio 2 the saw drops at display phases 0.25 and 0.75. The picture begins at 0.75, just
    // after a drop, and ends just before 0.25, so the full cycle in the middle supplies both. At
    // ratio 1 the one drop lies at phase 0.5.
    EXPECT_EQ (countDrops (naive.data(), n), 2);
    EXPECT_EQ (countDrops (out.getReadPointer (0), n), 2);

    juce::AudioBuffer<float> base;
    generator.setToneOffset (0.0f);
    generator.renderCycle (base, n, 2);
    EXPECT_EQ (countDrops (base.getReadPointer (0), n), 1);

    // The correction acts right after each restart of the display phase and nowhere else.
    int corrected = 0;

    for (int k = 1; k < n; ++k)
    {
        const bool restart = displayPhase (k, n) < displayPhase (k - 1, n);
        const float difference = out.getSample (0, k) - naive[(size_t) k];

        // At ratio 2 the wave is back at its starting phase when the display restarts, so the step
        // is small and the test asks only for some difference. Phases up to 0.05, which is 20
        // samples here, are left unchecked because the correction may still be running there.
        if (restart)
        {
            EXPECT_NE (difference, 0.0f) << k;
            ++corrected;
        }
        else if (displayPhase (k, n) > 0.05)
        {
            ASSERT_EQ (difference, 0.0f) << k;
        }
    }

    EXPECT_EQ (corrected, 2);
}

TEST (WaveGenerator, StepCorrectionSmoothsAHardSyncRestart)
{
    // Depth 0 renders band level 6, whose step is band-limited at the display
    // rate (zero crossings about 2.4 display samples apart at this ratio).
    WaveGenerator generator (builtManager());
    generator.blepOvertoneDepth = 0.0f;
    generator.setToneOffset (5.0f);   // the restart cuts the saw a third into its cycle
    // Five semitones give 2^(5/12) = 1.335, so a display cycle ends 0.335 into the second saw
    // cycle. The saw stands near 0.67 there and falls to 0, which is the jump above 0.5 asserted
    // below.
    const double ratio = generator.toneRatio.load();
    ASSERT_EQ (generator.getRenderLevel(), 6);

    const int n = 1200;
    juce::AudioBuffer<float> out;
    generator.renderCycle (out, n, 2);
    const float* corrected = out.getReadPointer (0);

    const auto table = builtManager()->getTable ("ALG_2");
    const auto naive = naiveCycle (*table, 6, 32, ratio, n);

    const auto& blep = MinBlepTable::getInstance();
    // The length of the step in display samples, rounded up. It bounds the window of the checks
    // below, and n has to be large enough for it: the second restart lies near k = 1000 of 1200,
    // and the window reads up to k + span + 3.
    const int span = (int) std::ceil (blep.getLength (6) / (ratio * 100.0));

    int restarts = 0;

    for (int k = 1; k < n; ++k)
    {
        if (displayPhase (k, n) >= displayPhase (k - 1, n))
            continue;

        ++restarts;

        const float jump = std::abs (naive[(size_t) k] - naive[(size_t) k - 1]);
        ASSERT_GT (jump, 0.5f);

        // The jump is replaced by a band-limited step: the output first holds
        // on, then moves over several samples with smaller steps.
        EXPECT_LT (std::abs (corrected[k] - corrected[k - 1]), 0.2f * jump) << k;

        float largestStep = 0.0f;
        double naiveRoughness = 0.0, correctedRoughness = 0.0;

        // Roughness is the sum of squared second differences. A jump of 0.6 within one sample
        // gives 0.6 and -0.6, so 0.72; the same height climbed in four steps of 0.15 gives 0.15
        // and -0.15, so 0.045. Spreading the step lowers the sum even when the total height stays
        // the same.
        for (int j = k - 2; j <= k + span + 2; ++j)
        {
            largestStep = juce::jmax (largestStep, std::abs (corrected[j] - corrected[j - 1]));
            const float naiveCurve = naive[(size_t) j + 1] - 2.0f * naive[(size_t) j] + naive[(size_t) j - 1];
            const float correctedCurve = corrected[j + 1] - 2.0f * corrected[j] + corrected[j - 1];
            naiveRoughness += naiveCurve * naiveCurve;
            correctedRoughness += correctedCurve * correctedCurve;
        }

        EXPECT_LT (largestStep, 0.5f * jump) << k;
        EXPECT_LT (correctedRoughness, 0.25 * naiveRoughness) << k;

        // After the step has run out the output is the plain table again.
        for (int j = k + span + 1; j < juce::jmin (n, k + span + 50); ++j)
            ASSERT_EQ (corrected[j], naive[(size_t) j]) << j;
    }

    EXPECT_EQ (restarts, 2);
}

TEST (WaveGenerator, RenderCycleFallsBackToTheAnalyticShape)
{
    WavetableManager manager;   // nothing built
    WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));
    generator.waveType = 4;
    generator.setToneOffset (7.0f);

    juce::AudioBuffer<float> out;
    generator.renderCycle (out, 64);   // -1: the generator's own type

    ASSERT_EQ (out.getNumSamples(), 64);

    // Without a table the buffer holds a single cycle starting at phase 0, not the one and a half
    // cycles of the table path, and the tone offset of 7 has no effect. Sample 16 of 64 is
    // therefore the shape at pi / 2.
    for (int k = 0; k < 64; ++k)
        ASSERT_EQ (out.getSample (0, k), generator.getAnalyticSample (4, (float) k / 64.0f * twoPi)) << k;

    // A size of zero or less has to empty the buffer rather than leave the previous 64 samples in
    // it.
    generator.renderCycle (out, 0, 1);
    EXPECT_EQ (out.getNumSamples(), 0);
    generator.renderCycle (out, -5, 1);
    EXPECT_EQ (out.getNumSamples(), 0);
}

TEST (WaveGenerator, RenderCycleRunsAlongsideTheAudioThread)
{
    auto manager = builtManager();
    WaveGenerator generator (manager);
    std::atomic<bool> stop { false };
    std::atomic<int> bad { 0 };

    // Each thread owns its buffer and its random generator, since neither may be shared without a
    // lock. What they do share is the generator under test and the two atomics. Failures are
    // counted and judged after the join.
    auto renderer = [&] (int seed)
    {
        juce::Random random (seed);
        juce::AudioBuffer<float> out;

        while (! stop)
        {
            // Sizes run from 64 to 463 and types from -1 to 4, where -1 picks up whatever type the
            // audio side has set at that moment. The limit of 10 below leaves room for overshoot
            // from the step correction but catches garbage.
            generator.renderCycle (out, 64 + random.nextInt (400), random.nextInt (6) - 1);

            for (int k = 0; k < out.getNumSamples(); ++k)
                if (! std::isfinite (out.getSample (0, k)) || std::abs (out.getSample (0, k)) > 10.0f)
                    ++bad;
        }
    };

    std::thread first (renderer, 1), second (renderer, 2);

    // The audio side: settings change every block while the displays render.
    juce::Random random (3);

    for (int block = 0; block < 3000; ++block)
    {
        generator.waveType = random.nextInt (6);
        generator.skew = random.nextFloat() * 2.0f - 1.0f;
        generator.blepOvertoneDepth = random.nextFloat() * 100.0f;
        generator.setToneOffset (random.nextFloat() * 24.0f - 12.0f);

        // The shared pointer is held for the whole block, so the table stays alive while it is
        // read even if the wave type changes afterwards.
        const auto table = generator.getWavetable();

        for (int k = 0; k < 64; ++k)
            if (! std::isfinite (generator.getSample (table.get(), random.nextFloat() * twoPi, 1.0f)))
                ++bad;
    }

    // The threads capture the locals by reference, so both must be joined before this scope ends,
    // and before the count is read for the verdict.
    stop = true;
    first.join();
    second.join();

    EXPECT_EQ (bad.load(), 0);
}

//==============================================================================
TEST (WaveGenerator, StateRoundTrip)
{
    WavetableManager manager;
    auto noDelete = std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {});

    WaveGenerator source (noDelete);
    source.waveType = 3;
    source.volume = 0.25f;
    source.pan = 0.75f;
    source.skew = -0.4f;
    source.blepOvertoneDepth = 80.0f;
    source.phaseAngleTarget = 1.5f;
    source.stereo = true;
    source.setToneOffset (7.0f);

    juce::ValueTree tree ("mod");
    source.writeToValueTree (tree);

    const char* keys[] = { "waveType", "volume", "pan", "skew", "blepOvertoneDepth",
                           "phaseAngleTarget", "stereo", "hardSync", "toneOffset" };
    // Count, names and order of the properties are pinned down, because saved states depend on the
    // names. A new property has to be added to this list as well.
    ASSERT_EQ (tree.getNumProperties(), 9);

    for (int i = 0; i < 9; ++i)
        EXPECT_EQ (tree.getPropertyName (i).toString(), juce::String (keys[i]));

    EXPECT_NEAR ((float) tree["toneOffset"], 7.0f, 1.0e-4f);

    WaveGenerator copy (noDelete);
    ChangeCounter listener;
    copy.addChangeListener (&listener);
    copy.readFromValueTree (tree);

    EXPECT_EQ (copy.waveType.load(), 3);
    EXPECT_FLOAT_EQ (copy.volume.load(), 0.25f);
    EXPECT_FLOAT_EQ (copy.pan.load(), 0.75f);
    EXPECT_FLOAT_EQ (copy.skew.load(), -0.4f);
    EXPECT_FLOAT_EQ (copy.blepOvertoneDepth.load(), 80.0f);
    EXPECT_FLOAT_EQ (copy.phaseAngleTarget.load(), 1.5f);
    EXPECT_TRUE (copy.stereo.load());
    EXPECT_TRUE (copy.hardSync.load());
    EXPECT_NEAR (copy.toneOffset.load(), 7.0f, 1.0e-4f);
    // The ratio is not a property of its own; it is derived again from the stored semitones,
    // 2^(7/12) = 1.498, so reading must update both values together.
    EXPECT_NEAR (copy.toneRatio.load(), std::pow (2.0f, 7.0f / 12.0f), 1.0e-5f);

    // Reading asks for the table and tells the editors.
    EXPECT_EQ (manager.getNumPendingRequests(), 1);
    EXPECT_TRUE (pumpUntil ([&] { return listener.count > 0; }));
    copy.removeChangeListener (&listener);
}

TEST (WaveGenerator, MissingOrBadStateValuesGetDefaults)
{
    WavetableManager manager;
    WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));
    // Values that differ from the defaults, so that a kept value can be told apart from a reset
    // one.
    generator.volume = 0.6f;
    generator.pan = 0.2f;
    generator.phaseAngleTarget = 0.9f;
    generator.setToneOffset (5.0f);
    generator.skew = 0.3f;

    // No toneOffset: ratio 1. hardSync false still reads as true. Missing
    // volume, pan and target keep the current values.
    juce::ValueTree sparse ("mod");
    sparse.setProperty ("hardSync", false, nullptr);
    sparse.setProperty ("waveType", 4, nullptr);
    generator.readFromValueTree (sparse);

    EXPECT_EQ (generator.waveType.load(), 4);
    EXPECT_FLOAT_EQ (generator.toneRatio.load(), 1.0f);
    EXPECT_FLOAT_EQ (generator.toneOffset.load(), 0.0f);
    EXPECT_TRUE (generator.hardSync.load());
    EXPECT_FLOAT_EQ (generator.volume.load(), 0.6f);
    EXPECT_FLOAT_EQ (generator.pan.load(), 0.2f);
    EXPECT_FLOAT_EQ (generator.phaseAngleTarget.load(), 0.9f);
    EXPECT_FLOAT_EQ (generator.skew.load(), 0.0f);
    EXPECT_FLOAT_EQ (generator.blepOvertoneDepth.load(), 50.0f);
    EXPECT_FALSE (generator.stereo.load());

    // Corrupt values are replaced or clamped.
    juce::ValueTree bad ("mod");
    // The same generator is read a second time, so the volume expected below is still the 0.6 set
    // at the top: NaN counts as missing. Skew 7 is clamped to 1 and depth -30 to 0, while an
    // infinite offset falls back to ratio 1.
    bad.setProperty ("volume", std::numeric_limits<double>::quiet_NaN(), nullptr);
    bad.setProperty ("skew", 7.0, nullptr);
    bad.setProperty ("blepOvertoneDepth", -30.0, nullptr);
    bad.setProperty ("toneOffset", std::numeric_limits<double>::infinity(), nullptr);
    bad.setProperty ("phaseAngleTarget", "nonsense", nullptr);
    generator.readFromValueTree (bad);

    EXPECT_FLOAT_EQ (generator.volume.load(), 0.6f);
    EXPECT_FLOAT_EQ (generator.skew.load(), 1.0f);
    EXPECT_FLOAT_EQ (generator.blepOvertoneDepth.load(), 0.0f);
    EXPECT_FLOAT_EQ (generator.toneRatio.load(), 1.0f);
    EXPECT_TRUE (std::isfinite (generator.phaseAngleTarget.load()));
    // This tree has no waveType, so the 4 from the previous read is replaced by 0 and not kept,
    // unlike volume, pan and target.
    EXPECT_EQ (generator.waveType.load(), 0);
}

TEST (WaveGenerator, SilentOnlyAtZeroVolume)
{
    WavetableManager manager;
    WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));

    EXPECT_FALSE (generator.isSilent());
    // The test for silence is an exact comparison with zero, with no threshold: a volume of
    // 0.000001 still counts as sounding.
    generator.volume = 1.0e-6f;
    EXPECT_FALSE (generator.isSilent());
    generator.volume = 0.0f;
    EXPECT_TRUE (generator.isSilent());
}

TEST (WaveGenerator, SetFrequencySetsBothIncrements)
{
    WavetableManager manager;
    WaveGenerator generator (std::shared_ptr<WavetableManager> (&manager, [] (WavetableManager*) {}));

    EXPECT_FLOAT_EQ (generator.effectiveIncrement.load(), 0.1f);
    generator.setFrequency (0.002f);
    EXPECT_FLOAT_EQ (generator.increment.load(), 0.002f);
    EXPECT_FLOAT_EQ (generator.effectiveIncrement.load(), 0.002f);
}
