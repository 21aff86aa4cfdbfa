// The hand-over of immutable objects: what readers see, when retired objects
// are deleted, and readers on audio threads next to writers and collectors.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/HandOver.h"
#include "tests/AllocationCounter.h"
#include "tests/core/AudioThreadHelpers.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace
{
// Set on threads where no object may be deleted (readers, audio threads).
thread_local bool noDeletionHere = false;

// Counters shared by the objects of one test. They are atomic because objects are made and deleted
// on several threads at once, and they live outside Tracked so that a deletion can still be read
// after the object is gone.
struct Counts
{
    std::atomic<int> live { 0 }, deletedWhereForbidden { 0 };
};

// An object that counts the live ones and can tell whether it is intact.
struct Tracked
{
    // mirror starts as the bitwise complement of value, for example 1 and -2, a pair the
    // destructor breaks. The Counts is kept by reference, so it has to outlive the object.
    Tracked (int v, Counts& c) : value (v), mirror (~v), counts (c) { ++counts.live; }

    ~Tracked()
    {
        // The hook comes first, while the object is still intact and still counted as live, so a
        // test can hold a deletion open here. An empty std::function throws when called, hence the
        // check.
        if (onDelete)
            onDelete();

        // The flag is thread-local, so it tells whether the thread running this destructor is one
        // that must not delete. The breach is counted here and checked by the test at its end.
        if (noDeletionHere)
            ++counts.deletedWhereForbidden;

        mirror = value; // no longer intact
        --counts.live;
    }

    // No int equals its own complement, so once the destructor has copied value into mirror this
    // comparison is false.
    bool intact() const noexcept { return mirror == ~value; }

    int value;
    int mirror;
    Counts& counts;
    std::function<void()> onDelete;
};

using TrackedHandOver = HandOver<Tracked>;

// Makes the tracked objects of one test. Declare it before the HandOver: locals are destroyed in
// reverse order, and the hand-over's destructor still deletes objects that write to counts.
struct Objects
{
    std::unique_ptr<Tracked> make (int v) { return std::make_unique<Tracked> (v, counts); }

    Counts counts;
    // Bound to the member above, which therefore has to be declared first.
    std::atomic<int>& live { counts.live };
};

// Maps null to -1, a value no test publishes, so an unexpected null shows as a failed comparison
// and not as a crash.
int valueOf (const Tracked* t) { return t != nullptr ? t->value : -1; }

// Polls on the calling thread and returns false once timeoutMs has passed. The condition is tested
// before the clock, so one that already holds succeeds even with a timeout of 0.
bool waitFor (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        std::this_thread::yield();
    }

    return true;
}
} // namespace

//==============================================================================
TEST (HandOver, ReadersSeeTheNewestPublication)
{
    Objects objects;
    TrackedHandOver h;
    TrackedHandOver::Holder holder (h);

    // Before the first publication the newest is null, and a holder with nothing in its hands
    // already counts as holding it.
    EXPECT_EQ (h.read().get(), nullptr);
    EXPECT_EQ (holder.acquireNewest(), nullptr);
    EXPECT_TRUE (holder.holdsNewest());

    for (int v : { 1, 2, 3 })
    {
        h.publish (objects.make (v));
        EXPECT_EQ (valueOf (h.read().get()), v);
        EXPECT_EQ (valueOf (h.peek()), v);
        // A publication does not move the holder: it keeps the previous object (null in the first
        // round) until acquireNewest() is called.
        EXPECT_FALSE (holder.holdsNewest());
        EXPECT_EQ (valueOf (holder.acquireNewest()), v);
        EXPECT_TRUE (holder.holdsNewest());
    }

    // An empty publication reads as null.
    h.publish (nullptr);
    EXPECT_FALSE (h.read());
    EXPECT_EQ (holder.acquireNewest(), nullptr);
    EXPECT_TRUE (holder.holdsNewest());

    holder.release();
    // collect() returns how many retired objects are still waiting, not how many it deleted. No
    // object is live afterwards, because the newest publication is the empty one.
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 0);
}

