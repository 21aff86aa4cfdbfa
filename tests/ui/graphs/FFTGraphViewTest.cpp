#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/graphs/FFTGraphView.h"

namespace
{
constexpr double rate = 44100.0;

// An analyser prepared at 44.1 kHz (8192-sample analysis).
struct Analyser
{
    Analyser() { fft.prepareToPlay (rate, 512); }

    // Blocks of a sine at the level (0: silence) through the analyser.
    void feed (int numSamples, float level = 0.5f, double hz = 1000.0)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;

        for (int done = 0; done < numSamples; done += 512)
        {
            for (int i = 0; i < 512; ++i)
            {
                const float x = level * (float) std::sin (juce::MathConstants<double>::twoPi * hz * (double) (sample + i) / rate);
                buffer.setSample (0, i, x);
                buffer.setSample (1, i, x);
            }

            sample += 512;
            fft.processBlock (buffer, midi);
        }
    }

    // Enough for one frame: a quarter of the analysis and a little more.
    void feedFrame (float level = 0.5f) { feed (fft.getFFTSize() / 4 + 512, level); }

    FFTProcessor fft;
    juce::int64 sample = 0;
};

// Clicks a button and lets the posted click arrive.
void click (juce::Button& b)
{
    b.triggerClick();
    controltest::pump (10);
}
} // namespace

TEST (FFTGraphView, RendersAtHalfTheViewSizeWithinLimits)
{
    struct Case { int w, h, renderW, renderH, points; };
    const Case cases[] = { { 30, 30, 20, 20, 128 }, { 300, 300, 150, 150, 150 }, { 4000, 100, 1024, 50, 512 },
                           { 600, 2200, 300, 1024, 300 }, { 0, 0, 20, 20, 128 } };

    Analyser a;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        FFTGraphView view (a.fft, false);
        view.setRenderSize (c.w, c.h);
        EXPECT_EQ (view.getRenderWidth(), c.renderW);
        EXPECT_EQ (view.getRenderHeight(), c.renderH);

        // The render side takes the size at its next frame.
        a.feedFrame();
        view.renderFrame();
        EXPECT_EQ (view.getNumPoints(), c.points);
    }
}

TEST (FFTGraphView, BeforeBeingSizedItRendersAtHalfOfThreeHundred)
{
    Analyser a;
    FFTGraphView view (a.fft, false);
    a.feedFrame();
    EXPECT_TRUE (view.renderFrame());
    EXPECT_EQ (view.getNumPoints(), 150);
    EXPECT_EQ (view.getFrontPath().getBounds().getRight(), 150.0f);
}

TEST (FFTGraphView, FramesWaitForAQuarterOfTheAnalysis)
{
    Analyser a;
    FFTGraphView view (a.fft, false);
    const int quarter = a.fft.getFFTSize() / 4;

    a.feed (quarter - 1024);
    EXPECT_FALSE (view.renderFrame());
    EXPECT_EQ (view.getNumFramesRendered(), 0);

    a.feed (1536);
    EXPECT_TRUE (view.renderFrame());
    EXPECT_EQ (view.getNumFramesRendered(), 1);

    // The frame consumed the queue: the next one waits again.
    EXPECT_FALSE (view.renderFrame());
}

TEST (FFTGraphView, ChoosingALongerAnalysisWaitsForMoreSamples)
{
    Analyser a;
    FFTGraphView view (a.fft, false);
    auto& options = view.getOptions();

    click (*options.lengthButtons[2]); // "L": 250 ms
    a.feed (0);                               // the audio side takes the new size
    EXPECT_EQ (a.fft.getFFTSize(), FFTProcessor::roundToFFTSize ((int) (0.25 * rate)));

    a.feed (2560); // enough for the 100 ms analysis, not for this one
    EXPECT_FALSE (view.renderFrame());

    a.feed (a.fft.getFFTSize() / 4);
    EXPECT_TRUE (view.renderFrame());
}

