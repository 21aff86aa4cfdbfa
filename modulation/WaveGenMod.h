#pragma once

#include <JuceHeader.h>

#include <memory>

#include "modulation/AutoMod.h"

class WaveGenerator;

// The low-frequency oscillator among the modulators (modType 1, "LFO"). It
// plays a WaveGenerator at a rate in Hz, or as one cycle per a length in bars
// at the host tempo when "Freq" is switched to beat units, free-running from
// each processor's own phase or locked to the host's song position ("Sync"),
// and writes one value per sample into the processor's state (the last one
// alone when the state asks for lastValueOnly).
//
// Output: (wave + m) * 0.5 * "Amp" / 100, m = 1 unipolar ("Range" 0: 0..amp),
// m = 0 bipolar ("Range" 1: -amp/2..amp/2).
//
// Audio thread: process reads the parameters and the shared transport,
// writes the generator's block settings and fetches the generator's table
// without a lock; while the table of the selected wave is not built, the
// analytic shape plays, and the table takes over from the first block after
// it is built (a sine without skew is always computed, see WaveGenerator).
// The editor polls the generator's change count.
class WaveGenMod : public AutoMod
{
public:
    WaveGenMod();
    // With a generator of the caller's (tests and tools with their own table manager).
    explicit WaveGenMod (std::shared_ptr<WaveGenerator> generatorToUse);
    ~WaveGenMod() override;

    // Cycles per second of one cycle per lengthInBars bars of
    // quarterNotesPerBar quarter notes. bpm 0 (or not a positive number)
    // counts as 120, a bar of 0 as 4 quarter notes, and a length below 1/256
    // bar as 1/256.
    static double getSyncRate (double lengthInBars, double bpm, double quarterNotesPerBar) noexcept;

    // True when "Freq" is in beat units: its value is a length in bars.
    bool isRateInBars() const noexcept;
    // The rate in Hz at a tempo and bar length (these only count in bars).
    double getRate (double bpm, double quarterNotesPerBar) const noexcept;
    // Sets the generator's increment from the rate at a transport's tempo and
    // sample rate (the displays read it); by default the transport of the
    // state shown. Any thread.
    void updateFrequency (const ModTransport& transport) noexcept;
    void updateFrequency() noexcept;

    void process (ModState& state) override;
    void loadState (juce::ValueTree record) override;
    void saveState (juce::ValueTree record) override;

    std::shared_ptr<WaveGenerator> getGenerator() const noexcept { return generator; }

    // "Freq" (Hz 0.1..10, or 1/64..2 bars in beat units), "Amp" (%),
    // "Offset" (stored only), "Phase" (degrees), "Skew" (%).
    std::unique_ptr<MidiParam> freqParam, ampParam, offsetParam, phaseParam, skewParam;

private:
    std::shared_ptr<WaveGenerator> generator;

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenMod)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenMod)
};
