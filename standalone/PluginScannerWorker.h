#pragma once

#include <JuceHeader.h>

#include <memory>
#include <mutex>

// The id on the command line that starts this program as the plug-in scanner
// child of another instance.
inline const juce::String scannerProcessId = "MlScanner";

// The child side of the out-of-process plug-in scan. A request is a format
// name and a file or identifier (each a UTF-8 string with a closing zero);
// the reply is the UTF-8 text of an XML "LIST" element holding one plug-in
// description per type found. Requests arrive on the connection thread; the
// scan itself runs on the message thread.
class PluginScannerWorker : public juce::ChildProcessWorker
{
public:
    PluginScannerWorker();
    ~PluginScannerWorker() override;

    void handleMessageFromCoordinator (const juce::MemoryBlock& block) override;
    void handleConnectionMade() override {}
    void handleConnectionLost() override;

    // The request block for one file.
    static juce::MemoryBlock makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier);
    // The "LIST" reply for one file, scanned on the calling thread.
    static juce::String scanToXmlText (juce::AudioPluginFormatManager& formats,
                                       const juce::String& formatName,
                                       const juce::String& fileOrIdentifier);

private:
    std::shared_ptr<juce::AudioPluginFormatManager> formatManager;
    std::mutex mutex;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginScannerWorker)
};

// Called first by the standalone program's start-up: when the command line
// makes this process a scanner child, connects to the parent, keeps the
// worker as the process's one worker and returns true.
bool startScannerWorkerIfRequested (const juce::String& commandLine);

// Deletes the process's worker, if any (the connection closes).
void stopScannerWorker();
