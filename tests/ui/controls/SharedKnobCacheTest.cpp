/*
 * Checks that everyone who acquires the knob cache at the same time gets one shared object, that
 * its layer drawings load, that the rendered frames turn, and that a knob value leads to the right
 * frame. The first test needs no one else to be holding the cache when it starts.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/SharedKnobCache.h"

TEST (SharedKnobCache, OneCachePerProcessWhileAnyoneHoldsIt)
{
    std::weak_ptr<SharedKnobCache> seen;

    {
        auto a = acquireKnobCache();
        auto b = acquireKnobCache();
        EXPECT_EQ (a, b);
        // A weak_ptr is no owner, so it expires once a and b leave the scope.
        seen = a;
    }

    EXPECT_TRUE (seen.expired());
    auto fresh = acquireKnobCache();
    EXPECT_NE (fresh, nullptr);
    EXPECT_FALSE (fresh->isRendered());
}

TEST (SharedKnobCache, TheFourDrawingsParseAndTheFramesTurnTheBody)
{
    auto cache = acquireKnobCache();

    for (int layer = 0; layer < SharedKnobCache::numLayers; ++layer)
    {
        auto* drawing = cache->getDrawing (layer);
        ASSERT_NE (drawing, nullptr) << layer;
        EXPECT_FALSE (drawing->getDrawableBounds().isEmpty()) << layer;
    }

    EXPECT_EQ (cache->getDrawing (SharedKnobCache::numLayers), nullptr);

    const auto& first = cache->getFrame (0);
    EXPECT_TRUE (cache->isRendered());
    EXPECT_EQ (first.getWidth(), SharedKnobCache::frameSize);
    EXPECT_EQ (first.getHeight(), SharedKnobCache::frameSize);
    EXPECT_FALSE (controltest::isBlank (first));

    // The pointer turns: the first and last frames differ.
    const auto& last = cache->getFrame (SharedKnobCache::numFrames - 1);
    bool differs = false;

    for (int y = 0; y < first.getHeight() && ! differs; ++y)
        for (int x = 0; x < first.getWidth() && ! differs; ++x)
            differs = first.getPixelAt (x, y) != last.getPixelAt (x, y);

    EXPECT_TRUE (differs);
}

TEST (SharedKnobCache, FramesForAngles)
{
    struct Case { float value; int frame; };
    // Expected frames are the nearest of 127 steps: 0.5 gives 63.5 and frame 64, 0.25 gives 31.75
    // and frame 32. Values outside 0 to 1 stop at the first or last frame.
    const Case cases[] = { { 0.0f, 0 }, { 1.0f, 127 }, { 0.5f, 64 }, { -0.5f, 0 }, { 2.0f, 127 }, { 0.25f, 32 } };

    for (const auto& c : cases)
        EXPECT_EQ (SharedKnobCache::frameForAngle (SharedKnobCache::angleForValue (c.value)), c.frame) << c.value;

    EXPECT_EQ (SharedKnobCache::frameForAngle (std::numeric_limits<float>::quiet_NaN()), 0);
}
