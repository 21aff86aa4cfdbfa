/*
 * Supplies what the filter classes share: knob descriptors, lookup tables, default block
 * processing, mode-mix weights and the factory. Each type's descriptors start from one base table,
 * are changed per type, and are kept for the life of the program; the base constructor then copies
 * them into every instance. The tables are function-local statics, filled on first use and only
 * read afterwards, so a first call costs far more than later ones. A created filter picks its
 * output through seven weights, which the mode functions here set together. Unknown type numbers
 * lead to cleanSVF in both the descriptor lookup and the factory.
 */
#include "dsp/FilterTopology.h"

#include "dsp/filters/AdvancedComb.h"
#include "dsp/filters/BiquadFilter.h"
#include "dsp/filters/CleanSVF.h"
#include "dsp/filters/CombResonator.h"
#include "dsp/filters/FormantFilter.h"
#include "dsp/filters/Korg35Filter.h"
#include "dsp/filters/LadderFilter.h"
#include "dsp/filters/LinearSVF.h"
#include "dsp/filters/MetamorphFilter.h"
#include "dsp/filters/MirrorSVF.h"
#include "dsp/filters/ModernLadderFilter.h"
#include "dsp/filters/MorphFilter.h"
#include "dsp/filters/MultiPeakFilter.h"
#include "dsp/filters/OberheimFilter.h"
#include "dsp/filters/SallenKeyFilter.h"
#include "dsp/filters/SaturatedSVF.h"
#include "dsp/filters/SaturatedStageSVF.h"
#include "dsp/filters/SkewedMirror.h"
#include "dsp/filters/UnifiedSVF.h"

namespace
{
// Joins title and text with a newline to form the tooltip. Callers that pass the result straight
// to withSlopeHelp or withBoostHelp can leave both empty, because those replace the whole help
// text.
TopologyParameterInfo makeInfo (const char* name, float minimum, float maximum, float defaultValue, float skewCentre,
                                const char* unit, const char* title, const char* text)
{
    TopologyParameterInfo info;
    info.name = name;
    info.minimum = minimum;
    info.maximum = maximum;
    info.defaultValue = defaultValue;
    info.skewCentre = skewCentre;
    info.unit = unit;
    info.helpText = juce::String (title) + "\n" + text;
    return info;
}

// The short slope and boost texts several types share.
TopologyParameterInfo withSlopeHelp (TopologyParameterInfo info)
{
    // The argument is a copy, so only the tooltip of the returned value changes; name, range,
    // default and unit stay as the caller set them.
    info.helpText = "Slope\nControls the steepness of the filter roll-off. Higher values provide sharper attenuation.";
    return info;
}

// Works like withSlopeHelp: the range and default of the entry passed in survive, and only its
// help text is replaced.
TopologyParameterInfo withBoostHelp (TopologyParameterInfo info)
{
    info.helpText = "Boost/Cut\nShelving boost or cut at the cutoff frequency.";
    return info;
}

// The starting point for every type. The array index is the knob number, and the order matches the
// four arguments of setParameters. Knob 1 changes its meaning between the tables: a resonance in
// the filter modes, a boost or cut in dB in the shelf modes.
TopologyDescriptors makeBaseDescriptors()
{
    TopologyDescriptors d;
    d.modeParameters[0] = makeInfo ("Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                    "Determines the center frequency of the filter. Lower values sound darker, higher values brighter.");
    d.modeParameters[1] = makeInfo ("Res", 0.01f, 10.0f, 0.707f, 2.0f, "", "Resonance",
                                    "Emphasizes frequencies around the cutoff. Higher values create a more pronounced peak that can self-oscillate.");
    d.modeParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Drive",
                                    "Adds saturation and harmonic distortion to the filter output. Higher values increase warmth and grit.");
    d.modeParameters[3] = makeInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                    "Controls the steepness of the filter roll-off. Higher values provide sharper attenuation beyond the cutoff frequency.");

