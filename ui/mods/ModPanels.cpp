/*
 * Draws the META and MIDI side panels, which fold away and let the user link a modulator to a
 * control. The link button puts the modulator and linkMode into sharedData; the next press on a
 * slider then reaches completeLink, which makes the link. Because that state is shared, each panel
 * acts only when the selected source is its own and sets its button again from sharedData. In
 * MetaModPanel, knobs and metaMods must keep matching indices. MidiModPanel only ever clears its
 * selection here, so its link and layout paths stop early.
 */
#include "ui/mods/ModPanels.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "modulation/MetaMod.h"
#include "ui/look/StyleSheet.h"
#include "ui/mods/CurveEditor.h"
#include "ui/mods/ModLinks.h"
#include "ui/mods/ModRow.h"
#include "ui/mods/ModUIBase.h"

namespace
{
constexpr int linkIcon = 36;

bool modifierIn (const juce::ModifierKeys& m)
{
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown();
}
} // namespace

//==============================================================================
ModPanelBase::ModPanelBase (InternalPlugin* p, bool left)
    : linkButton ("link", juce::DrawableButton::ImageFitted), processor (p), foldsLeft (left)
{
    collapseButton.setButtonText (foldsLeft ? "<<" : ">>");
    collapseButton.setClickingTogglesState (true);
    collapseButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    collapseButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff808080));
    collapseButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    // The click has already flipped the toggle state, so this reads the new one.
    collapseButton.onClick = [this] { setCollapsed (collapseButton.getToggleState()); };

    linkButton.setClickingTogglesState (true);
    linkButton.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    setUpLinkIcon();

    addAndMakeVisible (collapseButton);
    addAndMakeVisible (linkButton);
    linkButton.setVisible (false);
    // A link target lies outside the panel in most cases, so presses must be heard from the whole
    // desktop. The destructor has to unregister the listener before it is destroyed with the
    // panel.
    juce::Desktop::getInstance().addGlobalMouseListener (&globalListener);
}

ModPanelBase::~ModPanelBase()
{
    juce::Desktop::getInstance().removeGlobalMouseListener (&globalListener);
}

void ModPanelBase::setUpLinkIcon()
{
    const auto icon = makeIconDrawable (getLookAndFeel(), linkIcon);
    juce::DrawablePath off, on;
    off.setPath (icon.getPath());
    off.setFill (juce::Colours::transparentBlack);
    off.setStrokeFill (juce::Colour (0xff808080));
    off.setStrokeThickness (2.3f);
    on.setPath (icon.getPath());
    on.setFill (juce::Colours::transparentBlack);
    on.setStrokeFill (juce::Colours::white);
    on.setStrokeThickness (2.5f);
    // The button keeps its own copies of the images, so the local drawables may go.
    linkButton.setImages (&off, nullptr, nullptr, nullptr, &on);
}

void ModPanelBase::setCollapsed (bool shouldCollapse)
{
    collapsed = shouldCollapse;
    // Folding can also start from a mouse press on the panel, so the button is brought into line
    // here, without a notification that would lead back into this method.
    collapseButton.setToggleState (collapsed, juce::dontSendNotification);
    // The arrows show where the next click moves the panel: one that folds left shows "<<" when
    // open and ">>" when collapsed, and one that folds right the reverse.
    collapseButton.setButtonText ((collapsed != foldsLeft) ? "<<" : ">>");
    resized();

    if (auto* row = findModRow (this))
        row->resized();

    repaint();
}

void ModPanelBase::completeLink (const juce::MouseEvent& e, AutoMod* source, bool skipInside)
{
    // The source must still be the one selected in sharedData, or a press would finish a link that
    // was started elsewhere.
    if (sharedData == nullptr || ! sharedData->linkMode || source == nullptr
        || sharedData->selectedModSource.get() != source)
        return;

    auto* pressed = e.originalComponent;
    auto* slider = dynamic_cast<ML_Slider*> (pressed);

    // The press may land on a child of the slider, so the parents are searched too.
    if (slider == nullptr && pressed != nullptr)
        slider = pressed->findParentComponentOfClass<ML_Slider>();

    // With skipInside, sliders within this panel are not targets. The meta panel passes false, so
    // one meta knob can be linked to another.
    if (slider == nullptr || slider->getParam() == nullptr || (skipInside && isParentOf (slider)))
        return;

    toggleModLink (slider->getParam(), source, modifierIn (e.mods));

    // A plain press makes one link and ends link mode. With shift, ctrl or alt held the mode stays
    // on, so several controls can be linked or unlinked in turn.
    if (! modifierIn (e.mods))
    {
        sharedData->linkMode = false;
        sharedData->setSelectedModSource (nullptr);
        linkButton.setToggleState (false, juce::dontSendNotification);
    }
}

