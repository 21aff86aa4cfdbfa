#pragma once

#include <JuceHeader.h>

#include <memory>
#include <mutex>

// An object with one owner that must also go when the framework deletes its
// DeletedAtShutdown objects, whichever of the two comes first: it is deleted
// exactly once.
//
// The object sits in a slot shared by the owner and a small
// DeletedAtShutdown sentinel. Whoever runs first (the owner's reset or
// destructor, or the framework's deleteAll through the sentinel) takes the
// object out of the slot under its mutex and deletes it outside the mutex;
// the other finds the slot empty. The object itself is not a
// DeletedAtShutdown, so the framework never holds a pointer to it.
//
// The owner deletes the sentinel when it goes on the message thread (or
// without a message manager); on another thread the empty sentinel is left
// to deleteAll, since deleteAll may be running on the message thread.
//
// Threads: reset, get and the destructor on any thread. get's pointer is
// valid until the next reset or the framework's shutdown.
template <typename T>
class ShutdownOwned
{
public:
    ShutdownOwned() = default;

    ~ShutdownOwned()
    {
        reset();

        if (sentinel == nullptr
            || ! (juce::MessageManager::getInstanceWithoutCreating() == nullptr
                  || juce::MessageManager::existsAndIsCurrentThread()))
            return;

        // deleteAll runs on this thread too: it cannot run in between.
        if (isSentinelAlive())
            delete sentinel;
    }

    // Replaces the object; the previous one is deleted on this thread.
    void reset (std::unique_ptr<T> object = {})
    {
        if (object != nullptr && ! isSentinelAlive())
            sentinel = new Sentinel (slot);

        std::unique_ptr<T> previous;
        {
            const std::lock_guard<std::mutex> lock (slot->mutex);
            previous = std::move (slot->object);
            slot->object = std::move (object);
        }
    }

    T* get() const
    {
        const std::lock_guard<std::mutex> lock (slot->mutex);
        return slot->object.get();
    }

    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }

private:
    bool isSentinelAlive() const
    {
        const std::lock_guard<std::mutex> lock (slot->mutex);
        return slot->sentinelAlive;
    }

    struct Slot
    {
        std::mutex mutex;
        std::unique_ptr<T> object;
        bool sentinelAlive = false;
    };

    struct Sentinel : public juce::DeletedAtShutdown
    {
        explicit Sentinel (std::shared_ptr<Slot> s) : slot (std::move (s))
        {
            const std::lock_guard<std::mutex> lock (slot->mutex);
            slot->sentinelAlive = true;
        }

        ~Sentinel() override
        {
            std::unique_ptr<T> object;
            {
                const std::lock_guard<std::mutex> lock (slot->mutex);
                object = std::move (slot->object);
                slot->sentinelAlive = false;
            }
        }

        std::shared_ptr<Slot> slot;
    };

    std::shared_ptr<Slot> slot = std::make_shared<Slot>();
    Sentinel* sentinel = nullptr;

    JUCE_DECLARE_NON_COPYABLE (ShutdownOwned)
};
