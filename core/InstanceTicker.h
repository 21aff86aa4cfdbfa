#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>
#include <vector>

// One timer for all the polling of a product instance: the top-level
// processor owns it, and its parts and embedded effects register callbacks
// with the interval they want. The timer runs at the greatest common divisor
// of the registered intervals, and only while something is registered.
//
// Threads: add and remove may be called on any thread; callbacks are made on
// the message thread. Once remove returns, the callback is not running and is
// not made again (a removal on another thread waits for a tick in progress,
// so a callback must not wait for a lock that a removing thread may hold). A
// callback may add and remove callbacks, itself included.
class InstanceTicker : private juce::Timer
{
public:
    using Callback = std::function<void()>;

    // A registration that removes its callback when it is destroyed or
    // reset. It may outlive the ticker.
    class Registration
    {
    public:
        Registration() = default;
        Registration (Registration&& other) noexcept;
        Registration& operator= (Registration&& other) noexcept;
        ~Registration() { reset(); }

        void reset();
        bool isActive() const;

    private:
        friend class InstanceTicker;
        Registration (InstanceTicker& t, int i) : ticker (&t), id (i) {}

        juce::WeakReference<InstanceTicker> ticker;
        int id = 0;

        JUCE_DECLARE_NON_COPYABLE (Registration)
    };

    InstanceTicker();
    ~InstanceTicker() override;

    // Makes callback about every intervalMs milliseconds (at least 1) from
    // the next tick on. Returns the id for remove (never 0).
    int add (int intervalMs, Callback callback);
    // The same, removed again when the returned registration goes.
    Registration subscribe (int intervalMs, Callback callback);
    void remove (int id);

    // While held, ticks make no callbacks: an owner holds its ticker while
    // it is built or torn down on a thread other than the message thread.
    // hold waits for a tick in progress (as remove does); holds nest.
    void hold();
    void release();
    bool isHeld() const;

    bool isRegistered (int id) const;
    int getNumCallbacks() const;
    // The timer's period in milliseconds; 0 while nothing is registered.
    int getTickInterval() const;

    // Tickers that exist in the process, and those of them whose timer runs
    // (for tests that count the timers of an instance).
    static int getNumLiveTickers() noexcept { return numLive.load(); }
    static int getNumRunningTickers() noexcept { return numRunning.load(); }

private:
    struct Entry
    {
        int id = 0;
        int intervalMs = 0;
        juce::uint32 due = 0;
        Callback callback;
        bool removed = false;
    };

    void timerCallback() override;
    // Under lock: drops removed entries (outside a tick) and sets the period.
    void update();

    mutable juce::CriticalSection lock;
    std::vector<std::unique_ptr<Entry>> entries;
    int nextId = 1;
    int period = 0;
    int tickDepth = 0;
    int holds = 0;

    static std::atomic<int> numLive, numRunning;

    JUCE_DECLARE_WEAK_REFERENCEABLE (InstanceTicker)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstanceTicker)
};