void ModPanelBase::drawCaption (juce::Graphics& g, const juce::String& caption, float brightness, float alpha)
{
    const int w = getWidth(), h = getHeight();
    auto base = findColour (StyleSheet::controlColourId);

    // A negative brightness leaves the theme colour as it is.
    if (brightness >= 0.0f)
        base = base.withBrightness (brightness);

    g.setColour (base);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 3.0f);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (alpha));
    g.setFont (fontWithKerning (juce::Font (12.0f, juce::Font::italic), 0.075f));

    if (collapsed)
    {
        const juce::Graphics::ScopedSaveState save (g);
        // Turns the caption a quarter anticlockwise about the panel's centre. The text box has
        // width and height swapped around that same centre: a panel of 20 by 200 gets a box at
        // (-90, 90) of 200 by 20. The saved state undoes the rotation afterwards.
        g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi, (float) w * 0.5f, (float) h * 0.5f));
        g.drawText (caption, juce::Rectangle<float> ((float) w * 0.5f - (float) h * 0.5f, (float) h * 0.5f - (float) w * 0.5f,
                                                     (float) h, (float) w), juce::Justification::centred, false);
    }
}

//==============================================================================
MetaModPanel::MetaModPanel (InternalPlugin* p)
    : ModPanelBase (p, true)
{
    setName ("metaPanel");
    linkButton.setName ("linkMeta");
    linkButton.setTooltip ("Link this meta knob to a slider or knob");
    linkButton.onClick = [this]
    {
        // Also false for -1, which stands for no selected knob.
        if (! juce::isPositiveAndBelow (selectedKnob, metaMods.size()) || sharedData == nullptr)
            return;

        sharedData->linkMode = linkButton.getToggleState();
        sharedData->linkColour = findColour (StyleSheet::textColourId);

        if (auto m = metaMods[selectedKnob])
            sharedData->setSelectedModSource (m.get());

        updateLinkButton();
    };
}

MetaModPanel::~MetaModPanel()
{
    // The knobs are bound to the modulators' parameters, so they go while metaMods still holds
    // those modulators.
    knobs.clear();
}

void MetaModPanel::rebuildKnobs()
{
    if (processor == nullptr)
        return;

    auto& list = processor->getModulation().metaMods;
    const int n = list.size();

    // Only the number of entries is compared; while it matches the knobs, they are left alone.
    if (n == knobs.size())
        return;

    knobs.clear();
    metaMods.clear();

    for (int j = 0; j < n; ++j)
    {
        AutoMod::Ptr entry;
        {
            // The lock covers just the copy of the counted pointer; the knob is built after it is
            // released.
            const juce::ScopedLock sl (list.getLock());
            entry = list[j];
        }

        if (auto* meta = dynamic_cast<MetaMod*> (entry.get()))
        {
            metaMods.add (entry);
            auto* knob = knobs.add (new ML_Slider (meta->metaParam.get()));
            knob->setDisplayName ("Meta " + juce::String (j + 1));
            addAndMakeVisible (knob);
        }
    }

    // A selection past the new end is dropped, which also hides the link button in the layout
    // below.
    if (selectedKnob >= knobs.size())
        selectedKnob = -1;

    resized();
}

void MetaModPanel::updateLinkButton()
{
    if (! juce::isPositiveAndBelow (selectedKnob, metaMods.size()))
    {
        linkButton.setVisible (false);
        return;
    }

    linkButton.setVisible (! collapsed);

    // Lit only while link mode runs for this very knob, so it goes out when another source takes
    // over.
    if (auto m = metaMods[selectedKnob]; m != nullptr && sharedData != nullptr)
        linkButton.setToggleState (sharedData->linkMode && sharedData->selectedModSource.get() == m.get(),
                                   juce::dontSendNotification);
}

