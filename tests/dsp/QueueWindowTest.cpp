/*
 * Checks a window that drains a queue and returns the newest samples, oldest first, at the
 * requested size. Samples from earlier reads fill the front when too few are new, and zeros stand
 * in where there is no history. The tests push rising numbers, so each expected list shows which
 * samples were kept.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

#include "dsp/QueueWindow.h"

namespace
{
// Small whole numbers are exact in float, so the lists can be compared for equality.
void pushRange (LockFreeQueue& q, float from, int count)
{
    for (int i = 0; i < count; ++i)
        q.push (from + (float) i);
}

std::vector<float> read (QueueWindow& w, int size)
{
    // No test expects -1, so a slot that readLatest left unwritten would fail the comparison.
    std::vector<float> out ((size_t) size, -1.0f);
    w.readLatest (out.data(), size);
    return out;
}
} // namespace

TEST (QueueWindow, FewNewSamplesFollowTheNewestOldOnes)
{
    LockFreeQueue::Ptr queue (new LockFreeQueue (100));
    QueueWindow window (queue);

    pushRange (*queue, 1.0f, 8);
    EXPECT_EQ (read (window, 8), (std::vector<float> { 1, 2, 3, 4, 5, 6, 7, 8 }));

    // Three new samples push out the three oldest: 4 to 8 stay, then 9 to 11 follow.
    pushRange (*queue, 9.0f, 3);
    EXPECT_EQ (read (window, 8), (std::vector<float> { 4, 5, 6, 7, 8, 9, 10, 11 }));
    EXPECT_EQ (queue->getNumReady(), 0);

    // Nothing new: the same window again.
    EXPECT_EQ (read (window, 8), (std::vector<float> { 4, 5, 6, 7, 8, 9, 10, 11 }));
}

TEST (QueueWindow, ClearBeforeTheFirstReadIsHarmless)
{
    // A window that never read has no history yet.
    LockFreeQueue::Ptr queue (new LockFreeQueue (100));
    QueueWindow window (queue);
    window.clear();
    window.clear();

    pushRange (*queue, 1.0f, 2);
    EXPECT_EQ (read (window, 4), (std::vector<float> { 0, 0, 1, 2 }));
}

TEST (QueueWindow, StartsFromZerosAndKeepsOnlyTheNewestWhenMoreIsQueued)
{
    LockFreeQueue::Ptr queue (new LockFreeQueue (100));
    QueueWindow window (queue);

    pushRange (*queue, 1.0f, 3);
    EXPECT_EQ (read (window, 6), (std::vector<float> { 0, 0, 0, 1, 2, 3 }));

    // Queues 4 to 23, of which only the last six fit; the older ones are dropped, not left for the
    // next read.
    pushRange (*queue, 4.0f, 20);
    EXPECT_EQ (read (window, 6), (std::vector<float> { 18, 19, 20, 21, 22, 23 }));
    EXPECT_EQ (queue->getNumReady(), 0);
}

TEST (QueueWindow, AnotherSizeStartsANewHistory)
{
    LockFreeQueue::Ptr queue (new LockFreeQueue (100));
    QueueWindow window (queue);

    pushRange (*queue, 1.0f, 4);
    read (window, 4);

    // Going from size 4 to 5 discards 1 to 4, so zeros precede the two new samples.
    pushRange (*queue, 5.0f, 2);
    EXPECT_EQ (read (window, 5), (std::vector<float> { 0, 0, 0, 5, 6 }));
}

TEST (QueueWindow, WithoutAQueueReturnsTheHistory)
{
    QueueWindow window;
    EXPECT_EQ (read (window, 3), (std::vector<float> { 0, 0, 0 }));
    EXPECT_EQ (window.readLatest (nullptr, 0), 0);
}
