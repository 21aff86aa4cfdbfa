#pragma once

#include "online/ApiResult.h"

#include <functional>

// The stored results of one web-service client, oldest first.
//
// Results are keyed by their request: the address with every field, in
// order. A newer reply to the same request replaces the older one; replies to
// requests that differ in any field are all kept, so every request's reply
// reaches its owner. A result lives until its owner removes it, or until a
// purge runs more than lifetimeMs after it was stored.
//
// Threads: every operation takes the results lock; any thread. The clock is
// called under the lock.
class ApiResultStore
{
public:
    using Clock = std::function<juce::uint32()>;

    static constexpr juce::uint32 lifetimeMs = 5000;
    // copy() purges first when more results than this are stored.
    static constexpr int purgeThreshold = 9;

    // Without a clock, juce::Time::getMillisecondCounter.
    explicit ApiResultStore (Clock clock = {});

    // Replaces the clock (tests step time with it).
    void setClock (Clock clock);
    juce::uint32 now() const;

    // Sets the result's time to now, removes a stored result of the same
    // request and appends this one.
    void store (ApiResult result);

    // Removes every result stored more than lifetimeMs ago.
    void purgeOld();

    // Purges when more than purgeThreshold results are stored; then a copy of
    // every stored result.
    ApiResultList copy();

    ApiResult getLatest() const;
    // The result at an index, or a default result when out of range.
    ApiResult get (int index) const;
    int size() const;

    // Removes every stored result of the same request (address and fields).
    void remove (const ApiResult& result);
    void clear();

    // The lock of the results: held, a reader walks them with get().
    juce::CriticalSection& getLock() noexcept { return lock; }

private:
    mutable juce::CriticalSection lock;
    juce::Array<ApiResult> results;
    Clock clock;

    JUCE_DECLARE_NON_COPYABLE (ApiResultStore)
};
