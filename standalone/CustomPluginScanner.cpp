/*
 * Finds the plug-in types in a file, either directly in this process or by asking a child process
 * and waiting for its XML answer. The scanning thread sends a request and sleeps on a condition;
 * the coordinator's callbacks fill in the reply or mark the connection as lost, then wake it. The
 * mutex guards the reply and both flags, while the coordinator itself is replaced only outside the
 * lock. One child serves many files until it is lost, a stop is requested or the scan finishes.
 */
#include "standalone/CustomPluginScanner.h"

#include "standalone/PluginScannerWorker.h"

CustomPluginScanner::CustomPluginScanner (bool scanInChildProcess, const juce::File& scannerExecutable)
    : useChildProcess (scanInChildProcess),
      executable (scannerExecutable)
{
}

CustomPluginScanner::~CustomPluginScanner()
{
    // The coordinator is declared before the mutex, condition and reply, so by default it would be
    // destroyed after them, while its callbacks may still use them.
    coordinator = nullptr;
}

bool CustomPluginScanner::stopRequested() const
{
    return shouldExit() || juce::Thread::currentThreadShouldExit();
}

bool CustomPluginScanner::launchChild()
{
    // Ends the old child first, so none of its callbacks can touch the flags once the new child is
    // running.
    coordinator = nullptr;

    if (! executable.existsAsFile())
        return false;

    coordinator = std::make_unique<Superprocess> (*this);

    // No output pipes: a child writing to a pipe nobody reads would block.
    if (! coordinator->launchWorkerProcess (executable, scannerProcessId, 0, 0))
    {
        coordinator = nullptr;
        return false;
    }

    const std::lock_guard<std::mutex> lock (mutex);
    connectionLost = false;
    return true;
}

bool CustomPluginScanner::findPluginTypesFor (juce::AudioPluginFormat& format,
                                              juce::OwnedArray<juce::PluginDescription>& results,
                                              const juce::String& fileOrIdentifier)
{
    if (! useChildProcess)
    {
        coordinator = nullptr;
        format.findAllTypesForFile (results, fileOrIdentifier);
        return true;
    }

    bool lostBeforeRequest;
    {
        // Only a copy is taken under the lock: launchChild locks the same mutex, which is not
        // recursive.
        const std::lock_guard<std::mutex> lock (mutex);
        lostBeforeRequest = connectionLost;
    }

    // A child that went away between files is replaced.
    if ((coordinator == nullptr || lostBeforeRequest) && ! launchChild())
        return false;

    {
        // Cleared before sending: the reply may arrive before the send returns.
        const std::lock_guard<std::mutex> lock (mutex);
        gotResponse = false;
        reply = nullptr;
    }

    if (! coordinator->sendMessageToWorker (PluginScannerWorker::makeRequest (format.getName(), fileOrIdentifier)))
    {
        coordinator = nullptr;
        return false;
    }

    std::unique_ptr<juce::XmlElement> answer;
    bool lost = false;
    bool stopped = false;

    {
        std::unique_lock<std::mutex> lock (mutex);

        // Nothing signals the condition for a stop request, so the wait is cut into slices that
        // poll for it. Testing gotResponse again also covers spurious wake-ups.
        while (! gotResponse)
        {
            if (stopRequested())
            {
                stopped = true;
                break;
            }

            condition.wait_for (lock, std::chrono::milliseconds (waitSliceMs));
        }

        // A lost connection sets gotResponse as well, to end the wait; only this flag tells it
        // apart from an answer.
        lost = connectionLost;
        answer = std::move (reply);
    }

    if (stopped)
    {
        // The child may still be busy with this file, and its late answer would be taken for the
        // next file's. Returning true keeps an interrupted file from being reported as failed.
        coordinator = nullptr;
        return true;
    }

    if (lost)
    {
        // The next file starts a new child.
        coordinator = nullptr;
        return false;
    }

    // An answer that is not valid XML arrives as null and counts as a scan that found nothing, not
    // as a failure.
    if (answer != nullptr)
    {
        for (auto* child : answer->getChildIterator())
        {
            auto description = std::make_unique<juce::PluginDescription>();

            // Ownership passes to the results only when the XML was readable; otherwise the
            // description is deleted here.
            if (description->loadFromXml (*child))
                results.add (description.release());
        }
    }

    return true;
}

void CustomPluginScanner::scanFinished()
{
    coordinator = nullptr;
}

//==============================================================================
void CustomPluginScanner::Superprocess::handleMessageFromWorker (const juce::MemoryBlock& block)
{
    // Parsed before locking, so the scanning thread is not held up by a long answer.
    auto parsed = juce::parseXML (block.toString());

    {
        const std::lock_guard<std::mutex> lock (owner.mutex);
        owner.reply = std::move (parsed);
        owner.gotResponse = true;
    }

    owner.condition.notify_all();
}

void CustomPluginScanner::Superprocess::handleConnectionLost()
{
    {
        const std::lock_guard<std::mutex> lock (owner.mutex);
        owner.reply = nullptr;
        owner.gotResponse = true;
        owner.connectionLost = true;
    }

    owner.condition.notify_all();
}
