#pragma once

#include <JuceHeader.h>

#include <memory>

class StreamWatchdog;

// One HTTP exchange with the web service through the framework's
// WebInputStream (curl on Linux): a form POST of the URL's fields (URL-encoded,
// or multipart when the URL carries files) or a GET with the fields in the
// address. The whole exchange, connection and reply, ends within its
// time-out: the stream is cancelled at the deadline. Redirects are not
// followed. Addresses that ServiceAddress does not let a client reach are
// never opened: the reply is then "not connected" at once.
//
// Threads: perform on one thread; cancel from any thread, also before
// perform (which then returns at once).
class ServiceExchange
{
public:
    enum class Method
    {
        post,
        get
    };

    struct Reply
    {
        juce::MemoryBlock body;
        // The HTTP status; 0 when no reply came.
        int status = 0;
        // A reply came and arrived whole.
        bool complete = false;
        bool cancelled = false;

        juce::String getText() const { return body.toString(); }
    };

    // Bodies of form replies are limited; a longer reply counts as failed.
    static constexpr size_t maxReplyBytes = 16 * 1024 * 1024;

    // The time-out is in milliseconds, already scaled (ServiceAddress).
    ServiceExchange (const juce::URL& url, Method method, int timeoutMs);
    ~ServiceExchange();

    Reply perform();
    void cancel();

private:
    const juce::URL url;
    const Method method;
    const int timeoutMs;

    juce::CriticalSection lock;
    std::unique_ptr<juce::WebInputStream> stream;
    bool cancelled = false;
    std::shared_ptr<StreamWatchdog> watchdog;

    JUCE_DECLARE_NON_COPYABLE (ServiceExchange)
};
