#pragma once

#include <JuceHeader.h>

class LibraryManager;

// The "Audio Scanner" thread: walks the folders it was given (recursively,
// following links once) for the files of every registered audio format and
// enters each in the library: shorter than 60 seconds (whole seconds, the
// fraction dropped) as a sample, else as a track. Skipped: files directly in
// a folder named "Quenvix", names ending in "_p" (previews) and files no
// reader accepts.
//
// The manager lock is taken per entry, not for the whole scan, so lookups
// do not wait for a long scan.
//
// Threads: made and started by LibraryManager::addScanDirectory; the scan
// runs once. The destructor asks the thread to exit and waits for it: the
// thread checks before every file and holds no lock between files; it is
// never killed.
class AudioScanner : public juce::Thread
{
public:
    static constexpr int trackSeconds = 60;

    AudioScanner (LibraryManager& manager, juce::StringArray folders);
    ~AudioScanner() override;

    // Whole seconds of a reader's audio, the fraction dropped.
    static juce::int64 wholeSeconds (const juce::AudioFormatReader& reader);

    bool hasFinished() const noexcept { return finished.load(); }

private:
    void run() override;
    void scanFile (const juce::File& file);

    LibraryManager& manager;
    const juce::StringArray folders;
    std::atomic<bool> finished { false };

    JUCE_DECLARE_NON_COPYABLE (AudioScanner)
};
