#include "core/CrashLog.h"

#include "core/Constants.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>
#include <mutex>

#include <execinfo.h>
#include <fcntl.h>
#include <unistd.h>

namespace
{
std::atomic<bool> crashHandlerInstalled { false };

// What the crash handler needs, made before any crash: the handler may run on
// any thread, inside a signal, and at exit after static destructors have freed
// the framework's strings (the data folder's path among them). Plain data that
// is never destroyed.
struct CrashLogTarget
{
    char path[4096] {};
    std::atomic<bool> ready { false };
    // Held by the one handler that writes the log.
    std::atomic<bool> writing { false };
};

CrashLogTarget crashLogTarget;
std::once_flag crashLogPrepared;

// Async-signal-safe writing.
void writeAll (int fd, const char* data, size_t size) noexcept
{
    while (size > 0)
    {
        const auto written = ::write (fd, data, size);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return;

        data += written;
        size -= (size_t) written;
    }
}

void writeText (int fd, const char* text) noexcept
{
    writeAll (fd, text, std::strlen (text));
}

const char* signalName (int sig) noexcept
{
    switch (sig)
    {
        case SIGFPE:  return "SIGFPE";
        case SIGILL:  return "SIGILL";
        case SIGSEGV: return "SIGSEGV";
        case SIGBUS:  return "SIGBUS";
        case SIGABRT: return "SIGABRT";
        case SIGSYS:  return "SIGSYS";
        default:      return nullptr;
    }
}

// Writes the frames, one line each, CR LF between lines and none after the
// last. backtrace_symbols_fd ends each line with LF: every line goes through
// a pipe and is copied without it.
void writeFrames (int fd, void* const* frames, int numFrames, bool lineBefore) noexcept
{
    int pipeFds[2];

    // Non-blocking both ways: a line longer than the pipe holds is cut
    // rather than blocking the handler.
    if (::pipe2 (pipeFds, O_CLOEXEC | O_NONBLOCK) != 0)
    {
        // Without a pipe the lines keep their LF ends.
        if (lineBefore)
            writeText (fd, "\r\n");

        backtrace_symbols_fd (frames, numFrames, fd);
        return;
    }

    for (int i = 0; i < numFrames; ++i)
    {
        backtrace_symbols_fd (frames + i, 1, pipeFds[1]);

        if (lineBefore || i > 0)
            writeText (fd, "\r\n");

        char buffer[512];

        for (;;)
        {
            const auto got = ::read (pipeFds[0], buffer, sizeof (buffer));

            if (got < 0 && errno == EINTR)
                continue;

            if (got <= 0)
                break;

            auto size = (size_t) got;
            const bool lineEnds = buffer[size - 1] == '\n';

            if (lineEnds)
                --size;

            writeAll (fd, buffer, size);

            if (lineEnds)
                break;
        }
    }

    ::close (pipeFds[0]);
    ::close (pipeFds[1]);
}
} // namespace

//==============================================================================
juce::File CrashLog::getFile()
{
    return userRoot.getChildFile ("crashLog");
}

void CrashLog::prepare()
{
    std::call_once (crashLogPrepared, []
    {
        const auto file = getFile();
        file.getParentDirectory().createDirectory();

        const auto path = file.getFullPathName();
        const auto length = path.getNumBytesAsUTF8();

        if (length == 0 || length >= sizeof (crashLogTarget.path))
            return;

        std::memcpy (crashLogTarget.path, path.toRawUTF8(), length);
        crashLogTarget.path[length] = 0;

        // The first backtrace loads the unwinder, which allocates: never in the handler.
        void* frames[4];
        juce::ignoreUnused (backtrace (frames, 4));

        crashLogTarget.ready.store (true, std::memory_order_release);
    });
}

void CrashLog::installHandler()
{
    prepare();

    if (! crashHandlerInstalled.exchange (true))
        juce::SystemStats::setApplicationCrashHandler (&CrashLog::write);
}

bool CrashLog::isHandlerInstalled() noexcept
{
    return crashHandlerInstalled.load();
}

void CrashLog::write (void* platformInfo)
{
    // Inside a signal handler: only async-signal-safe calls, no allocation,
    // nothing that a static destructor may have freed.
    if (! crashLogTarget.ready.load (std::memory_order_acquire))
        return;

    if (crashLogTarget.writing.exchange (true))
    {
        // Another thread crashed as well and is writing the log; the process
        // ends when it is done. Waits at most 2 s.
        for (int i = 0; i < 200 && crashLogTarget.writing.load(); ++i)
        {
            const timespec tenMs { 0, 10 * 1000 * 1000 };
            ::nanosleep (&tenMs, nullptr);
        }

        return;
    }

    const int savedErrno = errno;
    void* frames[64];
    const int numFrames = backtrace (frames, (int) juce::numElementsInArray (frames));

    if (numFrames > 0)
    {
        ::unlink (crashLogTarget.path);
        const int fd = ::open (crashLogTarget.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);

        if (fd >= 0)
        {
            // The framework passes the signal number on this platform.
            const auto* name = signalName ((int) (juce::pointer_sized_int) platformInfo);

            if (name != nullptr)
            {
                writeText (fd, "Crash: ");
                writeText (fd, name);
            }

            writeFrames (fd, frames, numFrames, name != nullptr);
            ::close (fd);
        }
    }

    crashLogTarget.writing.store (false);
    errno = savedErrno;
}