    d.shelfParameters[0] = makeInfo ("Cutoff", 20.0f, 20000.0f, 1000.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                     "Determines the center frequency of the shelving filter.");
    // The skew centre of 0 is not the "linear" marker, which is any negative value; it names 0 dB,
    // the middle of -24..24.
    d.shelfParameters[1] = makeInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Boost/Cut",
                                     "Shelving boost or cut at the cutoff frequency. Positive values amplify, negative values attenuate.");
    d.shelfParameters[2] = makeInfo ("Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Shape",
                                     "Adjusts the contour of the shelving curve. Higher values create a steeper transition around the cutoff.");
    d.shelfParameters[3] = makeInfo ("Slope", 12.0f, 96.0f, 12.0f, -1.0f, "dB", "Slope",
                                     "Controls the steepness of the shelving filter roll-off.");
    return d;
}

// Mode 3 gets the short slope text and shelf 1 the short boost text.
void applyShortSlopeAndBoost (TopologyDescriptors& d)
{
    // Reads and rewrites the entries already in place, so a case that later assigns knob 3 of the
    // modes or knob 1 of the shelves loses the short text. The cases that call this only assign
    // knob 2 and knob 0 names or knob 1 of the modes besides, so its position among those lines
    // does not matter.
    d.modeParameters[3] = withSlopeHelp (d.modeParameters[3]);
    d.shelfParameters[1] = withBoostHelp (d.shelfParameters[1]);
}

