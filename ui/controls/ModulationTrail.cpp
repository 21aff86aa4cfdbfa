/*
 * Collects offsets in a ring while modulation runs; the first silent tick copies them, oldest
 * first, into the trail and empties the ring. After a push at most one of the two therefore holds
 * entries, and forEachEntry relies on that.
 */
#include "ui/controls/ModulationTrail.h"

#include <cmath>

bool ModulationTrail::push (float upper, float lower) noexcept
{
    if (! std::isfinite (upper)) upper = 0.0f;
    if (! std::isfinite (lower)) lower = 0.0f;

    bool changed = false;

    if (std::abs (upper) > silence || std::abs (lower) > silence)
    {
        const auto index = (size_t) (ringCount % size);
        ringUpper[index] = upper;
        ringLower[index] = lower;
        trailLength = 0;
        trailFade = 0.0f;

        // Counted past the ring's size (it only tells which entries are newest);
        // wrapped before it could overflow.
        ringCount = ringCount >= 1000 * size ? size + ringCount % size : ringCount + 1;
        changed = true;
    }
    else if (ringCount > 0)
    {
        const int n = juce::jmin (ringCount, size);

        for (int i = 0; i < n; ++i)
        {
            // With 50 entries counted, n is 48 and copying starts at slot 2, the oldest one left.
            const auto from = (size_t) ((ringCount - n + i) % size);
            trailUpper[(size_t) i] = ringUpper[from];
            trailLower[(size_t) i] = ringLower[from];
        }

        trailFade = 1.0f;
        trailLength = n;
        ringCount = 0;
        changed = true;
    }

    if (trailLength > 0)
    {
        // Also runs in the tick that made the trail, so it first shows at 0.9 and ends after 66
        // ticks.
        trailFade *= fadePerTick;

        if (trailFade < fadeFloor)
        {
            trailLength = 0;
            trailFade = 0.0f;
        }

        changed = true;
    }

    return changed;
}

void ModulationTrail::clear() noexcept
{
    ringCount = 0;
    trailLength = 0;
    trailFade = 0.0f;
}