TEST (FFTGraphView, PeaksHoldAndFallByAQuarterPerFrame)
{
    Analyser a;
    FFTGraphView view (a.fft, false);

    a.feedFrame (0.8f);
    ASSERT_TRUE (view.renderFrame());
    const auto loud = view.getPeaks();

    int top = 0;

    for (int j = 1; j < loud.size(); ++j)
        if (loud[j] > loud[top])
            top = j;

    ASSERT_GT (loud[top], 1.0f);

    // A much quieter signal: the held values sink by 0.25 per frame, not below 0.
    for (int frame = 1; frame <= 3; ++frame)
    {
        a.feed (a.fft.getFFTSize(), 0.0001f); // a whole analysis of it
        ASSERT_TRUE (view.renderFrame());
        EXPECT_NEAR (view.getPeaks()[top], juce::jmax (0.0f, loud[top] - 0.25f * (float) frame), 1.0e-4f);
    }
}

TEST (FFTGraphView, TheDrawingBrightensWithSignalAndFadesWithout)
{
    Analyser a;
    FFTGraphView view (a.fft, false);

    for (int frame = 1; frame <= 12; ++frame)
    {
        a.feedFrame (0.5f);
        ASSERT_TRUE (view.renderFrame());
        EXPECT_FLOAT_EQ (view.getActivity(), juce::jmin (100.0f, 10.0f * (float) frame));
        EXPECT_TRUE (view.isSignalPresent());
    }

    // Silence (below the analyser's signal level) for more than 100 ms.
    a.feedFrame (0.0f);
    juce::Thread::sleep (150);

    for (int frame = 1; frame <= 4; ++frame)
    {
        a.feedFrame (0.0f);
        ASSERT_TRUE (view.renderFrame());
        EXPECT_FLOAT_EQ (view.getActivity(), 100.0f - 5.0f * (float) frame);
        EXPECT_FALSE (view.isSignalPresent());
    }
}

TEST (FFTGraphView, OneViewReadsAnAnalyserAtATime)
{
    Analyser a;
    auto first = std::make_unique<FFTGraphView> (a.fft, false);
    FFTGraphView second (a.fft, false);

    a.feedFrame();
    EXPECT_TRUE (first->renderFrame());
    EXPECT_TRUE (first->isReadingAnalyser());

    // The second finds the queue claimed and leaves it alone.
    a.feedFrame();
    const int queued = a.fft.getNumQueuedSamples();
    EXPECT_FALSE (second.renderFrame());
    EXPECT_FALSE (second.isReadingAnalyser());
    EXPECT_EQ (a.fft.getNumQueuedSamples(), queued);

    // Once the first is gone the second takes over.
    first.reset();
    EXPECT_EQ (a.fft.getReader(), nullptr);
    EXPECT_TRUE (second.renderFrame());
    EXPECT_TRUE (second.isReadingAnalyser());
}

TEST (FFTGraphView, TheThreadStartsFromTheMessageLoopAndStopsCooperatively)
{
    Analyser a;

    // The start message finds the view gone and does nothing.
    {
        FFTGraphView gone (a.fft);
    }
    controltest::pump (30);

    auto view = std::make_unique<FFTGraphView> (a.fft);
    EXPECT_FALSE (view->isThreadRunning());
    ASSERT_TRUE (controltest::pumpUntil ([&] { return view->isThreadRunning(); }));
    EXPECT_EQ (view->getThreadName(), juce::String ("FFT_Render_Thread"));

    // It renders on its own while the analyser is fed.
    ASSERT_TRUE (controltest::pumpUntil ([&]
    {
        a.feed (2048);
        return view->getNumFramesRendered() >= 3;
    }));

    // Destruction wakes it from its wait: it ends well within one frame's
    // margin, never by the stop timeout.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    view.reset();
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);
    EXPECT_EQ (a.fft.getReader(), nullptr);
}

