#pragma once

#include <JuceHeader.h>

#include <array>
#include <cmath>
#include <memory>
#include <typeinfo>

//==============================================================================
// One knob's descriptor: label, range, default, skew centre, unit and tooltip.
struct TopologyParameterInfo
{
    juce::String name;
    float minimum = 0.0f;
    float maximum = 1.0f;
    float defaultValue = 0.0f;
    float skewCentre = -1.0f;   // negative: linear knob
    juce::String unit;
    juce::String helpText;      // title line, '\n', then one or two sentences
};

//==============================================================================
// Topology type numbers, as stored in states and used by the editor (item id = type + 1).
namespace TopologyType
{
    enum : int
    {
        cleanSVF = 0,
        saturatedSVF = 1,        // "Analog"
        saturatedStageSVF = 2,   // "Warm"
        unifiedSVF = 3,
        oberheim = 4,
        korg35 = 5,
        biquad = 6,
        sallenKey = 7,           // "Harsh"
        multiPeak = 8,           // "Harmonic"
        combResonator = 9,
        advancedComb = 10,       // "Metallic"
        ladder = 11,             // "Vintage Ladder"
        modernLadder = 12,       // "Fat Ladder"
        linearSVF = 13,          // "Clean", the default
        metamorph = 14,          // "Metamorph"
        formant = 15,            // "Formant"
        mirrorSVF = 16,          // "Mirror"
        skewedMirror = 17,
        morph = 18,              // "Morph"

        numTypes = 19,
        defaultType = linearSVF
    };

    inline bool isValid (int type) noexcept { return type >= 0 && type < numTypes; }

    // The editor's label of a type, or an empty string for the unlisted types.
    juce::String getLabel (int type);
}

//==============================================================================
// Filter mode numbers. Any other value is accepted and acts as each topology's default.
namespace FilterMode
{
    enum : int
    {
        lowpassUnlisted = 0,
        lowpass = 1,
        highpass = 2,
        bandpass = 3,
        notch = 4,
        lowShelf = 5,
        highShelf = 6,
        peak = 7,
        lowpassUnlisted8 = 8,
        lowBandHigh = 9,      // "LP-BP-HP"
        lowNotchHigh = 10,    // "LP-Notch-HP"
        shelfPeakShelf = 11   // "LS-Peak-HS"
    };
}

// Modes 5, 6, 7 and 11: the second control value is a boost or cut in dB.
inline bool isShelfMode (int mode) noexcept
{
    return mode == 5 || mode == 6 || mode == 7 || mode == 11;
}

//==============================================================================
// Frequency warping: stands for tan (pi w), w = frequency / sample rate (w < 0.5).
inline float tanApprox (float w) noexcept
{
    const float w2 = w * w;
    return juce::MathConstants<float>::pi * w * (1.0f - 0.721125f * w2) / (1.0f - 4.0f * w2);
}

inline double tanApprox (double w) noexcept
{
    const double w2 = w * w;
    return juce::MathConstants<double>::pi * w * (1.0 - 0.721125 * w2) / (1.0 - 4.0 * w2);
}

// Rational tanh-like saturation: odd, monotonic, bounded by 1, slope 1 at 0.
// The Pade form x (27 + x^2) / (27 + 9 x^2) reaches 1 with zero slope at |x| = 3
// and is held there beyond. NaN passes through, so guards downstream see it.
inline float softClip (float u) noexcept
{
    if (u > 3.0f)  return 1.0f;
    if (u < -3.0f) return -1.0f;
    const float u2 = u * u;
    return u * (27.0f + u2) / (27.0f + 9.0f * u2);
}

inline double softClip (double u) noexcept
{
    if (u > 3.0)  return 1.0;
    if (u < -3.0) return -1.0;
    const double u2 = u * u;
    return u * (27.0 + u2) / (27.0 + 9.0 * u2);
}

// Slope of softClip at u (0 beyond |u| = 3).
inline double softClipSlope (double u) noexcept
{
    if (u >= 3.0 || u <= -3.0) return 0.0;
    const double u2 = u * u;
    const double d = 27.0 + 9.0 * u2;
    return 9.0 * (u2 - 9.0) * (u2 - 9.0) / (d * d);
}

//==============================================================================
// The knob descriptor tables of a type: entries 0..3 for the filter modes and for the shelf group.
struct TopologyDescriptors
{
    std::array<TopologyParameterInfo, 4> modeParameters;
    std::array<TopologyParameterInfo, 4> shelfParameters;
};

// The fixed tables of a type (types outside 0..18 get those of CleanSVF).
const TopologyDescriptors& getTopologyDescriptors (int type);

//==============================================================================
/**
    The interface of the filter engine's topologies. One instance filters one channel,
    one sample at a time. The engine creates an instance with createTopology, then calls
    prepare, reset, setStereoSide, setFilterMode, (resetControlCounter,) setParameters,
    and during audio setParameters whenever a control moved and processSample per sample.

    Instances are not thread-safe; the engine decides which thread touches which instance.
*/
class FilterTopology
{
public:
    static constexpr int maxStages = 8;

    virtual ~FilterTopology();

    // Stores the rate and derived limits, builds per-rate tables, ends with reset.
    virtual void prepare (const juce::dsp::ProcessSpec& spec) = 0;

    // Clears the signal state, keeping coefficients.
    virtual void reset() = 0;

    // Filters one sample. Must not allocate, lock or call into the operating system.
    virtual float processSample (float x) = 0;

