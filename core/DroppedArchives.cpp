/*
 * Installs the zip archives that lie directly in the root folder and records each success, so that
 * the next run passes over it. The record is a ValueTree read from the settings file: wasInstalled
 * looks an archive up in it, ArchiveInstaller does the unpacking, and remember adds the archive
 * afterwards. The changed record goes back to disk once, after the last archive. Emptying the
 * "Updates" folder is a separate step that shares only the root.
 */
#include "core/DroppedArchives.h"

#include "core/Constants.h"
#include "core/SettingsStore.h"
#include "library/ArchiveInstaller.h"

namespace
{
const juce::Identifier recordType ("InstalledArchives");
const juce::Identifier archiveType ("archive");
const juce::Identifier nameKey ("name");
const juce::Identifier sizeKey ("size");
const juce::Identifier timeKey ("time");
} // namespace

DroppedArchives::DroppedArchives (juce::File r) : root (std::move (r)) {}

juce::File DroppedArchives::getRecordFile() const
{
    return root.getChildFile ("Settings").getChildFile ("InstalledArchives.settings");
}

juce::String DroppedArchives::safeRelativePath (const juce::String& entryName)
{
    return ArchiveInstaller::safeRelativePath (entryName);
}

bool DroppedArchives::isContentPath (const juce::String& relativePath)
{
    return ArchiveInstaller::isContentPath (relativePath);
}

//==============================================================================
DroppedArchives::Outcome DroppedArchives::installNewArchives()
{
    Outcome outcome;
    auto record = SettingsStore::readTreeFile (getRecordFile());

    // An invalid tree or one of another type is replaced by an empty record, so every archive
    // found then counts as new.
    if (! record.isValid() || ! record.hasType (recordType))
        record = juce::ValueTree (recordType);

    bool changed = false;

    // What an interrupted run left.
    ArchiveInstaller::removeLeftovers (root);

    for (const auto& entry : juce::RangedDirectoryIterator (root, false, "*.zip", juce::File::findFiles))
    {
        const auto archive = entry.getFile();

        // The extension is matched exactly; links are not followed.
        if (archive.getFileExtension() != ".zip" || archive.isSymbolicLink() || ! archive.existsAsFile())
            continue;

        if (wasInstalled (record, archive))
            continue;

        if (install (archive, outcome))
        {
            // Only a successful install is remembered, which is what makes a failed archive come
            // up again in the next run.
            remember (record, archive);
            outcome.archives.add (archive);
            changed = true;
        }
    }

    // A run that ends before this write leaves its archives unrecorded, and the next run installs
    // them again.
    if (changed)
        SettingsStore::writeTreeFile (record, getRecordFile());

    return outcome;
}

bool DroppedArchives::wasInstalled (const juce::ValueTree& record, const juce::File& archive) const
{
    // Name, size and time must all match: a file with the same name and size but a time of 6000
    // instead of the recorded 5000 ms counts as new.
    for (const auto& child : record)
        if (child.hasType (archiveType)
            && child[nameKey].toString() == archive.getFileName()
            && (juce::int64) child[sizeKey] == archive.getSize()
            && (juce::int64) child[timeKey] == archive.getLastModificationTime().toMilliseconds())
            return true;

    return false;
}

// Children are removed from last to first, because removing one shifts the indexes of those after
// it.
void DroppedArchives::remember (juce::ValueTree& record, const juce::File& archive) const
{
    // One record per name: a replaced archive of the same name replaces it.
    for (int i = record.getNumChildren(); --i >= 0;)
        if (record.getChild (i)[nameKey].toString() == archive.getFileName())
            record.removeChild (i, nullptr);

    juce::ValueTree child (archiveType);
    child.setProperty (nameKey, archive.getFileName(), nullptr);
    child.setProperty (sizeKey, archive.getSize(), nullptr);
    child.setProperty (timeKey, archive.getLastModificationTime().toMilliseconds(), nullptr);
    record.appendChild (child, nullptr);
}

bool DroppedArchives::install (const juce::File& archive, Outcome& outcome)
{
    const auto result = ArchiveInstaller::install (archive, root);
    // Both lists are added before the result is known, so a failed archive can add entries here
    // without appearing in outcome.archives.
    outcome.installed.addArray (result.installed);
    outcome.skipped.addArray (result.skipped);
    return result.ok;
}

void DroppedArchives::emptyUpdatesFolder()
{
    for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("Updates"), false, "*", juce::File::findFiles))
        entry.getFile().deleteFile();
}
