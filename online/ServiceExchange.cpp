/*
 * Carries out one HTTP exchange and returns its status and body. perform() blocks its caller,
 * while cancel() may come from another thread; the lock guards the cancelled flag and the stream
 * pointer they share.
 */
#include "online/ServiceExchange.h"

#include "online/ServiceAddress.h"
#include "online/StreamWatchdog.h"

ServiceExchange::ServiceExchange (const juce::URL& u, Method m, int t)
    : url (u), method (m), timeoutMs (juce::jmax (1, t)), watchdog (StreamWatchdog::getShared())
{
}

ServiceExchange::~ServiceExchange() = default;

void ServiceExchange::cancel()
{
    const juce::ScopedLock sl (lock);
    cancelled = true;

    if (stream != nullptr)
        stream->cancel();
}

ServiceExchange::Reply ServiceExchange::perform()
{
    Reply reply;

    if (! ServiceAddress::isReachable (url))
        return reply;

    juce::WebInputStream* s = nullptr;

    {
        // Flag test and stream creation share one lock, so a cancel() is either seen here or finds
        // a stream to stop.
        const juce::ScopedLock sl (lock);

        if (cancelled)
        {
            reply.cancelled = true;
            return reply;
        }

        stream = std::make_unique<juce::WebInputStream> (url, method == Method::post);
        // Redirects are not followed because isReachable() has approved this address only.
        stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        s = stream.get();
    }

    // One fixed moment covers connecting and reading together; it is not renewed for each read.
    watchdog->watch (*s, juce::Time::getMillisecondCounterHiRes() + timeoutMs);

    // connect() also returns true when curl gave up: isError() tells.
    if (s->connect (nullptr) && ! s->isError())
    {
        reply.status = juce::jmax (0, s->getStatusCode());
        juce::MemoryOutputStream out (reply.body, false);
        char buffer[8192];
        bool tooLong = false;

        while (! s->isExhausted())
        {
            const int n = s->read (buffer, (int) sizeof (buffer));

            if (n <= 0)
                break;

            // Checked before writing, so the body never exceeds the limit; a reply of exactly
            // maxReplyBytes still passes.
            if (out.getDataSize() + (size_t) n > maxReplyBytes)
            {
                tooLong = true;
                break;
            }

            out.write (buffer, (size_t) n);
        }

        out.flush();
        reply.complete = ! tooLong && ! s->isError() && reply.status > 0;
    }

    // Has to precede the release of the stream below, or the watchdog would be left with a
    // dangling reference.
    watchdog->unwatch (*s);

    {
        const juce::ScopedLock sl (lock);
        reply.cancelled = cancelled;

        // A cancel that arrives after the last byte still makes the reply incomplete.
        if (cancelled)
            reply.complete = false;

        stream = nullptr;
    }

    return reply;
}