    // Filters a block in place, the same as processSample on every sample. Each
    // class that defines processSample replaces this with processEachSample,
    // which calls its own processSample without a virtual call per sample, and
    // processBlockPair with processEachSamplePair.
    virtual void processBlock (float* samples, int numSamples);

    // Filters two channels' blocks: this topology the first, partner (made for
    // the other channel) the second; the same as processBlock on each. A class
    // may run both in one loop when the partner is of its own class.
    virtual void processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples);

    // Cutoff in Hz, resonance, third value (drive, spread, centre, morph, ...) and slope in dB,
    // in the units of the type's knob descriptors.
    virtual void setParameters (float cutoff, float resonance, float drive, float slope) = 0;

    // Recomputes the coefficients from the stored values.
    virtual void updateCoefficients() = 0;

    // Recomputes slow derived values (stage count, weights, shelf gains) before updateCoefficients.
    virtual void applyTopologyParameters() {}

    // Makes the next setParameters recompute everything.
    virtual void resetControlCounter() {}

    // Linear magnitude of the current response (display only); 1 when sampleRate <= 0.
    virtual float getMagnitudeForFrequency (float frequency, float sampleRate) const = 0;

    // Retunes pitch-following topologies.
    virtual void setTargetPitch (float frequency) { juce::ignoreUnused (frequency); }

    // Stores the mode and updates the coefficients; the mixing families replace it.
    virtual void setFilterMode (int mode);

    // True for the morphing topologies, whose editor offers modes 9, 10 and 11.
    virtual bool hasMorphControl() const { return false; }

    //==========================================================================
    int getFilterMode() const noexcept               { return filterMode; }

    // 0 for the left channel and the display instance, 1 for the right channel.
    void setStereoSide (float side) noexcept          { stereoSide = side; }
    float getStereoSide() const noexcept              { return stereoSide; }

    // The knob descriptor k (0..3) for a mode: the shelf table in the shelf group.
    const TopologyParameterInfo& getParameterInfo (int knob, int mode) const;
    const std::array<TopologyParameterInfo, 4>& getModeParameters() const noexcept  { return modeParameters; }
    const std::array<TopologyParameterInfo, 4>& getShelfParameters() const noexcept { return shelfParameters; }

    // The mode-mix coefficients (input, low, band, high, low boost, band boost, high boost).
    std::array<double, 7> getModeMix() const noexcept
    {
        return { inputMix, lowpassMix, bandpassMix, highpassMix, lowpassBoostMix, bandpassBoostMix, highpassBoostMix };
    }

protected:
    // Copies the descriptor tables of the given type.
    explicit FilterTopology (int descriptorType);

    // Mode-mix tables shared by the families.
    void setModeMix (double input, double low, double band, double high,
                     double lowBoost, double bandBoost, double highBoost) noexcept;
    void applyModeMixTableA (int mode) noexcept;   // cascades: CleanSVF, LinearSVF, SaturatedStageSVF; Oberheim, Sallen-Key
    void applyModeMixTableB (int mode) noexcept;   // SaturatedSVF, the ladders, AdvancedComb
    void applyMorphModeMix (int mode, float morph) noexcept; // MetamorphFilter, MorphFilter

    int filterMode = 1;

    // Per-stage values for the stage-based topologies: coefficient g, damping R, shelf gain A.
    float stageCoefficient[maxStages] {};
    float stageDamping[maxStages] { 0.707f };
    float stageGain[maxStages] { 1.0f };

    double inputMix = 0.0, lowpassMix = 0.0, bandpassMix = 0.0, highpassMix = 0.0,
           lowpassBoostMix = 0.0, bandpassBoostMix = 0.0, highpassBoostMix = 0.0;

    std::array<TopologyParameterInfo, 4> modeParameters;
    std::array<TopologyParameterInfo, 4> shelfParameters;

    float stereoSide = 0.0f;

private:
    JUCE_DECLARE_NON_COPYABLE (FilterTopology)
};

//==============================================================================
// The block loop of a topology class over its own processSample, bound at compile time.
template <typename Topology>
void processEachSample (Topology& topology, float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = topology.Topology::processSample (samples[i]);
}

// Both channels' blocks in one loop when the partner is of the same class (their
// recurrences then overlap), else one after the other.
template <typename Topology>
void processEachSamplePair (Topology& topology, FilterTopology& partner, float* first, float* second, int numSamples)
{
    if (typeid (partner) != typeid (topology))
    {
        topology.Topology::processBlock (first, numSamples);
        partner.processBlock (second, numSamples);
        return;
    }

    auto& other = static_cast<Topology&> (partner);

    for (int i = 0; i < numSamples; ++i)
    {
        first[i] = topology.Topology::processSample (first[i]);
        second[i] = other.Topology::processSample (second[i]);
    }
}

//==============================================================================
// A new, unprepared instance of the class of a type; any other number gives a CleanSVF.
std::unique_ptr<FilterTopology> createTopology (int type);

// Descriptor k (0..3) of a type in a mode, without building an instance.
TopologyParameterInfo getTopologyParameterInfo (int knob, int type, int mode);

// 8 rows of 256 floats: entry [i][j] = (0.1 + 19.9 j / 255) ^ (1 / (i + 1)). Built once.
const float* getStageRootTable();

// The per-stage root of a total gain x for a number of stages, looked up in the table.
float lookupStageRoot (float gain, int stages) noexcept;

// Q of the pole pairs of a Butterworth low-pass of order 2n: row n = 1..8, k = 0..n-1.
float getButterworthQ (int n, int k) noexcept;
