#include "online/FileDownloadTask.h"

#include "online/ServiceAddress.h"
#include "online/StreamWatchdog.h"

FileDownloadTask::FileDownloadTask (const juce::URL& u, const juce::File& target,
                                    juce::URL::DownloadTaskListener* l, int t)
    : juce::Thread ("Download task"),
      url (u),
      listener (l),
      timeoutMs (juce::jmax (1, t)),
      watchdog (StreamWatchdog::getShared())
{
    targetLocation = target;
    startThread();
}

FileDownloadTask::~FileDownloadTask()
{
    cancel();
    // The stream is cancelled: every wait inside it ends within one step.
    waitForThreadToExit (-1);
}

void FileDownloadTask::cancel()
{
    signalThreadShouldExit();

    const juce::ScopedLock sl (streamLock);

    if (stream != nullptr)
        stream->cancel();
}

void FileDownloadTask::run()
{
    const bool ok = transfer();

    if (! ok)
        targetLocation.deleteFile();

    error = ! ok;
    finished = true;
    ended = true;

    if (listener != nullptr && ! threadShouldExit())
        listener->finished (this, ok);
}

bool FileDownloadTask::transfer()
{
    if (! ServiceAddress::isReachable (url))
        return false;

    juce::WebInputStream* s = nullptr;

    {
        const juce::ScopedLock sl (streamLock);

        if (threadShouldExit())
            return false;

        stream = std::make_unique<juce::WebInputStream> (url, false);
        // A redirect could lead past the addresses a client may open.
        stream->withConnectionTimeout (timeoutMs).withNumRedirectsToFollow (0);
        s = stream.get();
    }

    // The connection (up to the reply's first bytes) has a deadline.
    watchdog->watch (*s, juce::Time::getMillisecondCounterHiRes() + timeoutMs);
    const bool connected = s->connect (nullptr) && ! s->isError();
    watchdog->unwatch (*s);

    bool ok = false;

    if (connected)
    {
        httpCode = s->getStatusCode();
        contentLength = s->getTotalLength();

        if (httpCode >= 200 && httpCode < 300)
        {
            targetLocation.deleteFile();

            if (auto out = targetLocation.createOutputStream())
            {
                juce::HeapBlock<char> buffer (0x8000);
                bool writeFailed = false;

                while (! s->isExhausted() && ! threadShouldExit())
                {
                    // Each wait for data has the time-out: a transfer that
                    // stalls that long is ended.
                    watchdog->watch (*s, juce::Time::getMillisecondCounterHiRes() + timeoutMs);
                    const int n = s->read (buffer.get(), 0x8000);
                    watchdog->unwatch (*s);

                    if (n <= 0)
                        break;

                    if (! out->write (buffer.get(), (size_t) n))
                    {
                        writeFailed = true;
                        break;
                    }

                    downloaded += n;

                    if (listener != nullptr)
                        listener->progress (this, downloaded, contentLength);
                }

                out->flush();
                ok = ! writeFailed && ! s->isError() && ! threadShouldExit()
                     && (contentLength < 0 || downloaded == contentLength);
            }
        }
    }

    {
        const juce::ScopedLock sl (streamLock);
        stream = nullptr;
    }

    return ok;
}
