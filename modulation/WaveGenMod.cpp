/*
 * Turns a wave generator into a modulation signal by stepping a phase in radians through its
 * cycle. process derives the rate from the parameters and the transport, passes the block's
 * settings to the generator, and then takes the starting phase from the song position or from the
 * state's runningValue. Each output sample reads the generator at that phase plus the phase
 * offset, and the phase reached is stored for the next block. The generator is shared by all
 * states, so its display values come from the block processed last.
 */
#include "modulation/WaveGenMod.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/ModTransport.h"
#include "modulation/WaveGenerator.h"

#include <cmath>

namespace
{
constexpr double twoPi = juce::MathConstants<double>::twoPi;
constexpr double pi = juce::MathConstants<double>::pi;

const juce::Identifier generatorChildId ("WaveGenProcessor");

// Into [0, 2pi); anything not finite counts as 0.
double wrapPhase (double u) noexcept
{
    if (u >= 0.0 && u < twoPi)
        return u;

    if (! std::isfinite (u))
        return 0.0;

    // Floor also brings negative angles up: -pi / 2 becomes 3 * pi / 2. A tiny negative angle can
    // round to exactly 2pi, which the check below turns into 0.
    u -= twoPi * std::floor (u / twoPi);
    return (u >= 0.0 && u < twoPi) ? u : 0.0;
}

double finiteOr (double v, double fallback) noexcept
{
    return std::isfinite (v) ? v : fallback;
}
} // namespace

//==============================================================================
WaveGenMod::WaveGenMod()
    : WaveGenMod (std::make_shared<WaveGenerator>())
{
}

// A null pointer is replaced by a new generator, so the rest of the class uses it without a test.
WaveGenMod::WaveGenMod (std::shared_ptr<WaveGenerator> generatorToUse)
    : generator (generatorToUse != nullptr ? std::move (generatorToUse) : std::make_shared<WaveGenerator>())
{
    setModType (waveType);

    // Rate: Hz, or the length of one cycle in bars in beat units (half a bar
    // at mid-travel).
    freqParam = std::make_unique<MidiParam> ("Freq", juce::NormalisableRange<float> (0.1f, 10.0f, 0.0f, 0.5f));
    freqParam->setUnits ("Hz");
    juce::NormalisableRange<float> bars (1.0f / 64.0f, 2.0f);
    // Half a bar lies at (0.5 - 1/64) / (2 - 1/64) = 0.2441 of the range, and this exponent maps
    // that share to 0.5.
    bars.skew = std::log (0.5f) / std::log (0.24409449f);
    freqParam->setRangeSet (1, bars);
    freqParam->setDefaultValue (0.5f, true);
    freqParam->setNormalisedValue (freqParam->plainToHostNormalised (1.0f), false);

    ampParam = std::make_unique<MidiParam> ("Amp", juce::NormalisableRange<float> (0.0f, 100.0f));
    ampParam->setUnits ("%");
    ampParam->setDefaultValue (50.0f, false);
    ampParam->setNormalisedValue (ampParam->plainToHostNormalised (50.0f), false);

    offsetParam = std::make_unique<MidiParam> ("Offset", juce::NormalisableRange<float> (0.0f, 1.0f));
    offsetParam->setDefaultValue (0.0f, false);
    offsetParam->setNormalisedValue (0.0f, false);

    phaseParam = std::make_unique<MidiParam> ("Phase", juce::NormalisableRange<float> (-180.0f, 180.0f));
    phaseParam->setUnits (juce::String (juce::CharPointer_UTF8 ("\xc2\xb0")));
    phaseParam->setDefaultValue (0.0f, false);
    phaseParam->setNormalisedValue (phaseParam->plainToHostNormalised (0.0f), false);

    skewParam = std::make_unique<MidiParam> ("Skew", juce::NormalisableRange<float> (-100.0f, 100.0f));
    skewParam->setUnits ("%");
    skewParam->setDefaultValue (0.0f, false);
    skewParam->setNormalisedValue (skewParam->plainToHostNormalised (0.0f), false);

    generator->displayPhase = 0.0f;
    generator->reloadTable();

    setOwnState (new ModState());
}

WaveGenMod::~WaveGenMod()
{
    skewParam.reset();
    phaseParam.reset();
    offsetParam.reset();
    ampParam.reset();
    freqParam.reset();
    // Releases only this object's share. A caller that kept the pointer from getGenerator keeps
    // the generator alive.
    generator.reset();
}

//==============================================================================
double WaveGenMod::getSyncRate (double lengthInBars, double bpm, double quarterNotesPerBar) noexcept
{
    // The negated comparison also catches NaN, as do the two tests below.
    if (! (bpm > 0.0) || ! std::isfinite (bpm))
        bpm = 120.0;

    if (! (quarterNotesPerBar > 0.0) || ! std::isfinite (quarterNotesPerBar))
        quarterNotesPerBar = 4.0;

    constexpr double shortest = 1.0 / 256.0;

    if (! (lengthInBars >= shortest) || ! std::isfinite (lengthInBars))
        lengthInBars = shortest;

    // At 120 bpm and 4 quarter notes per bar, 0.5 bars pass per second, so a length of half a bar
    // gives 1 Hz.
    return bpm / (quarterNotesPerBar * 60.0) / lengthInBars;
}

bool WaveGenMod::isRateInBars() const noexcept
{
    auto* vo = freqParam->getValueObject();
    return vo != nullptr && vo->activeRangeSet.load (std::memory_order_relaxed) == 1;
}

