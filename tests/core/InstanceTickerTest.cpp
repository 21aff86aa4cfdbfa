/*
 * Checks that one InstanceTicker serves callbacks of different intervals from a single timer,
 * which runs only while something is registered. Callbacks arrive while the test's thread pumps
 * messages, so the tests wait with pump() or pumpUntil(). They cover the shared period, removal by
 * id or by a Registration, and holds that stop the callbacks for a time. Where another thread
 * removes or holds, the call has to wait for a running callback, and the test's thread must go on
 * pumping meanwhile.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/InstanceTicker.h"
#include "tests/core/ParamTestHelpers.h"

using paramtest::pump;
using paramtest::pumpUntil;

TEST (InstanceTicker, TicksAtTheCommonDivisorOfTheIntervalsAndOnlyWhileUsed)
{
    struct Case { std::vector<int> intervals; int period; };

    // The period is the greatest common divisor: 40 and 50 give 10, and 12, 18 and 30 give 6. An
    // interval of 0 counts as 1 ms.
    const Case cases[] = { { { 50 }, 50 }, { { 40, 50 }, 10 }, { { 200, 50, 250 }, 50 }, { { 0 }, 1 }, { { 12, 18, 30 }, 6 } };

    for (const auto& c : cases)
    {
        InstanceTicker ticker;
        EXPECT_EQ (ticker.getTickInterval(), 0);

        std::vector<int> ids;

        for (int ms : c.intervals)
            ids.push_back (ticker.add (ms, [] {}));

        EXPECT_EQ (ticker.getTickInterval(), c.period);
        EXPECT_EQ (ticker.getNumCallbacks(), (int) c.intervals.size());

        for (int id : ids)
            ticker.remove (id);

        EXPECT_EQ (ticker.getTickInterval(), 0);
        EXPECT_EQ (ticker.getNumCallbacks(), 0);
    }
}

TEST (InstanceTicker, EachCallbackRunsAtItsOwnIntervalNeverEarlier)
{
    InstanceTicker ticker;
    std::vector<juce::uint32> fast, slow;

    ticker.add (10, [&] { fast.push_back (juce::Time::getMillisecondCounter()); });
    ticker.add (60, [&] { slow.push_back (juce::Time::getMillisecondCounter()); });

    // Five slow calls give four gaps to measure. The shared tick is 10 ms, so half a tick is 5:
    // the slow gaps may be as short as 55 ms and the fast ones 5 ms.
    ASSERT_TRUE (pumpUntil ([&] { return slow.size() >= 5; }, 5000));

    // Not earlier than the interval less half a tick.
    for (size_t i = 1; i < slow.size(); ++i)
        EXPECT_GE (slow[i] - slow[i - 1], 55u) << i;

    for (size_t i = 1; i < fast.size(); ++i)
        EXPECT_GE (fast[i] - fast[i - 1], 5u) << i;

    EXPECT_GT (fast.size(), slow.size());
}

TEST (InstanceTicker, RemovedCallbacksAreNotMadeAgain)
{
    InstanceTicker ticker;
    int a = 0, b = 0;

    const int idA = ticker.add (5, [&] { ++a; });
    ticker.add (5, [&] { ++b; });

    ASSERT_TRUE (pumpUntil ([&] { return a >= 2 && b >= 2; }));
    ticker.remove (idA);
    EXPECT_FALSE (ticker.isRegistered (idA));

    const int aAtRemoval = a, bAtRemoval = b;
    // Three more calls of b show that the ticker went on after the removal, so an unchanged a
    // means that its callback was dropped and not merely late.
    ASSERT_TRUE (pumpUntil ([&] { return b >= bAtRemoval + 3; }));
    EXPECT_EQ (a, aAtRemoval);
}

TEST (InstanceTicker, CallbacksMayRemoveThemselvesAndAddOthers)
{
    InstanceTicker ticker;
    int selfCalls = 0, addedCalls = 0, added = 0;
    int selfId = 0;

    // selfId is captured by reference, because its value is known only when add() returns. The
    // callback cannot run before that, as nothing pumps until the line below.
    selfId = ticker.add (5, [&]
    {
        ++selfCalls;
        ticker.remove (selfId);
        added = ticker.add (5, [&] { ++addedCalls; });
    });

    ASSERT_TRUE (pumpUntil ([&] { return addedCalls >= 3; }));
    EXPECT_EQ (selfCalls, 1);
    EXPECT_TRUE (ticker.isRegistered (added));
    // The callback removed itself in its only call, so the one it added is all that is left.
    EXPECT_EQ (ticker.getNumCallbacks(), 1);
}

TEST (InstanceTicker, RegistrationRemovesItselfAndMayOutliveTheTicker)
{
    int calls = 0;
    // Declared outside the block, so it is destroyed after the ticker it will refer to.
    InstanceTicker::Registration kept;

    {
        InstanceTicker ticker;
        auto registration = ticker.subscribe (5, [&] { ++calls; });
        EXPECT_TRUE (registration.isActive());

        ASSERT_TRUE (pumpUntil ([&] { return calls >= 2; }));
        registration.reset();
        EXPECT_FALSE (registration.isActive());
        EXPECT_EQ (ticker.getTickInterval(), 0);

        const int atReset = calls;
        pump (40);
        EXPECT_EQ (calls, atReset);

        // Moved, it still removes its callback exactly once.
        auto first = ticker.subscribe (5, [] {});
        kept = std::move (first);
        // The source of the move is left inactive. Were both active, the callback would be removed
        // twice.
        EXPECT_FALSE (first.isActive());
        EXPECT_TRUE (kept.isActive());
    }

    EXPECT_FALSE (kept.isActive());
    kept.reset(); // the ticker is gone: nothing to do
}

TEST (InstanceTicker, RemovalOnAnotherThreadWaitsForTheRunningCallback)
{
    InstanceTicker ticker;
    // wasRunningAfterRemoval starts as true, so the check passes only if the other thread has
    // really stored false.
    std::atomic<bool> running { false }, wasRunningAfterRemoval { true }, removed { false };
    std::atomic<int> calls { 0 };

    const int id = ticker.add (5, [&]
    {
        running = true;
        ++calls;
        // Long enough for the other thread to ask for the removal while the callback is still
        // running.
        juce::Thread::sleep (60);
        running = false;
    });

    std::thread other ([&]
    {
        while (! running.load())
            juce::Thread::sleep (1);

        ticker.remove (id);
        // Read straight after remove() returns. Had it not waited for the callback, this would
        // still be true.
        wasRunningAfterRemoval = running.load();
        removed = true;
    });

    const bool finished = pumpUntil ([&] { return removed.load(); }, 5000);
    // Joined before the assertion, which may leave the test: destroying a thread that is still
    // joinable ends the program.
    other.join();

    ASSERT_TRUE (finished);
    EXPECT_FALSE (wasRunningAfterRemoval.load());

    const int atRemoval = calls.load();
    pump (40);
    EXPECT_EQ (calls.load(), atRemoval);
}

TEST (InstanceTicker, CountsTheTickersThatExistAndThoseWhoseTimerRuns)
{
    // The counts cover the whole process, so the test compares with the values found at its start
    // and not with 0.
    const int live = InstanceTicker::getNumLiveTickers();
    const int running = InstanceTicker::getNumRunningTickers();

    {
        // Locals are destroyed in reverse order, so this has to be declared before the tickers. At
        // the closing brace b then goes while its timer still runs.
        InstanceTicker::Registration onB; // outlives b
        InstanceTicker a, b;
        EXPECT_EQ (InstanceTicker::getNumLiveTickers(), live + 2);
        EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running);

        // A second registration and a change of period leave one timer.
        auto first = a.subscribe (50, [] {});
        auto second = a.subscribe (40, [] {});
        EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running + 1);

        first.reset();
        // The 40 ms callback remains, so the timer only changes its period and is counted once as
        // before.
        EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running + 1);
        second.reset();
        EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running);

        // A ticker destroyed while it runs no longer counts.
        onB = b.subscribe (50, [] {});
        EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running + 1);
    }

    EXPECT_EQ (InstanceTicker::getNumLiveTickers(), live);
    EXPECT_EQ (InstanceTicker::getNumRunningTickers(), running);
}

TEST (InstanceTicker, AHeldTickerMakesNoCallbacksUntilEveryHoldIsReleased)
{
    InstanceTicker ticker;
    std::atomic<int> calls { 0 };
    ticker.add (5, [&] { ++calls; });

    ticker.hold();
    ticker.hold();
    pump (100);
    // At 5 ms some twenty calls would have fallen into this time.
    EXPECT_EQ (calls.load(), 0);

    // Holds are counted, so the first release leaves the ticker held.
    ticker.release();
    pump (100);
    EXPECT_EQ (calls.load(), 0) << "one hold is left";

    ticker.release();
    EXPECT_FALSE (ticker.isHeld());
    EXPECT_TRUE (pumpUntil ([&] { return calls.load() > 0; }));
}

TEST (InstanceTicker, HoldingOnAnotherThreadWaitsForTheRunningCallback)
{
    InstanceTicker ticker;
    std::atomic<bool> inside { false }, running { false };
    std::atomic<int> callsAfterHold { 0 };
    std::atomic<bool> held { false };

    ticker.add (5, [&] {
        if (held)
            ++callsAfterHold;

        // exchange() lets only the first call in. That call is long enough for hold() to arrive in
        // the middle of it; the later ones return at once.
        if (! inside.exchange (true))
        {
            running = true;
            juce::Thread::sleep (100);
            running = false;
        }
    });

    std::thread holder ([&] {
        while (! running)
            juce::Thread::sleep (1);

        ticker.hold();
        EXPECT_FALSE (running.load()) << "hold returned while the callback ran";
        // Set only after hold() has returned, so any callback that sees it came during the hold.
        held = true;
    });

    ASSERT_TRUE (pumpUntil ([&] { return held.load(); }));
    holder.join();
    pump (100);
    EXPECT_EQ (callsAfterHold.load(), 0);
}