// Copies the base table and replaces only the entries in which a type differs. Whatever a case
// does not mention keeps its base range, default and text, so a change to the base table reaches
// all those types as well.
TopologyDescriptors makeDescriptors (int type)
{
    using namespace TopologyType;
    auto d = makeBaseDescriptors();

    switch (type)
    {
        // These two types share one table. The cleanSVF table is also what getTopologyDescriptors
        // hands out for a type number out of range.
        case cleanSVF:
        case linearSVF:
            d.modeParameters[2] = makeInfo ("Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread",
                                            "Stereo filter spread. Higher values create a wider stereo image by offsetting the cutoff between left and right channels.");
            applyShortSlopeAndBoost (d);
            d.shelfParameters[2] = makeInfo ("Spread", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Spread",
                                             "Stereo filter spread for the shelving filter.");
            break;

        case saturatedSVF:
            // The skew centre of 50 is the plain midpoint of 0..100, while the shelf entry below
            // uses the negative marker for a linear knob.
            d.modeParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 25.0f, 50.0f, "%", "Drive",
                                            "Adds analog-style saturation with randomized component tolerances for a rich, organic character.");
            applyShortSlopeAndBoost (d);
            d.shelfParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive",
                                             "Adds analog-style saturation to the shelving filter.");
            break;

        case saturatedStageSVF:
            // The default depends on the table: 25 % drive in the filter modes, 20 % in the shelf
            // modes.
            d.modeParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 25.0f, -1.0f, "%", "Drive",
                                            "Adds analog-style saturation to each filter stage. Higher values deliver progressively warmer, grittier tone.");
            applyShortSlopeAndBoost (d);
            d.shelfParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 20.0f, -1.0f, "%", "Drive",
                                             "Adds analog-style saturation to the shelving filter.");
            break;

        case biquad:
            // Only the label changes here; range, default and tooltip remain those of the base
            // Cutoff entry.
            d.modeParameters[0].name = "Freq";
            d.shelfParameters[0].name = "Freq";
            d.modeParameters[1] = makeInfo ("Q", 0.01f, 10.0f, 0.707f, 2.0f, "", "Q Factor",
                                            "Controls the sharpness of the filter resonance. Higher Q creates a more pronounced peak at the cutoff.");
            d.modeParameters[2] = makeInfo ("Gain", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "Gain",
                                            "Adjusts the output level of the filter. Positive values boost, negative values cut.");
            applyShortSlopeAndBoost (d);
            d.shelfParameters[2] = makeInfo ("Q", 0.01f, 10.0f, 0.707f, 2.0f, "", "Q Factor",
                                             "Controls the sharpness of the shelving resonance.");
            break;

        case sallenKey:
            // Knob 3 is a percentage for this type, so the fourth value of setParameters is not a
            // slope in dB. For the same reason only the boost text is shortened below:
            // applyShortSlopeAndBoost would also put the slope text on mode knob 3.
            d.modeParameters[3] = makeInfo ("Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Saturation",
                                            "Controls the intensity of the input waveshaper. Higher values produce more aggressive harmonic content.");
            d.shelfParameters[1] = withBoostHelp (d.shelfParameters[1]);
            d.shelfParameters[2] = makeInfo ("Shape", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Shape",
                                             "Adjusts the contour of the shelving curve. Higher values create a steeper transition.");
            d.shelfParameters[3] = makeInfo ("Saturation", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Saturation",
                                             "Controls the intensity of the input waveshaper for the shelving filter.");
            break;

        case combResonator:
            d.modeParameters[0] = makeInfo ("Cutoff", 20.0f, 20000.0f, 440.0f, 2000.0f, "Hz", "Cutoff Frequency",
                                            "Determines the fundamental pitch of the comb resonator.");
            // Copies the entry assigned just above, so it has to follow it. Both tables then share
            // the 440 Hz default and the tooltip about pitch.
            d.shelfParameters[0] = d.modeParameters[0];
            d.modeParameters[1] = makeInfo ("Res", 0.1f, 20.0f, 1.0f, 2.0f, "", "Resonance",
                                            "Controls the feedback amount of the comb filter. Higher values create longer, more pronounced ringing.");
            d.modeParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Drive",
                                            "Adds saturation to the comb feedback path. Higher values warm up the resonance.");
            d.modeParameters[3] = makeInfo ("Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%", "Brightness",
                                            "Filters the high-frequency content of the comb feedback. Lower values darken the resonance.");
            d.shelfParameters[1] = withBoostHelp (d.shelfParameters[1]);
            d.shelfParameters[2] = makeInfo ("Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape",
                                             "Adjusts the contour of the shelving curve.");
            d.shelfParameters[3] = makeInfo ("Brightness", 0.0f, 100.0f, 100.0f, -1.0f, "%", "Brightness",
                                             "Filters the high-frequency content of the comb feedback.");
            break;

        case advancedComb:
            d.modeParameters[1] = makeInfo ("Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%", "Tone",
                                            "Controls the tonal character of the comb filter. Higher values brighten the metallic resonance.");
            d.modeParameters[2] = makeInfo ("Shape", 0.01f, 10.0f, 1.0f, 2.0f, "", "Shape",
                                            "Adjusts the feedback structure of the comb. Higher values create more complex, ring-modulated textures.");
            d.modeParameters[3] = makeInfo ("Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning",
                                            "Fine-tunes the pitch of the comb resonators. Useful for dialing in specific harmonic relationships.");
            d.shelfParameters[1] = makeInfo ("Tone", 0.0f, 100.0f, 66.0f, -1.0f, "%", "Tone",
                                             "Controls the tonal character of the comb filter in shelf mode.");
            // In the shelf table of this type the boost sits on knob 2, because knob 1 stays Tone
            // as in the filter modes. Code that looks for the boost by index has to allow for
            // that.
            d.shelfParameters[2] = withBoostHelp (makeInfo ("Boost", -24.0f, 24.0f, 0.0f, 0.0f, "dB", "", ""));
            d.shelfParameters[3] = makeInfo ("Tuning", 0.0f, 10.0f, 1.0f, -1.0f, "", "Tuning",
                                             "Fine-tunes the pitch of the comb resonators.");
            break;

        case ladder:
        case modernLadder:
            // The ladders stop at 48 dB instead of the base table's 96. Their shelf table has no
            // slope at all, as knob 3 becomes Shape below.
            d.modeParameters[3] = withSlopeHelp (makeInfo ("Slope", 12.0f, 48.0f, 12.0f, -1.0f, "dB", "", ""));
            d.shelfParameters[2] = makeInfo ("Drive", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Drive",
                                             "Saturates the ladder filter stages. Higher values add analog-style warmth and compression.");
            d.shelfParameters[3] = makeInfo ("Shape", 0.0f, 100.0f, 50.0f, -1.0f, "%", "Shape",
                                             "Adjusts the shelving response curve. Higher values create a steeper transition around the cutoff.");
            break;

        case mirrorSVF:
        case skewedMirror:
            // The range is limited to 25..75 with the default in its middle, so the knob cannot
            // reach either end of the percentage scale.
            d.modeParameters[2] = makeInfo ("Center", 25.0f, 75.0f, 50.0f, -1.0f, "%", "Mirror Center",
                                            "Shifts the spectral mirror point. Lower values move it toward the bass, higher values toward the treble.");
            applyShortSlopeAndBoost (d);
            d.shelfParameters[2] = makeInfo ("Center", 25.0f, 75.0f, 50.0f, -1.0f, "%", "Mirror Center",
                                             "Shifts the spectral mirror point for the shelving filter.");
            break;

        case morph:
            d.modeParameters[2] = makeInfo ("Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Morph",
                                            "Blends between filter modes. Low values lean toward LP, middle toward BP, high values toward HP.");
            applyShortSlopeAndBoost (d);
            d.shelfParameters[2] = makeInfo ("Morph", 0.0f, 100.0f, 0.0f, -1.0f, "%", "Morph",
                                             "Blends between shelving modes. Low values lean toward LS, middle toward Peak, high values toward HS.");
            break;

        // unifiedSVF, oberheim, korg35, multiPeak, metamorph and formant keep the base table.
        default:
            break;
    }

    return d;
}

