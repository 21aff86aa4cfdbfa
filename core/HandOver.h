#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

/**
    Hands immutable objects from the threads that make them to the threads
    that read them, the audio thread included.

    A writer publishes a new object: it becomes the newest, and the object it
    replaces is retired. Readers take the newest object through a ReadScope
    (for the length of a call) or a Holder (across calls, such as the audio
    thread's copy from one block to the next). Reading never locks, waits or
    allocates. A retired object is deleted off the audio thread, by publish,
    collect or waitUntilReleased, once no read scope that may have seen it is
    still open and no holder keeps it (and, with a grace period, once it has
    been retired that long). A publication may be empty (a null object).

    Threads
    - publish, collect, waitUntilReleased, peek and the counts: any thread
      but the audio thread. They serialise among themselves with a lock of
      their own, which a reader never takes. Objects are deleted on the
      thread that calls one of them or the destructor, outside that lock.
      With Deletion::collectorOnly, publish deletes nothing: objects that
      must go on one thread (the message thread, say) are deleted by the
      collect and waitUntilReleased calls that thread makes.
    - ReadScope and Holder: any thread, the audio thread included. A Holder
      is used by one thread at a time (holdsNewest excepted).
    - Published objects are const to readers. An object of which one holder
      alone changes a part (the audio thread's filter state, say) keeps that
      part behind a pointer or in mutable members and says so.
    - The destructor runs when no read scope is open and no holder is left.

    How retirement is decided: a read scope counts itself on one of two
    counters before it loads the newest object, and uncounts itself when it
    ends. An object retired at time S can only be in the hands of scopes
    that counted themselves before S, so once each counter has been seen at
    zero after S, none is left. While an object waits, collect sends new
    scopes to the other counter, so the one it waits for drains. A holder counts
    on the object itself and takes an object only inside a read scope: once
    both counters have been seen at zero after S, the object's hold count can
    no longer rise from zero.
*/
template <typename T>
class HandOver
{
    struct Node
    {
        explicit Node (std::unique_ptr<T> o) noexcept : object (std::move (o)) {}

        const std::unique_ptr<const T> object;
        mutable std::atomic<int> holds { 0 };
    };

public:
    // The calls that delete retired objects.
    enum class Deletion
    {
        anyWriter,    // publish, collect, waitUntilReleased and the destructor
        collectorOnly // collect, waitUntilReleased and the destructor
    };

    // graceMs: how long a retired object lives at least, for readers that
    // keep it for a known while without a scope (see peek).
    explicit HandOver (juce::uint32 graceMs = 0, Deletion d = Deletion::anyWriter) noexcept
        : graceTime (graceMs), deletion (d)
    {
    }

    ~HandOver()
    {
        jassert (numHolders.load() == 0);
        jassert (readers[0].load() == 0 && readers[1].load() == 0);

        delete current.exchange (nullptr);

        for (auto& r : retired)
            delete r.node;
    }

    //==============================================================================
    // Writer side

    // Makes next the newest object and retires the one it replaces; deletes
    // the retired objects that nobody can hold any more (unless only the
    // collectors delete).
    void publish (std::unique_ptr<T> next)
    {
        auto* node = new Node (std::move (next));
        std::vector<Node*> released;

        {
            const juce::ScopedLock sl (writeLock);

            if (auto* old = current.exchange (node))
                retired.push_back ({ old, juce::Time::getMillisecondCounter() });

            if (deletion == Deletion::anyWriter)
                collectLocked (released);
        }

        deleteNodes (released);
    }

    // Deletes the retired objects that nobody can hold any more. Returns the
    // number still retired (held, in reach of an open scope, or in their
    // grace period).
    int collect()
    {
        std::vector<Node*> released;
        int left = 0;

        {
            const juce::ScopedLock sl (writeLock);
            left = collectLocked (released).numRetired;
        }

        deleteNodes (released);
        return left;
    }

    // Waits until no read scope can still see an object retired so far, then
    // deletes those that no holder keeps (and that are out of their grace
    // period). A thread with a scope of this hand-over open must not call it.
    void waitUntilReleased()
    {
        for (int attempt = 0;; ++attempt)
        {
            std::vector<Node*> released;
            bool scopesLeft = false;

            {
                const juce::ScopedLock sl (writeLock);
                scopesLeft = collectLocked (released).scopesLeft;
            }

            deleteNodes (released);

            if (! scopesLeft)
                return;

            if (attempt < 100)
                std::this_thread::yield();
            else
                juce::Thread::sleep (1);
        }
    }

    // The newest object, read without a scope: only for a caller that knows
    // it stays alive meanwhile, because the caller itself serialises it with
    // the publications (a writer reading its own latest), or because its use
    // ends within the grace period.
    const T* peek() const noexcept
    {
        const auto* node = current.load();
        return node != nullptr ? node->object.get() : nullptr;
    }

    // Retired objects not deleted yet.
    int getNumRetired() const
    {
        const juce::ScopedLock sl (writeLock);
        return (int) retired.size();
    }

