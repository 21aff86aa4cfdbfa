/*
 * Builds an AP_Layout around a plain panel and a processor, then reads back its bounds, visible
 * parts, menu texts and switch values. Each test makes the processor before the layout, so the
 * layout is destroyed first, while the processor it was given still exists. Button presses, menu
 * choices and timer ticks are made by hand, and the message loop runs only where a click arrives
 * as a message.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "dsp/PixelgrindProcessor.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Button.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/ParamLinkableComponent.h"
#include "ui/editor/AP_Layout.h"
#include "ui/topbar/PresetQuickLaunch.h"

#include <memory>

namespace
{
juce::Component* makePanel (int w, int h)
{
    auto* panel = new juce::Component ("panel");
    panel->setSize (w, h);
    return panel;
}

juce::StringArray menuTexts (const juce::PopupMenu& menu)
{
    // The iterator does not enter submenus by default, so only top-level entries are collected.
    juce::StringArray texts;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        texts.add (item.text);
    }

    return texts;
}
} // namespace

TEST (AP_Layout, SizesItselfToTheTopBarThePanelAndTheRows)
{
    struct Case
    {
        const char* name;
        int panelW, panelH;
        bool favourites, mods;
        int width, height, panelY;
    };

    // Width is the panel's, at least 300, plus 8; height is 25 above the panel, the panel's own,
    // at least 200, and 4 below. A 250 x 150 panel gives 300 + 8 = 308 by 25 + 200 + 4 = 229. The
    // strip adds 37 and pushes the panel down to 62; the modulator row adds 154 and leaves the
    // panel where it was.
    const Case cases[] = {
        { "small panel shown at 300 x 200", 250, 150, false, false, 308, 25 + 200 + 4, 25 },
        { "product panel", 620, 300, false, false, 628, 329, 25 },
        { "favourites strip", 620, 300, true, false, 628, 329 + 37, 62 },
        { "modulator row", 620, 300, false, true, 628, 329 + 154, 25 },
        { "both", 620, 300, true, true, 628, 329 + 37 + 154, 62 },
    };

    for (const auto& c : cases)
    {
        frametest::TestEffect effect (false);
        AP_Layout layout (makePanel (c.panelW, c.panelH), &effect);
        layout.showFavourites (c.favourites);
        layout.showAutomationTools (c.mods);

        EXPECT_EQ (layout.getWidth(), c.width) << c.name;
        EXPECT_EQ (layout.getHeight(), c.height) << c.name;
        ASSERT_NE (layout.getEffectPanel(), nullptr);
        EXPECT_EQ (layout.getEffectPanel()->getY(), c.panelY) << c.name;
        EXPECT_EQ (layout.getEffectPanel()->getWidth(), juce::jmax (300, c.panelW)) << c.name;
        EXPECT_EQ (layout.getQuickLaunch().isVisible(), c.favourites) << c.name;
        EXPECT_EQ (layout.getModRow().isVisible(), c.mods) << c.name;

        // For the product panel without the strip, the panel ends at 25 + 300 = 325, the row spans
        // 331 to 481 and the layout ends at 483.
        if (c.mods)
            EXPECT_EQ (layout.getModRow().getBounds(), juce::Rectangle<int> (4, layout.getEffectPanel()->getBottom() + 6, c.width - 8, 150)) << c.name;
    }
}

TEST (AP_Layout, TopBarButtonsAreWired)
{
    PixelgrindProcessor product;
    AP_Layout layout (makePanel (620, 300), &product);

    // The switches are the processor's own parameters.
    EXPECT_EQ (layout.getEnabledButton().getParam(), &product.enabledParam);
    EXPECT_EQ (layout.getLiveButton().getParam(), &product.liveParam);

    // The modulator toggle and "Mix Mods" in the menu both open the row.
    layout.getAutomationToolsButton().triggerClick();
    // triggerClick only posts a message, so the loop has to run before the click takes effect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (layout.getModRow().isVisible());
    // Closed first, or the check after menuResult would pass on the row the click had opened.
    layout.showAutomationTools (false);
    layout.menuResult (AP_Layout::modsItem);
    EXPECT_TRUE (layout.getModRow().isVisible());

    // The favourites toggle shows the quick-launch strip.
    layout.getFavouritesButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (layout.getQuickLaunch().isVisible());

    // Pressing "Enabled" off disables the effect panel at once.
    auto& button = layout.getEnabledButton();
    const auto press = controltest::mouseEvent (button, { 5.0f, 5.0f }, controltest::left, { 5.0f, 5.0f });
    // The press must start from on, so that reading 0 afterwards proves the button switched it.
    ASSERT_EQ (product.enabledParam.getValue(), 1.0f);
    button.mouseDown (press);
    button.mouseUp (press);
    EXPECT_EQ (product.enabledParam.getValue(), 0.0f);
    EXPECT_FALSE (layout.getEffectPanel()->isEnabled());

    // The timer keeps the panel in step with the switch whoever moves it.
    product.enabledParam.setNormalisedValue (1.0f, false);
    layout.timerCallback();
    EXPECT_TRUE (layout.getEffectPanel()->isEnabled());
    EXPECT_EQ (layout.getLiveState(), 0);
    // The live state reads 0 while the effect is on, 1 once it is off, and 2 when the live switch
    // is then turned on as well.
    product.enabledParam.setNormalisedValue (0.0f, false);
    layout.timerCallback();
    EXPECT_EQ (layout.getLiveState(), 1);
    product.liveParam.setNormalisedValue (1.0f, false);
    layout.timerCallback();
    EXPECT_EQ (layout.getLiveState(), 2);
}

TEST (AP_Layout, MainMenuListsAudioOnlyInTheStandaloneProgram)
{
    struct Case { const char* name; juce::AudioProcessor::WrapperType wrapper; bool audio; };
    // An undefined wrapper is expected to list the audio entry just as the standalone one does.
    const Case cases[] = {
        { "standalone", juce::AudioProcessor::wrapperType_Standalone, true },
        { "undefined", juce::AudioProcessor::wrapperType_Undefined, true },
        { "VST3", juce::AudioProcessor::wrapperType_VST3, false },
    };

    for (const auto& c : cases)
    {
        // AudioProcessor takes its wrapperType from this setting while it is constructed, so the
        // type is set before the effect is made and put back after, or later processors would
        // inherit it.
        juce::AudioProcessor::setTypeOfNextNewPlugin (c.wrapper);
        frametest::TestEffect effect (false);
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
        ASSERT_EQ (effect.wrapperType, c.wrapper);
        AP_Layout layout (makePanel (400, 250), &effect);
        const auto texts = menuTexts (layout.buildMainMenu());

        EXPECT_TRUE (texts.contains ("Account")) << c.name;
        EXPECT_EQ (texts.contains ("Audio & Midi"), c.audio) << c.name;
        EXPECT_TRUE (texts.contains ("Colors")) << c.name;
        EXPECT_TRUE (texts.contains ("Mods")) << c.name;
        EXPECT_FALSE (texts.contains ("Admin")) << c.name;
    }
}

TEST (AP_Layout, ControlsFindTheirProcessorThroughTheLayout)
{
    PixelgrindProcessor product;
    auto* panel = makePanel (400, 250);
    auto* slider = new ML_Slider (product.params[2]);
    panel->addAndMakeVisible (slider);
    AP_Layout layout (panel, &product);

    EXPECT_EQ (LinkViewer::findProcessorFor (*slider), &product);
    EXPECT_EQ (dynamic_cast<ProcessorScope&> (layout).getScopeProcessor(), &product);

    // A Component does not delete its children, so the slider is deleted here, while the panel and
    // the parameter it shows still exist.
    panel->deleteAllChildren();
}

TEST (AP_Layout, ExtraComponentsFollowTheModulatorToggle)
{
    frametest::TestEffect effect (false);
    AP_Layout layout (makePanel (400, 250), &effect);
    juce::TextButton sync ("sync");
    sync.setSize (40, 17);
    layout.extraComponents.add (&sync);
    layout.addAndMakeVisible (sync);
    // The layout's size has not changed since the button was added, so resized is called by hand.
    layout.resized();

    // The button keeps its width of 40 but is stretched from 17 to 21 high, which is the 25 above
    // the panel less 2 at top and bottom.
    EXPECT_EQ (sync.getBounds(), juce::Rectangle<int> (layout.getAutomationToolsButton().getRight() + 8, 2, 40, 21));
    layout.removeChildComponent (&sync);
}