// Holds the gain each stage needs so that i equal stages in series multiply to a given total. Row
// i - 1 belongs to i stages, and the 256 columns spread total gains evenly from 0.1 to 20. For two
// stages the last column is 20 ^ (1/2), about 4.472, and 4.472 x 4.472 gives 20 again.
struct StageRootTable
{
    StageRootTable()
    {
        for (int i = 1; i <= 8; ++i)
            for (int j = 0; j < 256; ++j)
                values[(size_t) ((i - 1) * 256 + j)] = std::pow ((float) j / 255.0f * 19.9f + 0.1f, 1.0f / (float) i);
    }

    // 8 rows x 256 columns in one flat array, row after row, so that getStageRootTable can return
    // a single pointer. Changing either dimension means changing the index in lookupStageRoot too.
    std::array<float, 2048> values {};
};

// Precomputes Q = 1 / (2 cos ((2k + 1) pi / 4n)) for the n pole pairs of each order. One pair
// gives 0.707; two pairs give 0.541 and 1.307. The largest angle, (2n - 1) pi / 4n, stays below pi
// / 2, so the cosine never reaches 0 and Q rises with k.
struct ButterworthTable
{
    ButterworthTable()
    {
        for (int n = 1; n <= 8; ++n)
            for (int k = 0; k < n; ++k)
                q[(size_t) n][(size_t) k] = (float) (1.0 / (2.0 * std::cos ((2.0 * k + 1.0) * juce::MathConstants<double>::pi / (4.0 * n))));
    }

    // Nine rows let n serve as the index directly. Row 0 and the entries with k >= n stay 0 and
    // are no valid Q; the clamps in getButterworthQ keep readers away from them.
    std::array<std::array<float, 8>, 9> q {};
};
} // namespace

