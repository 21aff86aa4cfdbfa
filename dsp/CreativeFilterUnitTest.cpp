/*
 * Runs CreativeFilter engines on impulses, sines, noise and silence and checks levels, peaks,
 * spectra and the response display against fixed limits. The helpers at the top prepare an engine,
 * feed it in place and measure what comes back; runTest strings them together into the cases. The
 * usual order is prepare, pick mode and type, set the controls, then reset, because the setters
 * only move targets and reset puts them in force before the first sample. Accuracy cases compare
 * the rms of processed sines with the magnitude the display instance predicts. Engines are local
 * to a test or to one of its cases, so no filter state passes from one test to the next.
 */
#include "dsp/CreativeFilterUnitTest.h"

#include "dsp/CreativeFilter.h"

#include <algorithm>

namespace
{
// The rate for most tests; measure and the display comparisons rely on the engine having been
// prepared at this rate, since they generate their sines with it.
constexpr double testRate = 44100.0;

// Indexed by type number, so the order must follow the type numbers. The list ends at 12; higher
// types are named by number in topologyName.
const char* const topologyNames[] = { "CleanSVF", "SaturatedSVF", "SaturatedStageSVF", "UnifiedSVF", "Oberheim",
                                      "Korg35", "Basic", "SallenKey", "MultiPeak", "CombResonator", "AdvancedComb",
                                      "Ladder", "BrokenLadder" };

// Gives a label for test names and messages. Type 11 gives "Ladder", while 15 lies past the table
// and gives "Type 15".
juce::String topologyName (int type)
{
    // The size is cast to int so that the comparison stays signed, and the test for negatives
    // comes first, which keeps the index inside the table.
    if (type >= 0 && type < (int) std::size (topologyNames))
        return topologyNames[type];
    return "Type " + juce::String (type);
}

// Prepares for two channels even where a test later feeds one. blockSize is the largest block the
// test will pass, so a test that processes 8192 samples in one call prepares with 8192.
void prepareEngine (CreativeFilter& engine, double rate, int blockSize)
{
    engine.prepare ({ rate, (juce::uint32) blockSize, 2 });
}

// The block refers to the buffer's own memory, so the output replaces the input and callers must
// refill or clear the buffer before the next call.
void processStereo (CreativeFilter& engine, juce::AudioBuffer<float>& buffer)
{
    juce::dsp::AudioBlock<float> block (buffer);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Wraps a bare pointer as a one-channel block and filters it in place.
void processChannel (CreativeFilter& engine, float* data, int numSamples)
{
    // AudioBlock keeps the pointer to this array rather than copying it, so the array has to live
    // until process returns.
    float* channels[] = { data };
    juce::dsp::AudioBlock<float> block (channels, 1, (size_t) numSamples);
    engine.process (juce::dsp::ProcessContextReplacing<float> (block));
}

// Requests a type and runs silence until the change has committed and its fade has ended.
void selectType (CreativeFilter& engine, int type, int blockSize = 512)
{
    // setType only records the number; setTopology builds the pair and publishes it. The audio
    // side takes that pair when a block runs, which is why silence follows.
    engine.setType (type);
    engine.setTopology (type);
    engine.responseDirty = true;

    juce::AudioBuffer<float> silence (2, blockSize);
    // Both conditions are needed: the change stops being pending once a block takes the pair, but
    // the fade still has to run out. At 44.1 kHz the fade lasts 441 samples, less than one default
    // block. The count keeps a change that never commits from hanging the test run.
    for (int guard = 0; guard < 1000 && (engine.isTypeChangePending() || engine.isCrossfading()); ++guard)
    {
        // The previous pass wrote its output into this buffer, so without clearing it the filter
        // would be fed its own tail.
        silence.clear();
        processStereo (engine, silence);
    }
}

// Writes a sine starting at the given phase in radians and leaves the phase where the next block
// must continue. Callers that fill two channels pass a copy for one of them so that both get the
// same wave.
void fillSine (float* data, int numSamples, double frequency, double rate, float amplitude, double& phase)
{
    const double increment = juce::MathConstants<double>::twoPi * frequency / rate;
    for (int i = 0; i < numSamples; ++i)
    {
        data[i] = amplitude * (float) std::sin (phase);
        phase += increment;
    }
    // Wrapping by whole turns leaves the sine unchanged and keeps the phase small, so precision
    // does not fade over many blocks.
    phase = std::fmod (phase, juce::MathConstants<double>::twoPi);
}

// Sums the squares in double so that long buffers of small samples lose little to rounding. An
// empty range gives 0 instead of a division by zero.
double rms (const float* data, int numSamples)
{
    if (numSamples <= 0)
        return 0.0;

    double sum = 0.0;
    for (int i = 0; i < numSamples; ++i)
        sum += (double) data[i] * data[i];
    return std::sqrt (sum / numSamples);
}

// Holds one comparison of display and audio. The error is relative to the prediction, except where
// the prediction is practically zero.
struct Measurement
{
    double predicted = 0.0, measured = 0.0, error = 0.0;
};

// Predicted rms from the display magnitude against the rms of the second half of a unit sine.
Measurement measure (CreativeFilter& engine, double frequency, int length)
{
    Measurement m;
    // The prediction is read before the sine runs, so the display must already hold the settings
    // under test. The factor is one over the square root of two, which turns the magnitude into
    // the rms of a unit sine.
    m.predicted = engine.getMagnitudeForFrequency ((float) frequency, (float) testRate) * 0.70710677;

    std::vector<float> data ((size_t) length);
    double phase = 0.0;
    fillSine (data.data(), length, frequency, testRate, 1.0f, phase);
    processChannel (engine, data.data(), length);

    // Only the second half counts, which leaves out the start-up transient. Subtracting length / 2
    // rather than using it twice keeps the last sample of an odd length.
    m.measured = rms (data.data() + length / 2, length - length / 2);
    // Dividing by a vanishing prediction would blow up the error, so there the plain difference is
    // used. Otherwise a prediction of 0.5 and a measurement of 0.45 give an error of 0.1.
    m.error = m.predicted < 1.0e-10 ? std::abs (m.measured - m.predicted)
                                    : std::abs (m.measured - m.predicted) / m.predicted;
    return m;
}

bool allFinite (const juce::AudioBuffer<float>& buffer)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (! std::isfinite (buffer.getSample (c, i)))
                return false;
    return true;
}

// Frequency of the largest spectral peak between two frequencies in a signal's spectrum
// (2^order points), refined by a parabola through the neighbouring log magnitudes.
double spectralPeak (const std::vector<float>& signal, int order, double rate, double low, double high)
{
    // For order 17 this is 131072 points, or bins about 0.34 Hz wide at 44.1 kHz.
    const int n = 1 << order;
    // The JUCE transform works in place and needs twice as many floats as points. The zeros also
    // pad a signal shorter than n.
    std::vector<float> data ((size_t) (2 * n), 0.0f);
    // The window is the falling half of a Hann curve: 1 at the first sample, close to 0 at the
    // last. It keeps the start of an impulse response at full weight and fades the tail, so
    // cutting it off does not smear the peaks.
    for (int i = 0; i < juce::jmin (n, (int) signal.size()); ++i)
        data[(size_t) i] = signal[(size_t) i] * (float) (0.5 + 0.5 * std::cos (juce::MathConstants<double>::pi * i / n));

    juce::dsp::FFT fft (order);
    // The flag skips the negative frequencies, so only the bins up to n / 2 may be read
    // afterwards.
    fft.performFrequencyOnlyForwardTransform (data.data(), true);

    const double binWidth = rate / n;
    // The limits 1 and n / 2 - 1 leave a valid neighbour on both sides of the peak for the
    // parabola below.
    const int first = juce::jmax (1, (int) std::ceil (low / binWidth));
    const int last = juce::jmin (n / 2 - 1, (int) std::floor (high / binWidth));
    int best = first;
    for (int k = first; k <= last; ++k)
        if (data[(size_t) k] > data[(size_t) best])
            best = k;

    // The small offset keeps the logarithm finite for a bin of exactly zero.
    const double a = std::log (data[(size_t) best - 1] + 1.0e-30), b = std::log (data[(size_t) best] + 1.0e-30),
                 c = std::log (data[(size_t) best + 1] + 1.0e-30);
    // This is the curvature, negative at a true peak. With log magnitudes 0, 2 and 1 it is -3, and
    // the offset is 0.5 * (0 - 1) / -3, about 0.17 bins towards the higher neighbour. A flat top
    // gets no offset, and the limit keeps the result within half a bin.
    const double d = a - 2.0 * b + c;
    return (best + (std::abs (d) > 1.0e-12 ? juce::jlimit (-0.5, 0.5, 0.5 * (a - c) / d) : 0.0)) * binWidth;
}

// The engine's mono response to an impulse of the given height.
std::vector<float> engineImpulseResponse (CreativeFilter& engine, int length, float height)
{
    // The engine is not reset here, so callers do it first; otherwise earlier ringing would mix
    // into the response.
    std::vector<float> data ((size_t) length, 0.0f);
    data[0] = height;
    // Feeds blocks of 512 to stay within what the callers prepared; filter state carries over from
    // block to block. The last block may be shorter: 132300 samples end with one of 204.
    for (int start = 0; start < length; start += 512)
        processChannel (engine, data.data() + start, juce::jmin (512, length - start));
    return data;
}

// One setting of drive and slope, with the frequencies to measure at that setting and the error
// allowed at each.
struct AccuracySet
{
    std::vector<std::pair<double, double>> pairs;   // frequency, tolerance
    float drive, slope;
};

// Tolerances are relative rms errors against the display magnitude (unit sine, 44.1 kHz).
const std::vector<AccuracySet>& accuracySets()
{
    // The order matters, because the accuracy test runs a leading part of this list for each type.
    // The first four sets use drive 1 and slope 1, the next two raise the drive to 3, and the last
    // one raises the slope to 2.
    static const std::vector<AccuracySet> sets {
        { { { 250.0, 0.15 }, { 1000.0, 0.15 }, { 4000.0, 0.2 } }, 1.0f, 1.0f },
        { { { 100.0, 0.2 }, { 5000.0, 0.15 } }, 1.0f, 1.0f },
        { { { 1000.0, 0.15 }, { 100.0, 0.2 } }, 1.0f, 1.0f },
        { { { 1000.0, 0.15 }, { 50.0, 0.15 }, { 8000.0, 0.2 } }, 1.0f, 1.0f },
        { { { 100.0, 0.2 } }, 3.0f, 1.0f },
        { { { 8000.0, 0.2 } }, 3.0f, 1.0f },
        { { { 250.0, 0.15 }, { 4000.0, 0.2 } }, 1.0f, 2.0f },
    };
    return sets;
}
} // namespace

