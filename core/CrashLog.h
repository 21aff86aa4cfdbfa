#pragma once

#include <JuceHeader.h>

// The crash log "crashLog" in the user data folder and the handler that
// writes it. Only the standalone program installs the process-wide handler:
// a plug-in leaves its host's handler alone.
class CrashLog
{
public:
    static juce::File getFile();

    // Makes the log's path ready for the handler (once; later calls return).
    // Nothing is written before this.
    static void prepare();

    // Prepares the log and installs write as the process's crash handler (once).
    static void installHandler();
    static bool isHandlerInstalled() noexcept;

    // Writes the current thread's stack backtrace to the log (CR LF lines,
    // after a line naming the signal when platformInfo is one); an empty
    // backtrace writes nothing. The handler's signature. Async-signal-safe:
    // it uses only the path made by prepare, so it may run in a signal
    // handler, on any thread, and at exit after static destructors.
    static void write (void* platformInfo);

    CrashLog() = delete;
};