//==============================================================================
juce::String TopologyType::getLabel (int type)
{
    // "Clean" belongs to linearSVF; cleanSVF has no case and gets the empty string, like the other
    // unlisted types and any number out of range.
    switch (type)
    {
        case saturatedSVF:      return "Analog";
        case saturatedStageSVF: return "Warm";
        case sallenKey:         return "Harsh";
        case multiPeak:         return "Harmonic";
        case advancedComb:      return "Metallic";
        case ladder:            return "Vintage Ladder";
        case modernLadder:      return "Fat Ladder";
        case linearSVF:         return "Clean";
        case metamorph:         return "Metamorph";
        case formant:           return "Formant";
        case mirrorSVF:         return "Mirror";
        case morph:             return "Morph";
        default:                return {};
    }
}

const TopologyDescriptors& getTopologyDescriptors (int type)
{
    // Builds the tables of all types on the first call, which allocates strings. The language
    // makes this initialisation run once even when threads race for it, and the returned
    // references stay valid until the program shuts down.
    static const auto tables = []
    {
        std::array<TopologyDescriptors, TopologyType::numTypes> t;
        for (int i = 0; i < TopologyType::numTypes; ++i)
            t[(size_t) i] = makeDescriptors (i);
        return t;
    }();

    // The range check has to come before the index, since a negative or too large type would read
    // outside the array.
    return tables[(size_t) (TopologyType::isValid (type) ? type : TopologyType::cleanSVF)];
}

TopologyParameterInfo getTopologyParameterInfo (int knob, int type, int mode)
{
    // A knob out of range gives a default descriptor with an empty name and range 0..1. The member
    // getParameterInfo differs: it clamps the knob instead.
    if (knob < 0 || knob > 3)
        return {};

    const auto& d = getTopologyDescriptors (type);
    return isShelfMode (mode) ? d.shelfParameters[(size_t) knob] : d.modeParameters[(size_t) knob];
}

const float* getStageRootTable()
{
    // The first call computes 2048 powers, later ones only return the pointer. Calling it once
    // before audio starts keeps that work off the audio thread.
    static const StageRootTable table;
    return table.values.data();
}

float lookupStageRoot (float gain, int stages) noexcept
{
    const float u = (gain - 0.1f) / 19.9f;
    // The u > 0 test sends gains up to 0.1 to column 0, and NaN as well, since a comparison with
    // NaN is false. Limiting u to 1 before rounding keeps a huge gain from overflowing the
    // conversion to int.
    const int column = u > 0.0f ? juce::jlimit (0, 255, juce::roundToInt (juce::jmin (u, 1.0f) * 255.0f)) : 0;
    const int row = juce::jlimit (0, 7, stages - 1);
    return getStageRootTable()[row * 256 + column];
}

float getButterworthQ (int n, int k) noexcept
{
    static const ButterworthTable table;
    // n has to be clamped first, because the limit for k depends on it. A request for n = 12, k =
    // 9 becomes n = 8, k = 7, about 5.10.
    n = juce::jlimit (1, 8, n);
    k = juce::jlimit (0, n - 1, k);
    return table.q[(size_t) n][(size_t) k];
}

//==============================================================================
FilterTopology::FilterTopology (int descriptorType)
{
    // Copies both arrays, strings included, so each instance owns its descriptors and
    // getParameterInfo can return references into it.
    const auto& d = getTopologyDescriptors (descriptorType);
    modeParameters = d.modeParameters;
    shelfParameters = d.shelfParameters;
}

FilterTopology::~FilterTopology() = default;

// The fallback loop makes one virtual call per sample and overwrites the input as it goes. A count
// of zero or less leaves the buffer untouched.
void FilterTopology::processBlock (float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = processSample (samples[i]);
}

// Makes no assumption about the partner's class: each block goes through its own object's virtual
// processBlock, the first one completely before the second begins.
void FilterTopology::processBlockPair (FilterTopology& partner, float* first, float* second, int numSamples)
{
    processBlock (first, numSamples);
    partner.processBlock (second, numSamples);
}

