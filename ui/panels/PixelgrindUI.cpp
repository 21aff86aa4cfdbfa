/*
 * Builds one slider per processor parameter, in parameter order, so the same index reaches a
 * slider and its parameter. The constructor creates the scope and both graphs before it sets the
 * size, because resized() uses them without a null check. Change messages from the processor and
 * its filter lead to refreshFromProcessor(), which updates tooltips and the noise switch and then
 * lays the panel out again. The switch works the other way through buttonClicked(). The processor
 * must outlive the panel, whose destructor still unregisters from it.
 */
#include "ui/panels/PixelgrindUI.h"

#include "dsp/PixelgrindProcessor.h"
#include "modulation/WaveGenMod.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/PanelText.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/graphs/Goniometer.h"
#include "ui/look/StyleSheet.h"
#include "ui/mods/WaveGeneratorGraph.h"

namespace
{
// Indices into both sliders and processor.params. The jump to 9 skips 7 and 8, which resized()
// gives no place; a change in the parameter order must be matched here.
enum Slider
{
    mixSlider = 1, noiseSlider, bitsSlider, rateSlider, noiseModeSlider, spreadSlider,
    freqSlider = 9, resSlider, driveSlider, slopeSlider, lfoFreqSlider, lfoAmountSlider, lfoSkewSlider, lfoPhaseSlider
};

constexpr int barThickness = 15;

// An icon from the style sheet drawn as an outline, with a transparent fill. Without a default
// sheet the path stays empty and the drawable shows nothing.
std::unique_ptr<juce::DrawablePath> strokedIcon (int index, juce::Colour colour)
{
    auto d = std::make_unique<juce::DrawablePath>();

    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
        d->setPath (sheet->getIconPath (index));

    d->setFill (juce::Colours::transparentBlack);
    d->setStrokeFill (colour);
    d->setStrokeThickness (2.0f);
    return d;
}
} // namespace

PixelgrindUI::PixelgrindUI (PixelgrindProcessor& p) : processor (p)
{
    setName ("pixelgrind");
    getProperties().set ("miniview", true);

    scope = std::make_unique<Goniometer> (processor.scopeQueueL, processor.scopeQueueR);

    for (auto* param : processor.params)
        addAndMakeVisible (sliders.add (new ML_Slider (param)));

    // The noise filter's response over its spectrum, a pad over the
    // product's filter frequency and resonance; the product's "Enabled"
    // switch stops it.
    {
        auto graph = std::make_unique<FilterGraph> (processor.filterEffect);
        graph->setControlsVisible (false);
        graph->bindParameters (&processor, freqSlider, resSlider);
        graph->syncWithProcessor();
        filterGraph = std::move (graph);
        addAndMakeVisible (*filterGraph);
    }

    std::shared_ptr<WaveGenerator> generator;
    // A cast from null yields null, so without a matching LFO the graph gets an empty generator
    // and no parameters.
    auto* lfo = dynamic_cast<WaveGenMod*> (processor.getFilterLfo().get());

    if (lfo != nullptr)
        generator = lfo->getGenerator();

    // The LFO's wave; dragging in it sets the LFO's rate and depth.
    auto wave = std::make_unique<WaveGeneratorGraph> (generator);

    if (lfo != nullptr)
        wave->setParameters (lfo->freqParam.get(), lfo->ampParam.get());

    waveGraph = std::move (wave);
    addAndMakeVisible (*waveGraph);

    addAndMakeVisible (*scope);
    scope->bindParameters (&processor, bitsSlider, rateSlider);

    const auto off = strokedIcon (61, juce::Colour (0xffffa500).withSaturation (0.4f));
    const auto on = strokedIcon (62, juce::Colour (0xff90ee90));
    // The button keeps its own copies of the images, so these local icons may go when the
    // constructor ends. The first image is the normal state, the last the toggled one.
    noiseButton.setImages (off.get(), nullptr, nullptr, nullptr, on.get());
    noiseButton.setClickingTogglesState (true);
    noiseButton.setWantsKeyboardFocus (false);
    noiseButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    noiseButton.setTooltip ("Noise Mode\nOn: the noise follows the signal's level");
    noiseButton.addListener (this);
    addAndMakeVisible (noiseButton);

    // Panel labels only: the host keeps the parameters' own names.
    const std::pair<int, const char*> names[] = { { rateSlider, "Rate Redux" }, { resSlider, "Res" }, { freqSlider, "Freq" },
                                                  { driveSlider, "Gain" }, { lfoAmountSlider, "%" }, { lfoFreqSlider, "Freq" },
                                                  { lfoSkewSlider, "Skew" }, { lfoPhaseSlider, "Phase" } };

    for (const auto& [index, name] : names)
        if (index < sliders.size())
            sliders[index]->setDisplayName (name);

    processor.addChangeListener (this);
    processor.filterEffect.addChangeListener (this);
    // This runs resized() at once, so it has to follow the creation of the sliders, scope and
    // graphs.
    setSize (defaultWidth, defaultHeight);
    refreshFromProcessor();
}

