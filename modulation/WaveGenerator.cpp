/*
 * Each sample starts as a phase angle, which is wrapped into one cycle and then either put through
 * a formula or used as a fractional position in a table frame. The audio path fetches the table
 * with getWavetable and hands it to getSample, which works out band level and frame anew on each
 * call. The display paths look the table up themselves but never request one. Requests come from
 * getWavetable and from reloadTable, with which readFromValueTree ends. Settings are checked for
 * NaN and range where they are used, because the atomics are public.
 */
#include "modulation/WaveGenerator.h"

#include "modulation/MinBlepTable.h"
#include "modulation/WavetableManager.h"

namespace
{
constexpr float pi = juce::MathConstants<float>::pi;
constexpr float twoPi = juce::MathConstants<float>::twoPi;

// Into [0, 2pi); anything not finite counts as 0.
float wrapAngle (float angle) noexcept
{
    if (angle >= 0.0f && angle < twoPi)
        return angle;

    if (! std::isfinite (angle))
        return 0.0f;

    if (angle < 0.0f && angle >= -twoPi)
        angle += twoPi;
    else if (angle >= twoPi && angle < 2.0f * twoPi)
        angle -= twoPi;
    else
        angle = std::fmod (angle, twoPi);

    if (angle < 0.0f)
        angle += twoPi;

    // Adding 2pi to a tiny negative such as -1e-9 rounds to 2pi itself in float, which lies
    // outside the range, so it becomes 0.
    return angle < twoPi ? angle : 0.0f;
}

float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}

// Truncates a level value into 0..10 (NaN counts as 0).
int toLevel (float value) noexcept
{
    // NaN > 0 is false, so the negated test catches NaN here, before the cast to int, which is
    // undefined for it.
    if (! (value > 0.0f))
        return 0;

    return value >= (float) (WavetableGrid::numLevels - 1) ? WavetableGrid::numLevels - 1 : (int) value;
}

float readFloat (const juce::ValueTree& tree, const juce::Identifier& key, float fallback)
{
    return finiteOr ((float) tree.getProperty (key, fallback), fallback);
}
} // namespace

//==============================================================================
WaveGenerator::WaveGenerator()
    : WaveGenerator (WavetableManager::getInstance())
{
}

// A null manager is allowed: each later use tests for it and falls back to the formulas. Otherwise
// the build thread is asked to start, which happens later on the message thread.
WaveGenerator::WaveGenerator (std::shared_ptr<WavetableManager> tableManager)
    : manager (std::move (tableManager))
{
    if (manager != nullptr)
        manager->startThreadAsync();
}

WaveGenerator::~WaveGenerator() = default;

void WaveGenerator::setFrequency (float radiansPerSample) noexcept
{
    increment = radiansPerSample;
    effectiveIncrement = radiansPerSample * 1.0f;
}

void WaveGenerator::setToneOffset (float semitones) noexcept
{
    // Twelve semitones give ratio 2, minus twelve give 0.5, and a value that is not finite counts
    // as 0. Offset and ratio are separate atomics, so another thread can briefly see the new
    // offset with the old ratio.
    semitones = finiteOr (semitones, 0.0f);
    toneOffset = semitones;
    toneRatio = std::pow (2.0f, semitones / 12.0f);
}

//==============================================================================
std::shared_ptr<WavetableGrid> WaveGenerator::getWavetable() noexcept
{
    const int type = waveType.load (std::memory_order_relaxed);
    std::shared_ptr<WavetableGrid> table;

    if (hasTable (type) && manager != nullptr)
    {
        table = manager->getAlgorithmicTableIfReady (type);

        if (table == nullptr)
            manager->requestAlgorithmicTableFromAudioThread (type);
    }

    const bool ready = table != nullptr;

    // Counts transitions, not calls: after a switch to type 2, the first call without its table
    // adds one, the first call that finds the table adds another, and the calls between add
    // nothing.
    if (fetchedType.load (std::memory_order_relaxed) != type
        || fetchedReady.load (std::memory_order_relaxed) != ready)
    {
        fetchedType.store (type, std::memory_order_relaxed);
        fetchedReady.store (ready, std::memory_order_relaxed);
        changeCount.fetch_add (1, std::memory_order_release);
    }

    return table;
}

void WaveGenerator::reloadTable()
{
    const int type = waveType.load();

    if (hasTable (type) && manager != nullptr)
        manager->requestAlgorithmicTable (type);

    changeCount.fetch_add (1, std::memory_order_release);
    sendChangeMessage();
}

//==============================================================================
int WaveGenerator::getSampleLevel (float ratio) const noexcept
{
    // Depth 50 gives 5 at ratio 1. Each octave of ratio takes off 2, so ratio 2 gives 3 and ratio
    // 4 gives 1; toLevel stops the result at 0.
    const float depth = finiteOr (blepOvertoneDepth.load (std::memory_order_relaxed), 50.0f);
    const float octaves = ratio > 1.0f && std::isfinite (ratio) ? std::log2 (ratio) : 0.0f;
    return toLevel (depth * 10.0f / 100.0f - 2.0f * octaves);
}