void FilterTopology::setFilterMode (int mode)
{
    // Stored before the update, as updateCoefficients works from the stored values. The number is
    // not checked, and the mix weights are not touched here, so a class that relies on them has to
    // set them in its own override.
    filterMode = mode;
    updateCoefficients();
}

const TopologyParameterInfo& FilterTopology::getParameterInfo (int knob, int mode) const
{
    // A reference has to point at an existing entry, so an invalid knob is clamped rather than
    // answered with an empty descriptor: -1 reads knob 0 and 7 reads knob 3. The reference lives
    // only as long as this instance.
    const auto index = (size_t) juce::jlimit (0, 3, knob);
    return isShelfMode (mode) ? shelfParameters[index] : modeParameters[index];
}

// Writes all seven weights on every call, so nothing of the previous mode can remain in the mix.
void FilterTopology::setModeMix (double input, double low, double band, double high,
                                 double lowBoost, double bandBoost, double highBoost) noexcept
{
    inputMix = input;
    lowpassMix = low;
    bandpassMix = band;
    highpassMix = high;
    lowpassBoostMix = lowBoost;
    bandpassBoostMix = bandBoost;
    highpassBoostMix = highBoost;
}

// Fixed weights in the order of setModeMix. The shelf and peak modes keep the input at 1 and add
// one boosted band, for example input and low boost for mode 5. Mode 11 adds all three boosts at
// once, and mode 10 equals the notch of mode 4. Unlisted numbers, including 0, 1 and 8, give the
// plain low-pass.
void FilterTopology::applyModeMixTableA (int mode) noexcept
{
    switch (mode)
    {
        case 2:  setModeMix (0, 0, 0, 1, 0, 0, 0); break;
        case 3:  setModeMix (0, 0, 1, 0, 0, 0, 0); break;
        case 4:
        case 10: setModeMix (0, 1, 0, 1, 0, 0, 0); break;
        case 5:  setModeMix (1, 0, 0, 0, 1, 0, 0); break;
        case 6:  setModeMix (1, 0, 0, 0, 0, 0, 1); break;
        case 7:  setModeMix (1, 0, 0, 0, 0, 1, 0); break;
        case 9:  setModeMix (0, 0.5, 1, 0.5, 0, 0, 0); break;
        case 11: setModeMix (1, 0, 0, 0, 1, 1, 1); break;
        default: setModeMix (0, 1, 0, 0, 0, 0, 0); break;
    }
}

// Agrees with table A for modes 2 to 7 but has no entries for 9, 10 and 11, which therefore fall
// through to the low-pass.
void FilterTopology::applyModeMixTableB (int mode) noexcept
{
    switch (mode)
    {
        case 2:  setModeMix (0, 0, 0, 1, 0, 0, 0); break;
        case 3:  setModeMix (0, 0, 1, 0, 0, 0, 0); break;
        case 4:  setModeMix (0, 1, 0, 1, 0, 0, 0); break;
        case 5:  setModeMix (1, 0, 0, 0, 1, 0, 0); break;
        case 6:  setModeMix (1, 0, 0, 0, 0, 0, 1); break;
        case 7:  setModeMix (1, 0, 0, 0, 0, 1, 0); break;
        default: setModeMix (0, 1, 0, 0, 0, 0, 0); break;
    }
}

