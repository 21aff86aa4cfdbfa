/*
 * Lays out, paints and runs the strip of controls above an effect panel, with an optional preset
 * row and modulator row around the panel. The nominal width and height are the root of the
 * geometry: resized() places the parts from them and then sets the component's own size to fit,
 * and a panel that resizes itself feeds its new size in through childBoundsChanged(). Button
 * clicks go to the processor, to two preset callbacks or to a popup menu answered later in
 * menuResult(). A 100 ms timer follows the enabled and live parameters and the window's position.
 */
#include "ui/editor/AP_Layout.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "ui/account/AccountUI.h"
#include "ui/browser/PresetBrowserLayout.h"
#include "ui/browser/PresetSavePanel.h"
#include "ui/combo/CustomMenuItem.h"
#include "ui/combo/PresetsComboBox.h"
#include "ui/controls/ML_Button.h"
#include "ui/controls/PanelText.h"
#include "ui/look/StyleSheet.h"
#include "ui/topbar/ColorShifter.h"
#include "ui/topbar/PresetQuickLaunch.h"
#include "ui/windows/AudioSettingsLayout.h"

namespace
{
constexpr int buttonSize = 21;
constexpr int barY = 2;

// The returned drawable is a copy with the fills the sheet has now. Without a sheet, or with an
// index outside 0 to numIcons - 1, it is empty, so callers can use it unchecked.
juce::DrawablePath themedIcon (int index)
{
    juce::DrawablePath drawable;

    if (auto* sheet = StyleSheet::getDefaultStyleSheet(); sheet != nullptr && juce::isPositiveAndBelow (index, StyleSheet::numIcons))
    {
        const auto& themed = sheet->icons[(size_t) index];
        drawable.setPath (themed.getPath());
        drawable.setFill (themed.getFill());
        drawable.setStrokeFill (themed.getStrokeFill());
        drawable.setStrokeType (themed.getStrokeType());
    }

    return drawable;
}

// The id is what menuResult() later gets; it must not be 0, which JUCE reports for a dismissed
// menu.
void addIconRow (juce::PopupMenu& menu, int id, const juce::String& title, const juce::String& text, int icon)
{
    menu.addCustomItem (id, std::make_unique<CustomMenuItem> (themedIcon (icon), text, false), nullptr, title);
}

float valueOf (const ML_Button& b)
{
    if (auto* p = b.getParam())
        return p->getValue();

    return 0.0f;
}

juce::Colour colourOf (const ML_Button& b)
{
    if (auto* p = b.getParam())
        if (auto* vo = p->getValueObject())
            return vo->colour;

    return juce::Colours::white;
}
} // namespace

//==============================================================================
// The modulator row until the modulator rack is given: a sunken, empty tray.
class AP_Layout::EmptyRack : public ColorShiftingComponent
{
public:
    EmptyRack() { setName ("modulators"); }

    void paint (juce::Graphics& g) override
    {
        updateColours();
        const auto r = getLocalBounds().toFloat().reduced (0.5f);
        g.setColour (findColour (StyleSheet::shadeColourId).withMultipliedAlpha (0.6f));
        g.fillRoundedRectangle (r, 6.0f);
        g.setColour (findColour (StyleSheet::edgeColourId).withMultipliedAlpha (0.5f));
        g.drawRoundedRectangle (r, 6.0f, 1.0f);
        g.setColour (panelTextColour (*this, findColour (StyleSheet::textColourId)).withMultipliedAlpha (0.35f));
        g.setFont (juce::Font (13.0f));
        g.drawText ("Modulators", getLocalBounds(), juce::Justification::centred, false);
    }
};

