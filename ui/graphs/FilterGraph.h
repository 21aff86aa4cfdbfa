#pragma once

#include <JuceHeader.h>

#include "dsp/SwayvaneProcessor.h"
#include "ui/combo/ML_ComboBox.h"
#include "ui/combo/ML_IconComboBox.h"
#include "ui/graphs/FFTGraphView.h"
#include "ui/graphs/XY_Graph.h"

// The filter effect's magnitude response over a mel-scaled axis (20 Hz to
// 20 kHz), with the analyser's spectrum over it, a frequency and level grid,
// and the topology and mode selectors in its top right corner. As an XY pad
// it sets the filter's frequency (x, parameter 2) and resonance (y,
// parameter 3). The level window's top follows the curve's peaks.
//
// Threads: message thread only (construction, painting, the selectors, the
// processor's change messages). The spectrum is rendered by the view's own
// thread (FFTGraphView); the processor is not owned and must outlive the
// graph.
class FilterGraph : public XY_Graph,
                    public juce::ChangeListener
{
public:
    explicit FilterGraph (SwayvaneProcessor& processor);
    ~FilterGraph() override;

    //==============================================================================
    void mouseEnter (const juce::MouseEvent&) override;
    void mouseExit (const juce::MouseEvent&) override;
    void resized() override;
    void renderGraph() override;
    void drawGrid (juce::Graphics&) override;
    // A frequency parameter on X sits where its frequency is on the mel
    // axis, so the marker lies on the curve's cutoff; other parameters map
    // linearly.
    float xToValue (float x) const override;
    float valueToX (float v) const override;
    float yToValue (float y) const override;
    float valueToY (float v) const override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    //==============================================================================
    // Brings both selectors in line with the engine.
    void syncWithProcessor();
    // Refills the mode selector for the topology shown (plain or morphing modes).
    void rebuildModeItems();
    // The product panel hides the grid and its "i" button; the "FFT" button stays.
    void setControlsVisible (bool shouldBeVisible);
    bool areControlsVisible() const noexcept { return controlsVisible; }
    // Whether the grid is drawn: controls visible, the "i" button on and the
    // graph at least 150 x 150.
    bool isGridOn() const noexcept { return gridOn; }

    // The offered topologies in the selector's order: label and type.
    struct TopologyItem
    {
        const char* label;
        int type;
    };
    static const std::array<TopologyItem, 12> offeredTopologies;
    static bool isOfferedTopology (int type) noexcept;
    // The selector's text for a type that is not offered (shown when a state brings one).
    static juce::String getUnofferedLabel (int type);

    // Frequencies with a grid line and label.
    static const std::array<float, 8> gridFrequencies;
    // Position (0..1) of a frequency on the shared mel axis, and back.
    static float frequencyToPosition (float hz);
    static float positionToFrequency (float position);
    // x of a position (0..1) on the frequency axis, and back.
    float positionToX (float position) const;
    float xToPosition (float x) const;
    // Level mapping of the window: level in dB to y and back.
    float levelToY (float dB) const;
    float yToLevel (float y) const;

    // The curve of the last frame (component coordinates).
    const juce::Array<juce::Point<float>>& getCurvePoints() const noexcept { return curvePoints; }
    // The curve's level in dB at a frequency, linearly between its points
    // (NaN before the first frame).
    float getCurveLevelAt (float hz) const;

    // The colour of the grid, its labels and the curve's line: the theme's
    // text colour, darkened over a light background.
    juce::Colour getInkColour() const;

    float getMaxDb() const noexcept { return maxDb; }
    float getMinDb() const noexcept { return minDb; }
    int getShownTopology() const noexcept { return shownTopology; }

    SwayvaneProcessor& getProcessor() noexcept { return processor; }
    FFTGraphView& getSpectrumView() noexcept { return spectrumView; }

    // The mode selector; it clears and selects silently for the graph.
    class ModeSelector : public ML_IconComboBox
    {
    public:
        ModeSelector() : ML_IconComboBox ({}) {}
        using ML_IconComboBox::clearItems;
        // Selects a position without onChange or a change message.
        void selectSilently (int position);
        int getSelectedItemId() const;
        int indexOfId (int id) const { return ids.indexOf (id); }
    };

    juce::TextButton fftButton { "FFT" };
    ModeSelector modeSelector;
    ML_ComboBox topologySelector { "topology" };

private:
    void topologyChosen();
    void modeChosen();
    void spectrumOptionsChanged (int displayMode, int colourStyle);
    void placeOptions();
    bool isMorphing() const;
    bool hasFrequencyOnX() const;

    SwayvaneProcessor& processor;
    FFTGraphView spectrumView;
    juce::ComponentAnimator animator;

    int shownTopology = -1;
    bool animateControls = false;
    bool controlsVisible = true;
    bool gridOn = true;
    float maxDb = 24.0f, minDb = -24.0f;
    int holdCounter = 10;
    juce::Array<juce::Point<float>> curvePoints;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FilterGraph)
};
