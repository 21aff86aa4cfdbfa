#pragma once

#include <JuceHeader.h>

#include <condition_variable>
#include <memory>
#include <mutex>

// Scans plug-in files for the known-plug-in list. In the standalone program
// each file is scanned by a child process (this executable started with the
// scanner id), so a plug-in that crashes fails alone; elsewhere files are
// scanned in this process. findPluginTypesFor runs on the framework's scanning
// thread, the coordinator's callbacks on the connection thread.
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    explicit CustomPluginScanner (bool scanInChildProcess = juce::JUCEApplicationBase::isStandaloneApp(),
                                  const juce::File& scannerExecutable = juce::File::getSpecialLocation (juce::File::currentExecutableFile));
    ~CustomPluginScanner() override;

    // False when the file failed (the child was lost or could not be reached).
    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& results,
                             const juce::String& fileOrIdentifier) override;
    // Ends the child process.
    void scanFinished() override;

    // Milliseconds between checks for a request to stop while waiting.
    static constexpr int waitSliceMs = 50;

private:
    class Superprocess : public juce::ChildProcessCoordinator
    {
    public:
        explicit Superprocess (CustomPluginScanner& ownerIn) : owner (ownerIn) {}
        ~Superprocess() override { killWorkerProcess(); }

        void handleMessageFromWorker (const juce::MemoryBlock& block) override;
        void handleConnectionLost() override;

    private:
        CustomPluginScanner& owner;
    };

    bool launchChild();
    bool stopRequested() const;

    const bool useChildProcess;
    const juce::File executable;

    std::unique_ptr<Superprocess> coordinator;
    std::mutex mutex;
    std::condition_variable condition;
    std::unique_ptr<juce::XmlElement> reply;
    bool gotResponse = false;
    bool connectionLost = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