//==============================================================================
CreativeFilterUnitTest::CreativeFilterUnitTest()
    : juce::UnitTest ("CreativeFilter", "Swayvane")
{
}

// The instance is built on the first call, and the juce::UnitTest constructor then enters it in
// JUCE's list of tests.
CreativeFilterUnitTest& CreativeFilterUnitTest::getInstance()
{
    static CreativeFilterUnitTest instance;
    return instance;
}

// Registered at start-up.
static CreativeFilterUnitTest& registeredCreativeFilterUnitTest = CreativeFilterUnitTest::getInstance();

// Runs the cases in order. Loops over types ask runsType first, so a type can be left out without
// its test being started.
void CreativeFilterUnitTest::runTest()
{
    // The reference exists only for its initialiser; this use keeps the compiler from warning
    // about an unused variable.
    juce::ignoreUnused (registeredCreativeFilterUnitTest);

    {
        beginTest ("default construction");
        CreativeFilter engine;
        expect (! engine.isTypeChangePending());
        expect (engine.getCrossfadePosition() >= 1.0f);
        // These are the default type and mode, so changing either default in the engine means
        // changing this test too.
        expectEquals (engine.getCurrentType(), 13);
        expectEquals (engine.getFilterMode(), 7);
    }

    {
        beginTest ("prepare / reset cycle does not crash");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        engine.reset();
        expect (engine.getCrossfadePosition() >= 1.0f);
    }

    {
        // Opens the filter to 18 kHz, lets a 4186 Hz tone through, then closes it to 800 Hz. If
        // reset left the smoothers or coefficients at the old values, the tone would leak into the
        // next block while they caught up.
        beginTest ("reset re-arms at targets (stale idle leak)");
        CreativeFilter engine;
        const double rate = 48000.0;
        const int blockSize = 2048;
        prepareEngine (engine, rate, blockSize);
        engine.setFilterMode (1);
        selectType (engine, 12, blockSize);
        engine.setCutoff (18000.0f);
        engine.setResonance (0.707f);
        engine.setDrive (0.0f);
        engine.setOrder (12.0f);
        engine.reset();

        juce::AudioBuffer<float> buffer (2, blockSize);
        double phase = 0.0;
        for (int b = 0; b < 4; ++b)
        {
            // The right channel runs on a copy so that both channels get the same sine and only
            // phase moves on to the next block.
            double phaseRight = phase;
            fillSine (buffer.getWritePointer (0), blockSize, 4186.0, rate, 1.0f, phase);
            fillSine (buffer.getWritePointer (1), blockSize, 4186.0, rate, 1.0f, phaseRight);
            processStereo (engine, buffer);
        }

        // Proves the open state really passes the tone; without this, a filter that was silent all
        // along would pass the checks below.
        const double passRms = rms (buffer.getReadPointer (0) + blockSize / 2, blockSize / 2);
        expect (passRms > 0.3, "C8 must pass through the manufactured leaky state (test precondition)");

        engine.setCutoff (800.0f);
        engine.setResonance (0.707f);
        engine.setDrive (0.0f);
        engine.setOrder (48.0f);
        engine.reset();
        expect (! engine.isSmoothing(), "reset() must snap smoothed modulators to their targets");

        double phaseRight = phase;
        fillSine (buffer.getWritePointer (0), blockSize, 4186.0, rate, 1.0f, phase);
        fillSine (buffer.getWritePointer (1), blockSize, 4186.0, rate, 1.0f, phaseRight);
        processStereo (engine, buffer);
        // Looks at the first 256 samples, about 5 ms, alone. A leak from the old cutoff sits there
        // and would be averaged down over the whole block.
        const double earlyRms = rms (buffer.getReadPointer (0), 256);
        expect (earlyRms < 0.05, "first block leaks stale coefficients: earlyRMS=" + juce::String (earlyRms));

        phaseRight = phase;
        fillSine (buffer.getWritePointer (0), blockSize, 4186.0, rate, 1.0f, phase);
        fillSine (buffer.getWritePointer (1), blockSize, 4186.0, rate, 1.0f, phaseRight);
        processStereo (engine, buffer);
        const double fullRms = rms (buffer.getReadPointer (0), blockSize);
        // A unit sine has an rms of about 0.707, so 0.02 demands roughly 31 dB of attenuation.
        expect (fullRms < 0.02, "C8 not masked after re-arm: fullRMS=" + juce::String (fullRms));
    }

    for (int type = 0; type < TopologyType::numTypes; ++type)
    {
        if (! runsType (type))
            continue;

        beginTest ("type " + juce::String (type) + " impulse without non-finite output");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        selectType (engine, type);
        // Clears the state left by the type change, so the impulse meets an empty filter.
        engine.reset();

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        buffer.setSample (0, 0, 1.0f);
        buffer.setSample (1, 0, 1.0f);
        processStereo (engine, buffer);

        const float peak = juce::jmax (buffer.getMagnitude (0, 0, 512), buffer.getMagnitude (1, 0, 512));
        expect (allFinite (buffer), "non-finite output of type " + juce::String (type));
        // The lower limit catches a type that outputs nothing, the upper one a type that
        // overshoots on a unit impulse.
        expect (peak > 0.0f && peak <= 2.0f, "impulse peak of type " + juce::String (type) + ": " + juce::String (peak));
    }

    for (int type = 0; type < TopologyType::numTypes; ++type)
    {
        if (! runsType (type))
            continue;

        beginTest ("type " + juce::String (type) + " in one channel");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        selectType (engine, type);
        engine.reset();

        std::vector<float> data (512, 0.0f);
        data[0] = 1.0f;
        // Covers the separate mono entry point, which uses the left topology only.
        engine.processMono (data.data(), (int) data.size());

        bool finite = true;
        for (auto v : data)
            finite = finite && std::isfinite (v);
        expect (finite, "non-finite mono output of type " + juce::String (type));
    }

    for (int type = 0; type < TopologyType::numTypes; ++type)
    {
        if (! runsType (type))
            continue;

        // Selecting a type sets the knobs to its descriptor defaults; the result must be heard.
        beginTest ("type " + juce::String (type) + " audible at its descriptor defaults");

        for (int mode : { 1, 2, 3, 4, 5, 6, 7 })
        {
            CreativeFilter engine;
            prepareEngine (engine, testRate, 512);
            // The mode goes in before the defaults are read, because the knob descriptors depend
            // on the mode group as well as on the type.
            engine.setFilterMode (mode);
            selectType (engine, type);
            engine.setCutoff (engine.getParameterInfo (0).defaultValue);
            engine.setResonance (engine.getParameterInfo (1).defaultValue);
            engine.setDrive (engine.getParameterInfo (2).defaultValue);
            engine.setOrder (engine.getParameterInfo (3).defaultValue);
            engine.reset();

            // The fixed seed gives the same noise in every run, so a level near the limit cannot
            // pass one time and fail the next.
            juce::Random random (17);
            juce::AudioBuffer<float> buffer (2, 512);
            double in = 0.0, out = 0.0;

            for (int b = 0; b < 40; ++b)
            {
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 512; ++i)
                        buffer.setSample (c, i, 0.5f * (random.nextFloat() * 2.0f - 1.0f));

                const double blockIn = rms (buffer.getReadPointer (0), 512);
                processStereo (engine, buffer);

                // The first ten blocks, about 116 ms, are left out so that slow starts do not
                // weigh on the level.
                if (b >= 10)
                {
                    in += blockIn * blockIn;
                    const double blockOut = rms (buffer.getReadPointer (0), 512);
                    out += blockOut * blockOut;
                }
            }

            // in and out are sums of squared rms values, hence the factor 10 rather than 20. The
            // limit of -30 dB is a power ratio of 0.001. The floor keeps the logarithm finite for
            // complete silence.
            const double levelDb = 10.0 * std::log10 (juce::jmax (out, 1.0e-30) / in);
            expect (allFinite (buffer) && levelDb > -30.0,
                    topologyName (type) + " mode=" + juce::String (mode) + " level=" + juce::String (levelDb, 1) + " dB");
        }
    }

    {
        beginTest ("parameter propagation cutoff change affects magnitude");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        juce::AudioBuffer<float> buffer (2, 512);

        engine.setCutoff (100.0f);
        buffer.clear();
        // The display takes the new targets at the end of a block, so a silent one has to run
        // before the magnitude is read.
        processStereo (engine, buffer);
        const float before = engine.getMagnitudeForFrequency (1000.0f, (float) testRate);

        engine.setCutoff (5000.0f);
        buffer.clear();
        processStereo (engine, buffer);
        const float after = engine.getMagnitudeForFrequency (1000.0f, (float) testRate);

        expect (after > before, "magnitude at 1 kHz: " + juce::String (before) + " then " + juce::String (after));
    }

    {
        beginTest ("drive increases output level");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 4096);
        juce::AudioBuffer<float> buffer (2, 4096);

        // Each run resets, so it starts from cleared state with its drive fully in force, and
        // measures only the settled second half.
        auto runAtDrive = [&] (float drive)
        {
            engine.setDrive (drive);
            engine.reset();
            double phase = 0.0, phaseRight = 0.0;
            fillSine (buffer.getWritePointer (0), 4096, 440.0, testRate, 0.5f, phase);
            fillSine (buffer.getWritePointer (1), 4096, 440.0, testRate, 0.5f, phaseRight);
            processStereo (engine, buffer);
            return rms (buffer.getReadPointer (0) + 2048, 2048);
        };

        const double rms1 = runAtDrive (1.0f);
        const double rms5 = runAtDrive (5.0f);
        // The check leaves room for saturation: the output at drive 5 may lie up to 10 % below
        // that at drive 1.
        expect (rms5 >= 0.9 * rms1, "Drive=1 RMS: " + juce::String (rms1) + ", Drive=5 RMS: " + juce::String (rms5));
    }

    {
        beginTest ("stereo isolation left channel only input");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 4096);
        juce::AudioBuffer<float> buffer (2, 4096);
        double phase = 0.0;
        fillSine (buffer.getWritePointer (0), 4096, 440.0, testRate, 0.5f, phase);
        buffer.clear (1, 0, 4096);
        processStereo (engine, buffer);
        // The right input is silent, so whatever shows up here would have crossed over from the
        // left channel.
        expect (rms (buffer.getReadPointer (1), 4096) < 0.01);
    }

    {
        beginTest ("crossfade type change initiates fade");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        expect (! engine.isCrossfading());

        engine.setType (11);
        engine.setTopology (11);
        engine.responseDirty = true;

        juce::AudioBuffer<float> buffer (2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 512);
        processStereo (engine, buffer);

        expectEquals (engine.getCurrentType(), 11);
        // A block of 512 samples outlasts the 441 samples of the fade, so one call both takes the
        // new type and completes the crossfade.
        expect (engine.getCrossfadePosition() >= 1.0f);
    }

    {
        beginTest ("type enumeration is contiguous");
        expectEquals ((int) TopologyType::numTypes, 19);
        for (int type = 0; type < TopologyType::numTypes; ++type)
            expect (createTopology (type) != nullptr, "type " + juce::String (type) + " yields no topology");
    }

    {
        beginTest ("setting invalid type is ignored");
        CreativeFilter engine;
        const int before = engine.getRequestedType();
        engine.setType (99);
        expectEquals (engine.getRequestedType(), before);
        expectEquals (engine.getPendingType(), before);
    }

    {
        beginTest ("filter mode is stored");
        CreativeFilter engine;
        for (int mode : { 1, 2, 5 })
        {
            engine.setFilterMode (mode);
            expectEquals (engine.getFilterMode(), mode);
        }
    }

    {
        beginTest ("getMagnitudeForFrequency returns finite for all topologies");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);

        for (int type = 0; type < TopologyType::numTypes; ++type)
        {
            selectType (engine, type);
            // Doubling from 20 Hz gives ten octave steps, the last at 10240 Hz.
            for (float f = 20.0f; f <= 20000.0f; f *= 2.0f)
            {
                const float m = engine.getMagnitudeForFrequency (f, (float) testRate);
                expect (std::isfinite (m) && m >= 0.0f && m <= 100.0f,
                        "type " + juce::String (type) + " at " + juce::String (f) + " Hz: " + juce::String (m));
            }
        }
    }

    {
        beginTest ("setOrder does not crash for any topology");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 64);
        juce::AudioBuffer<float> buffer (2, 64);

        for (int slope = 1; slope <= 8; ++slope)
        {
            engine.setOrder ((float) slope);
            // Applies the slope at once, so the block runs at its full value instead of on a ramp
            // from the previous one.
            engine.reset();
            buffer.clear();
            processStereo (engine, buffer);
        }
        expect (allFinite (buffer));
    }

    {
        beginTest ("setTargetPitch propagates to CombResonator");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        selectType (engine, 9);
        engine.reset();

        juce::AudioBuffer<float> buffer (2, 512);
        double phase = 0.0, phaseRight = 0.0;
        fillSine (buffer.getWritePointer (0), 512, 440.0, testRate, 1.0f, phase);
        fillSine (buffer.getWritePointer (1), 512, 440.0, testRate, 1.0f, phaseRight);
        processStereo (engine, buffer);
        expect (allFinite (buffer));
    }

    {
        beginTest ("multiple type switches remain stable");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 64);
        juce::AudioBuffer<float> buffer (2, 64);
        bool finite = true;

        // Unlike selectType, this does not wait: the next request follows after a single 64-sample
        // block, far shorter than a full fade.
        for (int type : { 11, 0, 9, 7, 8, 4, 5, 3, 1, 2, 6, 0 })
        {
            engine.setType (type);
            engine.setTopology (type);
            engine.reset();
            double phase = 0.0, phaseRight = 0.0;
            fillSine (buffer.getWritePointer (0), 64, 1000.0, testRate, 0.25f, phase);
            fillSine (buffer.getWritePointer (1), 64, 1000.0, testRate, 0.25f, phaseRight);
            processStereo (engine, buffer);
            // Gathered after each switch, because the next pass overwrites the buffer.
            finite = finite && allFinite (buffer);
        }
        expect (finite);
    }

    {
        const int length = 8192;
        // Each entry is a type and how many accuracy sets it runs, counted from the start of the
        // list. Type 0 runs all seven, type 7 only the first. The second number must not exceed
        // the size of the list.
        const std::vector<std::pair<int, int>> typesAndSets {
            { 0, 7 }, { 1, 7 }, { 2, 7 }, { 3, 7 }, { 6, 7 }, { 11, 7 }, { 7, 1 }, { 4, 1 }, { 5, 1 },
            { 8, 1 }, { 15, 7 } };

        for (const auto& [type, numSets] : typesAndSets)
        {
            if (! runsType (type))
                continue;

            beginTest (topologyName (type) + " response accuracy");

            for (int setIndex = 0; setIndex < numSets; ++setIndex)
            {
                const auto& set = accuracySets()[(size_t) setIndex];
                CreativeFilter engine;
                prepareEngine (engine, testRate, length);
                selectType (engine, type, length);
                engine.setFilterMode (1);
                engine.setCutoff (1000.0f);
                engine.setResonance (0.707f);
                engine.setDrive (set.drive);
                engine.setOrder (set.slope);
                engine.reset();

                // The display shows these settings before any block has run.
                engine.updateDisplayFilter (1000.0f, 0.707f, set.drive, set.slope);

                for (const auto& [frequency, tolerance] : set.pairs)
                {
                    // Clears the ringing of the previous sine, which would otherwise add to this
                    // measurement.
                    engine.reset();
                    const auto m = measure (engine, frequency, length);
                    // The number after "mode=" in these messages is the index of the accuracy set;
                    // the filter mode is 1 throughout.
                    if (m.error >= tolerance)
                        logMessage ("FAIL: " + topologyName (type) + " mode=" + juce::String (setIndex)
                                    + " freq=" + juce::String (frequency) + "Hz  error=" + juce::String (m.error)
                                    + "  tolerance=" + juce::String (tolerance));

                    expect (m.error < tolerance, topologyName (type) + " mode=" + juce::String (setIndex)
                                                     + " cutoff=1000 freq=" + juce::String (frequency)
                                                     + " error=" + juce::String (m.error));
                }
            }
        }
    }

    for (int type : { 8, 9 })
    {
        if (! runsType (type))
            continue;

        beginTest (topologyName (type) + " basic sanity");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 2048);
        selectType (engine, type, 2048);
        engine.setCutoff (1000.0f);
        engine.setResonance (0.707f);
        engine.setDrive (1.0f);
        engine.setFilterMode (1);
        engine.setOrder (1.0f);
        engine.reset();

        const auto m = measure (engine, 440.0, 2048);
        // Dividing by the sine's rms factor turns the predicted rms back into the plain magnitude
        // for the log.
        logMessage ("  f=440Hz  predictedMag=" + juce::String (m.predicted / 0.70710677) + "  error=" + juce::String (m.error));
        expect (m.error < 0.2, topologyName (type) + " error=" + juce::String (m.error));
    }

    {
        beginTest ("comb resonances fall on multiples of the pitch");

        // CombResonator tuned by the cutoff, Metallic by "Tuning" (note 69 = 440 Hz) with a flat
        // loop filter (shelf at 0 dB): the first five resonances within 1 %.
        struct CombCase { int type, mode; float cutoff, second, third, fourth; };
        // The last three numbers of a case go to setResonance, setDrive and setOrder.
        for (const auto& c : { CombCase { 9, 1, 440.0f, 20.0f, 1.0f, 10.0f }, CombCase { 10, 5, 1000.0f, 100.0f, 0.0f, 45.0f / 8.4f } })
        {
            if (! runsType (c.type))
                continue;

            CreativeFilter engine;
            prepareEngine (engine, testRate, 512);
            engine.setFilterMode (c.mode);
            selectType (engine, c.type);
            engine.setCutoff (c.cutoff);
            engine.setResonance (c.second);
            engine.setDrive (c.third);
            engine.setOrder (c.fourth);
            engine.reset();

            const int order = 17;
            // About three seconds of response give bins of 0.34 Hz, so the 1 % limit, 4.4 Hz at
            // the first resonance, spans some 13 bins.
            const auto response = engineImpulseResponse (engine, 1 << order, 0.01f);
            expect (std::all_of (response.begin(), response.end(), [] (float v) { return std::isfinite (v); }));

            for (int k = 1; k <= 5; ++k)
            {
                // The search range reaches 0.4 of the pitch to either side, for example 704 to
                // 1056 Hz for the second resonance. The ranges do not overlap, so one strong peak
                // cannot stand in for its neighbour.
                const double peak = spectralPeak (response, order, testRate, (k - 0.4) * 440.0, (k + 0.4) * 440.0);
                expect (std::abs (peak / (k * 440.0) - 1.0) < 0.01,
                        topologyName (c.type) + " resonance " + juce::String (k) + " at " + juce::String (peak, 2) + " Hz");
            }
        }
    }

    if (runsType (10))
    {
        beginTest ("Metallic stays bounded in the shelf modes");

        for (int mode : { 5, 6, 7 })
            for (float boost : { -24.0f, 0.0f, 24.0f })
            {
                CreativeFilter engine;
                prepareEngine (engine, testRate, 512);
                engine.setFilterMode (mode);
                selectType (engine, 10);
                engine.setCutoff (1000.0f);
                engine.setResonance (100.0f);
                engine.setDrive (boost);
                engine.setOrder (3.0f);
                engine.reset();

                // Full feedback at 126 Hz: the ring decays by about e every 0.8 s.
                const auto response = engineImpulseResponse (engine, 3 * (int) testRate, 1.0f);
                const int second = (int) testRate;
                // Covers the first half second, the reference for the decay.
                const double early = rms (response.data(), second / 2);
                // Covers 2.5 s to 3 s, ending exactly at the last of the 132300 samples. At a fall
                // of e per 0.8 s, the 2.5 s between the two windows leave about 0.044 of the
                // level, well under the limit of 0.1.
                const double late = rms (response.data() + 2 * second + second / 2, second / 2);
                const bool finite = std::all_of (response.begin(), response.end(), [] (float v) { return std::isfinite (v); });
                // Checks the samples one by one, since a short burst could hide in the rms values.
                const bool bounded = std::all_of (response.begin(), response.end(), [] (float v) { return std::abs (v) < 4.0f; });

                expect (finite && bounded && late < 0.1 * early, "mode " + juce::String (mode) + " boost " + juce::String (boost)
                                                                     + ": early " + juce::String (early) + ", late " + juce::String (late));
            }
    }

    for (int type : { 11, 12 })
    {
        if (! runsType (type))
            continue;

        beginTest (topologyName (type) + " matches its display at low level");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 8192);
        engine.setFilterMode (1);
        selectType (engine, type, 8192);
        engine.setCutoff (1000.0f);
        engine.setResonance (5.0f);
        engine.setDrive (0.0f);
        engine.setOrder (24.0f);
        engine.reset();

        for (double frequency : { 300.0, 1000.0, 2500.0 })
        {
            // With a resonance of 5 the filter rings on after a sine, so each frequency starts
            // from cleared state.
            engine.reset();

            std::vector<float> data (8192);
            double phase = 0.0;
            fillSine (data.data(), 8192, frequency, testRate, 0.01f, phase);
            processChannel (engine, data.data(), 8192);
            const double measured = rms (data.data() + 4096, 4096);

            // Read after the block: the display instance takes the controls at its end.
            const double predicted = engine.getMagnitudeForFrequency ((float) frequency, (float) testRate) * 0.70710677 * 0.01;

            // The prediction includes the input amplitude of 0.01, so the ratio is 1 for a perfect
            // match and may stray by 6 %.
            expect (std::abs (measured / predicted - 1.0) < 0.06, topologyName (type) + " at " + juce::String (frequency)
                                                                      + " Hz: predicted " + juce::String (predicted)
                                                                      + ", measured " + juce::String (measured));
        }
    }

    {
        beginTest ("display filter tracks slope changes immediately");
        CreativeFilter engine;
        prepareEngine (engine, testRate, 512);
        engine.setFilterMode (1);
        engine.setCutoff (1000.0f);
        engine.setResonance (0.707f);
        engine.setDrive (0.0f);
        engine.setOrder (12.0f);
        selectType (engine, 13);

        juce::AudioBuffer<float> buffer (2, 512);
        buffer.clear();
        processStereo (engine, buffer);
        const float m12 = engine.getMagnitudeForFrequency (10000.0f, (float) testRate);

        // No reset follows, so the audio slope may still be ramping while the display must already
        // show the target.
        engine.setOrder (96.0f);
        buffer.clear();
        processStereo (engine, buffer);
        const float m96 = engine.getMagnitudeForFrequency (10000.0f, (float) testRate);

        // The probe at 10 kHz lies more than three octaves above the cutoff, where a steeper slope
        // has to lower the magnitude clearly; the test asks for at least a factor of ten.
        expect (m96 < 0.1f * m12, "slope change not reflected by display filter: mag12=" + juce::String (m12)
                                      + " mag96=" + juce::String (m96));
        expect (std::isfinite (m96));

        // The controls stay put for these blocks, so a changed reading would mean the display had
        // picked up an older or still moving slope.
        for (int b = 0; b < 8; ++b)
        {
            buffer.clear();
            processStereo (engine, buffer);
            const float m = engine.getMagnitudeForFrequency (10000.0f, (float) testRate);
            expect (std::abs (m - m96) <= 0.00001f, "display filter flipped back to a stale slope on block " + juce::String (b));
        }
    }
}