//==============================================================================
AP_Layout::AP_Layout (juce::Component* panel, juce::AudioPluginInstance* p)
    : processor (dynamic_cast<InternalPlugin*> (p)),
      effectPanel (panel)
{
    setName ("layout");

    onSavePreset = [this] { PresetSavePanel::show (processor); };
    onBrowsePresets = [this] { PresetBrowserLayout::show (processor); };

    enabledButton = std::make_unique<ML_Button> (processor != nullptr ? &processor->enabledParam : nullptr);
    liveButton = std::make_unique<ML_Button> (processor != nullptr ? &processor->liveParam : nullptr);
    enabledButton->setTooltip ("Enabled");
    liveButton->setTooltip ("Live\nPlay by holding the mouse anywhere in the window");
    // Switches the panel at once; otherwise it would wait for the next timerCallback(), up to 100
    // ms later.
    enabledButton->onClick = [this]
    {
        if (effectPanel != nullptr)
            effectPanel->setEnabled (valueOf (*enabledButton) != 0.0f);

        repaint();
    };
    liveButton->onClick = [this] { repaint(); };
    addAndMakeVisible (*enabledButton);
    addAndMakeVisible (*liveButton);

    setUpIconButton (automationToolsButton, 94, "Automation & Mods");
    automationToolsButton.setClickingTogglesState (true);
    automationToolsButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff800080));
    automationToolsButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff800080));
    automationToolsButton.setColour (juce::TextButton::textColourOnId, juce::Colour (0xff800080).withMultipliedLightness (2.0f));

    // modRow is not null from here on, as setModRow() also puts an EmptyRack in place of null;
    // resized() uses it without a test.
    modRow = std::make_unique<EmptyRack>();
    addChildComponent (*modRow);

    tooltipWindow.setWantsKeyboardFocus (false);
    tooltipWindow.setOpaque (false);

    // The favourites toggle: a yellow outlined star.
    {
        juce::Path star;
        star.addStar ({ 10.0f, 10.0f }, 5, 5.0f, 10.0f, 0.0f);
        juce::DrawablePath image;
        image.setPath (star);
        image.setFill (juce::Colours::transparentBlack);
        image.setStrokeFill (juce::Colour (0xffffff00));
        image.setStrokeThickness (2.0f);
        juce::DrawablePath onImage (image);
        onImage.setFill (juce::Colour (0x66ffff00));
        favoritesButton.setImages (&image, nullptr, nullptr, nullptr, &onImage);
        favoritesButton.setTooltip ("Favourites");
        favoritesButton.setClickingTogglesState (true);
        favoritesButton.addListener (this);
        addAndMakeVisible (favoritesButton);
    }

    quickLaunch = std::make_unique<PresetQuickLaunch> (processor);
    addChildComponent (*quickLaunch);

    if (effectPanel != nullptr)
        addAndMakeVisible (*effectPanel);

    presetSelector = std::make_unique<PresetsComboBox> (p);
    addAndMakeVisible (*presetSelector);

    nextButton.setTooltip ("Next Preset");
    previousButton.setTooltip ("Previous Preset");
    nextButton.setConnectedEdges (juce::Button::ConnectedOnLeft);
    previousButton.setConnectedEdges (juce::Button::ConnectedOnRight);
    nextButton.setToggleState (true, juce::dontSendNotification);
    previousButton.setToggleState (true, juce::dontSendNotification);
    addAndMakeVisible (nextButton);
    addAndMakeVisible (previousButton);

    setUpIconButton (browseButton, 78, "Browse presets");
    setUpIconButton (saveButton, 20, "Save preset");
    setUpIconButton (refreshButton, 91, "Refresh\nRefresh this preset from the server");
    setUpIconButton (menuButton, 45, {});
    refreshButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00000000));
    refreshButton.setWantsKeyboardFocus (false);
    menuButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0x00ffd700));
    saveButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    refreshButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    menuButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    browseButton.setConnectedEdges (juce::Button::ConnectedOnTop | juce::Button::ConnectedOnBottom);

    for (auto* b : { &saveButton, &menuButton, &browseButton })
        b->setToggleState (true, juce::dontSendNotification);

    debugButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffa500));
    debugButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xffffa500));

    for (juce::Button* b : { (juce::Button*) &nextButton, (juce::Button*) &previousButton, (juce::Button*) &saveButton,
                             (juce::Button*) &menuButton, (juce::Button*) &browseButton, (juce::Button*) &debugButton,
                             (juce::Button*) &refreshButton, (juce::Button*) &automationToolsButton })
        b->addListener (this);

    // This call and the later setSize(), which runs resized(), use the preset selector, the quick
    // launch row, the modulator row and the two parameter buttons without null tests, so all of
    // them must exist by now.
    setPresetControlsVisible (true);
    setWantsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    startTimer (100);

    // A panel of 250 by 480 gives a nominal size of 300 by 480, and no panel gives 300 by 200. The
    // bar and margins are added outside it.
    nominalWidth = (float) juce::jmax (300, effectPanel != nullptr ? effectPanel->getWidth() : 0);
    nominalHeight = (float) juce::jmax (200, effectPanel != nullptr ? effectPanel->getHeight() : 0);
    setSize ((int) nominalWidth + 2 * margin, topBarHeight + (int) nominalHeight + margin);
    resized();
}

