/*
 * Checks a stereo scope that reads left and right samples from two queues, maps each pair to a
 * point and draws the trace into an off-screen image. The tests fill the queues by hand and call
 * drainAndDraw directly, so the count it returns, what is left in the queues and the pixels can be
 * compared without a timer. The last test covers the scope's second role, a pad whose mouse
 * position drives two parameters.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/graphs/Goniometer.h"

#include <vector>

namespace
{
LockFreeQueue::Ptr makeQueue()
{
    LockFreeQueue::Ptr q (new LockFreeQueue());
    q->setSize (1000);
    return q;
}

void pushConstant (LockFreeQueue& q, float v, int n)
{
    const std::vector<float> samples ((size_t) n, v);
    q.push (samples.data(), n);
}
} // namespace

TEST (Goniometer, SamplesMapToAQuarterOfTheImageFromTheCentre)
{
    struct Case { float l, r; juce::Point<int> expected; };
    // On a 400 x 200 image the centre is (200, 100) and a full-scale sample moves the point by a
    // quarter of the side. So left 0.5 gives x = 200 + 0.5 * 100 = 250, and right -1 gives y = 100
    // - 50 = 50.
    const Case cases[] = {
        { 0.0f, 0.0f, { 200, 100 } },
        { 1.0f, 1.0f, { 300, 150 } },     // equal: down and to the right
        { -1.0f, -1.0f, { 100, 50 } },    // up and to the left
        { 1.0f, -1.0f, { 300, 50 } },
        { 0.5f, 0.0f, { 250, 100 } },
    };

    for (const auto& c : cases)
        EXPECT_EQ (Goniometer::pointFor (c.l, c.r, 400, 200), c.expected) << c.l << ", " << c.r;
}

TEST (Goniometer, FewerThanTwentySamplesLeaveEverythingAsItIs)
{
    auto left = makeQueue(), right = makeQueue();
    Goniometer scope (left, right);
    scope.setSize (200, 200);

    // One sample short of the minimum on both sides, so the frame must return 0 and leave the
    // samples queued for a later one.
    pushConstant (*left, 0.5f, Goniometer::minimumSamples - 1);
    pushConstant (*right, 0.5f, Goniometer::minimumSamples - 1);

    EXPECT_EQ (scope.drainAndDraw(), 0);
    EXPECT_EQ (left->getNumReady(), Goniometer::minimumSamples - 1);
    EXPECT_FALSE (controltest::anyVisiblePixel (scope.getFrontImage()));
}

TEST (Goniometer, AFrameDrainsBothQueuesAndDrawsTheTrace)
{
    auto left = makeQueue(), right = makeQueue();
    Goniometer scope (left, right);
    scope.setSize (200, 200);

    pushConstant (*left, 0.5f, 300);
    pushConstant (*right, 0.5f, 300);

    EXPECT_EQ (scope.drainAndDraw(), 300);
    EXPECT_EQ (left->getNumReady(), 0);
    EXPECT_EQ (right->getNumReady(), 0);

    // Drawn into the back image, which the canvas shows next.
    const auto& image = scope.getBackImage();
    ASSERT_EQ (image.getWidth(), 200);
    // With both samples at 0.5 the point is 100 + 0.5 * 50 = 125 on each axis.
    const auto p = Goniometer::pointFor (0.5f, 0.5f, image.getWidth(), image.getHeight());
    EXPECT_GT (image.getPixelAt (p.x, p.y).getAlpha(), 0);
    EXPECT_GT (scope.getLevel(), 0.0f);

    // The opposite corner stays empty.
    const auto q = Goniometer::pointFor (-0.5f, -0.5f, image.getWidth(), image.getHeight());
    EXPECT_EQ (image.getPixelAt (q.x, q.y).getAlpha(), 0);
}

TEST (Goniometer, PadGesturesAreBalanced)
{
    auto left = makeQueue(), right = makeQueue();
    Goniometer scope (left, right);
    scope.setSize (200, 100);

    MidiParam x ("X", juce::NormalisableRange<float> (0.0f, 1.0f));
    MidiParam y ("Y", juce::NormalisableRange<float> (0.0f, 1.0f));
    scope.setParameters (&x, &y);

    const auto event = [&] (float px, float py)
    {
        return controltest::mouseEvent (scope, { px, py }, controltest::left, { 50.0f, 25.0f });
    };

    // At 200 x 100, x is 50 / 200 = 0.25, while y counts upward: 1 - 25 / 100 = 0.75.
    scope.mouseDown (event (50.0f, 25.0f));
    EXPECT_TRUE (x.isInGesture());
    EXPECT_TRUE (y.isInGesture());
    EXPECT_NEAR (x.getValue(), 0.25f, 1.0e-5f);
    EXPECT_NEAR (y.getValue(), 0.75f, 1.0e-5f);

    // Right of and above the pad, so both values stop at 1 while the gestures stay open until
    // mouseUp.
    scope.mouseDrag (event (400.0f, -10.0f));
    EXPECT_NEAR (x.getValue(), 1.0f, 1.0e-5f);
    EXPECT_NEAR (y.getValue(), 1.0f, 1.0e-5f);

    scope.mouseUp (event (400.0f, -10.0f));
    EXPECT_FALSE (x.isInGesture());
    EXPECT_FALSE (y.isInGesture());
}