// Only modes 9, 10 and 11 depend on morph; the others get the same weights as in table B.
void FilterTopology::applyMorphModeMix (int mode, float morph) noexcept
{
    // Expects a fraction, not the knob's percentage: a value of 50 would be clamped to 1 and act
    // as the far end of the range.
    const double m = juce::jlimit (0.0, 1.0, (double) morph);

    switch (mode)
    {
        case 2:  setModeMix (0, 0, 0, 1, 0, 0, 0); break;
        case 3:  setModeMix (0, 0, 1, 0, 0, 0, 0); break;
        case 4:  setModeMix (0, 1, 0, 1, 0, 0, 0); break;
        case 5:  setModeMix (1, 0, 0, 0, 1, 0, 0); break;
        case 6:  setModeMix (1, 0, 0, 0, 0, 0, 1); break;
        case 7:  setModeMix (1, 0, 0, 0, 0, 1, 0); break;
        case 9:
        {
            // Polynomial cos^2 (m pi / 2): low-pass at 0, band-pass emphasis at 0.5, high-pass at 1.
            const double t = std::pow (m * juce::MathConstants<double>::halfPi, 2.0);
            // Cosine series up to the sixth power, with t the squared angle. At m = 1 it ends at
            // about -0.0009 instead of 0, which squaring turns into a low-pass weight below
            // 0.000001.
            const double c0 = 1.0 - t / 2.0 + t * t / 24.0 - t * t * t / 720.0;
            const double c = c0 * c0;
            // Low and high weights add up to 1, and the band weight peaks where they are equal. At
            // m = 0.5, c is about 0.5, giving 0.5, 1 and 0.5, the fixed weights of mode 9 in table
            // A.
            setModeMix (0, c, 4.0 * c * (1.0 - c), 1.0 - c, 0, 0, 0);
            break;
        }
        case 10:
            setModeMix (0, juce::jlimit (0.0, 1.0, 2.0 * m), 0, juce::jlimit (0.0, 1.0, 2.0 * (1.0 - m)), 0, 0, 0);
            break;
        case 11:
            // Crossfades two neighbouring boosts per half, and the boost weights add up to 1
            // throughout. m = 0.25 gives low 0.5 and band 0.5; m = 0.75 gives u = 0.5, so band 0.5
            // and high 0.5. Both halves meet at m = 0.5 with the band boost alone.
            if (m < 0.5)
                setModeMix (1, 0, 0, 0, 1.0 - 2.0 * m, 2.0 * m, 0);
            else
            {
                const double u = (m - 0.5) * 2.0;
                setModeMix (1, 0, 0, 0, 0, 1.0 - u, u);
            }
            break;
        default: setModeMix (0, 1, 0, 0, 0, 0, 0); break;
    }
}

//==============================================================================
std::unique_ptr<FilterTopology> createTopology (int type)
{
    using namespace TopologyType;

    // The caller owns the new object and has to prepare it before use. A new type number needs its
    // own case here, or it silently becomes a CleanSVF; its descriptors and label are chosen
    // separately in makeDescriptors and getLabel.
    switch (type)
    {
        case saturatedSVF:      return std::make_unique<SaturatedSVF>();
        case saturatedStageSVF: return std::make_unique<SaturatedStageSVF>();
        case unifiedSVF:        return std::make_unique<UnifiedSVF>();
        case combResonator:     return std::make_unique<CombResonator>();
        case advancedComb:      return std::make_unique<AdvancedComb>();
        case ladder:            return std::make_unique<LadderFilter>();
        case modernLadder:      return std::make_unique<ModernLadderFilter>();
        case linearSVF:         return std::make_unique<LinearSVF>();
        case metamorph:         return std::make_unique<MetamorphFilter>();
        case mirrorSVF:         return std::make_unique<MirrorSVF>();
        case skewedMirror:      return std::make_unique<SkewedMirror>();
        case morph:             return std::make_unique<MorphFilter>();
        case oberheim:          return std::make_unique<OberheimFilter>();
        case korg35:            return std::make_unique<Korg35Filter>();
        case biquad:            return std::make_unique<BiquadFilter>();
        case sallenKey:         return std::make_unique<SallenKeyFilter>();
        case multiPeak:         return std::make_unique<MultiPeakFilter>();
        case formant:           return std::make_unique<FormantFilter>();

        // Type 0, and any number outside the table.
        case cleanSVF:
        // Matches the fallback in getTopologyDescriptors, so an unknown number gets a filter and a
        // knob table of the same type.
        default:                return std::make_unique<CleanSVF>();
    }
}