TEST (HandOver, ARetiredObjectWaitsForTheScopesThatMaySeeIt)
{
    Objects objects;
    TrackedHandOver h;
    h.publish (objects.make (1));

    {
        // Opened while 1 is the newest, so 1 has to survive both publications below.
        const auto scope = h.read();

        h.publish (objects.make (2));
        h.publish (objects.make (3));
        EXPECT_EQ (h.collect(), 2); // 1 is in the scope's hands; 2 might be
        // The retired 1 and 2, plus 3 as the newest.
        EXPECT_EQ (objects.live.load(), 3);

        // The scope keeps reading what it started with.
        ASSERT_TRUE (scope->intact());
        EXPECT_EQ (scope->value, 1);
        EXPECT_EQ (valueOf (h.read().get()), 3);
    }

    // The closing brace ended the scope, so the same call now finds both retired objects free and
    // leaves only 3.
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);
    EXPECT_EQ (valueOf (h.peek()), 3);

    // With no scope open, a publication deletes what it replaces at once.
    h.publish (objects.make (4));
    EXPECT_EQ (h.getNumRetired(), 0);
    EXPECT_EQ (objects.live.load(), 1);
}

TEST (HandOver, NewScopesDoNotDelayAnObjectWaitingForAnOldOne)
{
    Objects objects;
    TrackedHandOver h;
    h.publish (objects.make (1));

    // Held by pointer so that it can end before lateScope does; two plain locals would end in the
    // opposite order.
    auto longScope = std::make_unique<TrackedHandOver::ReadScope> (h);
    h.publish (objects.make (2));
    EXPECT_EQ (h.collect(), 1); // 1 waits for the long scope

    // A reader that starts now and stays open while the old one ends.
    const TrackedHandOver::ReadScope lateScope (h);
    EXPECT_EQ (lateScope->value, 2);
    longScope.reset();

    // lateScope is still open, but it started after 1 had been replaced and cannot see it. If any
    // open scope blocked deletion, overlapping readers could keep 1 alive for good.
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);
}

TEST (HandOver, AHolderKeepsItsObjectUntilItMovesOn)
{
    Objects objects;
    TrackedHandOver h;
    TrackedHandOver::Holder holder (h);

    h.publish (objects.make (1));
    holder.acquireNewest();

    h.publish (objects.make (2)); // never held: goes at the next collect
    h.publish (objects.make (3));
    // Only 1 is left waiting. 2 was replaced without a scope or holder having it, so it is gone,
    // and the live objects are 1 and 3.
    EXPECT_EQ (h.collect(), 1);
    // A retired object that is still held does not count as releasable.
    EXPECT_EQ (h.getNumReleasable(), 0);
    EXPECT_EQ (objects.live.load(), 2);
    ASSERT_TRUE (holder.get()->intact());
    EXPECT_EQ (holder.get()->value, 1);
    EXPECT_FALSE (holder.holdsNewest());

    EXPECT_EQ (valueOf (holder.acquireNewest()), 3);
    // Moving on to 3 gave up the claim on 1 but did not delete it: the object stays retired until
    // collect() runs, so the holder's thread is spared the deletion.
    EXPECT_EQ (h.getNumReleasable(), 1);
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);

    // A holder that lets go leaves the newest in place.
    holder.release();
    EXPECT_EQ (holder.get(), nullptr);
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (valueOf (h.peek()), 3);
}

TEST (HandOver, AnObjectPassedBetweenHoldersStaysAliveUntilTheLastLetsGo)
{
    // As a crossfade does: the running object fades out while the new one runs.
    Objects objects;
    TrackedHandOver h;
    TrackedHandOver::Holder running (h), fading (h);

    h.publish (objects.make (1));
    running.acquireNewest();
    h.publish (objects.make (2));

    // Has to come before running moves on. In the other order fading would take 2, and nothing
    // would keep 1 alive.
    fading.holdSameAs (running);
    running.acquireNewest();
    EXPECT_EQ (valueOf (fading.get()), 1);
    EXPECT_EQ (valueOf (running.get()), 2);
    EXPECT_EQ (h.collect(), 1);
    EXPECT_TRUE (fading.get()->intact());

    fading.release();
    // Letting go deletes nothing by itself: 1 is still retired, now releasable, and goes in the
    // collect() below.
    EXPECT_EQ (h.getNumRetired(), 1);
    EXPECT_EQ (h.getNumReleasable(), 1);
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);

    // Both holding the newest: it stays when one lets go.
    fading.holdSameAs (running);
    running.release();
    h.publish (objects.make (3));
    // 2 was retired by the publication of 3 after running had let go, so fading's claim alone
    // keeps it.
    EXPECT_EQ (h.collect(), 1);
    EXPECT_TRUE (fading.get()->intact());
    fading.release();
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);
}

