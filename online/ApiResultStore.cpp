/*
 * Keeps replies in one array under one re-entrant lock, so store() and purgeOld() can call now(),
 * and copy() can call purgeOld(), while already holding it. New entries are appended, so the last
 * one is the newest. Readers get copies, which stay valid after the lock is released.
 */
#include "online/ApiResultStore.h"

ApiResultStore::ApiResultStore (Clock c) : clock (std::move (c))
{
}

void ApiResultStore::setClock (Clock c)
{
    const juce::ScopedLock sl (lock);
    clock = std::move (c);
}

juce::uint32 ApiResultStore::now() const
{
    const juce::ScopedLock sl (lock);
    return clock ? clock() : juce::Time::getMillisecondCounter();
}

void ApiResultStore::store (ApiResult result)
{
    const auto key = result.getKey();
    const juce::ScopedLock sl (lock);

    // Overwrites whatever time the caller had set.
    result.time = now();

    // Walks backwards: remove() shifts later elements down, and the indices still to come stay
    // valid.
    for (int i = results.size(); --i >= 0;)
        if (results.getReference (i).getKey() == key)
            results.remove (i);

    results.add (std::move (result));
}

void ApiResultStore::purgeOld()
{
    const juce::ScopedLock sl (lock);
    // With t = 100 and a time stored 100 ms before the wrap, the difference is 200 and the entry
    // stays; 5000 stays too, 5001 goes.
    const auto t = now();

    // Unsigned arithmetic: the counter may wrap between store and purge.
    for (int i = results.size(); --i >= 0;)
        if ((juce::uint32) (t - results.getReference (i).time) > lifetimeMs)
            results.remove (i);
}

ApiResultList ApiResultStore::copy()
{
    const juce::ScopedLock sl (lock);

    // Up to nine results are returned whatever their age; a tenth triggers the purge.
    if (results.size() > purgeThreshold)
        purgeOld();

    ApiResultList list;
    list.results.ensureStorageAllocated (results.size());

    for (const auto& r : results)
        list.results.add (ApiResult (r));

    return list;
}

ApiResult ApiResultStore::getLatest() const
{
    const juce::ScopedLock sl (lock);
    return results.isEmpty() ? ApiResult() : ApiResult (results.getLast());
}

ApiResult ApiResultStore::get (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, results.size()) ? ApiResult (results.getReference (index)) : ApiResult();
}

int ApiResultStore::size() const
{
    const juce::ScopedLock sl (lock);
    return results.size();
}

void ApiResultStore::remove (const ApiResult& result)
{
    const auto key = result.getKey();
    const juce::ScopedLock sl (lock);

    for (int i = results.size(); --i >= 0;)
        if (results.getReference (i).getKey() == key)
            results.remove (i);
}

void ApiResultStore::clear()
{
    const juce::ScopedLock sl (lock);
    results.clear();
}
