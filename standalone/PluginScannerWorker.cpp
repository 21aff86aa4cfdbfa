/*
 * Serves plug-in scans to a parent process. Start-up tries the command line and, if the worker
 * accepts it, keeps that worker until stopScannerWorker. A request is decoded on the thread that
 * delivers it, which then waits while the message thread scans, and sends the XML text back
 * itself. Losing the connection quits the process.
 */
#include "standalone/PluginScannerWorker.h"

#if JUCE_LINUX || JUCE_BSD || JUCE_MAC
 #include <csignal>
#endif

namespace
{
// A function-local static, created on first use; it holds null until start-up has connected a
// worker.
std::unique_ptr<PluginScannerWorker>& processWorker()
{
    static std::unique_ptr<PluginScannerWorker> worker;
    return worker;
}

// Adds the formats this build can host; the manager takes ownership of each. A request naming
// another format finds no match and gets an empty list.
void addScannerFormats (juce::AudioPluginFormatManager& formats)
{
   #if JUCE_PLUGINHOST_VST3
    formats.addFormat (new juce::VST3PluginFormat());
   #endif
   #if JUCE_PLUGINHOST_VST
    formats.addFormat (new juce::VSTPluginFormat());
   #endif
}
} // namespace

//==============================================================================
PluginScannerWorker::PluginScannerWorker()
    : formatManager (std::make_shared<juce::AudioPluginFormatManager>())
{
    addScannerFormats (*formatManager);
}

PluginScannerWorker::~PluginScannerWorker() = default;

juce::MemoryBlock PluginScannerWorker::makeRequest (const juce::String& formatName, const juce::String& fileOrIdentifier)
{
    // The order must match the two readString calls of the handler. "VST3" and "/a.vst3" become 5
    // + 8 = 13 bytes, closing zeros included.
    juce::MemoryOutputStream out;
    out.writeString (formatName);
    out.writeString (fileOrIdentifier);
    return out.getMemoryBlock();
}

juce::String PluginScannerWorker::scanToXmlText (juce::AudioPluginFormatManager& formats,
                                                 const juce::String& formatName,
                                                 const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;

    for (auto* format : formats.getFormats())
    {
        if (format->getName() == formatName)
        {
            format->findAllTypesForFile (found, fileOrIdentifier);
            break;
        }
    }

    // An unknown format and a file without plug-ins look the same to the parent: a "LIST" element
    // with no children.
    juce::XmlElement list ("LIST");

    for (auto* description : found)
        list.addChildElement (description->createXml().release());

    return list.toString();
}

void PluginScannerWorker::handleMessageFromCoordinator (const juce::MemoryBlock& block)
{
    if (block.isEmpty())
        return;

    // Held until the reply is sent, so requests are handled one at a time. The posted job never
    // takes this lock, so waiting for it here cannot deadlock on it.
    const std::lock_guard<std::mutex> lock (mutex);

    juce::MemoryInputStream in (block, false);
    const auto formatName = in.readString();
    const auto fileOrIdentifier = in.readString();

    juce::String reply;

    // On the message thread the scan runs directly: waiting there for a posted job would block the
    // very thread that has to run it.
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        reply = scanToXmlText (*formatManager, formatName, fileOrIdentifier);
    }
    else
    {
        // Plug-in code expects the message thread. The job owns what it uses,
        // so a job left behind by a closing connection stays harmless.
        struct Job
        {
            std::shared_ptr<juce::AudioPluginFormatManager> formats;
            juce::String formatName, fileOrIdentifier, reply;
            juce::WaitableEvent done;
        };

        auto job = std::make_shared<Job>();
        job->formats = formatManager;
        job->formatName = formatName;
        job->fileOrIdentifier = fileOrIdentifier;

        if (! juce::MessageManager::callAsync ([job]
                                               {
                                                   job->reply = scanToXmlText (*job->formats, job->formatName, job->fileOrIdentifier);
                                                   job->done.signal();
                                               }))
            return;

        // Wakes every 50 ms to see whether this thread is asked to stop. After an early return the
        // lambda's shared pointer keeps the job alive.
        while (! job->done.wait (50))
            if (juce::Thread::currentThreadShouldExit())
                return;

        // The job signals after storing its reply, so the text is complete here.
        reply = job->reply;
    }

    // The byte count leaves out the closing zero; the block's size tells the length.
    sendMessageToCoordinator (juce::MemoryBlock (reply.toRawUTF8(), reply.getNumBytesAsUTF8()));
}

void PluginScannerWorker::handleConnectionLost()
{
    // The child ends with its parent.
    juce::JUCEApplicationBase::quit();
}

//==============================================================================
bool startScannerWorkerIfRequested (const juce::String& commandLine)
{
    auto worker = std::make_unique<PluginScannerWorker>();

    if (! worker->initialiseFromCommandLine (commandLine, scannerProcessId))
        return false;

    processWorker() = std::move (worker);

   #if JUCE_LINUX || JUCE_BSD || JUCE_MAC
    // A plug-in that crashes the child takes it down at once, so the parent
    // sees the file fail; the crash log is for the program's own crashes.
    for (auto sig : { SIGFPE, SIGILL, SIGSEGV, SIGBUS, SIGABRT, SIGSYS })
        std::signal (sig, SIG_DFL);
   #endif

    return true;
}

void stopScannerWorker()
{
    processWorker() = nullptr;
}