    // Retired objects that no holder keeps: the next collect deletes them
    // unless a scope that may see them is still open (or their grace period
    // lasts).
    int getNumReleasable() const
    {
        const juce::ScopedLock sl (writeLock);
        int n = 0;

        for (const auto& r : retired)
            if (r.node->holds.load() == 0)
                ++n;

        return n;
    }

    //==============================================================================
    // Readers

    // The newest object at its start, alive as long as the scope lives.
    class ReadScope
    {
    public:
        explicit ReadScope (const HandOver& h) noexcept
            : counter (h.readers[(size_t) (h.epoch.load() & 1u)])
        {
            counter.fetch_add (1);
            node = h.current.load();
        }

        ~ReadScope() noexcept { counter.fetch_sub (1); }

        const T* get() const noexcept { return node != nullptr ? node->object.get() : nullptr; }
        const T* operator->() const noexcept { return get(); }
        const T& operator*() const noexcept { return *get(); }
        explicit operator bool() const noexcept { return get() != nullptr; }

    private:
        friend class HandOver;

        std::atomic<int>& counter;
        const Node* node = nullptr;

        JUCE_DECLARE_NON_COPYABLE (ReadScope)
    };

    ReadScope read() const noexcept { return ReadScope (*this); }

    // Keeps one object alive across calls until it takes another or lets go.
    // It must not outlive its hand-over.
    class Holder
    {
    public:
        explicit Holder (const HandOver& h) noexcept : owner (h) { owner.numHolders.fetch_add (1); }

        ~Holder()
        {
            release();
            owner.numHolders.fetch_sub (1);
        }

        // Holds the newest object, letting go of the one held before; returns it.
        const T* acquireNewest() noexcept
        {
            const ReadScope scope (owner);
            hold (scope.node);
            return get();
        }

        // Holds what other holds (the object held before is let go of). other
        // belongs to the same hand-over and is not changed meanwhile.
        void holdSameAs (const Holder& other) noexcept
        {
            jassert (&other.owner == &owner);
            hold (other.held.load());
        }

        void release() noexcept { hold (nullptr); }

        // The object held; null when none (or an empty publication).
        const T* get() const noexcept
        {
            const auto* node = held.load (std::memory_order_relaxed);
            return node != nullptr ? node->object.get() : nullptr;
        }

        // True when the object held is the newest publication (also when
        // nothing was published and nothing is held). Any thread.
        bool holdsNewest() const noexcept { return held.load() == owner.current.load(); }

    private:
        void hold (const Node* node) noexcept
        {
            // The new hold is counted before the old one is dropped, so an
            // object passed on between holders never reaches zero.
            if (node != nullptr)
                node->holds.fetch_add (1);

            if (const auto* old = held.exchange (node))
                old->holds.fetch_sub (1);
        }

        const HandOver& owner;
        std::atomic<const Node*> held { nullptr };

        JUCE_DECLARE_NON_COPYABLE (Holder)
    };

private:
    struct Retired
    {
        Node* node = nullptr;
        juce::uint32 time = 0;
        std::array<bool, 2> quiet { false, false }; // counter seen at zero since
    };

    struct Collected
    {
        int numRetired = 0;
        bool scopesLeft = false;
    };

    Collected collectLocked (std::vector<Node*>& released)
    {
        Collected result;

        if (retired.empty())
            return result;

        // Everything in the list was retired before these loads.
        for (size_t i = 0; i < 2; ++i)
            if (readers[i].load() == 0)
                for (auto& r : retired)
                    r.quiet[i] = true;

        const auto now = juce::Time::getMillisecondCounter();
        std::array<bool, 2> waiting { false, false };
        auto kept = retired.begin();

        for (auto& r : retired)
        {
            // Hold counts are read after the counters were seen at zero.
            if (r.quiet[0] && r.quiet[1] && r.node->holds.load() == 0 && now - r.time >= graceTime)
            {
                released.push_back (r.node);
                continue;
            }

            waiting[0] = waiting[0] || ! r.quiet[0];
            waiting[1] = waiting[1] || ! r.quiet[1];
            *kept++ = r;
        }

        retired.erase (kept, retired.end());

        // New scopes go to a counter no object waits for, so the one that
        // an object waits for drains; when objects wait for both, to the
        // one not in use now, which drains first.
        if (waiting[0] != waiting[1])
            epoch.store (waiting[0] ? 1u : 0u);
        else if (waiting[0])
            epoch.fetch_add (1);

        result.scopesLeft = waiting[0] || waiting[1];
        result.numRetired = (int) retired.size();
        return result;
    }

    static void deleteNodes (const std::vector<Node*>& nodes)
    {
        for (auto* n : nodes)
            delete n;
    }

    std::atomic<Node*> current { nullptr };
    mutable std::array<std::atomic<int>, 2> readers {};
    mutable std::atomic<juce::uint32> epoch { 0 };
    mutable std::atomic<int> numHolders { 0 };

    // Under writeLock.
    juce::CriticalSection writeLock;
    std::vector<Retired> retired;
    const juce::uint32 graceTime;
    const Deletion deletion;

    JUCE_DECLARE_NON_COPYABLE (HandOver)
};