void MetaModPanel::globalMouseDown (const juce::MouseEvent& e)
{
    if (collapsed)
    {
        // The collapse button is left out because its own click follows: unfolding here would make
        // that click fold the panel again.
        if (e.originalComponent != &collapseButton)
            setCollapsed (false);

        return;
    }

    if (sharedData == nullptr)
        return;

    for (int i = 0; i < knobs.size(); ++i)
    {
        auto* knob = knobs[i];

        if (e.originalComponent != knob && ! knob->isParentOf (e.originalComponent))
            continue;

        selectedKnob = i;
        auto m = metaMods[i];

        // Outside link mode a press on a knob just makes it the shared source, ready for the link
        // button.
        if (! sharedData->linkMode)
        {
            if (m != nullptr)
                sharedData->setSelectedModSource (m.get());

            updateLinkButton();
            repaint();
            return;
        }

        // In link mode, pressing the source's own knob only refreshes the display, so a knob is
        // not linked to itself.
        if (m != nullptr && sharedData->selectedModSource.get() == m.get())
        {
            updateLinkButton();
            repaint();
            return;
        }

        // Another knob pressed in link mode is a link target, which the loop below handles.
        break;
    }

    // Acts only if the source belongs to this panel. The loop must stop after completeLink, which
    // may have cleared the selection.
    for (auto& m : metaMods)
        if (m != nullptr && sharedData->selectedModSource.get() == m.get())
        {
            completeLink (e, m.get(), false);
            break;
        }

    updateLinkButton();
}

void MetaModPanel::paint (juce::Graphics& g)
{
    updateColours();

    if (collapsed)
    {
        drawCaption (g, "META", 0.3f, 0.5f);
        return;
    }

    drawCaption (g, {}, 0.25f, 0.5f);

    // An index of -1 gives a null knob here, so nothing is highlighted.
    if (auto* knob = knobs[selectedKnob]; knob != nullptr && knob->isVisible())
    {
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.15f));
        g.fillRoundedRectangle (knob->getBounds().expanded (2).toFloat(), 3.0f);
    }

    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.5f));
    g.setFont (fontWithKerning (juce::Font (12.0f, juce::Font::italic), 0.075f));
    g.drawText ("META", 0, 4, getWidth(), juce::jmin (getHeight(), 14), juce::Justification::centred, true);
}

void MetaModPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    collapseButton.setBounds (2, 2, 16, 16);

    if (collapsed)
    {
        for (auto* k : knobs)
            k->setVisible (false);

        linkButton.setVisible (false);
        return;
    }

    linkButton.setBounds (w - 18, 2, 16, 16);
    const int e = juce::jmax (h - 8, 0), top = juce::jmin (e, 22);
    const float x0 = 4.0f, y0 = (float) top + 4.0f;
    const float aw = (float) juce::jmax (w - 8, 0), ah = (float) (e - top);
    const int n = knobs.size();

    if (n > 0)
    {
        const int rows = (n + 1) / 2;
        const float g = ah / (float) rows, cw = aw * 0.5f;
        // Knobs stand in two columns, centred in their cells, with sides of 30 to 50. For a panel
        // of 120 by 200 with three knobs there are two rows, cw is 56, g is 85 and m is 48: the
        // first knob lands at (8, 44), the second at (64, 44) and the third at (8, 129).
        const float m = juce::jlimit (30.0f, 50.0f, juce::jmin (g, cw) - 8.0f);

        for (int j = 0; j < n; ++j)
        {
            knobs[j]->setBounds ((int) ((float) (j % 2) * cw + x0 + (cw - m) / 2.0f),
                                 (int) ((float) (j / 2) * g + y0 + (g - m) / 2.0f), (int) m, (int) m);
            // Needed after unfolding, because the collapsed branch hid the knobs.
            knobs[j]->setVisible (true);
        }
    }

    updateLinkButton();
}

