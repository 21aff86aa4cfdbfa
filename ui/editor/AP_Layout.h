#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

#include "ui/controls/ParamLinkableComponent.h"
#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;
class ML_Button;
class PresetQuickLaunch;
class PresetsComboBox;

// The frame around every effect panel, the editor's only child: a top bar
// (the "Enabled" and "Live" switches, the modulator toggle, the preset
// selector with its buttons, the favourites toggle and the main menu), the
// quick-launch strip when favourites are on, the effect panel at its nominal
// size and, when the modulator toggle is on, the modulator row. The layout
// sizes itself to this content; the editor scales it to the window.
//
// It is the ProcessorScope of the controls inside it: they reach their
// processor through it.
//
// Message thread only. The timer and paintOverChildren read the two switch
// parameters without a lock.
class AP_Layout : public ColorShiftingComponent,
                  public ProcessorScope,
                  private juce::Button::Listener,
                  private juce::Timer
{
public:
    static constexpr int topBarHeight = 25;
    static constexpr int quickLaunchHeight = 35;
    static constexpr int modRowHeight = 150;
    static constexpr int margin = 4;

    // Takes ownership of effectPanel (may be null); processor is normally an
    // InternalPlugin.
    AP_Layout (juce::Component* effectPanel, juce::AudioPluginInstance* processor);
    ~AP_Layout() override;

    InternalPlugin* getScopeProcessor() const override { return processor; }
    juce::Component* getEffectPanel() const noexcept { return effectPanel.get(); }

    // The modulator toggle: shows or hides the modulator row (no notification).
    void showAutomationTools (bool shouldShow);
    bool isShowingAutomationTools() const;
    // Shows or hides the preset selector and its buttons and the favourites toggle.
    void setPresetControlsVisible (bool shouldBeVisible);
    void showFavourites (bool shouldShow);

    // The component in the modulator row (the modulator rack); the layout
    // owns it. Until one is given the row holds an empty rack.
    void setModRow (std::unique_ptr<juce::Component> row);
    juce::Component& getModRow() noexcept { return *modRow; }

    // Top-bar components an effect adds after the layout's own: placed left
    // to right after the modulator toggle, not owned. Call resized after.
    juce::Array<juce::Component*> extraComponents;

    // What the save and browse buttons open: the save panel and the preset
    // browser of the processor (nothing without an InternalPlugin).
    std::function<void()> onSavePreset, onBrowsePresets;

    // The main menu's rows (ids) and what a chosen one does; public for tests.
    enum MenuIds
    {
        accountItem = 1,
        audioItem,
        coloursItem,
        modsItem,
        showDebugItem = 6,
        noGraphPaintingItem = 12,
        noAudioProcessingItem = 13
    };

    juce::PopupMenu buildMainMenu() const;
    void menuResult (int result);

    // The display state the timer last saw: 0 normal, 1 disabled, 2 live.
    int getLiveState() const noexcept { return liveState; }
    void timerCallback() override;

    float nominalWidth = 300.0f, nominalHeight = 200.0f;
    bool miniViewActive = false;
    bool glowDirty = true;

    ML_Button& getEnabledButton() noexcept { return *enabledButton; }
    ML_Button& getLiveButton() noexcept { return *liveButton; }
    juce::DrawableButton& getAutomationToolsButton() noexcept { return automationToolsButton; }
    juce::DrawableButton& getFavouritesButton() noexcept { return favoritesButton; }
    juce::DrawableButton& getMenuButton() noexcept { return menuButton; }
    juce::TextButton& getNextButton() noexcept { return nextButton; }
    juce::TextButton& getPreviousButton() noexcept { return previousButton; }
    PresetsComboBox& getPresetSelector() noexcept { return *presetSelector; }
    PresetQuickLaunch& getQuickLaunch() noexcept { return *quickLaunch; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;
    void childBoundsChanged (juce::Component*) override;
    bool keyPressed (const juce::KeyPress&) override;
    bool keyStateChanged (bool isKeyDown) override;

private:
    class EmptyRack;

    void buttonClicked (juce::Button*) override;
    void setUpIconButton (juce::DrawableButton& b, int icon, const juce::String& tip);
    void renderGlow();
    void drawTopBar (juce::Graphics&);

    InternalPlugin* processor = nullptr;
    std::unique_ptr<juce::Component> effectPanel;

    std::unique_ptr<ML_Button> enabledButton, liveButton;
    juce::DrawableButton automationToolsButton { "Automation Tools", juce::DrawableButton::ImageFitted };
    juce::DrawableButton favoritesButton { "favorites", juce::DrawableButton::ImageFitted };
    juce::DrawableButton menuButton { "menu", juce::DrawableButton::ImageFitted };
    juce::DrawableButton saveButton { "save program", juce::DrawableButton::ImageFitted };
    juce::DrawableButton browseButton { "browse presets", juce::DrawableButton::ImageFitted };
    juce::DrawableButton refreshButton { "Refresh", juce::DrawableButton::ImageFitted };
    juce::TextButton nextButton { ">" }, previousButton { "<" };
    juce::TextButton debugButton { "DEBUG" };
    std::unique_ptr<PresetsComboBox> presetSelector;
    std::unique_ptr<PresetQuickLaunch> quickLaunch;
    std::unique_ptr<juce::Component> modRow;
    juce::TooltipWindow tooltipWindow { nullptr, 700 };

    bool presetControlsVisible = true;
    int liveState = 0;
    juce::Image glowImage;
    int lastScreenX = 0, lastScreenY = 0;
    float physicalScale = 1.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Layout)
};
