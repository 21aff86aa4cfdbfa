/*
 * Drives a StateLoader with a client that records its callbacks, and checks which restores and
 * settings runs get through. A test hands over a request, the loader calls back into the client,
 * and the test polls isBusy() until the work is over before it reads the results. A generation
 * number orders the restores: a test raises the client's newest first and then passes the same
 * number to requestState. The recorded vectors are read and written under the client's mutex,
 * while the flags are atomics.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <vector>

#include "core/InOutNode.h"
#include "core/ProcessingFrame.h"
#include "tests/core/IdleFrameOwner.h"
#include "core/StateLoader.h"

namespace
{
// Records what the loader asks for; a session's "hold" property keeps its
// apply waiting until the run is to stop or `release` is set.
struct RecordingClient : StateLoader::Client
{
    // Only an exact match counts: once newest is 3, generation 2 is stale.
    bool isNewestRestore (juce::uint64 generation) const override { return generation == newest.load(); }

    bool applyRestoredSession (juce::ValueTree session, const StateLoader::StopCheck& shouldStop, juce::uint64 generation) override
    {
        // Compared by address, so the active check has to be the very object passed in, not a copy
        // of it.
        sawActiveCheck = StateLoader::getActiveStopCheck() == &shouldStop;
        lockHeld = ! canTakeMainLockElsewhere();

        // A held session is polled once a millisecond. In these tests it ends through
        // shouldStop().
        while ((bool) session["hold"] && ! release.load() && ! shouldStop())
        {
            holding = true;
            juce::Thread::sleep (1);
        }

        holding = false;

        // A held run that was told to stop leaves here, so its value never reaches applied.
        if (shouldStop())
            return false;

        // Taken only after the wait, so a held run does not block a test that reads the results.
        const std::lock_guard<std::mutex> g (mutex);
        applied.push_back ((int) session["value"]);
        appliedGenerations.push_back (generation);
        return true;
    }

    void restoreApplied (juce::uint64 generation) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        finished.push_back (generation);
    }

    void loadSettings (const juce::ValueTree& lastSession, const StateLoader::StopCheck&) override
    {
        const std::lock_guard<std::mutex> g (mutex);
        // -1 marks a settings run that came before any session was applied.
        settingsSawValue.push_back (lastSession.isValid() ? (int) lastSession["value"] : -1);
    }

    bool isProcessingSuspended() const override { return false; }

    // A CriticalSection is re-entrant, so a try on the calling thread would succeed even while
    // that thread holds the lock. The try runs on a thread of its own instead, and its failure
    // means that the lock is held elsewhere. The join makes the answer final before it is read.
    bool canTakeMainLockElsewhere()
    {
        std::atomic<bool> taken { false };
        std::thread other ([&]
        {
            if (mainLock->tryEnter())
            {
                taken = true;
                mainLock->exit();
            }
        });
        other.join();
        return taken.load();
    }

    // Not owned. It has to be set before the first restore, as the probe uses it without a null
    // check.
    juce::CriticalSection* mainLock = nullptr;
    std::atomic<juce::uint64> newest { 0 };
    std::atomic<bool> release { false }, holding { false }, sawActiveCheck { false }, lockHeld { false };
    std::mutex mutex;
    std::vector<int> applied, settingsSawValue;
    std::vector<juce::uint64> appliedGenerations, finished;
};

juce::ValueTree session (int value, bool hold = false)
{
    juce::ValueTree t ("Test");
    t.setProperty ("value", value, nullptr);
    t.setProperty ("hold", hold, nullptr);
    return t;
}

// The condition is tested before the clock, so one that already holds succeeds whatever the
// timeout.
bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() > end)
            return false;

        juce::Thread::sleep (1);
    }

    return true;
}

// The order of the members matters: the loader is built last from references to the client, frame
// and lock, and is destroyed first, while they still exist.
struct Rig
{
    Rig() { client.mainLock = &mainLock; }

    IdleFrameOwner owner;
    InOutNode inNode { "in" }, outNode { "out" };
    ProcessingFrame frame { owner, inNode, outNode };
    juce::CriticalSection mainLock;
    RecordingClient client;
    StateLoader loader { client, frame, mainLock };
};
} // namespace

TEST (StateLoader, AppliesARestoreUnderTheMainLockWithItsStopCheckActive)
{
    Rig rig;
    rig.client.newest = 1;
    rig.loader.requestState (session (5), 1);

    ASSERT_TRUE (waitUntil ([&] { return ! rig.loader.isBusy(); }));

    const std::lock_guard<std::mutex> g (rig.client.mutex);
    EXPECT_EQ (rig.client.applied, (std::vector<int> { 5 }));
    EXPECT_EQ (rig.client.finished, (std::vector<juce::uint64> { 1 }));
    EXPECT_TRUE (rig.client.lockHeld.load());
    EXPECT_TRUE (rig.client.sawActiveCheck.load());
    EXPECT_EQ (StateLoader::getActiveStopCheck(), nullptr);
}

TEST (StateLoader, NewerRestoreStopsTheRunningOneAndReplacesAWaitingOne)
{
    Rig rig;
    rig.client.newest = 1;
    rig.loader.requestState (session (1, true), 1);
    // Once holding is set the first restore is inside the client, so the next requests meet a
    // running one.
    ASSERT_TRUE (waitUntil ([&] { return rig.client.holding.load(); }));

    // Two more while the first is held: the second never runs.
    rig.client.newest = 2;
    rig.loader.requestState (session (2, true), 2);
    rig.client.newest = 3;
    rig.loader.requestState (session (3), 3);
    // An older request arriving late does not replace the newer one.
    rig.loader.requestState (session (99), 2);

    ASSERT_TRUE (waitUntil ([&] { return ! rig.loader.isBusy(); }));

    const std::lock_guard<std::mutex> g (rig.client.mutex);
    // Session 1 was stopped before it recorded anything, 2 was replaced while waiting, and 99
    // carried generation 2 when 3 was already requested.
    EXPECT_EQ (rig.client.applied, (std::vector<int> { 3 }));
    EXPECT_EQ (rig.client.finished, (std::vector<juce::uint64> { 3 }));
}

TEST (StateLoader, SettingsRunSeesTheLastAppliedSession)
{
    Rig rig;
    rig.loader.requestSettings();
    ASSERT_TRUE (waitUntil ([&] { return ! rig.loader.isBusy(); }));

    rig.client.newest = 4;
    rig.loader.requestState (session (42), 4);
    ASSERT_TRUE (waitUntil ([&] { return ! rig.loader.isBusy(); }));

    rig.loader.requestSettings();
    ASSERT_TRUE (waitUntil ([&] { return ! rig.loader.isBusy(); }));

    const std::lock_guard<std::mutex> g (rig.client.mutex);
    EXPECT_EQ (rig.client.settingsSawValue, (std::vector<int> { -1, 42 }));
}

TEST (StateLoader, ShutdownEndsARunningRestoreAndRefusesLaterRequests)
{
    Rig rig;
    rig.client.newest = 1;
    rig.loader.requestState (session (1, true), 1);
    ASSERT_TRUE (waitUntil ([&] { return rig.client.holding.load(); }));

    rig.loader.shutdown();
    // No waiting here: the loader must be idle as soon as shutdown() returns.
    EXPECT_FALSE (rig.loader.isBusy());

    rig.client.newest = 2;
    rig.loader.requestState (session (2), 2);
    rig.loader.requestSettings();
    // A refused request gives no signal to wait for, so a wrongly accepted one gets 50 ms to show
    // itself.
    juce::Thread::sleep (50);

    EXPECT_FALSE (rig.loader.isBusy());
    const std::lock_guard<std::mutex> g (rig.client.mutex);
    EXPECT_TRUE (rig.client.applied.empty());
    EXPECT_TRUE (rig.client.settingsSawValue.empty());
}
