/*
 * Drives many periodic callbacks from one timer. Adding or removing an entry recalculates the
 * timer's period, and each tick runs the entries that have come due. A single re-entrant lock
 * guards the entries, the period and the hold count, and stays held while callbacks run, so a
 * callback can add or remove entries while other threads wait for the tick to end.
 */
#include "core/InstanceTicker.h"

#include <algorithm>
#include <numeric>

//==============================================================================
InstanceTicker::Registration::Registration (Registration&& other) noexcept
    : ticker (std::move (other.ticker)), id (other.id)
{
    // The source's destructor also calls reset, so it must let go of the ticker or it would remove
    // the callback just handed over.
    other.ticker = nullptr;
    other.id = 0;
}

InstanceTicker::Registration& InstanceTicker::Registration::operator= (Registration&& other) noexcept
{
    if (this != &other)
    {
        // Removes the callback held so far; overwriting the id first would leave it registered
        // with nobody to remove it.
        reset();
        ticker = std::move (other.ticker);
        id = other.id;
        other.ticker = nullptr;
        other.id = 0;
    }

    return *this;
}

void InstanceTicker::Registration::reset()
{
    if (auto* t = ticker.get())
        t->remove (id);

    ticker = nullptr;
    id = 0;
}

bool InstanceTicker::Registration::isActive() const
{
    auto* t = ticker.get();
    return t != nullptr && t->isRegistered (id);
}

//==============================================================================
std::atomic<int> InstanceTicker::numLive { 0 };
std::atomic<int> InstanceTicker::numRunning { 0 };

InstanceTicker::InstanceTicker()
{
    ++numLive;
}

InstanceTicker::~InstanceTicker()
{
    {
        const juce::ScopedLock sl (lock);

        // Matches update, which counts a ticker only when its period leaves or returns to zero.
        if (period > 0)
            --numRunning;

        period = 0;
    }

    stopTimer();
    masterReference.clear();
    --numLive;
}

int InstanceTicker::add (int intervalMs, Callback callback)
{
    auto entry = std::make_unique<Entry>();
    entry->intervalMs = juce::jmax (1, intervalMs);
    entry->due = juce::Time::getMillisecondCounter() + (juce::uint32) entry->intervalMs;
    entry->callback = std::move (callback);

    const juce::ScopedLock sl (lock);
    entry->id = nextId++;
    // Read before the move below, which leaves entry null.
    const int id = entry->id;
    entries.push_back (std::move (entry));
    update();
    return id;
}

InstanceTicker::Registration InstanceTicker::subscribe (int intervalMs, Callback callback)
{
    return Registration (*this, add (intervalMs, std::move (callback)));
}

void InstanceTicker::remove (int id)
{
    // Only marks the entry; update erases it, at once or when the running tick ends.
    const juce::ScopedLock sl (lock);

    for (auto& e : entries)
        if (e->id == id)
            e->removed = true;

    update();
}

void InstanceTicker::hold()
{
    const juce::ScopedLock sl (lock);
    ++holds;
}

void InstanceTicker::release()
{
    const juce::ScopedLock sl (lock);
    jassert (holds > 0);
    holds = juce::jmax (0, holds - 1);
}

bool InstanceTicker::isHeld() const
{
    const juce::ScopedLock sl (lock);
    return holds > 0;
}

bool InstanceTicker::isRegistered (int id) const
{
    const juce::ScopedLock sl (lock);

    for (const auto& e : entries)
        if (e->id == id && ! e->removed)
            return true;

    return false;
}

int InstanceTicker::getNumCallbacks() const
{
    const juce::ScopedLock sl (lock);
    int n = 0;

    for (const auto& e : entries)
        n += e->removed ? 0 : 1;

    return n;
}

int InstanceTicker::getTickInterval() const
{
    const juce::ScopedLock sl (lock);
    return period;
}

void InstanceTicker::update()
{
    // Entries go only outside a tick: the tick may be inside one's callback.
    if (tickDepth == 0)
        entries.erase (std::remove_if (entries.begin(), entries.end(), [] (const auto& e) { return e->removed; }),
                       entries.end());

    // gcd (0, x) is x, so the first live entry sets the value: intervals 50 and 30 give 10, and no
    // entries leave 0.
    int next = 0;

    for (const auto& e : entries)
        if (! e->removed)
            next = std::gcd (next, e->intervalMs);

    // Restarting the timer at an unchanged period would only begin its countdown again.
    if (next == period)
        return;

    if ((next > 0) != (period > 0))
        numRunning += next > 0 ? 1 : -1;

    period = next;

    if (period > 0)
        startTimer (period);
    else
        stopTimer();
}

void InstanceTicker::timerCallback()
{
    const juce::ScopedLock sl (lock);

    if (holds > 0)
        return;

    ++tickDepth;

    // A callback is due when the tick is nearer its time than the next tick
    // would be. Callbacks added meanwhile wait for the next tick.
    const auto now = juce::Time::getMillisecondCounter();
    // With period 10 and due 1000, a tick at 995 runs the entry and one at 994 does not. The
    // signed difference stays right when the millisecond counter wraps.
    const auto slack = (juce::uint32) (period / 2);

    for (size_t i = 0, n = entries.size(); i < n; ++i)
    {
        auto* e = entries[i].get();

        if (e->removed || (juce::int32) (now + slack - e->due) < 0)
            continue;

        // Counted from now, so a late tick causes one call, not a burst to catch up.
        e->due = now + (juce::uint32) e->intervalMs;
        e->callback();
    }

    --tickDepth;
    update();
}