double WaveGenMod::getRate (double bpm, double quarterNotesPerBar) const noexcept
{
    const double value = (double) freqParam->getCurrentValue();
    const double rate = isRateInBars() ? getSyncRate (value, bpm, quarterNotesPerBar) : value;
    // An unusable rate becomes 0, which stops the phase instead of spoiling it.
    return std::isfinite (rate) && rate > 0.0 ? rate : 0.0;
}

void WaveGenMod::updateFrequency (const ModTransport& transport) noexcept
{
    const double sr = transport.sampleRate;

    // With an unknown sample rate the generator keeps its last increment.
    if (! (sr > 0.0))
        return;

    // The increment is in radians per sample: 1 Hz at 48000 Hz gives 2pi / 48000, about 0.00013.
    generator->setFrequency ((float) (getRate (transport.bpm, transport.quarterNotesPerBar) / sr * twoPi));
}

void WaveGenMod::updateFrequency() noexcept
{
    if (const auto state = getCurrentState())
        updateFrequency (state->transport);
}

//==============================================================================
void WaveGenMod::process (ModState& state)
{
    if (! isEnabled() || getModType() == emptyType)
        return;

    auto& gen = *generator;
    const auto& transport = state.transport;
    const double sr = transport.sampleRate;
    const double rate = getRate (transport.bpm, transport.quarterNotesPerBar);

    if (sr > 0.0)
        gen.setFrequency ((float) (rate / sr * twoPi));

    // The generator's settings for this block (read by the displays too).
    const float amp = (float) finiteOr (ampParam->getCurrentValue(), 0.0);
    const float skew = (float) finiteOr (skewParam->getCurrentValue() / 100.0f, 0.0);
    const double offsetAngle = finiteOr (phaseParam->getCurrentValue() / 180.0 * pi, 0.0);

    // Set before the sample rate is tested, so the displays follow the parameters even when the
    // block produces no output.
    gen.volume = juce::jlimit (0.0f, 1.0f, amp / 100.0f);
    gen.skew = juce::jlimit (-1.0f, 1.0f, skew);
    gen.phaseAngleTarget = (float) offsetAngle;

    const bool synced = isSynced();

    if (! (sr > 0.0))
        return;

    const int n = juce::jmax (0, state.blockLength);
    state.extendOutput (n);

    double h = rate / sr * twoPi;

    if (! std::isfinite (h))
        h = 0.0;

    const float a = amp / 100.0f;
    const float m = isBipolar() ? 0.0f : 1.0f;

    double u;

    if (synced)
    {
        // Cycles since the song's start: quarter notes over quarter notes per cycle.
        const double quartersPerCycle = rate > 0.0 ? transport.bpm / 60.0 / rate : 1.0;
        const double cycles = transport.ppq / quartersPerCycle;
        // At 120 bpm and 1 Hz a cycle spans 2 quarter notes, so position 5 is 2.5 cycles and the
        // phase starts at pi. With the rate in bars the tempo cancels out, and only song position
        // and length count. Taking the floor keeps positions before the song's start in range too.
        u = wrapPhase ((cycles - std::floor (cycles)) * twoPi);
    }
    else
    {
        // The stored phase is a float, and one just below 2pi can round up past it, so it is
        // wrapped again.
        u = wrapPhase ((double) state.runningValue);
    }

    // Fetched once, so the whole block is read from the same table even if another is built
    // meanwhile.
    const auto table = gen.getWavetable();
    auto* out = state.output.data();

    // Both in [0, 2pi): one subtraction per sum keeps the phases in range.
    const double t = wrapPhase (offsetAngle);
    const double step = wrapPhase (h);

    auto valueAt = [&] (double phase)
    {
        double angle = phase + t;

        if (angle >= twoPi)
            angle -= twoPi;

        return (gen.getSample (table.get(), (float) angle, 1.0f) + m) * 0.5f * a;
    };

    if (state.lastValueOnly)
    {
        // The last sample's phase and the next block's, each in one step.
        if (n > 0)
        {
            // Gives the same phases as the loop below, apart from rounding, without visiting each
            // sample. The test for n > 0 keeps the index from becoming -1.
            out[n - 1] = valueAt (wrapPhase (u + (double) (n - 1) * step));
            u = wrapPhase (u + (double) n * step);
        }
    }
    else
    {
        for (int k = 0; k < n; ++k)
        {
            out[k] = valueAt (u);
            // Synced blocks advance per sample as well, and only their starting phase comes from
            // the song position.
            u += step;

            if (u >= twoPi)
                u -= twoPi;
        }
    }

    // Stored in both modes, so switching from synced to free running continues from the phase last
    // reached.
    state.runningValue = (float) u;
    state.position += n;

    pushDisplayValue (state);
    gen.displayPhase = (float) wrapPhase (u + offsetAngle + twoPi);
}

//==============================================================================
void WaveGenMod::loadState (juce::ValueTree record)
{
    AutoMod::loadState (record);

    if (! record.isValid())
        return;

    for (auto* p : { freqParam.get(), ampParam.get(), offsetParam.get(), phaseParam.get(),
                     skewParam.get(), rangeParam.get(), syncParam.get() })
        p->readFromValueTree (record);

    const auto child = record.getChildWithName (generatorChildId);
    // Without a generator child, the generator reads its settings from the record itself.
    generator->readFromValueTree (child.isValid() ? child : record);

    // Runs after the parameters are read, so the generator's increment matches the loaded rate
    // before the next block.
    updateFrequency();
}

void WaveGenMod::saveState (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { freqParam.get(), ampParam.get(), skewParam.get(), phaseParam.get(),
                     offsetParam.get(), rangeParam.get(), syncParam.get() })
        p->writeToValueTree (record);

    generator->writeToValueTree (record);
}

