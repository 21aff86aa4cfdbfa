/*
 * Checks that ShutdownOwned deletes its object exactly once, whether the owner or
 * juce::DeletedAtShutdown::deleteAll comes first, or both at the same time. Counted objects raise
 * a counter as they die. The tests that call deleteAll run in a child process and report through
 * its exit code.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "library/ShutdownOwned.h"

namespace
{
struct Counted
{
    explicit Counted (std::atomic<int>& d) : deletions (d) {}
    ~Counted() { ++deletions; }
    // Refers to the test's own counter, which must outlive the object. It is atomic because either
    // thread may do the deleting in the racing test.
    std::atomic<int>& deletions;
};
} // namespace

TEST (ShutdownOwned, TheOwnerGoingFirstDeletesTheObjectOnce)
{
    std::atomic<int> deletions { 0 };
    {
        ShutdownOwned<Counted> owned;
        owned.reset (std::make_unique<Counted> (deletions));
        ASSERT_NE (owned.get(), nullptr);

        // Replacing deletes the previous one.
        owned.reset (std::make_unique<Counted> (deletions));
        EXPECT_EQ (deletions.load(), 1);
    }

    // One deletion came from the replacement and one from the end of the scope.
    EXPECT_EQ (deletions.load(), 2);
}

TEST (ShutdownOwned, TheFrameworksShutdownGoingFirstDeletesTheObjectOnce)
{
    // In a child process: the framework's shutdown deletes every
    // DeletedAtShutdown object of the process.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            std::atomic<int> deletions { 0 };
            {
                ShutdownOwned<Counted> owned;
                owned.reset (std::make_unique<Counted> (deletions));
                juce::DeletedAtShutdown::deleteAll();

                if (deletions != 1 || owned.get() != nullptr)
                    std::_Exit (2);
            }

            std::_Exit (deletions == 1 ? 0 : 3);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (ShutdownOwned, AnOwnerOnAnotherThreadRacingTheShutdownDeletesOnce)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_EXIT (
        {
            std::atomic<int> deletions { 0 };
            constexpr int rounds = 200;

            for (int i = 0; i < rounds; ++i)
            {
                auto owned = std::make_unique<ShutdownOwned<Counted>>();
                owned->reset (std::make_unique<Counted> (deletions));
                std::thread other ([&] { owned.reset(); });
                juce::DeletedAtShutdown::deleteAll();
                // The thread uses `owned` by reference, so it must finish before the round's
                // variable goes away.
                other.join();
            }

            std::_Exit (deletions == rounds ? 0 : 4);
        },
        ::testing::ExitedWithCode (0), "");
}