PixelgrindUI::~PixelgrindUI()
{
    // Drops an update that is already queued, then stops the sources that could queue another.
    cancelPendingUpdate();
    processor.removeChangeListener (this);
    processor.filterEffect.removeChangeListener (this);
    noiseButton.removeListener (this);
}

void PixelgrindUI::refreshFromProcessor()
{
    // Sliders 9 to 12 map to the filter engine's parameters 0 to 3. An empty help text leaves the
    // previous tooltip in place.
    for (int i = freqSlider; i <= slopeSlider && i < sliders.size(); ++i)
    {
        const auto info = processor.filterEffect.engine.getParameterInfo (i - freqSlider);

        if (info.helpText.isNotEmpty())
            sliders[i]->setTooltip (info.helpText);
    }

    if (auto* mode = processor.noiseModeParam)
        noiseButton.setToggleState (mode->getCurrentValue() != 0.0f, juce::dontSendNotification);

    // The layout depends on whether the drive parameter is held, so a refresh must also place the
    // bars again.
    resized();
}

// The button has already flipped its toggle state when this is called, so the state read here is
// the new one. The gesture calls bracket the single value change.
void PixelgrindUI::buttonClicked (juce::Button* b)
{
    if (b != &noiseButton)
        return;

    if (auto* mode = processor.noiseModeParam)
    {
        mode->beginGesture();
        mode->setPlainValue (noiseButton.getToggleState() ? 1.0f : 0.0f);
        mode->endGesture();
    }
}

//==============================================================================
void PixelgrindUI::paint (juce::Graphics& g)
{
    updateColours();

    if (getWidth() < 100 || getHeight() < 100)
        return;

    const int x = filterGraph->getX();
    // The label ends 2 pixels before the button, whose right edge lines up with the graph's. At
    // 620 x 300 the box starts at x = 435 and is 161 - 40 - 2 = 119 wide, ending at 554; the
    // button starts at 556.
    const int w = filterGraph->getWidth() - noiseButton.getWidth() - 2;

    // In the mini view the button is hidden, so no label is painted there.
    if (w < 60 || ! noiseButton.isVisible())
        return;

    const auto box = juce::Rectangle<int> (x, noiseButton.getY(), w, noiseButton.getHeight());
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (box.toFloat(), 3.0f);
    g.setColour (panelTextColour (*this, findColour (StyleSheet::textColourId)));
    g.setFont (juce::Font (13.0f));
    g.drawText ("Noise Mode", box, juce::Justification::centred, false);
}

