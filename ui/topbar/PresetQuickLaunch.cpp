/*
 * Ten slot buttons are made up front and live as long as the strip; resizing only changes which of
 * them are visible. Each button holds its own name while the strip exists: the constructor copies
 * the names from the processor, clicks change the buttons' copies, and the destructor hands them
 * back. The buttons also listen to the processor, so a change there repaints them and the
 * highlight of the loaded preset follows.
 */
#include "ui/topbar/PresetQuickLaunch.h"

#include "core/InternalPlugin.h"
#include "ui/look/StyleSheet.h"

PresetQuickLaunch::PresetQuickLaunch (InternalPlugin* p)
    : processor (p)
{
    for (int slot = 0; slot < numSlots; ++slot)
    {
        auto* button = buttons.add (new PresetButton (processor));

        if (processor != nullptr)
            button->presetName = processor->getQuickPresetName (slot);

        addAndMakeVisible (button);
    }
}

PresetQuickLaunch::~PresetQuickLaunch()
{
    // Runs before the member array deletes the buttons, so their names can still be read. Hidden
    // slots are written too, and the processor has to outlive the strip.
    if (processor != nullptr)
        for (int slot = 0; slot < buttons.size(); ++slot)
            processor->setQuickPresetName (slot, buttons[slot]->presetName);
}

int PresetQuickLaunch::getNumShownSlots (int width)
{
    // Whole hundreds count: 650 gives 6, while 300 gives 3 and is raised to 4.
    return juce::jlimit (4, numSlots, width / 100);
}

void PresetQuickLaunch::resized()
{
    const int count = getNumShownSlots (getWidth());
    // At width 650 a cell is 642 / 6 = 107 pixels, so the last one ends at 646.
    const int cell = (getWidth() - 8) / count;

    for (int i = 0; i < buttons.size(); ++i)
    {
        buttons[i]->setVisible (i < count);

        if (i < count)
            buttons[i]->setBounds (i * cell + 4, 4, cell, getHeight() - 8);
    }
}

void PresetQuickLaunch::paint (juce::Graphics& g)
{
    updateColours();

    const auto area = getLocalBounds().toFloat();
    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRoundedRectangle (area, 4.0f);
    g.setColour (findColour (StyleSheet::controlColourId));
    g.drawRoundedRectangle (area.reduced (0.5f), 4.0f, 1.0f);
}

//==============================================================================
PresetQuickLaunch::PresetButton::PresetButton (InternalPlugin* p)
    : processor (p)
{
    if (processor != nullptr)
        processor->addListener (this);

    setRepaintsOnMouseActivity (true);
}

PresetQuickLaunch::PresetButton::~PresetButton()
{
    if (processor != nullptr)
        processor->removeListener (this);

    // Comes after removeListener(), so no new repaint can be posted once the pending one is
    // dropped.
    cancelPendingUpdate();
}

void PresetQuickLaunch::PresetButton::mouseDown (const juce::MouseEvent& e)
{
    if (presetName.isNotEmpty())
    {
        // In a button 107 wide, x from 82 on empties the slot.
        if (e.x >= getWidth() - clearZoneWidth)
            presetName = {};
        else if (processor != nullptr)
            processor->loadPreset (presetName, false);
    }
    else if (processor != nullptr)
    {
        // If the processor reports an empty name, the slot stays free.
        presetName = processor->getLoadedPresetName();
    }

    repaint();
}

void PresetQuickLaunch::PresetButton::paint (juce::Graphics& g)
{
    updateColours();

    const int w = getWidth(), h = getHeight();
    const bool taken = presetName.isNotEmpty();
    const bool over = isMouseOver (true);

    auto body = findColour (StyleSheet::controlColourId);

    if (over)
        body = body.withMultipliedBrightness (1.5f);

    if (taken)
        body = body.withMultipliedBrightness (1.2f);

    g.setColour (body);
    g.fillRoundedRectangle (2.0f, 2.0f, (float) (w - 4), (float) (h - 4), (float) (h / 4));

    const bool loaded = taken && processor != nullptr && presetName == processor->getLoadedPresetName();
    g.setColour (findColour (loaded ? StyleSheet::accentColourId : StyleSheet::textColourId));
    g.setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));
    // Ends at w - 29, left of the clear zone that starts at w - 25.
    g.drawText (taken ? presetName : juce::String (freeSlotText), 10, 4, w - 39, h - 8,
                juce::Justification::centredLeft, true);

    const auto mouseX = getMouseXYRelative().x;
    const bool overClear = over && mouseX >= w - clearZoneWidth;
    g.setFont (juce::Font (15.0f));
    g.setColour (taken && overClear ? juce::Colour (0xff8b0000) : juce::Colour (0xffd3d3d3));
    g.drawText (taken ? "x" : "+", juce::Rectangle<float> ((float) (w - 23), (float) h / 2.0f - 7.5f, 15.0f, 15.0f),
                juce::Justification::centred, false);

    drawCanvasSheen (g, *this);
}
