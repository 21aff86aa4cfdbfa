#pragma once

#include <JuceHeader.h>

#include <memory>
#include <vector>

#include "ui/combo/WaveformComboBox.h"
#include "ui/graphs/XY_Graph.h"

class WaveGenerator;

// The waveform of a wave generator as a glowing line around the generator's
// current phase (each pixel column 100 samples further on), with a wave-shape
// chooser in the top-right corner that fades in while the mouse is over the
// graph. The bound vertical parameter, when there is one, scales the wave.
//
// Threads: message thread. The generator's phase, increment and wave type
// are written by the modulator and read here as single values.
class WaveGeneratorGraph : public XY_Graph,
                           public juce::ChangeListener
{
public:
    explicit WaveGeneratorGraph (std::shared_ptr<WaveGenerator> generator);
    ~WaveGeneratorGraph() override;

    void renderGraph() override;
    void resized() override;
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    // Copies the generator's wave type into the chooser when they differ.
    void refreshWaveType();

    WaveformComboBox& getWaveBox() noexcept { return waveBox; }
    const std::vector<float>& getPoints() const noexcept { return points; }

private:
    std::shared_ptr<WaveGenerator> generator;
    WaveformComboBox waveBox { "wave" };
    juce::ComponentAnimator animator;
    std::vector<float> points;
    bool syncing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveGeneratorGraph)
};
