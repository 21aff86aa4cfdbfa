/*
 * Checks a graph that doubles as an XY pad: mouse positions become two parameter values, and
 * pictures are drawn off-screen through a pair of images. The first tests cover the mapping, the
 * active state and the binding, the next ones the begin and end calls the host sees during a drag.
 * The last three follow renderFrame, where renderGraph paints the back image and an active frame
 * then makes it the front one. CountingGraph counts the painted frames and TwoParams records the
 * host calls, so both paths can be compared as numbers.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/core/FrameTestHelpers.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/graphs/XY_Graph.h"

namespace
{
// A graph that counts its frames and paints a solid picture.
struct CountingGraph : XY_Graph
{
    // The defaults give a graph with no plugin and no parameter index, for tests that bind
    // parameters directly or need none.
    explicit CountingGraph (InternalPlugin* p = nullptr, int x = -1, int y = -1) : XY_Graph (p, x, y)
    {
        renderOffscreen = true;
    }

    // The count rises only when a picture is really painted, so a renderFrame that keeps the old
    // picture can be told apart from one that paints.
    void renderGraph() override
    {
        ++frames;
        // One flat colour over the whole image means that a pixel differing between two renders
        // comes from something drawn on top, such as the marker.
        getBackImage().clear (getBackImage().getBounds(), juce::Colour (0xff203040));
    }

    int frames = 0;
};

// Two host parameters the graph can drive, each with a host listener.
struct TwoParams
{
    controltest::HostedParam x { "X" }, y { "Y" };
};
} // namespace

TEST (XY_Graph, PositionsMapToValuesClampedToTheGraph)
{
    CountingGraph graph;
    graph.setSize (200, 100);

    struct Case { float x, y, xValue, yValue; };
    // The graph is 200 x 100 and y is flipped, so (50, 25) gives 50 / 200 = 0.25 and 1 - 25 / 100
    // = 0.75. The last two rows lie outside the graph and must give the same values as its nearest
    // corner.
    const Case cases[] = { { 0.0f, 0.0f, 0.0f, 1.0f }, { 50.0f, 25.0f, 0.25f, 0.75f }, { 200.0f, 100.0f, 1.0f, 0.0f },
                           { -30.0f, -10.0f, 0.0f, 1.0f }, { 260.0f, 180.0f, 1.0f, 0.0f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_FLOAT_EQ (graph.xToValue (c.x), c.xValue);
        EXPECT_FLOAT_EQ (graph.yToValue (c.y), c.yValue);
    }

    struct Back { float v, x, y; };
    // The way back clamps too: a value of 2 is treated as 1 and lands on x = 200, y = 0, and -1 is
    // treated as 0.
    const Back backs[] = { { 0.0f, 0.0f, 100.0f }, { 0.5f, 100.0f, 50.0f }, { 1.0f, 200.0f, 0.0f }, { -1.0f, 0.0f, 100.0f }, { 2.0f, 200.0f, 0.0f } };

    for (const auto& b : backs)
    {
        EXPECT_FLOAT_EQ (graph.valueToX (b.v), b.x);
        EXPECT_FLOAT_EQ (graph.valueToY (b.v), b.y);
    }
}

TEST (XY_Graph, IsActiveWhileEnabledAndBothParametersAreHeld)
{
    struct Case
    {
        const char* name;
        bool graphEnabled, effectEnabled, bindX, bindY, holdX, holdY;
        bool active;
    };

    // The flags follow the order of the struct. Rows two to five each switch off one flag of the
    // first row, and one is enough to make the graph inactive. The last two rows show that the
    // held state counts only when both parameters are bound: with one or none, the graph is active
    // although nothing is held.
    const Case cases[] = {
        { "all held", true, true, true, true, true, true, true },
        { "graph disabled", false, true, true, true, true, true, false },
        { "effect off", true, false, true, true, true, true, false },
        { "x not held", true, true, true, true, false, true, false },
        { "y not held", true, true, true, true, true, false, false },
        { "only x bound", true, true, true, false, false, false, true },
        { "nothing bound", true, true, false, false, false, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        frametest::TestEffect fx (true);
        fx.enabledParam.setNormalisedValue (c.effectEnabled ? 1.0f : 0.0f, false);

        TwoParams params;
        params.x.param.setHeld (c.holdX);
        params.y.param.setHeld (c.holdY);

        CountingGraph graph (&fx);
        graph.setParameters (c.bindX ? &params.x.param : nullptr, c.bindY ? &params.y.param : nullptr);
        graph.setEnabled (c.graphEnabled);

        EXPECT_EQ (graph.isGraphActive(), c.active);
    }
}

TEST (XY_Graph, BindsParametersByIndexAndNothingPastTheArray)
{
    frametest::TestEffect fx (true);
    auto* a = new MidiParam ("A", { 0.0f, 1.0f });
    auto* b = new MidiParam ("B", { 0.0f, 1.0f });
    fx.params.add (a);
    fx.params.add (b);
    fx.registerParameters();
    // The positions are looked up instead of taken as 0 and 1, because the effect can have
    // parameters of its own in the same array.
    const int first = fx.params.indexOf (a), second = fx.params.indexOf (b);

    struct Case { int x, y; MidiParam* expectedX; MidiParam* expectedY; };
    // A -1 on either side leaves both parameters unbound, even if the other index is valid. An
    // index past the end is different: only that side is null, and x is still bound to a.
    const Case cases[] = { { first, second, a, b }, { second, first, b, a }, { -1, second, nullptr, nullptr },
                           { first, -1, nullptr, nullptr }, { first, fx.params.size() + 3, a, nullptr } };

    for (const auto& c : cases)
    {
        CountingGraph graph (&fx, c.x, c.y);
        EXPECT_EQ (graph.getXParam(), c.expectedX);
        EXPECT_EQ (graph.getYParam(), c.expectedY);
        EXPECT_EQ (graph.getPlugin(), &fx);
    }

    // Past the array nothing is appended.
    EXPECT_EQ (fx.params.getLast(), b);
}

TEST (XY_Graph, APressAndDragSetBothValuesInOneBalancedGesturePerParameter)
{
    TwoParams params;
    CountingGraph graph;
    graph.setSize (200, 100);
    graph.setParameters (&params.x.param, &params.y.param);

    // The press alone must already set both values, before any movement: 50 / 200 = 0.25 and 1 -
    // 25 / 100 = 0.75.
    controltest::Gesture drag { graph, { 50.0f, 25.0f } };
    drag.press();
    EXPECT_FLOAT_EQ (params.x.param.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (params.y.param.getValue(), 0.75f);
    EXPECT_EQ (params.x.host.begins, 1);
    EXPECT_EQ (params.y.host.begins, 1);

    drag.dragTo ({ 150.0f, 75.0f });
    EXPECT_FLOAT_EQ (params.x.param.getValue(), 0.75f);
    EXPECT_FLOAT_EQ (params.y.param.getValue(), 0.25f);

    // A drag that leaves the graph goes on, with the values held at the edge: x = 400 and y = -50
    // both give 1.
    drag.dragTo ({ 400.0f, -50.0f });
    EXPECT_FLOAT_EQ (params.x.param.getValue(), 1.0f);
    EXPECT_FLOAT_EQ (params.y.param.getValue(), 1.0f);

    drag.release ({ 400.0f, -50.0f }, true);

    // Three value changes still count as one begin and one end, so the moves in between open no
    // gesture of their own.
    for (auto* p : { &params.x, &params.y })
    {
        EXPECT_EQ (p->host.begins, 1);
        EXPECT_EQ (p->host.ends, 1);
        EXPECT_FALSE (p->param.isInGesture());
    }

    // A release without a press ends nothing.
    graph.mouseUp (controltest::mouseEvent (graph, { 10.0f, 10.0f }));
    EXPECT_EQ (params.x.host.ends, 1);
}

TEST (XY_Graph, GesturesStayBalancedWhenTheBindingChangesDuringADrag)
{
    TwoParams first, second;
    CountingGraph graph;
    graph.setSize (200, 100);
    graph.setParameters (&first.x.param, &first.y.param);

    controltest::Gesture drag { graph, { 20.0f, 20.0f } };
    drag.press();
    // Swapped between press and release. The begin went to the first pair, so the end has to go
    // there as well, or the host would be left with an open gesture on a parameter the graph no
    // longer drives.
    graph.setParameters (&second.x.param, &second.y.param);
    drag.dragTo ({ 120.0f, 60.0f });
    drag.release ({ 120.0f, 60.0f }, true);

    for (auto* p : { &first.x, &first.y })
    {
        EXPECT_EQ (p->host.begins, 1);
        EXPECT_EQ (p->host.ends, 1);
    }

    // The new binding was moved by the drag but never began a gesture.
    EXPECT_EQ (second.x.host.begins, 0);
    EXPECT_EQ (second.x.host.ends, 0);

    // A graph destroyed in the middle of a drag ends its gestures.
    {
        // The inner scope closes with the button still down and no release call, so the ends can't
        // come from mouseUp.
        CountingGraph other;
        other.setSize (200, 100);
        other.setParameters (&second.x.param, &second.y.param);
        controltest::Gesture held { other, { 20.0f, 20.0f } };
        held.press();
    }

    EXPECT_EQ (second.x.host.begins, second.x.host.ends);
    EXPECT_EQ (second.y.host.begins, second.y.host.ends);
}

TEST (XY_Graph, WithoutBothParametersTheMouseChangesNothing)
{
    TwoParams params;
    CountingGraph graph;
    graph.setSize (200, 100);
    // Starts at 0.5, away from what the mouse would set: the press at x = 10 would give 0.05 and
    // the drag to 190 would give 0.95.
    params.x.param.setNormalisedValue (0.5f, false);
    graph.setParameters (&params.x.param, nullptr);

    controltest::Gesture drag { graph, { 10.0f, 10.0f } };
    drag.press();
    drag.dragTo ({ 190.0f, 90.0f });
    drag.release ({ 190.0f, 90.0f }, true);

    EXPECT_FLOAT_EQ (params.x.param.getValue(), 0.5f);
    EXPECT_EQ (params.x.host.begins, 0);
    EXPECT_EQ (params.x.host.ends, 0);
}

TEST (XY_Graph, ImagesFollowTheSizeUpToALimitAndThePixelScale)
{
    struct Case { int w, h; float scale; int imageW, imageH; };
    // Each side is capped on its own, at 1280 and 720, and then multiplied by the scale: 2000 x
    // 1000 at scale 2 gives 2560 x 1440, so the proportions of a large graph are not kept. The
    // last row shows that a very small graph gets a 500 x 500 image instead of one of its own
    // size.
    const Case cases[] = { { 300, 200, 1.0f, 300, 200 }, { 2000, 1000, 1.0f, 1280, 720 }, { 300, 200, 2.0f, 600, 400 },
                           { 2000, 1000, 2.0f, 2560, 1440 }, { 30, 8, 1.0f, 500, 500 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.w) + "x" + juce::String (c.h) + " @" + juce::String (c.scale));
        CountingGraph graph;
        graph.setSize (c.w, c.h);
        graph.renderFrame (c.scale);

        EXPECT_EQ (graph.getFrontImage().getWidth(), c.imageW);
        EXPECT_EQ (graph.getFrontImage().getHeight(), c.imageH);
        EXPECT_EQ (graph.getBackImage().getWidth(), c.imageW);
    }
}

TEST (XY_Graph, AnInactiveGraphRendersOnceThenKeepsItsPicture)
{
    frametest::TestEffect fx (true);
    CountingGraph graph (&fx);
    graph.setSize (100, 100);

    // No parameters are bound, so the graph is active through the effect alone and each call
    // paints.
    graph.renderFrame();
    graph.renderFrame();
    EXPECT_EQ (graph.frames, 2);

    fx.enabledParam.setNormalisedValue (0.0f, false);
    // Taken after the effect is switched off, as the reference for the calls that follow: neither
    // the front index nor the picture may change.
    const auto shown = graph.getFrontImage().getPixelAt (50, 50);
    const bool front = graph.getFrontIndex();

    for (int i = 0; i < 5; ++i)
        graph.renderFrame();

    EXPECT_EQ (graph.frames, 2);
    EXPECT_EQ (graph.getFrontIndex(), front);
    EXPECT_EQ (graph.getFrontImage().getPixelAt (50, 50), shown);

    // A new size needs a first picture even while inactive.
    graph.setSize (120, 120);
    graph.renderFrame();
    EXPECT_EQ (graph.frames, 3);
    EXPECT_TRUE (graph.hasRenderedFrame());

    fx.enabledParam.setNormalisedValue (1.0f, false);
    // Once active again, a frame has to paint and also swap the images, so the index is compared
    // as well as the count.
    const bool before = graph.getFrontIndex();
    graph.renderFrame();
    EXPECT_EQ (graph.frames, 4);
    EXPECT_NE (graph.getFrontIndex(), before);
}

TEST (XY_Graph, TheCanvasShowsTheFrontPictureAndTheMarkerOnlyWhileActive)
{
    TwoParams params;
    params.x.param.setHeld (true);
    params.y.param.setHeld (true);
    params.x.param.setNormalisedValue (0.5f, false);
    params.y.param.setNormalisedValue (0.5f, false);

    CountingGraph graph;
    graph.setSize (100, 100);
    graph.setParameters (&params.x.param, &params.y.param);

    // First without the marker, to get a plain picture to compare with. Values of 0.5 in a 100 x
    // 100 graph put the marker at (50, 50), and (20, 20) is far enough away to stay untouched.
    graph.showMarker = false;
    const auto plain = controltest::render (graph);
    // A lower bound, since the test only needs a picture to exist and not a fixed number of
    // frames.
    EXPECT_GE (graph.frames, 1);

    // The marker dot sits at the values' place, over the picture.
    graph.showMarker = true;
    const auto marked = controltest::render (graph);
    EXPECT_NE (marked.getPixelAt (50, 50), plain.getPixelAt (50, 50));
    EXPECT_EQ (marked.getPixelAt (20, 20), plain.getPixelAt (20, 20));

    // Inactive: the picture without the marker.
    params.x.param.setHeld (false);
    const auto inactive = controltest::render (graph);
    EXPECT_EQ (inactive.getPixelAt (50, 50), plain.getPixelAt (50, 50));
}