// Sets visibility first and bounds afterwards. Both dimensions must reach the default size: at 620
// x 299 the scope alone is shown. The order matters for the drive slider, which the first loop
// shows and the later branch may hide again.
void PixelgrindUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool full = w >= defaultWidth && h >= defaultHeight;

    for (int i = 0; i < getNumChildComponents(); ++i)
        if (auto* c = getChildComponent (i); c != scope.get())
            c->setVisible (full);

    if (! full)
    {
        scope->setBounds (getLocalBounds());
        scope->toFront (false);
        return;
    }

    scope->setVisible (true);

    // The phase slider has the highest index placed without its own check, so this test covers the
    // lookups below.
    if (sliders.size() <= lfoPhaseSlider)
        return;

    const auto slider = [this] (int i) -> ML_Slider& { return *sliders[i]; };

    // A square that leaves one bar's thickness on the left for the rate slider and below for the
    // bits slider.
    scope->setBounds (barThickness, 0, h - barThickness, h - barThickness);
    slider (rateSlider).setBounds (scope->getX() - barThickness, scope->getY(), barThickness, scope->getHeight());
    slider (bitsSlider).setBounds (scope->getX(), scope->getBottom(), scope->getWidth(), barThickness);
    slider (noiseSlider).setBounds (scope->getRight() + 10, h / 12, h / 3, h / 3);
    slider (spreadSlider).setBounds (scope->getRight() + 10, h / 12 + h / 2, h / 3, h / 3);
    noiseButton.setBounds (w - 64, 0, 40, 25);

    const int gx = slider (noiseSlider).getRight() + 25;
    filterGraph->setBounds (gx, noiseButton.getBottom() + 2, w - gx - 24, h / 2 + 10);
    const auto graph = filterGraph->getBounds();
    auto* drive = processor.params[driveSlider];

    // While drive is held, its bar takes the graph's left edge and resonance moves to share the
    // bottom with frequency. Otherwise resonance has the left edge, frequency the whole bottom,
    // and drive is hidden.
    if (drive != nullptr && drive->isHeldOrInGesture())
    {
        slider (driveSlider).setVisible (true);
        slider (driveSlider).setBounds (graph.getX() - barThickness, graph.getY(), barThickness, graph.getHeight());
        slider (freqSlider).setBounds (graph.getX(), graph.getBottom(), graph.getWidth() / 2, barThickness);
        slider (resSlider).setBounds (graph.getX() + graph.getWidth() / 2, graph.getBottom(), graph.getWidth() / 2, barThickness);
    }
    else
    {
        slider (resSlider).setBounds (graph.getX() - barThickness, graph.getY(), barThickness, graph.getHeight());
        slider (freqSlider).setBounds (graph.getX(), graph.getBottom(), graph.getWidth(), barThickness);
        slider (driveSlider).setVisible (false);
    }

    // The frequency bar sits under the graph in both branches, so the wave does not move when they
    // swap. At h = 300 the bar ends at 202, and the wave runs from 206 for 79 pixels to 285,
    // leaving 15 for the LFO bars.
    const int top = slider (freqSlider).getBottom() + 4;
    waveGraph->setBounds (gx, top, w - gx - 24, h - slider (freqSlider).getBottom() - 19);
    const auto wave = waveGraph->getBounds();
    const int third = wave.getWidth() / 3;
    slider (lfoAmountSlider).setBounds (wave.getX() - barThickness, wave.getY(), barThickness, wave.getHeight());
    slider (lfoFreqSlider).setBounds (wave.getX(), wave.getBottom(), third, barThickness);
    slider (lfoSkewSlider).setBounds (wave.getX() + third, wave.getBottom(), third, barThickness);
    slider (lfoPhaseSlider).setBounds (wave.getX() + 2 * wave.getWidth() / 3, wave.getBottom(), third, barThickness);
    slider (mixSlider).setBounds (w - 20, 0, 20, h - barThickness);

    // The loop at the top made these visible too, so empty bounds are what keeps them out of
    // sight.
    for (int i : { 0, (int) noiseModeSlider, 7, 8, (int) slopeSlider, 17 })
        if (i < sliders.size())
            slider (i).setBounds ({});
}
