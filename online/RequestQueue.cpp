/*
 * Keeps waiting requests in arrival order and refuses one whose key equals that of a request still
 * waiting. Each method holds the one lock for its whole scan or change, so the duplicate check in
 * add() and the push after it act as one step.
 */
#include "online/RequestQueue.h"

bool RequestQueue::add (ApiRequest request)
{
    const auto key = request.getKey();
    const juce::ScopedLock sl (lock);

    for (const auto& queued : requests)
        if (queued.getKey() == key)
            return false;

    requests.push_back (std::move (request));
    return true;
}

bool RequestQueue::takeFirst (ApiRequest& request)
{
    const juce::ScopedLock sl (lock);

    if (requests.empty())
        return false;

    // Once taken, a request no longer counts as a duplicate: the same key can be queued again
    // while this one is being carried out.
    request = std::move (requests.front());
    requests.erase (requests.begin());
    return true;
}

bool RequestQueue::contains (const ApiRequest& request) const
{
    const auto key = request.getKey();
    const juce::ScopedLock sl (lock);

    for (const auto& queued : requests)
        if (queued.getKey() == key)
            return true;

    return false;
}

bool RequestQueue::hasDownloadTo (const juce::File& file) const
{
    const juce::ScopedLock sl (lock);

    for (const auto& queued : requests)
        if (queued.type == ApiRequest::download && (file == juce::File() || juce::File (queued.target) == file))
            return true;

    return false;
}

void RequestQueue::clear()
{
    // Declared outside the inner block, so the old requests and whatever their onDone callbacks
    // captured are destroyed after the lock is released.
    std::vector<ApiRequest> old;

    {
        const juce::ScopedLock sl (lock);
        old.swap (requests);
    }
}

int RequestQueue::size() const
{
    const juce::ScopedLock sl (lock);
    return (int) requests.size();
}