TEST (FFTGraphView, ResizesAndRecoloursWhileRenderingAreSafe)
{
    Analyser a;
    FFTGraphView view (a.fft);
    ASSERT_TRUE (controltest::pumpUntil ([&] { return view.isThreadRunning(); }));

    // An audio thread feeds the analyser as fast as it can.
    std::atomic<bool> stop { false };
    std::thread audio ([&]
    {
        juce::AudioBuffer<float> buffer (2, 256);
        juce::MidiBuffer midi;
        juce::Random random (3);

        while (! stop.load())
        {
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < 256; ++i)
                    buffer.setSample (c, i, random.nextFloat() - 0.5f);

            a.fft.processBlock (buffer, midi);
            std::this_thread::yield();
        }
    });

    // The message thread resizes, recolours, switches modes and draws,
    // while the render thread renders.
    juce::Random random (11);
    juce::Image canvas (juce::Image::ARGB, 1200, 800, true);
    // At least 200 rounds overlapping at least 10 frames (a loaded machine
    // takes longer; a cap keeps a stuck renderer from hanging the test).
    const auto cap = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    int rounds = 0;

    while ((rounds < 200 || view.getNumFramesRendered() < 10) && juce::Time::getMillisecondCounterHiRes() < cap)
    {
        const int w = random.nextInt ({ 10, 1200 }), h = random.nextInt ({ 10, 800 });
        view.setRenderSize (w, h);

        if (rounds % 3 == 0)
            view.setSpectrumGradient (juce::ColourGradient (juce::Colours::red, 0, 0, juce::Colours::blue, (float) w, 0, false));

        if (rounds % 7 == 0)
            view.setDifferenceMode (! view.isDifferenceMode());

        {
            juce::Graphics g (canvas);
            view.drawInto (g);
        }

        if (rounds % 5 == 0)
            juce::Thread::sleep (random.nextInt (25));

        ++rounds;
    }

    stop = true;
    audio.join();

    EXPECT_GE (view.getNumFramesRendered(), 10);
    EXPECT_GE (rounds, 200);

    // Settled at one size, the picture has that size's proportions.
    view.setDifferenceMode (false);
    view.setRenderSize (400, 200);
    const int before = view.getNumFramesRendered();
    ASSERT_TRUE (controltest::pumpUntil ([&]
    {
        a.feed (4096);
        return view.getNumFramesRendered() >= before + 3;
    }));

    const auto bounds = view.getFrontPath().getBounds();
    EXPECT_FLOAT_EQ (bounds.getRight(), 200.0f);
}

