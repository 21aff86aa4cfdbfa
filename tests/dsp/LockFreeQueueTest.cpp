/*
 * Checks a fixed-size sample queue when it is empty, full, resized and shared by two threads. The
 * single-threaded cases push a numbered ramp and read it back, so the value of a sample tells
 * which input it was. They settle the overflow rule: queued samples stay, and of a push that does
 * not fit only the newest part is taken. The last case sets a writer thread against the test
 * thread, with the writer holding samples back while the queue is full.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/LockFreeQueue.h"

#include <atomic>
#include <numeric>
#include <thread>
#include <vector>

namespace
{
// Element i is start + i, so a value read back names its own position: with start 0, the value
// 1001 was input sample 1001.
std::vector<float> ramp (int n, float start = 0.0f)
{
    std::vector<float> v ((size_t) n);
    std::iota (v.begin(), v.end(), start);
    return v;
}
} // namespace

TEST (LockFreeQueue, NewQueueHoldsCapacityMinusOne)
{
    LockFreeQueue q;
    EXPECT_EQ (q.getCapacity(), 1000);
    EXPECT_EQ (q.getNumReady(), 0);

    const auto data = ramp (2000);
    // One of the 1000 slots stays unused, so 999 of the 2000 samples go in and the first 1001,
    // valued 0 to 1000, are discarded.
    EXPECT_EQ (q.push (data.data(), 2000), 999);
    EXPECT_EQ (q.getNumReady(), 999);

    // The newest 999 of those offered were kept.
    std::vector<float> out (999, -1.0f);
    EXPECT_EQ (q.pop (out.data(), 999), 999);
    EXPECT_EQ (out.front(), 1001.0f);
    EXPECT_EQ (out.back(), 1999.0f);
}

TEST (LockFreeQueue, PopReturnsOldestFirstAndLeavesTheRestOfDest)
{
    LockFreeQueue q (16);
    const auto data = ramp (5, 10.0f);
    q.push (data.data(), 5);

    // The ramp runs from 10 to 14, so a -7 found later marks a slot that pop left alone.
    std::vector<float> out (8, -7.0f);
    EXPECT_EQ (q.pop (out.data(), 8), 5);
    EXPECT_EQ (out[0], 10.0f);
    EXPECT_EQ (out[4], 14.0f);
    EXPECT_EQ (out[5], -7.0f);
    EXPECT_EQ (q.getNumReady(), 0);

    EXPECT_EQ (q.pop (out.data(), 0), 0);
    EXPECT_EQ (q.pop (out.data(), -3), 0);
    EXPECT_EQ (q.pop (nullptr, 4), 0);
}

TEST (LockFreeQueue, PushIntoAFullQueueNeverOverwritesQueuedSamples)
{
    // The framework FIFO alone would move the write position past the read
    // position on overflow; here what does not fit is dropped.
    LockFreeQueue q (10);
    const auto first = ramp (6, 0.0f);
    const auto second = ramp (6, 100.0f);

    EXPECT_EQ (q.push (first.data(), 6), 6);
    EXPECT_EQ (q.push (second.data(), 6), 3); // room for 3 more: the newest of the offered
    EXPECT_EQ (q.getNumReady(), 9);

    std::vector<float> out (9);
    q.pop (out.data(), 9);
    const std::vector<float> expected { 0, 1, 2, 3, 4, 5, 103, 104, 105 };
    EXPECT_EQ (out, expected);

    // Capacity 2 leaves room for one sample, so it is the null source and not a full queue that
    // makes this push return nothing.
    EXPECT_FALSE (LockFreeQueue (2).push (nullptr, 3) > 0);
}

TEST (LockFreeQueue, ReadIntoRingDropsTheOldestSurplusAndWraps)
{
    // firstWritten is the slot expected to hold firstValue; -1 skips that check in the rows where
    // nothing is to be copied.
    struct Case { int queued; int ringSize; int index; int expectedCount; int firstWritten; float firstValue; };

    const Case cases[] = {
        { 1500, 1000, 0, 1000, 0, 500.0f },   // 500 dropped, 1000 read
        { 5, 8, 6, 5, 6, 0.0f },              // 6, 7, then 0, 1, 2
        { 3, 8, 9, 3, 1, 0.0f },              // index past the ring wraps
        { 3, 8, -1, 0, -1, 0.0f },
        { 3, 0, 0, 0, -1, 0.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.queued) + " into " + juce::String (c.ringSize) + " at " + juce::String (c.index));

        // Room for 2047 samples, so push keeps all 1500 of the longest row and any loss comes from
        // readIntoRing.
        LockFreeQueue q (2048);
        const auto data = ramp (c.queued);
        q.push (data.data(), c.queued);

        juce::Array<float> ring;
        ring.insertMultiple (0, -1.0f, c.ringSize);

        EXPECT_EQ (q.readIntoRing (ring, c.index), c.expectedCount);

        if (c.firstWritten >= 0)
        {
            EXPECT_EQ (ring[c.firstWritten], c.firstValue);
        }
    }

    // Wrapping order: 5 samples from index 6 of an 8-ring.
    LockFreeQueue q (64);
    const auto data = ramp (5, 1.0f);
    q.push (data.data(), 5);
    juce::Array<float> ring;
    ring.insertMultiple (0, 0.0f, 8);
    q.readIntoRing (ring, 6);
    // Slots 6 and 7 take 1 and 2, the copy goes on at slot 0 with 3, 4 and 5, and slots 3 to 5
    // keep their fill.
    const juce::Array<float> expected { 3, 4, 5, 0, 0, 0, 1, 2 };
    EXPECT_EQ (ring, expected);
}

TEST (LockFreeQueue, SetSizeEmptiesTheQueue)
{
    LockFreeQueue q (8);
    const auto data = ramp (5);
    q.push (data.data(), 5);

    q.setSize (100);
    EXPECT_EQ (q.getCapacity(), 100);
    EXPECT_EQ (q.getNumReady(), 0);

    q.setSize (-5); // a safe minimum
    EXPECT_EQ (q.getCapacity(), 2);
    EXPECT_TRUE (q.push (1.0f));
    EXPECT_FALSE (q.push (2.0f));
}

TEST (LockFreeQueue, OneWriterAndOneReaderSeeAnOrderedStream)
{
    LockFreeQueue::Ptr q (new LockFreeQueue (64));
    // Below 2^24, so a float counter holds every whole number up to it exactly and the comparison
    // by value is reliable.
    constexpr int total = 200000;
    std::atomic<bool> done { false };

    std::thread writer ([&]
    {
        float next = 0.0f;
        float block[7];

        while (next < (float) total)
        {
            for (int i = 0; i < 7; ++i)
                block[i] = next + (float) i;

            // Offer only what fits, so nothing is dropped in this test.
            const int n = juce::jmin (7, q->getFreeSpace(), total - (int) next);

            // A full queue gives n = 0: the writer yields and offers the same samples again.
            if (n > 0)
                next += (float) q->push (block, n);
            else
                std::this_thread::yield();
        }

        done = true;
    });

    float expected = 0.0f;
    bool ordered = true;
    float out[16];

    while (expected < (float) total && ordered)
    {
        const int n = q->pop (out, 16);

        for (int i = 0; i < n; ++i)
        {
            ordered = ordered && out[i] == expected;
            expected += 1.0f;
        }

        if (n == 0)
            std::this_thread::yield();
    }

    writer.join();
    EXPECT_TRUE (ordered);
    EXPECT_EQ (expected, (float) total);
}
