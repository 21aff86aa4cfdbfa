/*
 * Checks the step table behind MinBlepTable: one master step falling from 1 towards 0, stretched
 * to a set of longer or shorter levels that fade out at their end. The levels come from a shared
 * instance, while the master is made anew here so that they can be compared with it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "modulation/MinBlepTable.h"

TEST (MinBlepTable, LevelLengthsFollowTheirCutoffs)
{
    const int lengths[] = { 89, 178, 357, 718, 1437, 2875, 5750, 11500, 23000, 46000, 80500 };
    const auto& table = MinBlepTable::getInstance();

    for (int level = 0; level < MinBlepTable::numLevels; ++level)
        EXPECT_EQ (table.getLength (level), lengths[level]) << level;

    EXPECT_EQ (&table, &MinBlepTable::getInstance());
    // Levels outside the range are clamped to the first or last one, not refused.
    EXPECT_EQ (table.getLength (-4), lengths[0]);
    EXPECT_EQ (table.getLength (30), lengths[10]);
}

TEST (MinBlepTable, MasterStepFallsFromOneToNearlyZero)
{
    const auto master = MinBlepTable::makeMasterStep();
    ASSERT_EQ ((int) master.size(), MinBlepTable::masterLength);

    EXPECT_DOUBLE_EQ (master.front(), 1.0);
    EXPECT_LT (std::abs (master.back()), 0.01);

    // Minimum phase: most of the fall happens in the first third.
    EXPECT_LT (master[(size_t) MinBlepTable::masterLength / 3], 0.1);

    for (double v : master)
    {
        ASSERT_TRUE (std::isfinite (v));
        // The step may overshoot while it rings, so the bound lies above 1.
        ASSERT_LT (std::abs (v), 1.2);
    }
}

TEST (MinBlepTable, LevelsStretchTheMasterAndFadeOut)
{
    const auto master = MinBlepTable::makeMasterStep();
    const auto& table = MinBlepTable::getInstance();

    for (int level = 0; level < MinBlepTable::numLevels; ++level)
    {
        const int length = table.getLength (level);
        const float* values = table.getLevel (level);

        EXPECT_NEAR (values[0], 1.0f, 1.0e-6f);
        EXPECT_LT (std::abs (values[length - 1]), 0.01f) << level;

        // Before the fade, value k is the master at k * 161 / length.
        const int probe = length / 4;
        const double position = (double) probe * MinBlepTable::masterLength / length;
        const int lower = (int) position;
        const double expected = master[(size_t) lower] + (master[(size_t) lower + 1] - master[(size_t) lower]) * (position - lower);
        EXPECT_NEAR (values[probe], expected, 1.0e-5) << level;

        for (int k = 0; k < length; ++k)
            ASSERT_TRUE (std::isfinite (values[k]));
    }
}
