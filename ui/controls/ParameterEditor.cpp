/*
 * Edits one parameter: its range by two thumbs, its MIDI triggers by learning a selected message
 * or toggling a row. A drag runs from the slider through rangeSliderMoved to
 * applyRangeProportions, which writes the parameter's range and then sets the thumbs from it
 * again; learn adds a trigger and repaints the list. The page and the list each hold the parameter
 * weakly and test it on use, so both survive its deletion.
 */
#include "ui/controls/ParameterEditor.h"

#include "core/MidiParam.h"
#include "ui/controls/PanelText.h"
#include "ui/controls/ValueText.h"
#include "ui/look/StyleSheet.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

//==============================================================================
ParameterEditor::MidiMapUI::MidiMapUI (MidiParam* param) : parameter (param)
{
}

void ParameterEditor::MidiMapUI::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColourId));

    auto* p = parameter.get();

    if (p == nullptr)
        return;

    g.setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));
    int y = 2;

    for (const auto& entry : p->getMappings())
    {
        g.setColour (entry.fine ? juce::Colour (0xff008000) : juce::Colours::white);
        g.drawText (entry.message.getDescription(), 4, y, getWidth() - 8, 20, juce::Justification::centredLeft, true);
        y += rowHeight;
    }
}

bool ParameterEditor::MidiMapUI::toggleRow (int row)
{
    auto* p = parameter.get();

    if (p == nullptr || row < 0)
        return false;

    // This is a copy, so entry stays valid while setFine changes the parameter's own list.
    const auto mappings = p->getMappings();

    if (row >= mappings.size())
        return false;

    const auto& entry = mappings.getReference (row);
    p->setFine (entry.message, ! entry.fine);
    repaint();
    return true;
}

void ParameterEditor::MidiMapUI::mouseDown (const juce::MouseEvent& e)
{
    // Division truncates toward zero, so without this test a y of -5 would hit row 0; a y of 50
    // gives 50 / 22 = row 2.
    if (e.y >= 0)
        toggleRow (e.y / rowHeight);
}

//==============================================================================
ParameterEditor::ParameterEditor (MidiParam* param)
    : parameter (param),
      mapView (param)
{
    if (param != nullptr)
    {
        // The thumbs sit on the full range with the parameter's own skew, so
        // what they show is the range that is set.
        rangeSlider.setNormalisableRange (juce::NormalisableRange<double> (param->getMaxRange().start, param->getMaxRange().end,
                                                                           0.0, param->getMaxRange().skew));
        updateThumbs();
    }

    // Attached after the thumbs are set, so placing them does not call it.
    rangeSlider.onValueChange = [this] { rangeSliderMoved(); };
    learnButton.onClick = [this]
    {
        if (monitor.hasSelection())
            learn (monitor.getSelectedMessage());
    };

    addAndMakeVisible (rangeSlider);
    addAndMakeVisible (learnButton);
    addAndMakeVisible (monitor);
    addAndMakeVisible (mapView);
    setSize (defaultWidth, defaultHeight);
}

ParameterEditor::~ParameterEditor() = default;

void ParameterEditor::resized()
{
    // Half of the default 420 is 210, which leaves the monitor and the list 202 pixels each.
    const int half = getWidth() / 2;
    rangeSlider.setBounds (10, 10, 100, 20);
    learnButton.setBounds (10, 100, 60, 20);
    monitor.setBounds (4, 120, half - 8, 200);
    mapView.setBounds (half, 120, half - 8, 200);
}

void ParameterEditor::paint (juce::Graphics& g)
{
    auto* p = parameter.get();

    if (p == nullptr)
        return;

    const auto text = [p] (float plain)
    {
        // The ends keep the parameter's own prefix and units, but its texts are cleared so that
        // they print as numbers; trimEnd drops the space format leaves when there are no units.
        auto in = ValueText::fromParam (*p);
        in.plain = plain;
        in.texts.clear();
        return ValueText::format (in).trimEnd();
    };

    const auto& range = p->getCurrentRange();
    const auto colour = panelTextColour (*this, findColour (StyleSheet::textColourId));
    g.setColour (colour);
    g.setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));
    g.drawText (p->getName(), 120, 4, getWidth() - 130, 16, juce::Justification::centredLeft, true);
    g.setColour (colour.withMultipliedAlpha (0.7f));
    g.drawText (text (range.start) + " .. " + text (range.end), 120, 20, getWidth() - 130, 16,
                juce::Justification::centredLeft, true);
}

void ParameterEditor::updateThumbs()
{
    if (auto* p = parameter.get())
    {
        const auto& current = p->getCurrentRange();
        rangeSlider.setMinAndMaxValues (current.start, current.end, juce::dontSendNotification);
    }
}

// The drag happens on the child slider, so isMouseButtonDown needs its true argument to count
// children.
void ParameterEditor::rangeSliderMoved()
{
    // Only the user's drag narrows the range, not the page setting its thumbs.
    if (! isMouseButtonDown (true))
        return;

    // Proportions follow the slider's skew, which is the full range's own, so they convert back to
    // the thumbs' values.
    applyRangeProportions (rangeSlider.valueToProportionOfLength (rangeSlider.getMinValue()),
                           rangeSlider.valueToProportionOfLength (rangeSlider.getMaxValue()));
}

void ParameterEditor::applyRangeProportions (double lowerProportion, double upperProportion)
{
    auto* p = parameter.get();

    if (p == nullptr)
        return;

    const float lo = juce::jlimit (0.0f, 0.99f, (float) lowerProportion);
    float hi = juce::jlimit (0.1f, 1.0f, (float) upperProportion);

    // With the lower at 0.5 and the upper at 0.3 the upper becomes 0.51, so the range cannot
    // collapse or turn over.
    if (lo >= hi)
        hi = lo + 0.01f;

    const auto& full = p->getMaxRange();
    const float a = full.convertFrom0to1 (lo);
    const float b = full.convertFrom0to1 (juce::jmin (hi, 1.0f));

    // An empty full range makes both ends equal, and then nothing is set.
    if (a < b)
        p->setRange (a, b);

    // Done even when nothing was set, so thumbs dragged past a limit return to the range the
    // parameter holds.
    updateThumbs();
    repaint();
}

bool ParameterEditor::learn (const juce::MidiMessage& message)
{
    auto* p = parameter.get();

    if (p == nullptr || ! (message.isController() || message.isNoteOnOrOff()))
        return false;

    p->addMapping (MidiMapEntry (message, {}));
    mapView.repaint();
    return true;
}

juce::Component* ParameterEditor::openWindow (MidiParam& param)
{
    return new Screen (new SettingsWindow ("Parameter", new ParameterEditor (&param), windowScale));
}
