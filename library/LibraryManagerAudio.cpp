// The library manager's audio files: scan folders, samples and tracks.
#include "library/LibraryManager.h"

#include "core/Constants.h"
#include "library/AudioScanner.h"

namespace
{
const juce::Identifier pathId ("path");
const juce::Identifier titleId ("title");
const juce::Identifier filenameId ("filename");
const juce::Identifier sourceId ("source");
const juce::Identifier originalFileId ("originalFile");
const juce::Identifier artistId ("artist");
const juce::Identifier nameId ("name");
const juce::Identifier lengthId ("length");
const juce::Identifier durationId ("duration");

// The file name without extension, without the characters a title may not
// hold, at most 128 characters (a short extension-like tail is kept).
juce::String legalTitle (const juce::String& stem)
{
    auto name = stem.removeCharacters ("\"#@,;:<>*^|?\\/");
    const int maxLength = 128;

    if (name.length() <= maxLength)
        return name;

    const int lastDot = name.lastIndexOfChar ('.');

    // The tail is at most 12 characters with its dot. Example: a name of 140 characters ending in
    // ".part2" has its last dot at 134, not below 128, so the first 122 characters and the 6 of
    // the tail make 128.
    if (lastDot >= 0 && lastDot >= name.length() - 12)
    {
        const auto tail = name.substring (lastDot);
        return name.substring (0, maxLength - tail.length()) + tail;
    }

    return name.substring (0, maxLength);
}
} // namespace

void LibraryManager::addScanDirectory (const juce::File& folder)
{
    juce::StringArray list;
    {
        const juce::ScopedLock sl (managerLock);
        // Hangs under root but is none of the five index trees, so treeChanged ignores it and it
        // is not saved.
        auto directories = root.getOrCreateChildWithName ("directories", nullptr);

        if (! directories.getChildWithProperty (pathId, folder.getFullPathName()).isValid())
            directories.appendChild (juce::ValueTree ("dir", { { pathId, folder.getFullPathName() } }), nullptr);

        for (const auto& dir : directories)
        {
            const auto path = dir[pathId].toString();

            // A folder that does not exist now stays recorded and is scanned after a later call if
            // it has appeared by then.
            if (juce::File::isAbsolutePath (path) && juce::File (path).exists())
                list.add (path);
        }
    }

    if (userDownloadsFolder.exists())
        list.addIfNotAlreadyThere (userDownloadsFolder.getFullPathName());

    if (closing)
        return;

    // Taken after managerLock is released: the old scan must end first, and it may be waiting for
    // managerLock to enter a file.
    const juce::ScopedLock sl (scannerLock);
    scanner.reset(); // the running scan ends first
    scanner.reset (std::make_unique<AudioScanner> (*this, list));
    scanner->startThread (juce::Thread::Priority::low);
}

bool LibraryManager::isScanning() const
{
    const juce::ScopedLock sl (scannerLock);
    auto* s = scanner.get();
    return s != nullptr && ! s->hasFinished();
}

bool LibraryManager::waitForScan (int timeoutMs) const
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // The scan is checked before the time, so one that ended just at the limit still counts as
    // finished. scannerLock is free between the checks.
    while (isScanning())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (5);
    }

    return true;
}

juce::ValueTree LibraryManager::addSampleFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto path = file.getFullPathName();
    juce::ValueTree node;
    {
        const juce::ScopedLock sl (managerLock);
        node = samples.getChildWithProperty (pathId, path);
    }

    const bool isNew = ! node.isValid();

    // A new node stays outside the tree until it is filled, so listeners see one finished entry
    // being added.
    if (isNew)
        node = juce::ValueTree ("Sample");

    const auto title = legalTitle (file.getFileNameWithoutExtension());
    {
        const juce::ScopedLock sl (managerLock);
        // These keys are set on each call, also for a known file, and before readAudioMetadata,
        // which needs the path and leaves existing titles alone. Example: "Loops/Kick.wav" gets
        // the title "Kick" and the artist "Loops". Equal values send no change, so scanning an
        // unchanged file again does not mark the tree unsaved.
        node.setProperty (titleId, title, nullptr);
        node.setProperty (filenameId, title, nullptr);
        node.setProperty (pathId, path, nullptr);
        node.setProperty (sourceId, path, nullptr);
        node.setProperty (originalFileId, path, nullptr);
        node.setProperty (artistId, file.getParentDirectory().getFileName(), nullptr);
    }

    // Called without the lock because it opens the file. Audio that cannot be read still becomes a
    // sample, just without a length.
    readAudioMetadata (node);

    {
        const juce::ScopedLock sl (managerLock);

        if (isNew)
            samples.appendChild (node.createCopy(), nullptr);
    }

    sendChangeMessage();
    return node;
}

juce::ValueTree LibraryManager::addTrackFile (const juce::File& file)
{
    if (! file.existsAsFile())
        return {};

    const auto path = file.getFullPathName();
    juce::ValueTree node;
    {
        const juce::ScopedLock sl (managerLock);
        node = tracks.getChildWithProperty (pathId, path);
    }

    const bool isNew = ! node.isValid();

    if (isNew)
        node = juce::ValueTree ("Track");

    {
        // Opened only to test that the audio is readable, before the node is touched; the block
        // closes it again before readAudioMetadata opens the file itself.
        std::unique_ptr<juce::AudioFormatReader> audio (audioFormats.createReaderFor (file));

        if (audio == nullptr)
            return {};
    }

    {
        const juce::ScopedLock sl (managerLock);
        node.setProperty (pathId, path, nullptr);
        node.setProperty (originalFileId, path, nullptr);
    }

    readAudioMetadata (node);

    const juce::ScopedLock sl (managerLock);
    // Set after the metadata, so the folder name replaces an artist the node already had.
    node.setProperty (artistId, file.getParentDirectory().getFileName(), nullptr);

    if (isNew)
        tracks.appendChild (node.createCopy(), nullptr);

    return node;
}

void LibraryManager::readAudioMetadata (juce::ValueTree node)
{
    juce::String path;
    {
        const juce::ScopedLock sl (managerLock);
        path = makeNativePath (node[pathId].toString());
    }

    if (! juce::File::isAbsolutePath (path))
        return;

    const juce::File file (path);

    if (! file.existsAsFile())
        return;

    // Opened before managerLock is taken below, so slow files do not hold up lookups.
    std::unique_ptr<juce::AudioFormatReader> audio (audioFormats.createReaderFor (file));

    if (audio == nullptr || audio->sampleRate <= 0.0)
        return;

    // Length in seconds: 66150 samples at 44100 per second give 1.5. The check above keeps the
    // rate from being zero.
    const double length = (double) ((float) audio->lengthInSamples / (float) audio->sampleRate);
    const auto stem = file.getFileNameWithoutExtension();

    const juce::ScopedLock sl (managerLock);

    // Only missing keys are filled. A sample from addSampleFile keeps its shortened title and
    // gains "name", while a new track gets the full stem for all three.
    for (const auto* key : { &filenameId, &nameId, &titleId })
        if (! node.hasProperty (*key))
            node.setProperty (*key, stem, nullptr);

    if (! node.hasProperty (sourceId))
        node.setProperty (sourceId, file.getFullPathName(), nullptr);

    for (const auto* key : { &lengthId, &durationId })
        if (! node.hasProperty (*key))
            node.setProperty (*key, length, nullptr);

    if (! node.hasProperty (artistId))
        node.setProperty (artistId, file.getParentDirectory().getFileName(), nullptr);
}
