/*
 * Tests WavetableManager: the content of its grids, the request queue, the render thread and
 * tables loaded from files. A request enters by name or through the audio thread's flags, is built
 * by processNextRequest() or by the render thread, and is then found by getTable() or
 * getAlgorithmicTableIfReady(). Most queue tests leave the thread off and call
 * processNextRequest() themselves, which makes the order of events certain. Thread tests must pump
 * the message loop, because starting the thread and delivering change messages both depend on it.
 * Spectrum tests compare a band level with level 0 of the same frame.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/modulation/WavetableTestSupport.h"
#include "modulation/WavetableManager.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

using namespace wavetable_test;

namespace
{
constexpr int frameSize = 2048;
constexpr double twoPi = juce::MathConstants<double>::twoPi;

struct ChangeCounter : public juce::ChangeListener
{
    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
    int count = 0;
};

// The sample of level L, frame f, index i, read by the documented layout.
float sampleAt (const WavetableGrid& grid, int level, int frame, int index)
{
    return grid.data[(size_t) (grid.samplesPerFrame * (frame + grid.frameCount * level) + index)];
}

// A temporary folder of the test's own, removed afterwards.
struct TempFolder
{
    // The constructor picks a name that does not exist yet, so the recursive delete in the
    // destructor cannot hit a folder that was there before.
    TempFolder()
    {
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("wavetable-test", "", false);
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively(); }

    juce::File writeWav (const juce::String& name, const std::vector<float>& samples, double rate, int bits)
    {
        auto file = folder.getChildFile (name);
        juce::WavAudioFormat wav;
        // The writer is local, so it is destroyed on return, which completes the WAV header and
        // closes the file. A caller can therefore read the file as soon as it has the result.
        std::unique_ptr<juce::AudioFormatWriter> writer (
            wav.createWriterFor (new juce::FileOutputStream (file), rate, 1, bits, {}, 0));

        if (writer != nullptr)
        {
            const float* channels[] = { samples.data() };
            writer->writeFromFloatArrays (channels, 1, (int) samples.size());
        }

        return file;
    }

    juce::File folder;
};

// ASSERT macros need a function returning void and leave only this function when they fail; the
// calling test carries on. The step of 97 shares no factor with 2048, so the 22 points checked are
// spread over unrelated phases of the sine.
void expectIsSineTable (const WavetableGrid& grid)
{
    ASSERT_TRUE (grid.ready);
    ASSERT_EQ (grid.frameCount, 1);
    ASSERT_EQ (grid.samplesPerFrame, frameSize);

    for (int level = 0; level < WavetableGrid::numLevels; ++level)
        for (int i = 0; i < frameSize; i += 97)
            ASSERT_NEAR (sampleAt (grid, level, 0, i), std::sin (twoPi * i / frameSize), 1.0e-6) << level;
}
} // namespace

//==============================================================================
TEST (WavetableManager, SineShapeDistortsPhaseAcrossFrames)
{
    const auto grid = builtManager()->getTable ("ALG_0");

    ASSERT_TRUE (grid->ready);
    ASSERT_EQ (grid->samplesPerFrame, frameSize);
    ASSERT_EQ (grid->frameCount, 65);
    ASSERT_EQ (grid->data.size(), (size_t) (11 * 65 * frameSize));

    // Frame c holds sin (theta + a cos theta) with a = 2c / 64 - 1; the smoothing
    // removes only the mean and the upper half of the band.
    for (int frame : { 0, 16, 32, 48, 64 })
    {
        // Frame 16 gives a = -0.5, frame 32 gives 0 and frame 64 gives 1. The distortion shifts
        // the mean of the sine, by about 0.44 at a = 1, so it is summed up here and subtracted
        // before comparing.
        const double a = 2.0 * frame / 64.0 - 1.0;
        std::vector<double> expected (frameSize);
        double mean = 0.0;

        for (int i = 0; i < frameSize; ++i)
        {
            const double theta = twoPi * i / frameSize;
            expected[(size_t) i] = std::sin (theta + a * std::cos (theta));
            mean += expected[(size_t) i] / frameSize;
        }

        for (int i = 0; i < frameSize; i += 7)
            ASSERT_NEAR (sampleAt (*grid, 0, frame, i), expected[(size_t) i] - mean, 2.0e-4) << "frame " << frame << " index " << i;
    }

    // A pure sine (frame 32) is the same at every level, down to the single harmonic of level 10.
    for (int level = 0; level < 11; ++level)
        for (int i = 0; i < frameSize; i += 31)
            ASSERT_NEAR (sampleAt (*grid, level, 32, i), std::sin (twoPi * i / frameSize), 2.0e-4) << "level " << level;
}

TEST (WavetableManager, BandLevelsKeepHarmonicsUpToTheirLimit)
{
    const auto grid = builtManager()->getTable ("ALG_2");   // saw up: every harmonic present
    ASSERT_EQ (grid->frameCount, 65);

    for (int frame : { 0, 32, 60 })
    {
        const auto full = magnitudes (grid->getFrame (0, frame));
        const float peak = *std::max_element (full.begin(), full.end());

        for (int level : { 1, 2, 4, 6, 8, 10 })
        {
            const auto spectrum = magnitudes (grid->getFrame (level, frame));
            // Level 1 keeps 512 harmonics and level 6 keeps 16. Above the limit comes a
            // half-cosine fade, half the limit wide but held between 4 and 64 bins: level 4 has
            // limit 64 and fade 32, so bin 80 is halved. Without the lower bound level 10 would
            // have a fade of 0 and a division by zero below.
            const int limit = 1024 >> level;
            const int fade = juce::jlimit (4, 64, limit / 2);

            for (int bin = 0; bin <= 1024; ++bin)
            {
                float expected = 0.0f;

                if (bin <= limit)
                    expected = full[(size_t) bin];
                else if (bin < limit + fade)
                    expected = full[(size_t) bin] * (float) ((std::cos ((bin - limit) * juce::MathConstants<double>::pi / fade) + 1.0) * 0.5);

                // The tolerance is scaled by the strongest bin of level 0, so the check does not
                // depend on how magnitudes() is normalised.
                ASSERT_NEAR (spectrum[(size_t) bin], expected, peak * 1.0e-4f)
                    << "frame " << frame << " level " << level << " bin " << bin;
            }
        }

        // Level 0 keeps no DC and no Nyquist component and fades the upper half of the band.
        EXPECT_LT (full[0], peak * 1.0e-5f);
        EXPECT_LT (full[1024], peak * 1.0e-5f);
        EXPECT_GT (full[300], peak * 1.0e-4f);
    }
}

TEST (WavetableManager, LevelTenKeepsFundamentalWithTaperedOvertones)
{
    const auto grid = builtManager()->getTable ("ALG_2");
    const auto full = magnitudes (grid->getFrame (0, 32));
    const auto top = magnitudes (grid->getFrame (10, 32));

    EXPECT_NEAR (top[1] / full[1], 1.0f, 1.0e-4f);
    // Level 10 has limit 1 and the smallest fade of 4, so bins 2 to 4 are weighted by (cos (pi * j
    // / 4) + 1) / 2 for j = 1 to 3: 0.854, 0.5 and 0.146. At bin 5 the weight reaches 0.
    EXPECT_NEAR (top[2] / full[2], 0.854f, 1.0e-3f);
    EXPECT_NEAR (top[3] / full[3], 0.5f, 1.0e-3f);
    EXPECT_NEAR (top[4] / full[4], 0.146f, 1.0e-3f);

    for (int bin = 5; bin <= 1024; ++bin)
        ASSERT_LT (top[(size_t) bin], full[1] * 1.0e-5f) << bin;
}

TEST (WavetableManager, ShapesMatchTheirFormulasAwayFromEdges)
{
    struct Case { int shape; double phase; double expected; };

    // Frame 32 has no distortion; the values are those of the bare shapes.
    const Case cases[] = {
        { 1, 0.25, -0.5 }, { 1, 0.75, 0.5 },     // saw down
        { 2, 0.25, 0.5 },  { 2, 0.75, -0.5 },    // saw up: 0 at phase 0, drop at half a cycle
        { 3, 0.25, 1.0 },  { 3, 0.75, -1.0 }, { 3, 0.125, 0.5 },   // triangle in sine phase
        { 4, 0.25, 1.0 },  { 4, 0.75, -1.0 },    // square
    };

    for (const auto& c : cases)
    {
        const auto grid = builtManager()->getTable (WavetableManager::algorithmicName (c.shape));
        // Phase 0.25 is index 512. The phases stay away from the jumps, where the band-limited
        // frame ripples and would miss the tolerance of 0.03.
        const int index = juce::roundToInt (c.phase * frameSize);
        EXPECT_NEAR (sampleAt (*grid, 0, 32, index), c.expected, 0.03) << "shape " << c.shape << " phase " << c.phase;
    }
}

TEST (WavetableManager, NoiseFramesAreBoundedAndDiffer)
{
    const auto grid = builtManager()->getTable ("ALG_5");
    ASSERT_EQ (grid->frameCount, 65);

    // Noise has no formula to compare with, so sums over the 2048 samples are used. An energy
    // above 10 means a mean square above about 0.005, so the frame is not silent, and the
    // difference sum shows that frame 1 is not a copy of frame 0.
    double energy = 0.0, difference = 0.0;

    for (int i = 0; i < frameSize; ++i)
    {
        const float v = sampleAt (*grid, 0, 0, i);
        ASSERT_TRUE (std::isfinite (v));
        ASSERT_LT (std::abs (v), 2.0f);
        energy += v * v;
        difference += std::abs (v - sampleAt (*grid, 0, 1, i));
    }

    EXPECT_GT (energy, 10.0);
    EXPECT_GT (difference, 10.0);
}

TEST (WavetableManager, ShapesOutsideTheSetAreSilent)
{
    WavetableManager manager;

    // Shape 5 is the last one with content. Beyond it, or below 0, the grid still gets its full
    // size of 11 levels and 65 frames, so code that reads it by the usual layout stays within the
    // data.
    for (int shape : { 6, 42, -1 })
    {
        WavetableGrid grid;
        manager.generateAlgorithmicTable (grid, shape);

        ASSERT_EQ (grid.frameCount, 65);
        ASSERT_EQ (grid.data.size(), (size_t) (11 * 65 * frameSize));

        for (float v : grid.data)
            ASSERT_EQ (v, 0.0f) << "shape " << shape;
    }
}

//==============================================================================
TEST (WavetableManager, UnbuiltNameGivesDefaultSineTable)
{
    WavetableManager manager;

    const auto table = manager.getTable ("never requested");
    ASSERT_NE (table, nullptr);
    // Equality of shared pointers means the very same object here, not equal content.
    EXPECT_EQ (table, manager.getDefaultTable());
    expectIsSineTable (*table);

    // Requested but not built yet: still the sine table, and nothing for the audio thread.
    manager.requestAlgorithmicTable (4);
    // The two lookups treat a missing table differently: getTable() hands out the sine table and
    // getAlgorithmicTableIfReady() returns null. The generator relies on null to play the analytic
    // shape instead of a wrong sine.
    EXPECT_EQ (manager.getTable ("ALG_4"), manager.getDefaultTable());
    EXPECT_EQ (manager.getAlgorithmicTableIfReady (4), nullptr);
}

TEST (WavetableManager, RequestsAreDeduplicated)
{
    WavetableManager manager;

    manager.requestAlgorithmicTable (3);
    manager.requestAlgorithmicTable (3);
    // The same request written out by hand. Its name matches the one the manager gives to shape 3,
    // and so it is recognised as a duplicate.
    manager.addRequest ({ "ALG_3", true, 3, {} });
    EXPECT_EQ (manager.getNumPendingRequests(), 1);

    ASSERT_TRUE (manager.processNextRequest());
    EXPECT_FALSE (manager.processNextRequest());

    const auto built = manager.getTable ("ALG_3");
    ASSERT_NE (built, manager.getDefaultTable());
    EXPECT_TRUE (built->ready);
    EXPECT_EQ (built->frameCount, 65);
    EXPECT_EQ (manager.getAlgorithmicTableIfReady (3), built);

    // Once built, a request queues nothing.
    manager.requestAlgorithmicTable (3);
    EXPECT_EQ (manager.getNumPendingRequests(), 0);
    EXPECT_FALSE (manager.processNextRequest());
}

TEST (WavetableManager, RequestsDuringABuildAreDropped)
{
    WavetableManager manager;
    manager.startThreadAsync();
    ASSERT_TRUE (pumpUntil ([&] { return manager.isThreadRunning(); }));

    manager.requestAlgorithmicTable (1);

    // While the table is being built it is neither cached nor queued: asking
    // again must not queue a second build.
    int maxPending = 0;

    while (manager.getAlgorithmicTableIfReady (1) == nullptr)
    {
        // The first request may still be waiting when this repeats it, so up to one pending entry
        // is correct; two would mean a duplicate.
        manager.requestAlgorithmicTable (1);
        maxPending = juce::jmax (maxPending, manager.getNumPendingRequests());
        juce::Thread::sleep (1);
    }

    // Gives a wrongly queued second build time to surface before the queue is checked for
    // emptiness.
    juce::Thread::sleep (300);
    EXPECT_LE (maxPending, 1);
    EXPECT_EQ (manager.getNumPendingRequests(), 0);
    EXPECT_EQ (manager.getTable ("ALG_1"), manager.getAlgorithmicTableIfReady (1));
}

TEST (WavetableManager, AudioThreadRequestIsTakenUpByTheBuilder)
{
    WavetableManager manager;

    // This route sets a flag for the shape instead of adding to the queue, so marking shape 4
    // twice leads to one build. 17 and -2 have no flag and must be rejected before they are used
    // as an index.
    manager.requestAlgorithmicTableFromAudioThread (4);
    manager.requestAlgorithmicTableFromAudioThread (4);
    manager.requestAlgorithmicTableFromAudioThread (17);   // no such slot: ignored
    manager.requestAlgorithmicTableFromAudioThread (-2);

    ASSERT_TRUE (manager.processNextRequest());
    EXPECT_FALSE (manager.processNextRequest());

    const auto table = manager.getAlgorithmicTableIfReady (4);
    ASSERT_NE (table, nullptr);
    EXPECT_EQ (table, manager.getTable ("ALG_4"));
    EXPECT_EQ (manager.getTable ("ALG_17"), manager.getDefaultTable());
}

TEST (WavetableManager, RenderThreadBuildsQueuedTablesAndBroadcasts)
{
    WavetableManager manager;
    ChangeCounter listener;
    manager.addChangeListener (&listener);

    // The request is queued before the thread exists. It has to wait in the queue and be found
    // when the thread starts.
    manager.requestAlgorithmicTable (2);
    manager.startThreadAsync();

    EXPECT_FALSE (manager.isThreadRunning());   // started from the message loop, not here
    ASSERT_TRUE (pumpUntil ([&] { return manager.getAlgorithmicTableIfReady (2) != nullptr; }));
    ASSERT_TRUE (pumpUntil ([&] { return listener.count > 0; }));
    EXPECT_TRUE (manager.isThreadRunning());
    EXPECT_EQ (manager.getTable ("ALG_2")->frameCount, 65);

    manager.removeChangeListener (&listener);
}

TEST (WavetableManager, SingletonIsSharedAndStartsItsThread)
{
    auto first = WavetableManager::getInstance();
    auto second = WavetableManager::getInstance();
    ASSERT_EQ (first.get(), second.get());

    ASSERT_TRUE (pumpUntil ([&] { return first->isThreadRunning(); }));

    // This manager is shared by the whole process, so shape 0 may already be built here; the wait
    // covers both cases.
    first->requestAlgorithmicTable (0);
    ASSERT_TRUE (pumpUntil ([&] { return first->getAlgorithmicTableIfReady (0) != nullptr; }));
}

//==============================================================================
TEST (WavetableManager, DestructionStopsTheThreadWhileItBuilds)
{
    auto manager = std::make_unique<WavetableManager>();

    for (int n = 0; n < 6; ++n)
        manager->requestAlgorithmicTable (n);

    manager->startThreadAsync();
    // Fewer than six waiting means that the thread has taken up work. Destroying the manager
    // earlier would merely test an idle thread.
    ASSERT_TRUE (pumpUntil ([&] { return manager->getNumPendingRequests() < 6; }));

    // The time limit applies to the destructor alone. Six complete tables need not be finished
    // first: the build has to notice the stop and give up early.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
}

TEST (WavetableManager, StoppedThreadKeepsItsWorkAndStartsAgain)
{
    WavetableManager manager;

    for (int n = 0; n < 6; ++n)
        manager.requestAlgorithmicTable (n);

    manager.startThreadAsync();
    ASSERT_TRUE (pumpUntil ([&] { return manager.getNumPendingRequests() < 6; }));

    const auto start = juce::Time::getMillisecondCounterHiRes();
    manager.stopRenderThread();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_FALSE (manager.isThreadRunning());

    // A build cut short goes back to the queue: nothing is lost.
    int built = 0;

    // Counted after the thread has stopped, since the numbers would otherwise move between the
    // calls. If two tables are finished and the third was interrupted, the third is back in the
    // queue and 2 + 4 = 6.
    for (int n = 0; n < 6; ++n)
        built += manager.getAlgorithmicTableIfReady (n) != nullptr ? 1 : 0;

    EXPECT_EQ (built + manager.getNumPendingRequests(), 6);

    manager.startThreadAsync();
    ASSERT_TRUE (pumpUntil ([&]
    {
        for (int n = 0; n < 6; ++n)
            if (manager.getAlgorithmicTableIfReady (n) == nullptr)
                return false;

        return true;
    }));
}

namespace
{
// Asks the operating system rather than the manager, so it works after the manager is gone. Linux
// lists each thread under /proc/self/task and cuts thread names to 15 characters, hence the
// shortened prefix. Where /proc does not exist, the loop finds nothing and the result is false.
bool renderThreadAlive()
{
    for (auto& task : juce::File ("/proc/self/task").findChildFiles (juce::File::findDirectories, false))
        if (task.getChildFile ("comm").loadFileAsString().startsWith ("WavetableRende"))
            return true;

    return false;
}

// Runs as an exit handler, where calling std::exit again is not allowed; std::_Exit ends the
// process at once with code 3. If the thread is gone it simply returns, and the exit code 0 given
// earlier stands.
void reportRenderThreadAtExit()
{
    if (renderThreadAlive())
    {
        std::fputs ("render thread still running\n", stderr);
        std::_Exit (3);
    }

    std::fputs ("render thread stopped\n", stderr);
}
} // namespace

TEST (WavetableManager, ProcessExitStopsTheRenderThread)
{
    // A fresh process: the process-wide manager is destroyed by the static
    // destructors at exit while its thread is building, and the message
    // manager is still alive.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // Exit handlers and static destructors run in reverse order of registration, which is why the
    // report must be registered first. The codes tell failures apart: 4 means the thread did not
    // start building in time, 3 that it survived.
    EXPECT_EXIT (
        {
            // Registered before the manager exists, so it runs after its destruction.
            std::atexit (reportRenderThreadAtExit);

            auto manager = WavetableManager::getInstance();

            for (int n = 0; n < 6; ++n)
                manager->requestAlgorithmicTable (n);

            if (! pumpUntil ([&] { return manager->isThreadRunning() && manager->getNumPendingRequests() < 6; }))
                std::_Exit (4);

            std::exit (0);
        },
        ::testing::ExitedWithCode (0), "render thread stopped");
}

TEST (WavetableManager, FrameworkShutdownStopsTheRenderThread)
{
    // In a program or plug-in the framework's shutdown comes first: the thread
    // is stopped while the message manager still exists.
    GTEST_FLAG_SET (death_test_style, "threadsafe");

    // The verdict is taken right after deleteAll(), while the test still holds the manager, and
    // std::_Exit then skips the static destructors. The thread must therefore have been stopped by
    // the framework's shutdown alone.
    EXPECT_EXIT (
        {
            auto manager = WavetableManager::getInstance();

            for (int n = 0; n < 6; ++n)
                manager->requestAlgorithmicTable (n);

            if (! pumpUntil ([&] { return manager->isThreadRunning() && manager->getNumPendingRequests() < 6; }))
                std::_Exit (4);

            juce::DeletedAtShutdown::deleteAll();

            const bool stopped = ! manager->isThreadRunning() && ! renderThreadAlive();
            std::fputs (stopped ? "render thread stopped\n" : "render thread still running\n", stderr);
            std::_Exit (stopped ? 0 : 3);
        },
        ::testing::ExitedWithCode (0), "render thread stopped");
}

//==============================================================================
TEST (WavetableManager, FileTablesTakeWholeFrames)
{
    TempFolder temp;
    WavetableManager manager;

    // 3000 samples hold one whole frame of 2048; the remaining 952 are dropped, not padded to a
    // second frame. Level 0 of a file table is the unfiltered source, so the samples can be
    // compared directly.
    std::vector<float> samples (3000);

    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.5f * (float) std::sin (0.01 * (double) i) + 0.25f * (float) std::sin (0.3 * (double) i);

    const auto file = temp.writeWav ("three-thousand.wav", samples, 44100.0, 32);

    manager.addRequest ({ "file table", false, 0, file.getFullPathName() });
    ASSERT_TRUE (manager.processNextRequest());

    const auto grid = manager.getTable ("file table");
    ASSERT_NE (grid, manager.getDefaultTable());
    ASSERT_TRUE (grid->ready);
    ASSERT_EQ (grid->frameCount, 1);
    ASSERT_EQ (grid->data.size(), (size_t) (11 * frameSize));

    for (int i = 0; i < frameSize; ++i)
        ASSERT_NEAR (sampleAt (*grid, 0, 0, i), samples[(size_t) i], 1.0e-6f) << i;
}

TEST (WavetableManager, ShortOrUnreadableFilesGiveTheSineTable)
{
    TempFolder temp;
    WavetableManager manager;

    // 1000 samples are less than one frame, so even a readable file falls back to the sine. The
    // other paths fail earlier: no audio, no file, not an absolute path, or empty.
    const auto shortFile = temp.writeWav ("short.wav", std::vector<float> (1000, 0.5f), 44100.0, 16);

    auto junk = temp.folder.getChildFile ("junk.wav");
    junk.replaceWithText ("not audio at all");

    for (const juce::String& path : { shortFile.getFullPathName(),
                                      junk.getFullPathName(),
                                      temp.folder.getChildFile ("missing.wav").getFullPathName(),
                                      juce::String ("relative/path.wav"),
                                      juce::String() })
    {
        WavetableGrid grid;
        manager.loadTableFromFile (grid, path);
        expectIsSineTable (grid);
    }
}

TEST (WavetableManager, LongFileGivesAtMost256Frames)
{
    TempFolder temp;
    WavetableManager manager;

    // Ten minutes at 1 kHz.
    std::vector<float> samples (600000);

    // Each frame holds one constant that repeats every seven frames: frame 254 is -0.1, frame 255
    // is 0 and frame 256 is 0.1. A read that is off by one frame therefore fails, while the 16-bit
    // rounding of about 0.00003 stays within the tolerance.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = (float) ((i / frameSize) % 7) * 0.1f - 0.3f;

    const auto file = temp.writeWav ("ten-minutes.wav", samples, 1000.0, 16);

    WavetableGrid grid;
    manager.loadTableFromFile (grid, file.getFullPathName());

    // 600000 / 2048 gives 292 whole frames, which the limit cuts to the first 256.
    ASSERT_EQ (grid.frameCount, 256);
    ASSERT_EQ (grid.data.size(), (size_t) (11 * 256 * frameSize));
    EXPECT_NEAR (sampleAt (grid, 0, 255, 100), samples[255 * frameSize + 100], 1.0e-4f);
}

TEST (WavetableManager, FileLevelTenKeepsOnlyTheFundamental)
{
    TempFolder temp;
    WavetableManager manager;

    // A square wave with an offset and a component at the frame's Nyquist frequency.
    std::vector<float> samples (frameSize);

    // The offset of 0.1 lands in bin 0 and the alternating 0.2 in bin 1024. The levels checked
    // below must lose both, while level 0 serves as the reference for the harmonics they keep.
    for (int i = 0; i < frameSize; ++i)
        samples[(size_t) i] = (i < frameSize / 2 ? 0.5f : -0.5f) + 0.1f + ((i & 1) != 0 ? 0.2f : -0.2f);

    const auto file = temp.writeWav ("square.wav", samples, 48000.0, 32);

    WavetableGrid grid;
    manager.loadTableFromFile (grid, file.getFullPathName());
    ASSERT_EQ (grid.frameCount, 1);

    const auto full = magnitudes (grid.getFrame (0, 0));

    for (int level : { 3, 10 })
    {
        const auto spectrum = magnitudes (grid.getFrame (level, 0));
        const int limit = 1024 >> level;

        EXPECT_LT (spectrum[0], full[1] * 1.0e-5f);

        for (int bin = 1; bin <= 1024; ++bin)
        {
            // File tables are cut off sharply, without the fade of the algorithmic ones: level 3
            // keeps bins 1 to 128 unchanged and drops bin 129 completely.
            if (bin <= limit)
                ASSERT_NEAR (spectrum[(size_t) bin], full[(size_t) bin], full[1] * 1.0e-4f) << bin;
            else
                ASSERT_LT (spectrum[(size_t) bin], full[1] * 1.0e-5f) << "level " << level << " bin " << bin;
        }
    }
}