AP_Layout::~AP_Layout()
{
    stopTimer();

    // The colour picker is a child that deletes itself: it goes with the layout.
    for (int i = getNumChildComponents(); --i >= 0;)
        if (auto* picker = dynamic_cast<ColorShifter*> (getChildComponent (i)))
            delete picker;

    effectPanel = nullptr;
}

// Both toggle states get the same image, so switching a button on can change its colours but not
// its icon. An empty tip sets no tooltip.
void AP_Layout::setUpIconButton (juce::DrawableButton& b, int icon, const juce::String& tip)
{
    const auto image = themedIcon (icon);
    b.setImages (&image, nullptr, nullptr, nullptr, &image);

    if (tip.isNotEmpty())
        b.setTooltip (tip);

    addAndMakeVisible (b);
}

//==============================================================================
void AP_Layout::showAutomationTools (bool shouldShow)
{
    // Without a notification buttonClicked() does not run, so the layout is redone here. The
    // toggle state is itself the record of whether the row is shown.
    automationToolsButton.setToggleState (shouldShow, juce::dontSendNotification);
    resized();
}

bool AP_Layout::isShowingAutomationTools() const
{
    return automationToolsButton.getToggleState();
}

void AP_Layout::showFavourites (bool shouldShow)
{
    favoritesButton.setToggleState (shouldShow, juce::dontSendNotification);
    resized();
}

// The flag is kept because resized() applies it again on each full pass, and also hides the
// favourites row while it is false.
void AP_Layout::setPresetControlsVisible (bool shouldBeVisible)
{
    presetControlsVisible = shouldBeVisible;

    for (juce::Component* c : { (juce::Component*) presetSelector.get(), (juce::Component*) &nextButton,
                                (juce::Component*) &previousButton, (juce::Component*) &refreshButton,
                                (juce::Component*) &browseButton, (juce::Component*) &saveButton,
                                (juce::Component*) &favoritesButton })
        c->setVisible (shouldBeVisible);
}

void AP_Layout::setModRow (std::unique_ptr<juce::Component> row)
{
    if (row == nullptr)
        row = std::make_unique<EmptyRack>();

    // The new row takes the old one's visibility, and the old one leaves the child list before the
    // assignment destroys it.
    const bool shown = modRow->isVisible();
    removeChildComponent (modRow.get());
    modRow = std::move (row);
    addChildComponent (*modRow);
    modRow->setVisible (shown);
    resized();
}

