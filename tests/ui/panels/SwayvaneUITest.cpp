/*
 * Checks the Swayvane panel in two settings: alone, where its layout depends on its size, and
 * inside the full editor, where its sync switch is placed in the editor's own layout. The first
 * test needs only a processor and resizes the panel directly. The second goes through
 * createEditor(), since the switch gets its parent there, and then clicks it to see the
 * processor's transport flag follow.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/SwayvaneProcessor.h"
#include "ui/controls/ML_Slider.h"
#include "ui/editor/AP_Editor.h"
#include "ui/panels/SwayvaneUI.h"

#include <memory>

TEST (SwayvaneUI, BelowItsSizeOnlyTheGraphShows)
{
    SwayvaneProcessor filter;
    SwayvaneUI panel (filter);
    EXPECT_EQ (panel.getWidth(), 720);
    EXPECT_EQ (panel.getHeight(), 400);
    EXPECT_TRUE ((bool) panel.getProperties()["miniview"]);

    struct Case { const char* name; int w, h; bool compact; };
    // These rows pin the height limit to exactly 400, while the width limit may lie anywhere from
    // 700 to 720.
    const Case cases[] = { { "699 x 400", 699, 400, true }, { "720 x 399", 720, 399, true }, { "720 x 400", 720, 400, false } };

    for (const auto& c : cases)
    {
        panel.setSize (c.w, c.h);
        EXPECT_TRUE (panel.getGraph().isVisible()) << c.name;
        EXPECT_EQ (panel.getSlider (SwayvaneProcessor::freqIndex).isVisible(), ! c.compact) << c.name;

        if (c.compact)
            EXPECT_EQ (panel.getGraph().getBounds(), panel.getLocalBounds()) << c.name;
    }

    // The four knobs down the left, the graph, then "Mix".
    const int d = (400 - 40) / 4;
    // Relies on the last case having left the panel at 720 x 400. There d = 90, so the fourth knob
    // starts at 3 * 90 + 28 = 298: three knobs, the 4 pixel margin and three gaps of 8.
    EXPECT_EQ (panel.getSlider (SwayvaneProcessor::freqIndex).getBounds(), juce::Rectangle<int> (4, 4, d, d));
    EXPECT_EQ (panel.getSlider (SwayvaneProcessor::slopeIndex).getBounds(), juce::Rectangle<int> (4, 3 * d + 28, d, d));
    // The graph starts at 4 + 90 + 2 = 96 and is 720 - 96 - 28 = 596 wide, so it ends at 692, four
    // pixels before the mix slider.
    EXPECT_EQ (panel.getGraph().getBounds(), juce::Rectangle<int> (4 + d + 2, 0, 720 - (4 + d + 2) - 28, 400));
    EXPECT_EQ (panel.getSlider (SwayvaneProcessor::mixIndex).getBounds(), juce::Rectangle<int> (696, 0, 20, 400));
}

TEST (SwayvaneUI, SyncSwitchSitsInTheTopBarAndSetsTheTransport)
{
    SwayvaneProcessor filter;
    // createEditor() hands ownership to the caller. Declared after the processor, the editor is
    // deleted first, as the framework requires.
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (filter.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto* panel = dynamic_cast<SwayvaneUI*> (editor->getEffectPanel());
    ASSERT_NE (panel, nullptr);

    auto& layout = editor->getLayout();
    // The button is a member of the panel but a child of the editor's layout, so it does not
    // follow the panel's own visibility or bounds.
    EXPECT_EQ (panel->syncButton.getParentComponent(), &layout);
    EXPECT_TRUE (layout.extraComponents.contains (&panel->syncButton));
    EXPECT_TRUE (layout.isShowingAutomationTools());

    // Comparing with the earlier value keeps the test independent of the default transport
    // setting.
    const bool before = filter.useHostTransport;
    panel->syncButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_NE (filter.useHostTransport, before);
    EXPECT_EQ (filter.useHostTransport, panel->syncButton.getToggleState());
}
