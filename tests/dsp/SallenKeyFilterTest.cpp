/*
 * Checks the Sallen-Key filter in two ways. The bare SallenKeyFilter is asked directly for its
 * mode mix, display magnitude, envelope and core feedback, while CreativeFilter runs real signals
 * whose measured gain is set against the display. Where a test needs a sample rate, prepare comes
 * first, then the mode, then the parameters; the engine tests pick the topology between mode and
 * controls. The level-dependent parts, drive and saturation, are either kept out by tiny signals
 * or provoked by a loud one.
 */
#include "dsp/FilterTestHelpers.h"
#include "dsp/filters/SallenKeyFilter.h"

#include <gtest/gtest.h>

using namespace filtertest;

TEST (SallenKeyFilter, ModeMixTable)
{
    SallenKeyFilter f;
    using Mix = std::array<double, 7>;   // input, low, band, high, low boost, band boost, high boost
    // Mode numbers 11, 0 and 42 expect the same row as mode 1, so an unknown mode falls back to
    // the low-pass.
    const std::pair<int, Mix> table[] {
        { 1, { 0, 1, 0, 0, 0, 0, 0 } },   { 2, { 0, 0, 0, 1, 0, 0, 0 } },   { 3, { 0, 0, 1, 0, 0, 0, 0 } },
        { 4, { 0, 1, 0, 1, 0, 0, 0 } },   { 5, { 1, 0, 0, 0, 1, 0, 0 } },   { 6, { 1, 0, 0, 0, 0, 0, 1 } },
        { 7, { 1, 0, 0, 0, 0, 1, 0 } },   { 9, { 0, 0.5, 1, 0.5, 0, 0, 0 } }, { 10, { 0, 1, 0, 1, 0, 0, 0 } },
        { 11, { 0, 1, 0, 0, 0, 0, 0 } },  { 0, { 0, 1, 0, 0, 0, 0, 0 } },   { 42, { 0, 1, 0, 0, 0, 0, 0 } },
    };

    for (const auto& [mode, mix] : table)
    {
        f.setFilterMode (mode);
        // Exact comparison works because 0, 0.5 and 1 have exact binary forms.
        EXPECT_EQ (f.getModeMix(), mix) << mode;
    }
}

TEST (SallenKeyFilter, SmallSignalsFollowTheDisplayInEveryMode)
{
    for (int mode = 1; mode <= 10; ++mode)
        for (float saturation : { 0.0f, 50.0f })
        {
            const bool shelf = isShelfMode (mode);
            CreativeFilter engine;
            engine.prepare ({ 48000.0, 512, 2 });
            engine.setFilterMode (mode);
            selectType (engine, TopologyType::sallenKey);
            // In shelf modes the second control is a boost in dB, so 9 means 9 dB there, whereas 4
            // is a resonance in the others.
            setControls (engine, 900.0f, shelf ? 9.0f : 4.0f, shelf ? 60.0f : 30.0f, saturation);

            EXPECT_LT (smallSignalDisplayErrorDb (engine, 48000.0, 0.0002f), 0.3) << "mode " << mode << " saturation " << saturation;
        }
}

TEST (SallenKeyFilter, ShelfGroupBoostsByTheSecondKnob)
{
    // Saturation 0: the waveshaper adds no level to small signals.
    for (float boost : { 12.0f, -9.0f })
    {
        SallenKeyFilter f;
        f.prepare ({ 48000.0, 512, 2 });
        f.setFilterMode (5);
        f.setParameters (1000.0f, boost, 0.0f, 0.0f);
        EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (20.0f, 48000.0f)), boost, 0.05);
        EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (20000.0f, 48000.0f)), 0.0, 0.05);

        // A band boost peaks at the cutoff, so the full boost is read at 1000 Hz instead of at the
        // ends of the spectrum.
        f.setFilterMode (7);
        EXPECT_NEAR (toDb (f.getMagnitudeForFrequency (1000.0f, 48000.0f)), boost, 0.2);
    }
}

TEST (SallenKeyFilter, DriveLetsLoudSignalsRaiseTheResonance)
{
    // The gain at the cutoff for a loud sine, relative to the small-signal display.
    auto relativeGainAtCutoff = [] (float drive)
    {
        CreativeFilter engine;
        engine.prepare ({ 48000.0, 512, 2 });
        engine.setFilterMode (1);
        selectType (engine, TopologyType::sallenKey);
        setControls (engine, 1000.0f, 2.0f, drive, 0.0f);
        const auto m = measureMultiSine (engine, 48000.0, { 1000.0 }, 0.5, 16384, 0.3f);
        // Subtracting the display leaves just what the loud level changes. The display is read at
        // the frequency the measurement reports, which need not be the requested one.
        return toDb (m.gains[0]) - toDb (engine.getMagnitudeForFrequency ((float) m.frequencies[0], 48000.0f));
    };

    const double still = relativeGainAtCutoff (0.0f);
    const double driven = relativeGainAtCutoff (100.0f);
    EXPECT_NEAR (still, 0.0, 1.5);
    EXPECT_GT (driven, still + 3.0);
}

TEST (SallenKeyFilter, NonFiniteInputResetsTheCoreButKeepsTheEnvelope)
{
    SallenKeyFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);
    f.setParameters (1000.0f, 8.0f, 50.0f, 50.0f);

    for (int i = 0; i < 2000; ++i)
        f.processSample (0.8f * std::sin (0.13f * (float) i));
    const double envelope = f.getEnvelope();
    EXPECT_GT (envelope, 0.1);

    EXPECT_EQ (f.processSample (std::numeric_limits<float>::infinity()), 0.0f);
    // A core that still held the sine's state would ring on here, so an exact zero proves it was
    // cleared.
    EXPECT_EQ (f.processSample (0.0f), 0.0f);   // the core starts from rest
    EXPECT_NEAR (f.getEnvelope(), envelope, 0.01 * envelope);

    f.reset();
    EXPECT_NEAR (f.getEnvelope(), envelope, 0.01 * envelope);
}

TEST (SallenKeyFilter, ResonanceMapsToTheCoreFeedback)
{
    SallenKeyFilter f;
    f.prepare ({ 48000.0, 512, 2 });
    f.setFilterMode (1);

    // The feedback is k = 3 - 1/Q held within 1 to 2.95. Resonance 10 gives 3 - 0.1 = 2.9; 0.2
    // would give -2 and is raised to 1; 1000 would give 2.999 and is lowered to 2.95.
    for (auto [resonance, k] : { std::pair { 0.707f, 3.0 - 1.0 / 0.707 }, std::pair { 0.2f, 1.0 },
                                 std::pair { 10.0f, 2.9 }, std::pair { 1000.0f, 2.95 } })
    {
        f.setParameters (1000.0f, resonance, 0.0f, 50.0f);
        EXPECT_NEAR (f.getFeedback(), k, 1.0e-6) << resonance;
    }
}
