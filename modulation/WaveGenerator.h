#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

class WavetableManager;
struct WavetableGrid;

// The oscillator of the wave modulator and of the wave displays: turns a phase
// angle into a sample of the selected wave, read from the band-limited
// "ALG_" wavetable of the process-wide WavetableManager, or computed from the
// analytic shape while that table is not built yet. A sine without skew has
// no overtones to band-limit and is always computed, so it sounds the same
// whether or not anything in the process has built its table. It also
// renders display cycles for the waveform chooser.
//
// Wave types: 0 sine, 1 saw down, 2 saw up, 3 triangle, 4 square, 5 noise
// (analytic: sine); any other value plays the analytic sine.
//
// Threads: the settings are atomics, written by the modulator on the audio
// thread or by the editor and read anywhere without locks. getWavetable and
// getSample are real-time safe. reloadTable, readFromValueTree and renderCycle
// may lock and allocate: message thread, state loading and workers only;
// renderCycle may run on several threads at once, alongside the audio thread.
class WaveGenerator : public juce::ChangeBroadcaster
{
public:
    // Uses the process-wide manager.
    WaveGenerator();

    // Uses the given manager (tests and tools that run their own).
    explicit WaveGenerator (std::shared_ptr<WavetableManager> tableManager);

    ~WaveGenerator() override;

    void setFrequency (float radiansPerSample) noexcept;

    // Sets toneOffset and the tone ratio 2^(semitones / 12) together.
    void setToneOffset (float semitones) noexcept;

    // Audio thread, once per block: the table of the current wave type when it
    // is built, else null (getSample then plays the analytic shape). Lock-free
    // and allocation-free: it looks at an atomic flag of the manager and copies
    // a shared pointer. While the table is not built it flags it for building
    // and returns null; from the first block after it is built it returns it.
    // A change of the wave type or of the table served bumps getChangeCount.
    std::shared_ptr<WavetableGrid> getWavetable() noexcept;

    // Message thread (not the audio thread): asks the manager to build the
    // table of the current wave type and sends a change message.
    void reloadTable();

    // One sample of the wave at angle (radians): from the table when it is
    // given and ready, else (and for a sine without skew) the analytic shape.
    // Real-time safe.
    float getSample (const WavetableGrid* table, float angle, float ratio) const noexcept;

    // getSample with the table of the current wave type looked up afresh (for the graph).
    float getDisplaySample (float angle, float ratio) const noexcept;

    // Renders one and a half cycles of a wave (waveType -1: the generator's own)
    // into channel 0 of out, resized to one channel of numSamples, with the
    // tone ratio applied as a hard-synced wave whose restarts get a band-limited
    // step correction.
    void renderCycle (juce::AudioBuffer<float>& out, int numSamples, int waveType = -1) const;

    // The analytic shape of a wave type at an angle, skew applied.
    float getAnalyticSample (int type, float angle) const noexcept;

    bool isSilent() const noexcept { return volume.load (std::memory_order_relaxed) == 0.0f; }

    void readFromValueTree (const juce::ValueTree& tree);
    void writeToValueTree (juce::ValueTree& tree) const;

    // Counts the changes of wave type and table seen by getWavetable (and the
    // reloads): an editor polls it instead of being sent a message from the
    // audio thread.
    uint32_t getChangeCount() const noexcept { return changeCount.load (std::memory_order_acquire); }

    // Band level of the table lookup in getSample (0 full band .. 10).
    int getSampleLevel (float ratio) const noexcept;
    // Band level used by renderCycle.
    int getRenderLevel() const noexcept;
    // Frame of a table selected by skew.
    int getFrameIndex (int frameCount) const noexcept;

    static constexpr int numTableShapes = 6;

    std::atomic<float> blepOvertoneDepth { 50.0f };   // 0..100: higher keeps fewer overtones in getSample
    std::atomic<float> skew { 0.0f };                 // -1..1: phase distortion and frame position
    std::atomic<float> toneOffset { 0.0f };           // semitones, display rendering only
    std::atomic<float> toneRatio { 1.0f };            // 2^(toneOffset / 12)
    std::atomic<int> waveType { 0 };
    std::atomic<float> increment { 0.0f };            // radians per sample
    std::atomic<float> effectiveIncrement { 0.1f };
    std::atomic<float> displayPhase { 0.0f };         // radians
    std::atomic<float> volume { 1.0f };
    std::atomic<float> pan { 0.5f };
    std::atomic<float> phaseAngleTarget { 0.0f };     // radians
    std::atomic<bool> stereo { false };
    std::atomic<bool> hardSync { true };

private:
    static bool hasTable (int type) noexcept { return type >= 0 && type < numTableShapes; }

    std::shared_ptr<WavetableManager> manager;

    // Bookkeeping of getWavetable: the type served last and whether its real table was.
    std::atomic<int> fetchedType { -1 };
    std::atomic<bool> fetchedReady { false };
    std::atomic<uint32_t> changeCount { 0 };

    static_assert (std::atomic<float>::is_always_lock_free, "settings must be lock-free");

    JUCE_DECLARE_WEAK_REFERENCEABLE (WaveGenerator)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGenerator)
};