int WaveGenerator::getRenderLevel() const noexcept
{
    // Runs the other way from getSampleLevel: depth 0 gives level 6, 50 gives 3 and 100 gives 0.
    // The inner clamp keeps roundToInt within the range of int.
    const float depth = finiteOr (blepOvertoneDepth.load (std::memory_order_relaxed), 50.0f);
    return juce::jlimit (0, WavetableGrid::numLevels - 1,
                         juce::roundToInt (juce::jlimit (-100.0f, 100.0f, 6.0f - depth / 100.0f * 6.0f)));
}

int WaveGenerator::getFrameIndex (int frameCount) const noexcept
{
    if (frameCount <= 1)
        return 0;

    // With 65 frames, skew -1 gives frame 0, 0 gives 32, 0.5 gives 48 and 1 gives 64, the frames
    // the manager builds with that same skew.
    const float s = juce::jlimit (-1.0f, 1.0f, finiteOr (skew.load (std::memory_order_relaxed), 0.0f));
    return juce::jlimit (0, frameCount - 1, (int) ((s + 1.0f) * 0.5f * (float) (frameCount - 1)));
}

float WaveGenerator::getAnalyticSample (int type, float angle) const noexcept
{
    const float s = finiteOr (skew.load (std::memory_order_relaxed), 0.0f);
    const float phi = wrapAngle (s != 0.0f ? angle + s * std::cos (angle) : angle);

    // The same phase as the "ALG_" tables, so a wave keeps its phase when its table arrives.
    auto sawUp = [phi] { return wrapAngle (phi + pi) / pi - 1.0f; };

    switch (type)
    {
        case 1: return -sawUp();
        case 2: return sawUp();
        case 3:
        {
            // The quarter-cycle lead makes the triangle start at 0 and rise: phi 0 gives u 0.25
            // and value 0, pi/2 gives u 0.5 and value 1, 3pi/2 gives u 0 and value -1.
            const float u = wrapAngle (phi + pi * 0.5f) / twoPi;
            return u < 0.5f ? 2.0f * (2.0f * u - 0.5f)
                            : 2.0f * (1.0f - 2.0f * (u - 0.5f) - 0.5f);
        }
        case 4: return phi >= pi ? -1.0f : 1.0f;
        default: return std::sin (phi);
    }
}

float WaveGenerator::getSample (const WavetableGrid* table, float angle, float ratio) const noexcept
{
    const int type = waveType.load (std::memory_order_relaxed);
    const float s = finiteOr (skew.load (std::memory_order_relaxed), 0.0f);

    // A plain sine reads nothing from its table that the computation lacks.
    const bool plainSine = type == 0 && s == 0.0f;

    if (plainSine || table == nullptr || ! table->ready || table->samplesPerFrame <= 0 || table->frameCount <= 0
        || table->data.size() < (size_t) WavetableGrid::numLevels * (size_t) table->frameCount * (size_t) table->samplesPerFrame)
        return getAnalyticSample (type, angle);

    const float phi = (ratio == 1.0f && s != 0.0f) ? angle + s * std::cos (angle) : angle;
    const float d = wrapAngle (phi);

    const int n = table->samplesPerFrame;
    const float* frame = table->getFrame (getSampleLevel (ratio), getFrameIndex (table->frameCount));

    const float p = d / twoPi * (float) n;
    const float floorP = std::floor (p);
    const float t = p - floorP;
    int i = juce::jmax (0, (int) floorP);

    if (i >= n)   // d just below 2pi can round up to a whole cycle
        i = 0;

    // Neighbours wrap around the ends because a frame is one closed cycle: at i = n - 1 the next
    // two are 0 and 1, and at i = 0 the previous one is n - 1.
    const int i1 = i + 1 < n ? i + 1 : 0;
    const int i2 = i1 + 1 < n ? i1 + 1 : 0;

    const float a = frame[i > 0 ? i - 1 : n - 1];
    const float b = frame[i];
    const float c = frame[i1];
    const float e = frame[i2];

    // Catmull-Rom cubic from b to c, with a and e shaping the slopes: t 0 gives exactly b and t
    // near 1 approaches c, so neighbouring segments join without a jump.
    return ((1.5f * b - 0.5f * a - 1.5f * c + 0.5f * e) * t * t * t
            + (a - 2.5f * b + 2.0f * c - 0.5f * e) * t * t
            + (0.5f * c - 0.5f * a) * t
            + b);
}

float WaveGenerator::getDisplaySample (float angle, float ratio) const noexcept
{
    const int type = waveType.load (std::memory_order_relaxed);
    std::shared_ptr<WavetableGrid> table;

    // The local shared pointer keeps the grid alive while getSample reads through the raw one.
    if (hasTable (type) && manager != nullptr)
        table = manager->getAlgorithmicTableIfReady (type);

    return getSample (table.get(), angle, ratio);
}