//==============================================================================
void AP_Layout::resized()
{
    // The panel fills the editor and the other parts keep their bounds behind it. Returning here
    // leaves the layout's own size alone, which matters because AP_Editor::resized() divides the
    // window width by it to decide when to leave the mini view.
    if (miniViewActive)
    {
        if (effectPanel != nullptr)
        {
            if (auto* parent = getParentComponent())
                effectPanel->setBounds (0, 0, parent->getWidth(), parent->getHeight());

            effectPanel->toFront (false);
        }

        return;
    }

    setPresetControlsVisible (presetControlsVisible);
    const int w = getWidth();

    enabledButton->setBounds (margin, barY, buttonSize, buttonSize);
    liveButton->setBounds (enabledButton->getRight(), barY, buttonSize, buttonSize);

    // With w = 620 the selector spans 260 to 360, previous starts at 239, next at 360, browse at
    // 385, save at 406, refresh at 427 and favourites at 456; the menu button starts at 595.
    presetSelector->setBounds (w / 2 - 50, barY, 100, buttonSize);
    previousButton.setBounds (presetSelector->getX() - buttonSize, barY, buttonSize, buttonSize);
    nextButton.setBounds (presetSelector->getRight(), barY, buttonSize, buttonSize);
    browseButton.setBounds (nextButton.getRight() + 4, barY, buttonSize, buttonSize);
    saveButton.setBounds (browseButton.getRight(), barY, buttonSize, buttonSize);
    refreshButton.setBounds (saveButton.getRight(), barY, buttonSize, buttonSize);
    favoritesButton.setBounds (refreshButton.getRight() + 8, barY, buttonSize, buttonSize);

    menuButton.setBounds (w - 25, barY, buttonSize, buttonSize);
    automationToolsButton.setBounds (liveButton->getRight() + 16, barY, buttonSize, buttonSize);

    if (sharedData != nullptr && sharedData->debug.showDebug.load())
    {
        addAndMakeVisible (debugButton);
        debugButton.setBounds (w - 40, 30, 35, buttonSize);
        debugButton.setAlwaysOnTop (true);

        // Called directly because setBounds() with unchanged bounds would not make the panel lay
        // itself out again.
        if (effectPanel != nullptr)
            effectPanel->resized();
    }
    else
    {
        debugButton.setVisible (false);
    }

    int x = automationToolsButton.getRight() + 8;

    for (auto* c : extraComponents)
    {
        if (c == nullptr)
            continue;

        c->setBounds (x, barY, c->getWidth(), buttonSize);
        x += c->getWidth();
    }

    const bool favourites = favoritesButton.getToggleState() && presetControlsVisible;
    quickLaunch->setVisible (favourites);

    if (favourites)
        quickLaunch->setBounds (margin, topBarHeight, w - 2 * margin, quickLaunchHeight);

    const int top = favourites ? quickLaunch->getBottom() + 2 : topBarHeight;

    // A change of bounds comes back through childBoundsChanged() and nests another resized(). That
    // pass sets the same numbers, for which JUCE sends no further notification, so the nesting
    // ends.
    if (effectPanel != nullptr)
        effectPanel->setBounds (margin, top, (int) nominalWidth, (int) nominalHeight);

    int y = top + (int) nominalHeight + margin;
    const bool rowShown = automationToolsButton.getToggleState();
    modRow->setVisible (rowShown);

    if (rowShown)
    {
        modRow->setBounds (margin, y + 2, w - 2 * margin, modRowHeight);
        y = modRow->getBottom() + 2;
    }

    // The layout decides its own size, last of all, from the nominal size and the rows shown; a
    // different size set from outside is put back here. setSize() runs this method again, which
    // then finds both values right, and it tells AP_Editor through its childBoundsChanged().
    const int wantedWidth = (int) nominalWidth + 2 * margin;

    if (getWidth() != wantedWidth || getHeight() != y)
        setSize (wantedWidth, y);
}

// Mini view is left out, as the panel then has the window's size, which must not become nominal. A
// panel that sets itself to 700 by 500 makes that the nominal size; one at 250 by 500 gives 300 by
// 500 and is then widened by resized(). A width or height below 1 is not taken over, and the panel
// gets its nominal size back. A change of the quick launch row just starts a new layout pass.
void AP_Layout::childBoundsChanged (juce::Component* child)
{
    if (child != nullptr && (child == effectPanel.get() || child == quickLaunch.get()) && ! miniViewActive)
    {
        // A panel that changed its own size takes it as its nominal size.
        if (child == effectPanel.get() && child->getWidth() >= 1 && child->getHeight() >= 1
            && (child->getWidth() != (int) nominalWidth || child->getHeight() != (int) nominalHeight))
        {
            nominalWidth = (float) juce::jmax (300, child->getWidth());
            nominalHeight = (float) juce::jmax (200, child->getHeight());
        }

        resized();
    }
}

//==============================================================================
void AP_Layout::paint (juce::Graphics& g)
{
    // Kept for renderGlow() and paintOverChildren(), which runs after paint() in the same pass.
    physicalScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    if (! miniViewActive)
        drawTopBar (g);
}