TEST (HandOver, RetiredObjectsLiveThroughTheirGracePeriod)
{
    constexpr juce::uint32 graceMs = 150;
    Objects objects;
    TrackedHandOver h (graceMs);

    h.publish (objects.make (1));
    // Read before 1 is retired, so the time measured below is at least as long as the object's
    // real wait.
    const auto beforeRetiring = juce::Time::getMillisecondCounterHiRes();
    h.publish (objects.make (2));
    // No scope or holder has 1, so without a grace period the publication would have deleted it at
    // once.
    EXPECT_EQ (objects.live.load(), 2);

    ASSERT_TRUE (waitFor ([&] { return h.collect() == 0; }));
    // The allowance of 2 ms puts the lower bound at 148 ms.
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - beforeRetiring, graceMs - 2.0);
    EXPECT_EQ (objects.live.load(), 1);
}

TEST (HandOver, WaitUntilReleasedReturnsOnceTheOpenScopesHaveEnded)
{
    Objects objects;
    TrackedHandOver h;
    h.publish (objects.make (1));

    std::atomic<bool> reading { false }, stopReading { false }, waited { false };

    std::thread reader ([&]
    {
        const auto scope = h.read();
        // Set only once the scope is open, so the publication that waits for this flag is sure to
        // retire an object the reader has.
        reading = true;

        while (! stopReading.load())
            std::this_thread::yield();

        EXPECT_TRUE (scope->intact());
    });

    ASSERT_TRUE (waitFor ([&] { return reading.load(); }));
    h.publish (objects.make (2));

    std::thread writer ([&]
    {
        h.waitUntilReleased();
        waited = true;
    });

    // The writer cannot return while the reader may still read 1.
    std::this_thread::sleep_for (std::chrono::milliseconds (30));
    // That something does not happen can only be checked after a fixed time. While the scope is
    // open waited has to stay false, however slowly the threads run.
    EXPECT_FALSE (waited.load());
    EXPECT_EQ (objects.live.load(), 2);

    stopReading = true;
    // The reader goes first: the end of its scope is what lets the writer return.
    reader.join();
    writer.join();

    EXPECT_TRUE (waited.load());
    // No collect() is called in this test, so waitUntilReleased() itself has deleted the released
    // object.
    EXPECT_EQ (objects.live.load(), 1);
    EXPECT_EQ (h.getNumRetired(), 0);
}

TEST (HandOver, WaitUntilReleasedDoesNotWaitForHolders)
{
    Objects objects;
    TrackedHandOver h;
    TrackedHandOver::Holder holder (h);

    h.publish (objects.make (1));
    holder.acquireNewest();
    h.publish (objects.make (2));

    // The holder belongs to this same thread, so waiting for it here would never end. The call
    // returns and leaves 1 retired.
    h.waitUntilReleased();
    EXPECT_EQ (h.getNumRetired(), 1);
    EXPECT_EQ (valueOf (holder.get()), 1);

    holder.release();
    h.waitUntilReleased();
    EXPECT_EQ (objects.live.load(), 1);
}

TEST (HandOver, DestructionDeletesTheNewestAndEveryRetiredObject)
{
    Objects objects;

    {
        TrackedHandOver h (60000); // nothing leaves through the grace period
        {
            // The inner braces end the holder before the hand-over it was made from.
            TrackedHandOver::Holder holder (h);
            h.publish (objects.make (1));
            holder.acquireNewest();
            h.publish (objects.make (2));
            h.publish (objects.make (3));
        }

        // 1 and 2 both stay, although neither is held any longer, because their minute of grace
        // has not passed.
        EXPECT_EQ (h.collect(), 2);
        EXPECT_EQ (objects.live.load(), 3);
    }

    // The destructor deletes all three objects without sitting out the grace period.
    EXPECT_EQ (objects.live.load(), 0);
}

