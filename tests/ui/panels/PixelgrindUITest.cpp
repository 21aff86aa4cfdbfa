/*
 * Checks the Pixelgrind panel against a real PixelgrindProcessor: its layout at several sizes, the
 * names and tooltips of its filter sliders, the noise button, and the parameter behind each slider
 * from index 1 up. Every test creates the processor first and the panel second, so the panel is
 * destroyed before the processor it was built on. Changes made on the processor reach the panel
 * through refreshFromProcessor() or through a change message. Clicks and change messages are
 * delivered by the message loop, so pump() has to run before their effect is checked.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/FilterTopology.h"
#include "dsp/PixelgrindProcessor.h"
#include "ui/controls/ML_Slider.h"
#include "ui/graphs/Goniometer.h"
#include "ui/panels/PixelgrindUI.h"

#include <memory>

namespace
{
void pump (int ms = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}
} // namespace

TEST (PixelgrindUI, BelowItsSizeOnlyTheScopeShows)
{
    PixelgrindProcessor product;
    PixelgrindUI panel (product);
    EXPECT_EQ (panel.getWidth(), 620);
    EXPECT_EQ (panel.getHeight(), 300);
    EXPECT_TRUE ((bool) panel.getProperties()["miniview"]);

    // Each limit is probed one pixel short with the other dimension large enough, so either
    // dimension alone must be able to switch the panel to its small view. The last two rows also
    // check that growing again brings the hidden controls back.
    struct Case { const char* name; int w, h; bool full; };
    const Case cases[] = {
        { "619 x 300", 619, 300, false },
        { "620 x 299", 620, 299, false },
        { "620 x 300", 620, 300, true },
        { "900 x 400", 900, 400, true },
    };

    for (const auto& c : cases)
    {
        panel.setSize (c.w, c.h);
        EXPECT_TRUE (panel.getScope().isVisible()) << c.name;
        EXPECT_EQ (panel.getFilterGraph().isVisible(), c.full) << c.name;
        EXPECT_EQ (panel.getWaveGraph().isVisible(), c.full) << c.name;
        EXPECT_EQ (panel.getSlider (2).isVisible(), c.full) << c.name;

        // In the full layout the scope is a square whose side follows the height alone: at 900 x
        // 400 it is 400 - 15 = 385 pixels, starting at x = 15.
        if (! c.full)
            EXPECT_EQ (panel.getScope().getBounds(), panel.getLocalBounds()) << c.name;
        else
            EXPECT_EQ (panel.getScope().getBounds(), juce::Rectangle<int> (15, 0, c.h - 15, c.h - 15)) << c.name;
    }
}

TEST (PixelgrindUI, ControlsSitAroundTheirGraphs)
{
    PixelgrindProcessor product;
    PixelgrindUI panel (product);
    const auto& scope = panel.getScope();
    const auto graph = panel.getFilterGraph().getBounds();
    const auto wave = panel.getWaveGraph().getBounds();

    // Expected bounds are for the 620 x 300 the panel gives itself. Some are written relative to
    // the scope or a graph, so they check adjacency: the scope ends at 15 + 285 = 300, which puts
    // the noise knob at x = 310. An empty rectangle stands for a slider that gets no area at all.
    struct Case { const char* name; int slider; juce::Rectangle<int> bounds; };
    const Case cases[] = {
        { "rate beside the scope", 4, { 0, 0, 15, 285 } },
        { "bits under the scope", 3, { 15, 285, 285, 15 } },
        { "noise", 2, { scope.getRight() + 10, 25, 100, 100 } },
        { "spread", 6, { scope.getRight() + 10, 175, 100, 100 } },
        { "gain beside the filter", 11, { graph.getX() - 15, graph.getY(), 15, graph.getHeight() } },
        { "freq under the filter", 9, { graph.getX(), graph.getBottom(), graph.getWidth() / 2, 15 } },
        { "lfo depth beside its graph", 14, { wave.getX() - 15, wave.getY(), 15, wave.getHeight() } },
        { "mix at the right edge", 1, { 600, 0, 20, 285 } },
        { "slope not shown", 12, {} },
    };

    for (const auto& c : cases)
        EXPECT_EQ (panel.getSlider (c.slider).getBounds(), c.bounds) << c.name;

    // Fixes the position the relative cases above depend on. The graph and the noise button share
    // a right edge, 435 + 161 = 556 + 40 = 596, and the button ends at y = 25, two pixels above
    // the graph.
    EXPECT_EQ (graph, juce::Rectangle<int> (435, 27, 161, 160));
    EXPECT_EQ (panel.getNoiseButton().getBounds(), juce::Rectangle<int> (556, 0, 40, 25));
}

TEST (PixelgrindUI, FilterLabelsAreThePanelsAndHostNamesStay)
{
    PixelgrindProcessor product;
    // Taken before the panel exists, so a rename of the host parameters by the panel's constructor
    // would also be caught. Entry 0 belongs to parameter 9, hence the i - 9 below.
    juce::StringArray hostNames;

    for (int i = 9; i <= 12; ++i)
        hostNames.add (product.params[i]->getName (64));

    PixelgrindUI panel (product);
    EXPECT_EQ (panel.getSlider (9).getName(), "Freq");
    EXPECT_EQ (panel.getSlider (10).getName(), "Res");
    EXPECT_EQ (panel.getSlider (11).getName(), "Gain");

    for (int type : { (int) TopologyType::ladder, (int) TopologyType::formant, (int) TopologyType::linearSVF })
    {
        // Each switch is followed by the message loop and an explicit refresh, so the names are
        // compared after both ways the panel could have reacted.
        product.filterEffect.setTopology (type);
        pump();
        panel.refreshFromProcessor();

        for (int i = 9; i <= 12; ++i)
            EXPECT_EQ (product.params[i]->getName (64), hostNames[i - 9]) << "type " << type << ", parameter " << i;

        EXPECT_EQ (panel.getSlider (9).getName(), "Freq") << type;
        // Slider 9 shows the engine's parameter 0, so its tooltip must follow the current
        // topology's help text. A topology without a text for it is not checked.
        const auto help = product.filterEffect.engine.getParameterInfo (0).helpText;

        if (help.isNotEmpty())
            EXPECT_EQ (panel.getSlider (9).getTooltip(), help) << type;
    }
}

TEST (PixelgrindUI, NoiseButtonAndNoiseModeFollowEachOther)
{
    PixelgrindProcessor product;
    PixelgrindUI panel (product);
    auto& button = panel.getNoiseButton();
    auto& mode = *product.noiseModeParam;

    // Starting from 1 makes the first click switch off and the second switch on, so both
    // directions are covered. The toggle state and the parameter agree as on = 1, off = 0.
    mode.setPlainValue (1.0f);
    panel.refreshFromProcessor();
    ASSERT_TRUE (button.getToggleState());

    // A click sets the parameter.
    button.triggerClick();
    // triggerClick() only posts the click; without running the loop the old state would still be
    // seen.
    pump();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (mode.getCurrentValue(), 0.0f);
    button.triggerClick();
    pump();
    EXPECT_EQ (mode.getCurrentValue(), 1.0f);

    // A change from elsewhere (a preset) moves the button without a click.
    struct Clicks : juce::Button::Listener
    {
        void buttonClicked (juce::Button*) override { ++count; }
        int count = 0;
    } clicks;

    // Added after the two real clicks, so the counter starts at zero for the outside change.
    button.addListener (&clicks);
    mode.setPlainValue (0.0f);
    // The change message is delivered asynchronously, so the button moves during pump(). A count
    // of 0 then shows that the toggle was set without notifying click listeners; otherwise the
    // panel could write the value back to the parameter it came from.
    product.sendChangeMessage();
    pump();
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (clicks.count, 0);
    // The button outlives the local listener, which is destroyed before the panel, so it must not
    // keep the pointer.
    button.removeListener (&clicks);
}

TEST (PixelgrindUI, FreshProductShowsUsableControls)
{
    PixelgrindProcessor product;
    PixelgrindUI panel (product);

    // Slider 0 is left out; the checks start at index 1. The assertion on the pointer ends the
    // test before a null parameter could be dereferenced.
    for (int i = 1; i < panel.getNumSliders(); ++i)
    {
        auto* p = panel.getSlider (i).getParam();
        ASSERT_NE (p, nullptr) << i;
        EXPECT_TRUE (p->isHeldOrInGesture()) << p->getName (64);
    }
}