void AP_Layout::drawTopBar (juce::Graphics& g)
{
    // A slightly darker bar with a hairline under it, so the controls read as one strip.
    const auto bar = juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), (float) topBarHeight);
    const auto background = findColour (StyleSheet::backgroundColourId);
    g.setGradientFill (juce::ColourGradient (background.darker (0.35f), 0.0f, 0.0f,
                                             background.darker (0.15f), 0.0f, bar.getBottom(), false));
    g.fillRect (bar);
    g.setColour (findColour (StyleSheet::edgeColourId).withMultipliedAlpha (0.45f));
    g.fillRect (0.0f, bar.getBottom() - 1.0f, bar.getWidth(), 1.0f);
}

// Draws the glow into a small cached image that paintOverChildren() stretches over the layout: at
// 800 wide it has 400 pixels, or 200 when the physical scale is 2 or more. The cache is reused
// until glowDirty is set or the image width differs. The height is not compared, so code that
// changes the height has to set glowDirty, as AP_Editor::resized() does.
void AP_Layout::renderGlow()
{
    const float s = physicalScale >= 2.0f ? 0.25f : 0.5f;
    const int iw = juce::jmax (1, (int) ((float) getWidth() * s));
    const int ih = juce::jmax (1, (int) ((float) getHeight() * s));

    if (! glowDirty && glowImage.isValid() && glowImage.getWidth() == iw)
        return;

    glowImage = juce::Image (juce::Image::ARGB, iw, ih, true);
    juce::Graphics ig (glowImage);

    const auto b = findColour (StyleSheet::backgroundColourId);
    const float w = (float) getWidth();
    // The strength grows with the width: 0 up to 500, 0.25 at 650 and 0.5 from 800 on.
    const float u = w >= 800.0f ? 0.5f : (w >= 500.0f ? (w - 500.0f) * 0.5f / 300.0f : 0.0f);

    // The centre leans toward the middle of the monitor the window is on.
    auto centre = getBounds().getCentre().toFloat();

    // The glow moves half of the distance between the window's centre and the display's, so it
    // depends on the screen position; timerCallback() marks it dirty when the window moves.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (getScreenBounds()))
        centre += (display->userArea.getCentre() - getScreenBounds().getCentre()).toFloat() * 0.5f;

    const auto c1 = centre * s;
    // The gradient is radial and the distance from c1 to c2 is its radius. A layout of 800 by 600
    // at the origin gives 500, or 250 in a half-size image.
    const auto c2 = c1 + getBounds().getCentre().toFloat() * s;

    juce::ColourGradient grad (juce::Colours::white.withAlpha (0.01f), c1.x, c1.y,
                               b.withAlpha (u).withMultipliedBrightness (0.5f).withRotatedHue (0.1f), c2.x, c2.y, true);
    grad.addColour (0.5, b.withAlpha (0.025f));
    grad.addColour (0.8, b.withAlpha (u * 0.66f).withRotatedHue (0.05f));
    ig.setGradientFill (grad);
    ig.fillAll();
    glowDirty = false;
}