//==============================================================================
void WaveGenerator::renderCycle (juce::AudioBuffer<float>& out, int numSamples, int type) const
{
    if (type == -1)
        type = waveType.load();

    numSamples = juce::jmax (0, numSamples);
    out.setSize (1, numSamples);
    out.clear();

    if (numSamples == 0)
        return;

    float* dest = out.getWritePointer (0);

    std::shared_ptr<WavetableGrid> table;

    if (hasTable (type) && manager != nullptr)
        table = manager->getAlgorithmicTableIfReady (type);

    if (table == nullptr || ! table->ready || table->samplesPerFrame <= 0 || table->frameCount <= 0)
    {
        for (int k = 0; k < numSamples; ++k)
            dest[k] = getAnalyticSample (type, (float) k / (float) numSamples * twoPi);

        return;
    }

    const int n = table->samplesPerFrame;
    const int level = getRenderLevel();
    const float* frame = table->getFrame (level, getFrameIndex (table->frameCount));

    double ratio = toneRatio.load();

    if (! std::isfinite (ratio) || ratio <= 0.0)
        ratio = 1.0;

    const auto& blep = MinBlepTable::getInstance();
    const int blepLevel = juce::jmin (level, 9);
    const float* step = blep.getLevel (blepLevel);
    const int stepLength = blep.getLength (blepLevel);
    // Step table entries passed per output sample: ratio 1.5 advances 150. The correction is used
    // only when it lasts at least 3 samples, which at that ratio takes a step of 450 entries or
    // more.
    const double advance = juce::jmax (ratio, 0.1) * 100.0;
    const bool useCorrection = stepLength >= 2 && (double) stepLength / advance >= 3.0;

    auto valueAt = [frame, n] (int index) { return index >= 0 && index < n ? frame[index] : 0.0f; };

    double stepPosition = -1.0;   // idle
    double previousPhase = -1.0;
    int previousIndex = -1;
    float jump = 0.0f;

    for (int k = 0; k < numSamples; ++k)
    {
        // The picture starts a quarter cycle before a restart: x begins at 0.75, returns to 0 a
        // sixth of the way in and again at five sixths, so near samples 100 and 500 of 600.
        double x = (double) k / numSamples * 1.5 - 0.25;
        x -= std::floor (x);

        const int index = (int) std::fmod (x * ratio * n, (double) n);

        // A falling x marks a restart. previousPhase is -1 before the first sample, so the start
        // of the picture is not taken for one.
        if (ratio > 1.0 && useCorrection && previousPhase >= 0.0 && previousPhase > x)
        {
            // The wave restarts: replace the jump back to its start by a band-limited step.
            jump = valueAt (previousIndex) - valueAt (0);
            stepPosition = 0.0;
        }

        float correction = 0.0f;

        if (stepPosition >= 0.0 && stepPosition < stepLength)
        {
            const int s = juce::jlimit (0, stepLength - 2, (int) stepPosition);
            const float t = (float) (stepPosition - s);
            correction = (step[s] + (step[s + 1] - step[s]) * t) * jump;
            stepPosition += advance;
        }
        else if (stepPosition >= stepLength)
        {
            stepPosition = -1.0;
        }

        dest[k] = valueAt (index) + correction;
        previousIndex = index;
        previousPhase = x;
    }
}

//==============================================================================
void WaveGenerator::readFromValueTree (const juce::ValueTree& tree)
{
    // A missing volume, pan or phaseAngleTarget keeps its present value, while wave type, skew,
    // depth, stereo and tone offset go back to their defaults. The wave type is not clamped, as a
    // type without a table plays the analytic sine.
    waveType = (int) tree.getProperty ("waveType", 0);
    volume = juce::jlimit (0.0f, 1.0f, readFloat (tree, "volume", volume.load()));
    pan = juce::jlimit (0.0f, 1.0f, readFloat (tree, "pan", pan.load()));
    skew = juce::jlimit (-1.0f, 1.0f, readFloat (tree, "skew", 0.0f));
    blepOvertoneDepth = juce::jlimit (0.0f, 100.0f, readFloat (tree, "blepOvertoneDepth", 50.0f));
    phaseAngleTarget = readFloat (tree, "phaseAngleTarget", phaseAngleTarget.load());
    stereo = (bool) tree.getProperty ("stereo", false);
    hardSync = true;
    setToneOffset (readFloat (tree, "toneOffset", 0.0f));
    // Comes last because it requests the table of the wave type just loaded.
    reloadTable();
}

void WaveGenerator::writeToValueTree (juce::ValueTree& tree) const
{
    tree.setProperty ("waveType", waveType.load(), nullptr);
    tree.setProperty ("volume", volume.load(), nullptr);
    tree.setProperty ("pan", pan.load(), nullptr);
    tree.setProperty ("skew", skew.load(), nullptr);
    tree.setProperty ("blepOvertoneDepth", blepOvertoneDepth.load(), nullptr);
    tree.setProperty ("phaseAngleTarget", phaseAngleTarget.load(), nullptr);
    tree.setProperty ("stereo", stereo.load(), nullptr);
    tree.setProperty ("hardSync", hardSync.load(), nullptr);
    // Worked back from the ratio: 1.5 is written as about 7.02 semitones.
    tree.setProperty ("toneOffset", std::log2 (toneRatio.load()) * 12.0f, nullptr);
}