//==============================================================================
TEST (HandOver, ReadersOnAnAudioThreadNeverAllocate)
{
    Objects objects;
    TrackedHandOver h;
    TrackedHandOver::Holder holder (h);
    // Published before the audio thread starts, so the callback can count a null as broken.
    h.publish (objects.make (0));

    juce::AudioBuffer<float> buffer (1, 64);
    buffer.clear();
    std::atomic<int> published { 0 }, broken { 0 };
    int lastSeen = 0;

    // The first callback is the audio block being measured, the second the control side's work.
    // lastSeen needs no atomic, as the first callback alone uses it.
    const auto measured = audiothread::AudioThread().run (200, [&] (int) -> const juce::AudioBuffer<float>&
    {
        // Has to be set inside the callback, since a thread_local changes only for the thread that
        // writes it.
        noDeletionHere = true;

        for (int i = 0; i < 16; ++i)
        {
            const auto scope = h.read();

            // Values are published in rising order, so a reader may see the same one again but not
            // an older one. The null test comes first to guard the two reads after it.
            if (! scope || ! scope->intact() || scope->value < lastSeen)
                ++broken;
            else
                lastSeen = scope->value;
        }

        if (const auto* held = holder.acquireNewest(); held == nullptr || ! held->intact())
            ++broken;

        return buffer;
    }, [&] (int round)
    {
        // The control side publishes, collects and waits for readers meanwhile.
        h.publish (objects.make (++published));

        // The differing steps mix the cases: round 3 collects, round 7 waits for readers, round 21
        // does both and most rounds only publish.
        if (round % 3 == 0)
            h.collect();

        if (round % 7 == 0)
            h.waitUntilReleased();
    });

    EXPECT_EQ (measured.blocks, 200);
    EXPECT_EQ (measured.allocations, 0);
    EXPECT_EQ (broken.load(), 0);
    EXPECT_EQ (objects.counts.deletedWhereForbidden.load(), 0);
    EXPECT_GT (published.load(), 0);
}

TEST (HandOver, ReadersGoOnWhileTheWriterIsStuck)
{
    // The writer is stopped in the middle of deleting a retired object until
    // the readers have gone on reading: readers never wait for the writer.
    Objects objects;
    TrackedHandOver h;
    std::atomic<int> readsWhileStuck { 0 };
    std::atomic<bool> stuck { false };

    auto first = objects.make (1);
    first->onDelete = [&]
    {
        stuck = true;
        // waitFor gives up after its default 5000 ms, so the deletion goes on even if the count is
        // not reached.
        waitFor ([&] { return readsWhileStuck.load() >= 1000; });
    };

    h.publish (std::move (first));

    // Replacing 1 deletes it inside this call, so the writer stays in publish() for as long as the
    // hook waits.
    std::thread writer ([&] { h.publish (objects.make (2)); });

    std::thread audio ([&]
    {
        noDeletionHere = true;
        // Made empty and left so until the writer is stuck. Acquiring 1 before that would keep it
        // alive, and its deletion, which sets stuck, would not start.
        TrackedHandOver::Holder holder (h);
        waitFor ([&] { return stuck.load(); });

        for (int i = 0; i < 1000; ++i)
        {
            const auto scope = h.read();
            holder.acquireNewest();

            // Both ways of reading have to give 2 already: the new object is visible before the
            // deletion of the old one begins.
            if (scope->value == 2 && holder.get()->value == 2)
                ++readsWhileStuck;
        }
    });

    audio.join();
    writer.join();

    EXPECT_EQ (readsWhileStuck.load(), 1000);
    EXPECT_EQ (objects.live.load(), 1);
    EXPECT_EQ (objects.counts.deletedWhereForbidden.load(), 0);
}

