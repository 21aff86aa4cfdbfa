/*
 * Measures the filters without saturation through their audio and compares the gains with the
 * curve the engine reports for display. One multi-sine is built for each type and rate, then sent
 * through a fresh engine for each setting, so no filter state carries over between measurements.
 * The set-up order matters: prepare comes first, then mode and type, where selectType runs silence
 * until the change and its fade are over, and last the controls, which setControls snaps into
 * place.
 */
#include "dsp/FilterTestHelpers.h"

#include <gtest/gtest.h>

using namespace filtertest;

namespace
{
struct ResponseCase
{
    int type;
    double rate;
};

// Pairs each linear type with each rate: 9 types at 3 rates make 27 separate tests.
std::vector<ResponseCase> responseCases()
{
    std::vector<ResponseCase> cases;
    for (int type : linearTypes())
        for (double rate : { 44100.0, 96000.0, 192000.0 })
            cases.push_back ({ type, rate });
    return cases;
}

// GoogleTest accepts only letters, digits and underscores in these names, so the rate is cut to an
// integer. Type 13 at 44100.0 becomes Type13_44100Hz.
std::string responseCaseName (const testing::TestParamInfo<ResponseCase>& info)
{
    return "Type" + std::to_string (info.param.type) + "_" + std::to_string ((int) info.param.rate) + "Hz";
}

class FilterTopologyResponse : public testing::TestWithParam<ResponseCase> {};
} // namespace

// The engine's display magnitude (from its display instance) against the measured gain of
// the audio path, 50 Hz .. 0.4 x rate, in every mode, for the types without saturation,
// wherever the response lies above -50 dB.
TEST_P (FilterTopologyResponse, MeasuredAudioMatchesDisplayedMagnitude)
{
    const auto [type, rate] = GetParam();
    const MultiSine multiSine (rate, logSpacedFrequencies (50.0, 0.4 * rate, 24));

    for (int mode = 0; mode <= 11; ++mode)
    {
        const bool shelf = isShelfMode (mode);
        const auto third = getTopologyParameterInfo (2, type, mode);

        // Linear settings: no spread, drive or pre-drive; the third knob's own range otherwise.
        std::vector<float> thirdValues { third.name == "Drive" || third.name == "Spread" ? 0.0f : third.defaultValue };
        // These knobs also get a value away from their default, so that the display has to follow
        // the knob and not just match at one position.
        if (third.name == "Center" || third.name == "Morph" || third.name == "Shape")
            thirdValues.push_back (third.name == "Center" ? 30.0f : 70.0f);
        if (type == TopologyType::unifiedSVF && ! shelf)
            thirdValues.push_back (2.0f);   // strong global feedback

        // The second control is a gain in dB for shelves, one boost and one cut, and a resonance
        // otherwise. Each third value is run with 2 x 2 x 3 = 12 engines.
        for (float cutoff : { 150.0f, 2500.0f })
            for (float second : shelf ? std::vector<float> { 12.0f, -9.0f } : std::vector<float> { 0.707f, 4.0f })
                for (float thirdValue : thirdValues)
                    for (float slope : { 12.0f, 30.0f, 96.0f })
                    {
                        CreativeFilter engine;
                        engine.prepare ({ rate, 512, 2 });
                        engine.setFilterMode (mode);
                        selectType (engine, type, 512);
                        setControls (engine, cutoff, second, thirdValue, slope);

                        const auto gains = multiSine.measure (engine);

                        for (size_t k = 0; k < gains.size(); ++k)
                        {
                            const double f = multiSine.frequencies[k];
                            const double displayDb = toDb (engine.getMagnitudeForFrequency ((float) f, (float) rate));
                            const double audioDb = toDb (gains[k]);

                            SCOPED_TRACE ("mode " + std::to_string (mode) + " cutoff " + std::to_string (cutoff)
                                          + " second " + std::to_string (second) + " third " + std::to_string (thirdValue)
                                          + " slope " + std::to_string (slope) + " at " + std::to_string (f) + " Hz");

                            // Down to -50 dB; below that the audio must stay below -40 dB.
                            if (displayDb > -50.0)
                                ASSERT_NEAR (audioDb, displayDb, 0.5);
                            else
                                ASSERT_LT (audioDb, -40.0);
                        }
                    }
    }
}

INSTANTIATE_TEST_SUITE_P (LinearTypes, FilterTopologyResponse, testing::ValuesIn (responseCases()), responseCaseName);
