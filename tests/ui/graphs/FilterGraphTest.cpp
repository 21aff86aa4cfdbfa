/*
 * Drives a filter graph over a real processor and compares what it shows with what the engine
 * reports. A change made on the processor travels through pushed parameters and a processed block
 * to the engine, and a call to renderFrame then brings it into the curve that is read back. The
 * selectors, buttons and mouse gestures go the other way, from the graph into the engine or the
 * parameters. Order matters throughout: a requested topology becomes current only in a block, and
 * messages that were posted arrive only once the message loop is pumped. The last test puts a
 * graph on the desktop and lets the display's frames drive it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "core/MySharedData.h"
#include "tests/core/BareProcessor.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/graphs/FilterGraph.h"

namespace
{
constexpr double rate = 48000.0;

// A filter effect with the engine's values taken, and its graph.
struct Fixture
{
    // At the default 400 x 200 the starting window of -24 to 24 dB gives 0.24 dB to a pixel and
    // puts 0 dB at y 100.
    explicit Fixture (int w = 400, int h = 200)
    {
        processor.loadDefaultAtStart = false;
        processor.prepareToPlay (rate, 512);

        for (auto* p : { processor.freqParam, processor.resParam })
            p->setHeld (true);

        graph = std::make_unique<FilterGraph> (processor);
        graph->renderOffscreen = true;
        graph->setSize (w, h);
    }

    // The graph works on the processor, so it has to go first. The order of the members gives the
    // same result; the reset spells it out.
    ~Fixture() { graph.reset(); }

    // Takes the value in the parameter's own unit, such as 1000 for 1 kHz, and converts it to the
    // host's normalised range. Tests that compare with the engine follow it with pushParameters
    // and runBlock.
    void setPlain (MidiParam* p, float plain)
    {
        p->setNormalisedValue (p->plainToHostNormalised (plain), false);
    }

    // The engine takes a pending topology at its next block.
    void runBlock()
    {
        juce::AudioBuffer<float> buffer (2, 512);
        // A new AudioBuffer holds undefined samples; clearing it feeds the filter silence.
        buffer.clear();
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    // Ids in the order the selector lists them, not sorted, so a comparison checks the order as
    // well as the content.
    std::vector<int> modeIds() const
    {
        std::vector<int> ids;

        for (int i = 0; i < graph->modeSelector.getNumItems(); ++i)
            ids.push_back (graph->modeSelector.getItemId (i));

        return ids;
    }

    // Chooses a mode in the selector as its popup does.
    void chooseMode (int id)
    {
        // menuResult takes the position counted from one, while the items are counted from zero.
        // An id that is not listed leaves the selector untouched.
        for (int i = 0; i < graph->modeSelector.getNumItems(); ++i)
            if (graph->modeSelector.getItemId (i) == id)
                graph->modeSelector.menuResult (i + 1);
    }

    // Declared before the graph, which is built on it and must not outlive it.
    SwayvaneProcessor processor;
    std::unique_ptr<FilterGraph> graph;
};

// The engine's magnitude in dB; the processor floors its display curve at
// a magnitude of 0.0631 (-24 dB, the window's bottom).
float engineDb (SwayvaneProcessor& p, float hz)
{
    // The floor also keeps the logarithm away from zero. A magnitude of 2 gives about 6.02 dB, one
    // of 0 gives -24 dB.
    const float m = p.engine.getMagnitudeForFrequency (hz, (float) rate);
    return 20.0f * std::log10 (juce::jmax (m, 0.0631f));
}
// Clicks a button and lets the posted click arrive.
void click (juce::Button& b)
{
    b.triggerClick();
    controltest::pump (10);
}
} // namespace

TEST (FilterGraph, TheCurveMatchesTheEngineAtTheGridFrequencies)
{
    struct Case
    {
        int topology, mode;
        float cutoff, second; // plain values of parameters 2 and 3
    };

    const Case cases[] = {
        { TopologyType::linearSVF, FilterMode::lowpass, 1000.0f, 0.707f },
        { TopologyType::linearSVF, FilterMode::highpass, 3000.0f, 2.0f },
        { TopologyType::linearSVF, FilterMode::bandpass, 700.0f, 1.0f },
        { TopologyType::linearSVF, FilterMode::peak, 2000.0f, 12.0f },
        { TopologyType::linearSVF, FilterMode::lowShelf, 400.0f, -9.0f },
        { TopologyType::ladder, FilterMode::lowpass, 5000.0f, 0.5f },
        { TopologyType::saturatedSVF, FilterMode::highpass, 150.0f, 1.0f },
        { TopologyType::morph, FilterMode::lowBandHigh, 1200.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.topology) + " / " + juce::String (c.mode) + " @ " + juce::String (c.cutoff));
        Fixture f (1000, 300); // 500 curve points
        // The first block makes the topology current with its mode; the plain values are pushed
        // after that and reach the engine in the second block.
        f.processor.setTopology (c.topology);
        f.processor.setFilterMode (c.mode);
        f.runBlock();
        f.setPlain (f.processor.freqParam, c.cutoff);
        f.setPlain (f.processor.resParam, c.second);
        f.processor.pushParameters();
        f.runBlock();

        f.graph->renderFrame();
        ASSERT_EQ (f.graph->getCurvePoints().size(), 500);

        for (const float hz : FilterGraph::gridFrequencies)
        {
            // The tolerance is 0.25 dB up to a level of 12.5 dB either way and 2 % beyond: at -24
            // dB it is 0.48 dB.
            const float expected = engineDb (f.processor, hz);
            const float shown = f.graph->getCurveLevelAt (hz);
            // Between two points of the curve a steep slope bends a little.
            EXPECT_NEAR (shown, expected, juce::jmax (0.25f, 0.02f * std::abs (expected))) << hz << " Hz";
        }
    }
}

TEST (FilterGraph, TheCurveIsDrawnWhereTheGridPutsItsFrequencies)
{
    Fixture f (1000, 300);
    f.processor.setFilterMode (FilterMode::peak);
    f.setPlain (f.processor.freqParam, 1000.0f);
    f.setPlain (f.processor.resParam, 18.0f);
    f.processor.pushParameters();
    f.runBlock();
    f.graph->renderFrame();

    // The curve's highest point is the peak at 1 kHz: on the 1k grid line.
    const auto& points = f.graph->getCurvePoints();
    auto top = points.getFirst();

    // y grows downwards, so the highest point of the curve has the smallest y.
    for (const auto& p : points)
        if (p.y < top.y)
            top = p;

    // 500 points over 1000 pixels lie about 2 pixels apart, so the topmost one may miss the exact
    // peak by that much.
    const float gridX = f.graph->positionToX (FilterGraph::frequencyToPosition (1000.0f));
    EXPECT_NEAR (top.x, gridX, 2.0f);
    EXPECT_NEAR (f.graph->yToLevel (top.y), 18.0f, 0.5f);
}

TEST (FilterGraph, TheTopologySelectorChangesTheEngine)
{
    Fixture f;
    auto& box = f.graph->topologySelector;
    // An assertion, since the loop below reads the selector by the indices of the offered list.
    ASSERT_EQ (box.getNumItems(), (int) FilterGraph::offeredTopologies.size());

    for (int i = 0; i < (int) FilterGraph::offeredTopologies.size(); ++i)
    {
        const auto& item = FilterGraph::offeredTopologies[(size_t) i];
        SCOPED_TRACE (item.label);
        EXPECT_EQ (box.getItemText (i), juce::String (item.label));
        // A ComboBox keeps id 0 for "nothing selected" and topology types begin at 0, so ids are
        // the type plus one.
        EXPECT_EQ (box.getItemId (i), item.type + 1);
    }

    for (const auto& item : FilterGraph::offeredTopologies)
    {
        SCOPED_TRACE (item.label);
        box.setSelectedId (item.type + 1, juce::sendNotificationSync);
        // The choice is only a request at this point; the current type follows after the block
        // below.
        EXPECT_EQ (f.processor.engine.getRequestedType(), item.type);
        EXPECT_EQ (f.graph->getShownTopology(), item.type);

        f.runBlock();
        EXPECT_EQ (f.processor.engine.getCurrentType(), item.type);
    }
}

TEST (FilterGraph, TheModeSelectorChangesTheEngine)
{
    Fixture f;
    // Mode 7 is listed between 4 and 5, so a mode's position says nothing about its id.
    EXPECT_EQ (f.modeIds(), (std::vector<int> { 1, 2, 3, 4, 7, 5, 6 }));

    for (const int mode : { 2, 3, 4, 7, 5, 6, 1 })
    {
        SCOPED_TRACE (mode);
        f.chooseMode (mode);
        EXPECT_EQ (f.processor.engine.getFilterMode(), mode);
        EXPECT_EQ (f.graph->modeSelector.getSelectedItemId(), mode);
    }
}

TEST (FilterGraph, MorphingTopologiesOfferTheMorphingModes)
{
    Fixture f;
    auto& box = f.graph->topologySelector;
    const std::vector<int> morphing { 9, 10, 11 }, plain { 1, 2, 3, 4, 7, 5, 6 };

    // Highpass is not among the morphing modes, so the switch to morph has to replace it with the
    // first of them, 9.
    f.chooseMode (FilterMode::highpass);
    box.setSelectedId (TopologyType::morph + 1, juce::sendNotificationSync);
    EXPECT_EQ (f.modeIds(), morphing);
    EXPECT_EQ (f.processor.engine.getFilterMode(), 9);
    EXPECT_EQ (f.graph->modeSelector.getItemName (0), juce::String ("LP-BP-HP"));

    // A morphing mode already set is kept.
    f.chooseMode (11);
    // Makes morph the current topology before the next one is requested.
    f.runBlock();
    box.setSelectedId (TopologyType::metamorph + 1, juce::sendNotificationSync);
    EXPECT_EQ (f.modeIds(), morphing);
    EXPECT_EQ (f.processor.engine.getFilterMode(), 11);

    // Mode 11 does not exist in the plain list, so the way back falls to its first entry, 1.
    box.setSelectedId (TopologyType::linearSVF + 1, juce::sendNotificationSync);
    EXPECT_EQ (f.modeIds(), plain);
    EXPECT_EQ (f.processor.engine.getFilterMode(), 1);
    EXPECT_EQ (f.graph->modeSelector.getSelectedItemId(), 1);
}

TEST (FilterGraph, AModeChangeWhileAnotherTopologyIsPendingIsIgnored)
{
    Fixture f;
    // The engine moves on without the graph having heard of it yet.
    f.processor.setTopology (TopologyType::sallenKey);
    // Read after the topology request, so that only the choice below could change it.
    const int mode = f.processor.engine.getFilterMode();

    f.chooseMode (FilterMode::notch);
    // The selector still offered the modes of the former topology, so the id chosen from it is not
    // applied.
    EXPECT_EQ (f.processor.engine.getFilterMode(), mode);

    // The graph caught up with the engine meanwhile; now the choice counts.
    EXPECT_EQ (f.graph->getShownTopology(), TopologyType::sallenKey);
    f.chooseMode (FilterMode::notch);
    EXPECT_EQ (f.processor.engine.getFilterMode(), FilterMode::notch);
}

TEST (FilterGraph, ARestoredTypeThatIsNotOfferedIsKeptAndShown)
{
    for (const int type : { 0, 3, 4, 5, 6, 9, 17 })
    {
        SCOPED_TRACE (type);
        Fixture f;
        auto& box = f.graph->topologySelector;

        // A state brings the type; the change message reaches the graph.
        f.processor.setTopology (type);
        // The change message is asynchronous: without pumping, the selector would still show the
        // former topology.
        controltest::pump (20);

        EXPECT_EQ (box.getSelectedId(), type + 1);
        EXPECT_EQ (box.getText(), FilterGraph::getUnofferedLabel (type));
        EXPECT_EQ (f.processor.engine.getRequestedType(), type);

        // An empty choice keeps the topology and shows it again.
        box.setSelectedId (0, juce::sendNotificationSync);
        EXPECT_EQ (f.processor.engine.getRequestedType(), type);
        EXPECT_EQ (box.getSelectedId(), type + 1);

        // Choosing an offered one drops the extra item.
        box.setSelectedId (TopologyType::ladder + 1, juce::sendNotificationSync);
        EXPECT_EQ (f.processor.engine.getRequestedType(), TopologyType::ladder);
        // The count is back to the offered list alone, which shows that the extra item did not
        // stay behind.
        EXPECT_EQ (box.getNumItems(), (int) FilterGraph::offeredTopologies.size());
    }
}

TEST (FilterGraph, AGraphBuiltOverAnUnofferedTypeShowsIt)
{
    SwayvaneProcessor processor;
    processor.loadDefaultAtStart = false;
    // Set before the graph exists, so the graph has to read the type while it is being built. The
    // last check shows that building it does not replace the type with an offered one.
    processor.setTopology (TopologyType::oberheim);

    FilterGraph graph (processor);
    EXPECT_EQ (graph.topologySelector.getSelectedId(), TopologyType::oberheim + 1);
    EXPECT_EQ (graph.getShownTopology(), TopologyType::oberheim);
    EXPECT_EQ (processor.engine.getRequestedType(), TopologyType::oberheim);
}

TEST (FilterGraph, TheFFTButtonStaysReachableAfterEveryResize)
{
    Fixture f;
    auto& button = f.graph->fftButton;
    auto& options = f.graph->getSpectrumView().getOptions();

    // The last size repeats the first, so a layout that depends on the sizes before it would show
    // up.
    const juce::Point<int> sizes[] = { { 400, 200 }, { 620, 300 }, { 160, 100 }, { 1000, 500 }, { 400, 200 } };

    for (const auto size : sizes)
    {
        SCOPED_TRACE (size.toString());
        f.graph->setSize (size.x, size.y);
        EXPECT_TRUE (button.isVisible());
        EXPECT_TRUE (f.graph->getLocalBounds().contains (button.getBounds()));
        EXPECT_FALSE (button.getBounds().intersects (f.graph->gridButton.getBounds()));
        EXPECT_FALSE (button.getBounds().intersects (f.graph->topologySelector.getBounds()));
    }

    // Open, the strip survives resizes and stays inside the graph.
    click (button);
    EXPECT_TRUE (options.isVisible());

    for (const auto size : sizes)
    {
        SCOPED_TRACE (size.toString());
        f.graph->setSize (size.x, size.y);
        EXPECT_TRUE (options.isVisible());
        EXPECT_TRUE (f.graph->getLocalBounds().contains (options.getBounds()));
        // The strip is docked to the button's right edge, so it has to move along with the button.
        EXPECT_EQ (options.getX(), button.getRight());
    }

    click (button);
    EXPECT_FALSE (options.isVisible());

    // Without the grid's controls (the product panel) the button takes the corner.
    f.graph->setControlsVisible (false);
    EXPECT_FALSE (f.graph->gridButton.isVisible());
    EXPECT_TRUE (button.isVisible());
    EXPECT_EQ (button.getPosition(), juce::Point<int> (0, 0));
    click (button);
    EXPECT_TRUE (options.isVisible());
    EXPECT_TRUE (f.graph->getLocalBounds().contains (options.getBounds()));
}

TEST (FilterGraph, TheOptionsSwitchTheSpectrumToTheDifference)
{
    Fixture f;
    auto& options = f.graph->getSpectrumView().getOptions();
    auto& view = f.graph->getSpectrumView();

    struct Case { int button; bool difference; };
    // Button 2 comes twice so that buttons 1 and 0 both start from the difference mode; otherwise
    // the last case would pass even if its click did nothing.
    const Case cases[] = { { 2, true }, { 1, false }, { 2, true }, { 0, false } };

    for (const auto& c : cases)
    {
        click (*options.modeButtons[c.button]);
        EXPECT_EQ (view.isDifferenceMode(), c.difference) << c.button;
    }
}

TEST (FilterGraph, TheGridShowsOnlyOnLargeGraphsWithTheButtonOn)
{
    struct Case { int w, h; bool controls, button, grid; };
    // 150 pixels is the smallest side that still shows the grid, and one side of 149 is enough to
    // hide it. The last two cases are large enough and fail on the controls or the button alone.
    const Case cases[] = { { 400, 200, true, true, true }, { 150, 150, true, true, true }, { 149, 300, true, true, false },
                           { 300, 149, true, true, false }, { 400, 200, false, true, false }, { 400, 200, true, false, false } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h));
        Fixture f;
        f.graph->setControlsVisible (c.controls);

        if (! c.button)
            click (f.graph->gridButton);

        // Sized after the click, so the resize must not bring back a grid that was switched off.
        f.graph->setSize (c.w, c.h);
        EXPECT_EQ (f.graph->isGridOn(), c.grid);
    }
}

TEST (FilterGraph, DraggingSetsFrequencyAndResonanceInBalancedGestures)
{
    Fixture f (400, 200);
    GestureCounter freqHost, resHost;
    f.processor.freqParam->addListener (&freqHost);
    f.processor.resParam->addListener (&resHost);

    auto xOf = [&] (float hz) { return f.graph->positionToX (FilterGraph::frequencyToPosition (hz)); };

    // The window starts at -24..24 dB: a quarter down is 12 dB, 0.75 of the range.
    controltest::Gesture drag { *f.graph, { xOf (1000.0f), 50.0f } };
    drag.press();
    EXPECT_NEAR (f.processor.freqParam->getCurrentValue(), 1000.0f, 10.0f);
    EXPECT_NEAR (f.processor.resParam->getValue(), 0.75f, 1.0e-4f);

    struct Step { float hz, y, value; };
    // The value is 1 - y / 200: y 150 gives 0.25, y 100 gives 0.5 and the top edge gives 1.
    const Step steps[] = { { 5000.0f, 150.0f, 0.25f }, { 200.0f, 100.0f, 0.5f }, { 50.0f, 0.0f, 1.0f } };

    for (const auto& s : steps)
    {
        SCOPED_TRACE (s.hz);
        drag.dragTo ({ xOf (s.hz), s.y });
        EXPECT_NEAR (f.processor.freqParam->getCurrentValue(), s.hz, s.hz * 0.01f);
        EXPECT_NEAR (f.processor.resParam->getValue(), s.value, 1.0e-4f);
    }

    drag.release ({ xOf (50.0f), 0.0f }, true);

    // A press, three moves and a release make one begin and one end per parameter, however many
    // values are set in between.
    EXPECT_EQ (freqHost.begins.load(), 1);
    EXPECT_EQ (freqHost.ends.load(), 1);
    EXPECT_EQ (resHost.begins.load(), 1);
    EXPECT_EQ (resHost.ends.load(), 1);

    // The marker of the values sits under the mouse.
    EXPECT_NEAR (f.graph->valueToX (f.processor.freqParam->getValue()), xOf (50.0f), 0.5f);

    // The counters are declared after the fixture and die before it, so the parameters would be
    // left with dangling listeners.
    f.processor.freqParam->removeListener (&freqHost);
    f.processor.resParam->removeListener (&resHost);
}

TEST (FilterGraph, TheLevelWindowRisesToAPeakAfterAPause)
{
    Fixture f (400, 200);
    f.processor.setFilterMode (FilterMode::peak);
    f.setPlain (f.processor.freqParam, 1000.0f);
    f.setPlain (f.processor.resParam, 24.0f); // +24 dB
    f.processor.pushParameters();
    f.runBlock();

    // The peak reaches 24 dB, the handle (at +24 dB) asks 3 dB more: the
    // top aims at 27 + 0.1 x (27 + 24) = 32.1 dB.
    for (int frame = 0; frame < 5; ++frame)
    {
        f.graph->renderFrame();
        EXPECT_FLOAT_EQ (f.graph->getMaxDb(), 24.0f) << frame;
    }

    // The rise is gradual, so this allows enough frames for the top to settle near its target.
    for (int frame = 0; frame < 200; ++frame)
        f.graph->renderFrame();

    EXPECT_NEAR (f.graph->getMaxDb(), 32.1f, 0.05f);
    EXPECT_FLOAT_EQ (f.graph->getMinDb(), -24.0f);
}

TEST (FilterGraph, ANarrowGraphKeepsTheCurveItHas)
{
    // The 1000-pixel graph has one point per two pixels; at that density 7 pixels give 3 points,
    // fewer than the four checked for below.
    Fixture f (7, 200);
    f.graph->renderFrame();
    EXPECT_LT (f.processor.engine.responseCurve.size(), 4);
    EXPECT_TRUE (f.graph->getCurvePoints().size() < 4);
}

TEST (FilterGraph, OnScreenItRendersFromTheDisplaysFramesOnceTheEditorIsReady)
{
    // The frames come from a real display, so a machine without one skips the test.
    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    SwayvaneProcessor processor;
    processor.loadDefaultAtStart = false;
    processor.prepareToPlay (rate, 512);

    for (auto* p : { processor.freqParam, processor.resParam })
        p->setHeld (true);

    auto shared = getSharedData();
    // The flag lives in shared data that outlasts this test, so its value is kept and put back at
    // the end.
    const bool painted = shared->debug.editorPainted.load();
    shared->debug.editorPainted = false;

    {
        FilterGraph graph (processor);
        graph.setSize (300, 160);
        graph.addToDesktop (0);
        graph.setVisible (true);
        ColorShiftingComponent::markEditorStarted();

        // Until the editor has painted, the canvas shows nothing and renders nothing.
        controltest::pump (100);
        EXPECT_FALSE (graph.hasRenderedFrame());

        shared->debug.editorPainted = true;
        // A rendered frame alone is not enough: the curve must have points too. The wait gives up
        // after 5 seconds.
        EXPECT_TRUE (controltest::pumpUntil ([&] { return graph.hasRenderedFrame() && ! graph.getCurvePoints().isEmpty(); }, 5000));

        // Taken off the desktop while still whole; the scope then destroys it before the shared
        // flag is restored.
        graph.removeFromDesktop();
    }

    shared->debug.editorPainted = painted;
}