// Runs after the children are drawn, so shade, light strip, ring, glow and noise lie on top of
// them in that order. Mini view shows the panel without these layers.
void AP_Layout::paintOverChildren (juce::Graphics& g)
{
    if (miniViewActive)
        return;

    const bool enabledOn = valueOf (*enabledButton) != 0.0f;
    const bool liveOn = valueOf (*liveButton) != 0.0f;

    if (! enabledOn)
    {
        g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.33f));
        g.fillRect (0, topBarHeight - 1, getWidth(), getHeight() - (topBarHeight - 1));
    }

    // Live wins over a switched-off Enabled; with Live off and Enabled on the colour is
    // transparent and neither strip nor ring is drawn.
    const auto c = liveOn ? colourOf (*liveButton) : (! enabledOn ? colourOf (*enabledButton) : juce::Colours::transparentBlack);

    if (! c.isTransparent())
    {
        const float bottom = (float) liveButton->getBottom();
        // The buttons end at y = 23, so the gradient is 34 long and solid from 17 to 23.8. The
        // strip covers 24 to 34, which is where it fades from full colour to nothing.
        juce::ColourGradient fill (c.withAlpha (0.25f), 0.0f, 0.0f, c.withAlpha (0.0f), 0.0f, bottom + 11.0f, false);
        fill.addColour (0.5, c);
        fill.addColour (0.7, c);
        g.setGradientFill (fill);
        g.fillRect (0.0f, bottom + 1.0f, (float) getWidth(), 10.0f);

        const auto e = enabledButton->getBounds().toFloat();
        const auto ring = liveOn ? juce::Rectangle<float> (e.getX() - 2.0f, e.getY() - 2.0f,
                                                           (float) liveButton->getRight() - e.getX() + 4.0f, e.getHeight() + 4.0f)
                                 : e.expanded (2.0f);
        g.setColour (c.withAlpha (0.8f));
        g.drawRoundedRectangle (ring, 8.0f, 2.25f);
    }

    renderGlow();
    g.setOpacity (1.0f);
    g.drawImage (glowImage, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);

    if (sharedData != nullptr && sharedData->noiseImage.isValid() && physicalScale <= 2.5f)
    {
        g.setTiledImageFill (sharedData->noiseImage, 0, 0, physicalScale >= 2.0f ? 0.002f : 0.004f);
        g.fillAll();
    }
}

//==============================================================================
void AP_Layout::timerCallback()
{
    // The values are polled since they can change without a click on these buttons:
    // AP_Editor::mouseDown(), for one, sets the enabled parameter directly.
    const float live = valueOf (*liveButton);
    const float enabled = valueOf (*enabledButton);

    if (live == 1.0f && liveState != 2)
    {
        liveState = 2;
        repaint();
    }
    else if (enabled == 0.0f && liveState != 1)
    {
        liveState = 1;
        repaint();
    }
    else if (live != 1.0f && enabled != 0.0f && liveState != 0)
    {
        liveState = 0;
        repaint();
    }

    if (effectPanel != nullptr)
        effectPanel->setEnabled (enabled != 0.0f);

    if (auto* top = getTopLevelComponent(); top != nullptr && top != this)
    {
        // A child component gets no callback when its window moves, so the position is compared on
        // each tick; renderGlow() needs it for the centre of the glow.
        const auto pos = top->getScreenPosition();

        if (pos.x != lastScreenX || pos.y != lastScreenY)
        {
            lastScreenX = pos.x;
            lastScreenY = pos.y;
            glowDirty = true;
            repaint();
        }
    }
}

//==============================================================================
void AP_Layout::buttonClicked (juce::Button* b)
{
    if (b == &menuButton)
    {
        // The menu answers later, when the editor may already be closed; the safe pointer is then
        // null and the result is dropped.
        juce::Component::SafePointer<AP_Layout> safe (this);
        buildMainMenu().showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&menuButton),
                                       [safe] (int result)
                                       {
                                           if (safe != nullptr)
                                               safe->menuResult (result);
                                       });
    }
    else if (b == &saveButton)
    {
        if (onSavePreset)
            onSavePreset();
    }
    else if (b == &browseButton)
    {
        if (onBrowsePresets)
            onBrowsePresets();
    }
    else if (b == &nextButton)
    {
        if (processor != nullptr)
            processor->loadNextPreset();
    }
    else if (b == &previousButton)
    {
        if (processor != nullptr)
            processor->loadPreviousPreset();
    }
    else if (b == &refreshButton)
    {
        if (processor != nullptr)
            processor->reloadCurrentPreset();
    }
    else if (b == &automationToolsButton || b == &favoritesButton)
    {
        // Both buttons toggle on click and have their new state before listeners run, so resized()
        // reads the new value.
        resized();
    }

    repaint();
}

