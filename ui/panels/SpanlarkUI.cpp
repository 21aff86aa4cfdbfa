/*
 * Lays one knob per processor parameter in equal columns over the stereo scope, which fills the
 * panel behind them.
 */
#include "ui/panels/SpanlarkUI.h"

#include "dsp/SpanlarkProcessor.h"
#include "ui/controls/ML_Slider.h"
#include "ui/graphs/Goniometer.h"
#include "ui/look/StyleSheet.h"

SpanlarkUI::SpanlarkUI (SpanlarkProcessor& p) : processor (p)
{
    setName ("spreader");

    for (auto* param : processor.params)
        addAndMakeVisible (sliders.add (new ML_Slider (param)));

    scope = std::make_unique<Goniometer> (processor.scopeQueueL, processor.scopeQueueR);
    addAndMakeVisible (*scope);
    setSize (defaultWidth, defaultHeight);
}

SpanlarkUI::~SpanlarkUI()
{
    scope = nullptr;
    sliders.clear();
}

void SpanlarkUI::paint (juce::Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));
}

void SpanlarkUI::resized()
{
    scope->setBounds (getLocalBounds().reduced (4));
    // The scope was added after the knobs and would otherwise cover them.
    scope->toBack();

    if (sliders.isEmpty())
        return;

    auto area = getLocalBounds().reduced (10);
    // Keeps the top 150 pixels clear for the scope. At 400 x 300 this leaves 380 x 130, so four
    // knobs get columns of 95.
    area.removeFromTop (juce::jmin (150, area.getHeight()));
    const int column = area.getWidth() / sliders.size();

    for (auto* s : sliders)
        s->setBounds (area.removeFromLeft (juce::jmin (column, area.getWidth())).reduced (4));
}
