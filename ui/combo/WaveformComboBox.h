#pragma once

#include <JuceHeader.h>

#include "ui/combo/ML_IconComboBox.h"

#include <array>
#include <atomic>
#include <memory>

class WaveGenerator;
class WavetableManager;

// The wave-shape chooser of a wave generator: five shapes drawn from the
// generator itself (so they follow its overtone depth, skew and tone
// offset) and a sixth, sample-and-hold item. Shapes are rendered on the
// message thread when the generator is silent or the box is new, and
// otherwise on the box's own worker thread, one render at a time.
//
// Threads: everything but the worker's render runs on the message thread.
// The worker holds the generator by a shared pointer while it renders
// (WaveGenerator::renderCycle may run alongside the audio thread) and hands
// the paths over under a lock; the box's destructor stops and joins it, so
// no render outlives the box.
class WaveformComboBox : public ML_IconComboBox,
                         private juce::Timer,
                         private juce::ChangeListener,
                         private juce::AsyncUpdater
{
public:
    explicit WaveformComboBox (const juce::String& name);
    ~WaveformComboBox() override;

    static constexpr int numShapes = 5;
    static constexpr int timerIntervalMs = 33;

    void setWavetable (std::shared_ptr<WaveGenerator> generator);
    std::shared_ptr<WaveGenerator> getWavetable() const { return generator; }

    // Renders the shapes now for widthHint (the box width when <= 0) and the
    // box height, and refreshes the items. Nothing while the box has no size.
    void renderItemPaths (int widthHint);

    // The five shapes of a generator at a size; any thread.
    static std::array<juce::Path, numShapes> renderShapes (const WaveGenerator& generator, int width, int height);
    // The path of one cycle of n samples at a size: from (0, 0) along -v x
    // h x 0.45 to (w, 0); a flat line gets a short upright stroke at its
    // left end so it keeps a height when scaled to fit.
    static juce::Path makeShapePath (const float* samples, int n, float w, float h);
    // The samples per cycle for a width: 2 x width, at least 64.
    static int getNumSamples (int width) { return 2 * width <= 64 ? 64 : 2 * width; }

    // The timer's step; public for tests.
    void tick();
    bool isRenderBusy() const noexcept { return renderBusy.load(); }
    // Waits (message thread, test use) until a background render was handed over.
    bool waitForBackgroundRender (int timeoutMs);

    const std::array<juce::Path, numShapes>& getShapePaths() const noexcept { return shapePaths; }

    void resized() override;
    void paint (juce::Graphics&) override;

private:
    class RenderWorker;

    void queueTables();
    void refreshItems();
    void timerCallback() override { tick(); }
    void changeListenerCallback (juce::ChangeBroadcaster*) override { renderItemPaths (0); }
    void handleAsyncUpdate() override;

    std::shared_ptr<WaveGenerator> generator;
    std::shared_ptr<WavetableManager> manager;
    float lastOvertoneDepth = 50.0f, lastSkew = 0.0f, lastToneOffset = 0.0f;
    std::array<juce::Path, numShapes> shapePaths;
    std::atomic<bool> renderBusy { false };
    int holdTicks = 0;

    std::unique_ptr<RenderWorker> worker;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComboBox)
};