// The ids given here come back in menuResult(). A missing processor counts as an undefined wrapper
// and gets the audio row, as the standalone program does; for the other wrapper types the row is
// left out.
juce::PopupMenu AP_Layout::buildMainMenu() const
{
    juce::PopupMenu menu;
    addIconRow (menu, accountItem, "Account", "My Account", 53);

    const auto wrapper = processor != nullptr ? processor->wrapperType : juce::AudioProcessor::wrapperType_Undefined;

    if (wrapper == juce::AudioProcessor::wrapperType_Standalone || wrapper == juce::AudioProcessor::wrapperType_Undefined)
        addIconRow (menu, audioItem, "Audio & Midi", "Audio & Midi", 89);

    addIconRow (menu, coloursItem, "Colors", "Colors", 88);
    addIconRow (menu, modsItem, "Mods", "Mix Mods", 94);

    if (sharedData != nullptr && sharedData->isDeveloperAccount())
    {
        juce::PopupMenu admin;
        const auto t = findColour (StyleSheet::textColourId);
        admin.addColouredItem (showDebugItem, "Show Debug", t);
        admin.addColouredItem (noGraphPaintingItem, "No Graph Painting", juce::Colour (0xffffa500), true,
                               sharedData->debug.noGraphPainting.load());
        admin.addColouredItem (noAudioProcessingItem, "No Audio Processing", juce::Colour (0xffffa500), true,
                               sharedData->debug.noAudioProcessing.load());

        juce::PopupMenu::Item item ("Admin");
        item.subMenu = std::make_unique<juce::PopupMenu> (std::move (admin));
        auto icon = themedIcon (85);
        item.image = icon.createCopy();
        menu.addItem (std::move (item));
    }

    return menu;
}

void AP_Layout::menuResult (int result)
{
    switch (result)
    {
        case accountItem:
            AccountUI::showInScreen();
            break;

        case audioItem:
            AudioSettingsLayout::showInScreen();
            break;

        case coloursItem:
        {
            auto seed = juce::Colours::grey;

            if (auto* sheet = StyleSheet::getDefaultStyleSheet())
                seed = sheet->findColour (StyleSheet::seedColourId);

            // addAndMakeVisible() takes no ownership; a picker still open when the layout goes is
            // deleted in the destructor. Focus is grabbed last, as a component has to be showing
            // to take it.
            auto* picker = new ColorShifter (seed);
            addAndMakeVisible (picker);
            picker->setBounds (getWidth() / 2 - ColorShifter::size / 2, 0, ColorShifter::size, ColorShifter::size);
            picker->grabKeyboardFocus();
            break;
        }

        case modsItem:
            showAutomationTools (true);
            break;

        case showDebugItem:
            if (sharedData != nullptr)
                sharedData->debug.showDebug = ! sharedData->debug.showDebug.load();

            // The flag is already flipped here. resized() below calls the panel's own resized()
            // while the flag is on, so this call is the one that lets the panel lay itself out
            // after the flag went off.
            if (effectPanel != nullptr)
                effectPanel->resized();

            resized();
            break;

        case noGraphPaintingItem:
            if (sharedData != nullptr)
                sharedData->debug.noGraphPainting = ! sharedData->debug.noGraphPainting.load();
            break;

        case noAudioProcessingItem:
            if (sharedData != nullptr)
                sharedData->debug.noAudioProcessing = ! sharedData->debug.noAudioProcessing.load();
            break;

        default:
            break;
    }

    repaint();
}

//==============================================================================
bool AP_Layout::keyPressed (const juce::KeyPress& key)
{
    return effectPanel != nullptr && effectPanel->keyPressed (key);
}

bool AP_Layout::keyStateChanged (bool isKeyDown)
{
    // While a text editor has the focus, typing must not reach the parameters or the panel.
    if (dynamic_cast<juce::TextEditor*> (juce::Component::getCurrentlyFocusedComponent()) != nullptr)
        return false;

    // JUCE does not say which key changed, so each parameter's mapped key is looked up: one that
    // is valid and not down now gets the release call, even if it was not pressed before. Presses
    // are not handled in this loop.
    if (processor != nullptr)
        for (auto* p : processor->params)
            if (p != nullptr)
                if (const auto key = p->getMappedKey(); key.isValid() && ! key.isCurrentlyDown())
                    p->keyPressed (key, false);

    return effectPanel != nullptr && effectPanel->keyStateChanged (isKeyDown);
}