TEST (HandOver, StressWithReadersHoldersAWriterAndACollector)
{
    constexpr int numPublications = 20000;
    Objects objects;
    TrackedHandOver h;
    h.publish (objects.make (0));

    std::atomic<bool> writing { true };
    std::atomic<int> broken { 0 }, reads { 0 };

    // lastSeen belongs to the caller, so the rising order is checked for each reader separately;
    // two threads may well see different values at the same moment.
    const auto check = [&] (const Tracked* t, int& lastSeen)
    {
        if (t == nullptr || ! t->intact() || t->value < lastSeen)
            ++broken;
        else
            lastSeen = t->value;
    };

    std::vector<std::thread> threads;

    for (int r = 0; r < 3; ++r)
    {
        threads.emplace_back ([&]
        {
            noDeletionHere = true;
            int lastSeen = 0;

            while (writing.load())
            {
                const auto scope = h.read();
                check (scope.get(), lastSeen);
                ++reads;
            }
        });
    }

    // An audio-like thread keeping objects across iterations, one of them passed on.
    threads.emplace_back ([&]
    {
        noDeletionHere = true;
        TrackedHandOver::Holder running (h), fading (h);
        int lastSeen = 0, lastFaded = 0;

        for (int i = 0; writing.load(); ++i)
        {
            // In round 0 running is still empty, so fading gets null, hence the check below. Later
            // it takes what running got one round before: from round 4 it has the object of round
            // 3, and at round 8 it changes to that of round 7.
            if (i % 4 == 0)
                fading.holdSameAs (running);

            check (running.acquireNewest(), lastSeen);

            // Checked against its own lastFaded, because fading lags behind running and would look
            // like a step back if compared with lastSeen.
            if (fading.get() != nullptr)
                check (fading.get(), lastFaded);

            // Releases in rounds 0, 9, 18 and so on, out of step with the fours, so objects are
            // kept for varying times.
            if (i % 9 == 0)
                fading.release();
        }
    });

    threads.emplace_back ([&]
    {
        while (writing.load())
        {
            h.collect();
            std::this_thread::yield();
        }
    });

    for (int v = 1; v <= numPublications; ++v)
    {
        h.publish (objects.make (v));

        if (v % 1000 == 0)
            h.waitUntilReleased();
    }

    // Cleared after the last publication, so the readers and the collector run against the writer
    // to the end.
    writing = false;

    for (auto& t : threads)
        t.join();

    EXPECT_EQ (broken.load(), 0);
    EXPECT_EQ (objects.counts.deletedWhereForbidden.load(), 0);
    EXPECT_GT (reads.load(), 0);
    // The joined threads have taken their scopes and holders with them, so one collect() has to
    // clear whatever is left.
    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);
    EXPECT_EQ (h.peek()->value, numPublications);
}

//==============================================================================
TEST (HandOver, WithCollectorOnlyDeletionAPublicationDeletesNothing)
{
    Objects objects;
    TrackedHandOver h (0, TrackedHandOver::Deletion::collectorOnly);

    for (int v : { 1, 2, 3 })
        h.publish (objects.make (v));

    EXPECT_EQ (valueOf (h.read().get()), 3);
    // Nobody uses 1 or 2, yet both stay: in this mode publish() leaves even releasable objects to
    // the collecting side.
    EXPECT_EQ (h.getNumRetired(), 2);
    EXPECT_EQ (h.getNumReleasable(), 2);
    EXPECT_EQ (objects.live.load(), 3);

    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);

    h.publish (objects.make (4));
    // waitUntilReleased() deletes in this mode too, here the replaced 3, so it belongs on a thread
    // that may delete.
    h.waitUntilReleased();
    EXPECT_EQ (objects.live.load(), 1);
    EXPECT_EQ (valueOf (h.peek()), 4);
}

TEST (HandOver, WithCollectorOnlyDeletionObjectsGoOnTheCollectingThreadAlone)
{
    // As the modulator lists do: a loading thread publishes, the audio thread
    // holds, and the message thread alone deletes.
    constexpr int numPublications = 5000;
    Objects objects;
    TrackedHandOver h (0, TrackedHandOver::Deletion::collectorOnly);
    h.publish (objects.make (0));

    std::atomic<bool> publishing { true };
    std::atomic<int> broken { 0 };

    std::thread publisher ([&]
    {
        // Makes a deletion inside publish() count as a breach; the holder's thread below is marked
        // in the same way.
        noDeletionHere = true;

        for (int v = 1; v <= numPublications; ++v)
            h.publish (objects.make (v));

        publishing = false;
    });

    std::thread audio ([&]
    {
        noDeletionHere = true;
        // Its destructor runs on this marked thread as well, so giving up the last object must not
        // delete it either.
        TrackedHandOver::Holder holder (h);
        int lastSeen = 0;

        while (publishing.load())
        {
            const auto* held = holder.acquireNewest();

            if (held == nullptr || ! held->intact() || held->value < lastSeen)
                ++broken;
            else
                lastSeen = held->value;
        }
    });

    while (publishing.load())
    {
        // The test's own thread is the one left unmarked, and it collects while the other two
        // publish and hold.
        h.collect();
        std::this_thread::yield();
    }

    publisher.join();
    audio.join();

    EXPECT_EQ (h.collect(), 0);
    EXPECT_EQ (objects.live.load(), 1);
    EXPECT_EQ (broken.load(), 0);
    EXPECT_EQ (objects.counts.deletedWhereForbidden.load(), 0);
}
