/*
 * Shows one slider per processor parameter beside the filter's response graph. Processor change
 * messages are gathered into handleAsyncUpdate(), which rereads the engine's help texts and the
 * labels of the four filter knobs; the constructor calls it once directly so that they are right
 * from the start. resized() switches between the full layout and the graph alone.
 */
#include "ui/panels/SwayvaneUI.h"

#include "dsp/SwayvaneProcessor.h"
#include "ui/controls/ML_Slider.h"
#include "ui/graphs/FilterGraph.h"

SwayvaneUI::SwayvaneUI (SwayvaneProcessor& p) : processor (p)
{
    setName ("filter control");
    getProperties().set ("miniview", true);

    // Not added as a child here: getTopBarComponents() hands it out, so resized() neither hides
    // nor places it.
    syncButton.setClickingTogglesState (true);
    syncButton.setSize (40, 17);
    syncButton.setTooltip ("Sync\nThe LFO follows its own clock instead of the host's position");
    syncButton.onClick = [this] { processor.useHostTransport = syncButton.getToggleState(); };
    syncButton.setToggleState (processor.useHostTransport, juce::dontSendNotification);

    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    for (auto* param : processor.params)
        addAndMakeVisible (sliders.add (new ML_Slider (param)));

    {
        auto filterGraph = std::make_unique<FilterGraph> (processor);
        filterGraph->syncWithProcessor();
        graph = std::move (filterGraph);
        addAndMakeVisible (*graph);
        graph->toFront (false);
    }

    // The topology renames the four filter knobs.
    for (int i = SwayvaneProcessor::freqIndex; i <= SwayvaneProcessor::slopeIndex && i < sliders.size(); ++i)
        sliders[i]->followParameterName = true;

    processor.addChangeListener (this);
    // Runs resized() at once, which needs the graph to exist.
    setSize (defaultWidth, defaultHeight);
    handleAsyncUpdate();
}

SwayvaneUI::~SwayvaneUI()
{
    cancelPendingUpdate();
    processor.removeChangeListener (this);
}

void SwayvaneUI::handleAsyncUpdate()
{
    // Knob k shows the engine's parameter k. An empty help text keeps the old tooltip, but the
    // label is refreshed either way.
    for (int k = 0; k < 4; ++k)
        if (const int i = SwayvaneProcessor::freqIndex + k; i < sliders.size())
        {
            const auto info = processor.engine.getParameterInfo (k);

            if (info.helpText.isNotEmpty())
                sliders[i]->setTooltip (info.helpText);

            sliders[i]->refreshLabel();
        }
}

void SwayvaneUI::resized()
{
    const int w = getWidth(), h = getHeight();
    const bool compact = w < 700 || h < 400;

    for (int i = 0; i < getNumChildComponents(); ++i)
        if (auto* c = getChildComponent (i); c != graph.get())
            c->setVisible (! compact);

    if (compact)
    {
        graph->setBounds (getLocalBounds());
        graph->toFront (false);
        return;
    }

    if (sliders.size() <= SwayvaneProcessor::slopeIndex)
        return;

    // Four knobs with 8 pixel gaps: at h = 400 the side is 90, the tops are 4, 102, 200 and 298,
    // and the last knob ends at 388.
    const float s = (float) (h - 40) / 4.0f;
    const int d = (int) s;

    for (int k = 0; k < 4; ++k)
        sliders[SwayvaneProcessor::freqIndex + k]->setBounds (4, (int) ((float) k * s + 4.0f + 8.0f * (float) k), d, d);

    const int x = sliders[SwayvaneProcessor::freqIndex]->getRight() + 2;
    // At 720 wide the graph runs from x = 96 to 692, which leaves 4 pixels before the mix slider
    // at 696.
    graph->setBounds (x, 0, w - x - 28, h);
    sliders[SwayvaneProcessor::mixIndex]->setBounds (w - 24, 0, 20, graph->getHeight());
}