TEST (FFTGraphView, DrawsNothingOnAViewBelowFiftyPixels)
{
    struct Case { int w, h; bool draws; };
    const Case cases[] = { { 30, 200, false }, { 200, 49, false }, { 50, 50, true }, { 300, 200, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        Analyser a;
        FFTGraphView view (a.fft, false);
        view.setRenderSize (c.w, c.h);

        for (int i = 0; i < 5; ++i)
        {
            a.feedFrame();
            ASSERT_TRUE (view.renderFrame());
        }

        juce::Image canvas (juce::Image::ARGB, juce::jmax (1, c.w), juce::jmax (1, c.h), true);
        {
            juce::Graphics g (canvas);
            view.drawInto (g);
        }

        EXPECT_EQ (controltest::anyVisiblePixel (canvas), c.draws);
    }
}

TEST (FFTGraphView, InDifferenceModeZeroDecibelsSitsAtMidHeight)
{
    // The reference equals the main signal: the relative spectrum is 0 dB.
    Analyser a;
    FFTGraphView view (a.fft, false);
    view.setDifferenceMode (true);
    view.setRenderSize (200, 200);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (5);

    for (int done = 0; done < a.fft.getFFTSize() / 4 + 512; done += 512)
    {
        for (int i = 0; i < 512; ++i)
        {
            const float x = random.nextFloat() - 0.5f;
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }

        // The effect itself (no gain stages): both queues get the same samples.
        a.fft.pushReference (buffer.getReadPointer (0), 512);
        a.fft.processEffect (buffer, midi);
    }

    ASSERT_TRUE (view.renderFrame());

    // Every drawn point of the line lies at half the render height.
    const auto path = view.getFrontPath();
    juce::Path::Iterator it (path);
    int lines = 0;

    while (it.next())
    {
        if (it.elementType != juce::Path::Iterator::lineTo)
            continue;

        if (it.x1 > 0.0f && it.x1 < 100.0f)
        {
            EXPECT_NEAR (it.y1, 50.0f, 0.5f) << it.x1;
            ++lines;
        }
    }

    EXPECT_GT (lines, 50);
}

//==============================================================================
TEST (FFTGraphView, TheOptionsChooseModeStyleAndLength)
{
    Analyser a;
    FFTGraphView view (a.fft, false);
    auto& options = view.getOptions();

    int calls = 0, lastMode = -1, lastStyle = -1;
    options.onChange = [&] (int mode, int style) { ++calls; lastMode = mode; lastStyle = style; };

    struct Case { const char* row; int index; int mode, style, length; int fftSize; bool calls; };
    const Case cases[] = {
        { "mode", 2, 2, 0, 0, 8192, true },
        { "style", 1, 2, 1, 0, 8192, true },
        { "length", 0, 2, 1, 0, FFTProcessor::roundToFFTSize ((int) (0.05 * rate)), false },
        { "length", 2, 2, 1, 2, FFTProcessor::roundToFFTSize ((int) (0.25 * rate)), false },
        { "length", 1, 2, 1, 1, FFTProcessor::roundToFFTSize ((int) (0.1 * rate)), false },
        { "mode", 0, 0, 1, 1, 8192, true },
        { "style", 2, 0, 2, 1, 8192, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.row) + " " + juce::String (c.index));
        const int before = calls;
        const juce::String row (c.row);

        if (row == "mode")
            click (*options.modeButtons[c.index]);
        else if (row == "style")
            click (*options.styleButtons[c.index]);
        else
            click (*options.lengthButtons[c.index]);

        EXPECT_EQ (options.getDisplayMode(), c.mode);
        EXPECT_EQ (options.getColourStyle(), c.style);
        EXPECT_EQ (options.getLengthIndex(), c.length);
        EXPECT_EQ (a.fft.getFFTSize(), c.fftSize);
        EXPECT_EQ (calls, before + (c.calls ? 1 : 0));

        if (c.calls)
        {
            EXPECT_EQ (lastMode, c.mode);
            EXPECT_EQ (lastStyle, c.style);
        }

        // Exactly the chosen button of each row is on.
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_EQ (options.modeButtons[i]->getToggleState(), i == c.mode);
            EXPECT_EQ (options.styleButtons[i]->getToggleState(), i == c.style);
            EXPECT_EQ (options.lengthButtons[i]->getToggleState(), i == c.length);
        }
    }
}

TEST (FFTGraphView, TheOptionsRowsFitTheStrip)
{
    Analyser a;
    FFTGraphView view (a.fft, false);
    auto& options = view.getOptions();
    options.setSize (170, 200);

    const juce::Component* rows[] = { options.modeButtons[0], options.styleButtons[0], options.lengthButtons[0] };

    for (int r = 0; r < 3; ++r)
    {
        EXPECT_GT (rows[r]->getHeight(), 10);

        if (r > 0)
        {
            EXPECT_GE (rows[r]->getY() - rows[r - 1]->getBottom(), 15); // room for the row's title
        }
    }

    EXPECT_LE (options.lengthButtons[2]->getBottom(), 200);
    EXPECT_LE (options.lengthButtons[2]->getRight(), 170);
    EXPECT_FALSE (controltest::isBlank (controltest::render (options)));
}
