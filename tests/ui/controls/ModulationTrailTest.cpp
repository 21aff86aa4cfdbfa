/*
 * Checks how a ring of upper and lower modulation values fills, stops and fades. The tests feed
 * push() one pair per tick: non-zero values fill the ring, the first zero stops it and starts the
 * fade, and further zeros run the fade down until no entries are left. A helper copies what
 * forEachEntry() yields into a vector, oldest first.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

#include "ui/controls/ModulationTrail.h"

namespace
{
struct Entry
{
    float upper, lower, alpha;
};

std::vector<Entry> entries (const ModulationTrail& trail, float step = 0.05f)
{
    std::vector<Entry> out;
    trail.forEachEntry (step, [&out] (float u, float l, float a) { out.push_back ({ u, l, a }); });
    return out;
}
} // namespace

TEST (ModulationTrail, IdleUntilModulationThenRingsTheNewestEntries)
{
    ModulationTrail trail;
    EXPECT_FALSE (trail.push (0.0f, 0.0f));
    EXPECT_FALSE (trail.push (1.0e-7f, -1.0e-7f)); // below the threshold
    EXPECT_TRUE (entries (trail).empty());

    for (int i = 1; i <= 60; ++i)
        EXPECT_TRUE (trail.push ((float) i, -(float) i));

    EXPECT_EQ (trail.getRingCount(), 60);
    const auto e = entries (trail);
    ASSERT_EQ (e.size(), (size_t) ModulationTrail::size);

    // Oldest first: 13 .. 60, fainter when older, no fade while modulating.
    EXPECT_EQ (e.front().upper, 13.0f);
    EXPECT_EQ (e.back().upper, 60.0f);
    EXPECT_EQ (e.back().lower, -60.0f);
    // Alpha grows with the position as index / 48 * step + 0.005: index 0 gives 0.005, and index
    // 47 with the step 0.05 gives about 0.054.
    EXPECT_FLOAT_EQ (e.front().alpha, 0.005f);
    EXPECT_FLOAT_EQ (e.back().alpha, 47.0f / 48.0f * 0.05f + 0.005f);
}

TEST (ModulationTrail, AfterModulationStopsTheLastEntriesFadeOut)
{
    struct Case { int pushed; int expectedLength; };
    const Case cases[] = { { 1, 1 }, { 5, 5 }, { 48, 48 }, { 100, 48 } };

    for (const auto& c : cases)
    {
        ModulationTrail trail;

        // i + 1 keeps the first value off zero, which would count as no modulation.
        for (int i = 0; i < c.pushed; ++i)
            trail.push (0.01f * (float) (i + 1), 0.0f);

        // The stopping push still returns true and already applies the first 0.9, so it is tick 1
        // of the count below.
        EXPECT_TRUE (trail.push (0.0f, 0.0f));
        EXPECT_FALSE (trail.isModulating());
        ASSERT_EQ (trail.getTrailLength(), c.expectedLength);
        EXPECT_FLOAT_EQ (trail.getFade(), 0.9f);

        const auto e = entries (trail, 0.025f);
        EXPECT_FLOAT_EQ (e.back().upper, 0.01f * (float) c.pushed);
        EXPECT_FLOAT_EQ (e.front().alpha, 0.005f * 0.9f);

        // 0.9 per tick: gone on the 66th tick after the stop.
        int ticks = 1;

        while (trail.isFading())
        {
            trail.push (0.0f, 0.0f);
            ++ticks;
        }

        // 0.9^65 is about 0.00106 and 0.9^66 about 0.00096, so the cut-off lies between them,
        // whatever the trail's length.
        EXPECT_EQ (ticks, 66);
        EXPECT_TRUE (entries (trail).empty());
        EXPECT_FALSE (trail.push (0.0f, 0.0f));
    }
}

TEST (ModulationTrail, ModulatingAgainDropsTheTrail)
{
    ModulationTrail trail;
    trail.push (0.2f, -0.1f);
    trail.push (0.0f, 0.0f);
    ASSERT_TRUE (trail.isFading());

    trail.push (0.3f, 0.0f);
    EXPECT_FALSE (trail.isFading());
    // One entry, not two: the 0.2 from before the stop is gone.
    EXPECT_EQ (trail.getRingCount(), 1);
    EXPECT_EQ (entries (trail).size(), 1u);

    // A value that is not a number counts as no modulation: the ring stops.
    trail.push (std::numeric_limits<float>::quiet_NaN(), 0.0f);
    EXPECT_FALSE (trail.isModulating());
    EXPECT_TRUE (trail.isFading());
}
