#pragma once

#include <JuceHeader.h>

class LibraryManager;

// The "Library Reader" thread of the library manager: reads the index files
// once at start (LibraryManager::takeIndexFile per file, then
// finishLoading), then stays to write the trees that changed, once they have
// been quiet for quietMs.
//
// Threads: made, started and deleted by the manager (or by the framework's
// shutdown, see ShutdownOwned), whichever comes first. The destructor asks
// the thread to exit, wakes it and waits for it to end: the thread checks
// between files and sleeps in wait (), so it ends at the next file; it is
// never killed and holds no lock while it waits.
class LibraryReader : public juce::Thread
{
public:
    static constexpr int quietMs = 1000;

    explicit LibraryReader (LibraryManager& manager);
    ~LibraryReader() override;

    // A tree changed: write it once it has been quiet for quietMs.
    void changed() { notify(); }

    // True once the reading has ended (complete or stopped).
    bool hasFinishedReading() const noexcept { return finishedReading.load(); }

private:
    void run() override;

    LibraryManager& manager;
    std::atomic<bool> finishedReading { false };

    JUCE_DECLARE_NON_COPYABLE (LibraryReader)
};