//==============================================================================
MidiModPanel::MidiModPanel (InternalPlugin* p)
    : ModPanelBase (p, false)
{
    setName ("midiPanel");
    linkButton.setName ("linkMidi");
    linkButton.setTooltip ("Link this MIDI mod to a slider or knob");
    linkButton.onClick = [this]
    {
        if (selectedMidiMod == nullptr || sharedData == nullptr)
            return;

        sharedData->linkMode = linkButton.getToggleState();
        sharedData->linkColour = findColour (StyleSheet::textColourId);
        sharedData->setSelectedModSource (selectedMidiMod.get());
        updateLinkButton();
    };
}

MidiModPanel::~MidiModPanel()
{
    curveEditor.reset();
    sourceButtons.clear();
}

void MidiModPanel::rebuild()
{
    // The list holds MIDI modulators only once such a kind exists; the
    // product has none, so there is never anything to build.
    if (processor == nullptr || processor->getModulation().midiMods.size() == sourceButtons.size())
        return;

    curveEditor.reset();
    sourceButtons.clear();
    // The selection goes together with the buttons and the editor, and resized then stops before
    // it lays them out.
    selectedMidiMod = nullptr;
    resized();
}

void MidiModPanel::updateLinkButton()
{
    linkButton.setVisible (selectedMidiMod != nullptr && ! collapsed);

    if (selectedMidiMod != nullptr && sharedData != nullptr)
        linkButton.setToggleState (sharedData->linkMode && sharedData->selectedModSource.get() == selectedMidiMod.get(),
                                   juce::dontSendNotification);
}

void MidiModPanel::globalMouseDown (const juce::MouseEvent& e)
{
    if (collapsed)
    {
        if (e.originalComponent != &collapseButton)
            setCollapsed (false);

        return;
    }

    // A null source returns at once. Sliders inside this panel are skipped as targets.
    completeLink (e, selectedMidiMod.get(), true);
    updateLinkButton();
}

void MidiModPanel::paint (juce::Graphics& g)
{
    updateColours();

    if (collapsed)
    {
        drawCaption (g, "MIDI", -1.0f, 0.5f);
        return;
    }

    drawCaption (g, {}, 0.25f, 0.6f);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
    g.setFont (fontWithKerning (juce::Font (12.0f, juce::Font::italic), 0.075f));
    g.drawText ("MIDI", 2, 2, juce::jmax (getWidth() - 4, 0), juce::jmax (juce::jmin (getHeight(), 20) - 4, 0),
                juce::Justification::centred, true);
}

void MidiModPanel::resized()
{
    const int w = getWidth(), h = getHeight();

    if (collapsed)
    {
        // This panel folds to the right, so its button sits at the right edge, the mirror of the
        // meta panel.
        collapseButton.setBounds (w - 18, 2, 16, 16);

        if (curveEditor != nullptr)
            curveEditor->setVisible (false);

        for (auto* b : sourceButtons)
            b->setVisible (false);

        linkButton.setVisible (false);
        return;
    }

    collapseButton.setBounds (w - 19, 2, 17, 17);
    linkButton.setBounds (2, 2, 16, 16);

    if (selectedMidiMod == nullptr || sourceButtons.isEmpty())
        return;

    // The buttons form a column of slots one sixth of the usable height, and the editor takes the
    // remaining width. At 150 by 200, hh is 166, l and bw are 27 and ew is 115, so each button is
    // 23 by 23 and the editor 107 by 158. The jmax calls keep sizes from going negative in a tiny
    // panel.
    const int hh = juce::jmax (juce::jmax (h - 26, 0) - 8, 0), l = hh / 6;
    const int bw = juce::jmin (juce::jmax (w - 8, 0), l), ew = juce::jmax (w - 8, 0) - bw;

    for (int k = 0; k < sourceButtons.size(); ++k)
    {
        sourceButtons[k]->setBounds (6, 32 + k * l, juce::jmax (bw - 4, 0), juce::jmax (l - 4, 0));
        sourceButtons[k]->setVisible (true);
    }

    if (curveEditor != nullptr)
    {
        curveEditor->setBounds (bw + 8, 34, juce::jmax (ew - 8, 0), juce::jmax (hh - 8, 0));
        curveEditor->setVisible (true);
    }
}
