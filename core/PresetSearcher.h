#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>

#include "core/InstanceTicker.h"

// The "Preset Searching" thread of a top-level processor. It keeps the
// processor's name list and records in step with the preset folders and the
// sound library:
// - a rescan (triggerRescan) normalises file names and adds every preset's
//   display name to the list (Jobs::rescanFolders);
// - once after start (the first tick that finds the processor top-level),
//   the folders are rescanned unless that happened already, then the
//   library's entries are completed from their files and cleaned
//   (Jobs::completeLibrary).
//
// Threads: triggerRescan and tick on the message thread (tick is polled on
// the instance's ticker every tickIntervalMs); the jobs run on the thread.
// stop (also the destructor) asks the thread to exit and waits until it has
// ended: the jobs test shouldExit between files and entries. The thread is
// never killed.
class PresetSearcher : private juce::Thread
{
public:
    static constexpr int tickIntervalMs = 400;

    enum Mode
    {
        idle = 0,
        rescan = 1,
        library = 2,
        done = 3
    };

    // What the thread does; the manager's.
    struct Jobs
    {
        std::function<bool()> isTopLevel;
        std::function<void (const std::function<bool()>& shouldExit)> rescanFolders;
        std::function<void (const std::function<bool()>& shouldExit)> completeLibrary;
    };

    explicit PresetSearcher (Jobs jobs);
    ~PresetSearcher() override;

    // A folder rescan, unless the thread is busy or the owner is not top-level.
    void triggerRescan();
    // The start-up library run (mode 2), once.
    void tick();
    void pollOn (InstanceTicker& ticker);
    void stop();

    bool isBusy() const { return isThreadRunning(); }
    bool isLibraryDone() const { return libraryDone.load(); }
    int getMode() const { return mode.load(); }
    // Waits until the thread is idle (tests); false on time-out.
    bool waitUntilIdle (int timeoutMs) const;

    using juce::Thread::getThreadName;

private:
    void run() override;
    void start (Mode m, juce::Thread::Priority threadPriority);

    Jobs jobs;
    std::atomic<int> mode { idle };
    std::atomic<bool> libraryDone { false }, stopped { false };
    bool rescanned = false; // the thread's
    InstanceTicker::Registration poll;
    juce::CriticalSection startLock;

    JUCE_DECLARE_NON_COPYABLE (PresetSearcher)
};
