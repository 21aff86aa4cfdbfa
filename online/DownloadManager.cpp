/*
 * Runs file downloads on a limited number of slots. start() works out the final and the written
 * file, then launches the download or queues it. The task's thread ends in finished(), which puts
 * the file in place, marks the entry handled and tells the listener; startPending() later destroys
 * handled entries and fills free slots from the queue. The handled flag, not removal from running,
 * frees a slot, because a task cannot be destroyed from inside its own callback.
 */
#include "online/DownloadManager.h"

namespace
{
bool isPreset (const juce::File& f)
{
    return f.hasFileExtension (".fx");
}

bool isImage (const juce::File& f)
{
    return f.hasFileExtension (".png;.jpg;.jpeg");
}

const juce::String temporarySuffix (".tmp");
} // namespace

// A limit below 1 is raised to 1; with 0, start() would queue everything and startPending() would
// launch nothing.
DownloadManager::DownloadManager (Listener& l, int t, int m)
    : listener (l), timeoutMs (t), maxParallel (juce::jmax (1, m))
{
}

DownloadManager::~DownloadManager()
{
    // The tasks hold this object as their listener, so they have to be gone before its members
    // are.
    cancelAll();
}

juce::File DownloadManager::getFinalFile (const juce::File& target)
{
    // Only the file name changes: "My_Kits/Kit_1.png" becomes "My_Kits/Kit 1.png".
    const auto name = target.getFileName();

    if (name.containsChar ('_'))
        return target.getSiblingFile (name.replaceCharacter ('_', ' '));

    return target;
}

juce::File DownloadManager::getWriteFile (const juce::File& finalFile)
{
    if (isPreset (finalFile) || (isImage (finalFile) && ! finalFile.exists()))
        return finalFile.getSiblingFile (finalFile.getFileName() + temporarySuffix);

    return finalFile;
}

DownloadManager::Outcome DownloadManager::start (const juce::URL& url, const juce::File& target)
{
    Entry entry;
    entry.url = juce::URL (url);
    entry.finalFile = getFinalFile (target);

    if (entry.finalFile.exists() && ! isPreset (entry.finalFile))
        return Outcome::present;

    entry.writeFile = getWriteFile (entry.finalFile);

    // One hold of the lock covers the checks and the insertion, so two threads starting the same
    // file cannot both find it free.
    const juce::ScopedLock sl (taskLock);

    if (cancelled)
        return Outcome::present;

    if (isBusyLocked (entry.writeFile) || isBusyLocked (entry.finalFile))
        return Outcome::inProgress;

    if (countActiveLocked() >= maxParallel)
    {
        waiting.push_back (std::move (entry));
        return Outcome::waiting;
    }

    // Launched with the lock held: a task that ends at once blocks in finished() until its entry
    // is in running. Otherwise it would not be found there and would be taken for a cancelled one.
    launch (entry);
    running.push_back (std::move (entry));
    return Outcome::started;
}

void DownloadManager::launch (Entry& entry)
{
    entry.writeFile.getParentDirectory().createDirectory();
    entry.task = std::make_unique<FileDownloadTask> (entry.url, entry.writeFile, this, timeoutMs);
}

// The caller holds taskLock. Handled entries are skipped, as their file is settled even though the
// task object still exists.
bool DownloadManager::isBusyLocked (const juce::File& file) const
{
    auto matches = [&file] (const Entry& e)
    {
        return file == juce::File() || e.writeFile == file || e.finalFile == file;
    };

    for (const auto& e : running)
        if (! e.handled && matches (e))
            return true;

    for (const auto& e : waiting)
        if (matches (e))
            return true;

    return false;
}

bool DownloadManager::isDownloading (const juce::File& file) const
{
    const juce::ScopedLock sl (taskLock);
    return isBusyLocked (file);
}

void DownloadManager::finished (juce::URL::DownloadTask* task, bool success)
{
    juce::URL source;
    juce::File writeFile, finalFile;
    bool found = false;

    {
        // The entry's data is copied out so that the file work below runs without the lock.
        const juce::ScopedLock sl (taskLock);

        for (const auto& e : running)
        {
            if (e.task.get() == task)
            {
                source = juce::URL (e.url);
                writeFile = e.writeFile;
                finalFile = e.finalFile;
                found = true;
                break;
            }
        }
    }

    // Cancelled meanwhile: nothing is reported, and no temporary file stays.
    if (! found)
    {
        if (const auto file = task->getTargetLocation(); file.getFileName().endsWith (temporarySuffix))
            file.deleteFile();

        return;
    }

    // A reported success counts only if the file is really there.
    bool ok = success && writeFile.existsAsFile();

    if (ok && writeFile != finalFile)
    {
        // Only a complete download replaces the file, in one rename.
        ok = writeFile.replaceFileIn (finalFile);
    }

    // Reached after a failed rename too, so the temporary file goes in both cases.
    if (! ok)
        writeFile.deleteFile();

    // Free before it is reported: whoever learns of the file finds it no
    // longer being downloaded. The task is destroyed only once its thread
    // has returned from here.
    {
        const juce::ScopedLock sl (taskLock);

        for (auto& e : running)
            if (e.task.get() == task)
                e.handled = true;
    }

    listener.downloadFinished (source, ok ? finalFile : writeFile, ok);
}

void DownloadManager::startPending()
{
    std::vector<Entry> ended;

    {
        const juce::ScopedLock sl (taskLock);

        for (auto it = running.begin(); it != running.end();)
        {
            if (it->handled)
            {
                ended.push_back (std::move (*it));
                it = running.erase (it);
            }
            else
            {
                ++it;
            }
        }

        // The count is taken anew each round, since every launch raises it: with a limit of 2, one
        // running and three waiting, one starts and two stay queued.
        while (! cancelled && ! waiting.empty() && countActiveLocked() < maxParallel)
        {
            auto entry = std::move (waiting.front());
            waiting.pop_front();
            launch (entry);
            running.push_back (std::move (entry));
        }
    }

    // Destroyed outside the lock: a task's thread may still be returning
    // from finished(), which takes it.
    ended.clear();
}

void DownloadManager::cancelAll()
{
    std::vector<Entry> all;

    {
        const juce::ScopedLock sl (taskLock);
        // Never reset: later start() calls queue nothing and startPending() launches nothing, so
        // running stays empty once it is cleared below.
        cancelled = true;

        for (auto& e : running)
        {
            e.task->cancel();
            all.push_back (std::move (e));
        }

        running.clear();
        waiting.clear();
    }

    // Destroyed after the lock is released: destroying a task waits for its thread, which may
    // itself be waiting for taskLock in finished().
    all.clear();
}

int DownloadManager::countActiveLocked() const
{
    int n = 0;

    for (const auto& e : running)
        if (! e.handled)
            ++n;

    return n;
}

int DownloadManager::getNumRunning() const
{
    const juce::ScopedLock sl (taskLock);
    return countActiveLocked();
}

int DownloadManager::getNumWaiting() const
{
    const juce::ScopedLock sl (taskLock);
    return (int) waiting.size();
}
