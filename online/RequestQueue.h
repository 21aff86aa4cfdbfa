#pragma once

#include "online/ApiResult.h"

#include <functional>

// One queued request of a web-service client.
struct ApiRequest
{
    enum Type
    {
        form = 1,    // HTTP POST with the fields in the body; the reply is stored
        download = 3 // HTTP GET with the fields in the address, written to target
    };

    juce::URL url;
    int type = form;
    // Full path of a download's local file; empty for form requests.
    juce::String target;
    // Time-out of a form request's whole exchange, before scaling (ServiceAddress).
    int timeoutMs = 3000;
    // Called on the client's thread with the stored result (form requests).
    std::function<void (const ApiResult&)> onDone;

    ApiRequest() = default;
    ApiRequest (const juce::URL& u, int t, const juce::String& targetPath)
        : url (u), type (t), target (targetPath) {}

    // Requests with the same key are the same request: the address with its
    // fields in order, the type and the target.
    juce::String getKey() const { return url.toString (true) + "\n" + juce::String (type) + "\n" + target; }
};

// The queue of a client's requests, first in first out. A request whose key
// equals that of a queued one is dropped.
//
// Threads: any; one lock guards the queue.
class RequestQueue
{
public:
    RequestQueue() = default;

    // False when the same request is queued already (nothing is added).
    bool add (ApiRequest request);
    // Takes the first request out of the queue; false when it is empty.
    bool takeFirst (ApiRequest& request);
    bool contains (const ApiRequest& request) const;
    // True when a queued download writes to the file (any download for an
    // empty file).
    bool hasDownloadTo (const juce::File& file) const;
    // Empties the queue and releases its storage.
    void clear();
    int size() const;
    bool isEmpty() const { return size() == 0; }

private:
    mutable juce::CriticalSection lock;
    std::vector<ApiRequest> requests;

    JUCE_DECLARE_NON_COPYABLE (RequestQueue)
};
