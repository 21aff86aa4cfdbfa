#include "core/DroppedArchives.h"

#include "core/Constants.h"
#include "core/SettingsStore.h"
#include "online/SafeFilePath.h"

namespace
{
const juce::Identifier recordType ("InstalledArchives");
const juce::Identifier archiveType ("archive");
const juce::Identifier nameKey ("name");
const juce::Identifier sizeKey ("size");
const juce::Identifier timeKey ("time");

bool hasExtensionIn (const juce::String& path, const juce::StringArray& extensions)
{
    for (const auto& e : extensions)
        if (path.endsWithIgnoreCase (e))
            return true;

    return false;
}

// True when a folder between root and file (both excluded) is a symbolic link.
bool leadsThroughLink (const juce::File& root, const juce::File& file)
{
    for (auto f = file.getParentDirectory(); f != root && f.isAChildOf (root); f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return true;

    return false;
}
} // namespace

DroppedArchives::DroppedArchives (juce::File r) : root (std::move (r)) {}

juce::File DroppedArchives::getRecordFile() const
{
    return root.getChildFile ("Settings").getChildFile ("InstalledArchives.settings");
}

juce::String DroppedArchives::safeRelativePath (const juce::String& entryName)
{
    if (entryName.isEmpty() || entryName.startsWithChar ('/') || entryName.startsWithChar ('\\')
        || entryName.containsChar (':'))
        return {};

    for (auto c : entryName)
        if (c < 32 || c == 127)
            return {};

    juce::StringArray parts;

    for (const auto& part : juce::StringArray::fromTokens (entryName, "/\\", {}))
    {
        if (part.isEmpty() || part == ".")
            continue;

        // Only names that are legal as they stand; ".." never.
        if (part == ".." || SafeFilePath::makeComponent (part) != part)
            return {};

        parts.add (part);
    }

    return parts.joinIntoString ("/");
}

bool DroppedArchives::isContentPath (const juce::String& relativePath)
{
    const auto parts = juce::StringArray::fromTokens (relativePath, "/", {});

    if (parts.size() < 2)
        return false;

    const auto& top = parts[0];

    if (top == "Presets")
        return relativePath.endsWithIgnoreCase (".fx");

    if (top == "Samples" || top == "SampleBanks" || top == "Downloads")
        return hasExtensionIn (relativePath, audioFileExtensions);

    return false;
}

//==============================================================================
DroppedArchives::Outcome DroppedArchives::installNewArchives()
{
    Outcome outcome;
    auto record = SettingsStore::readTreeFile (getRecordFile());

    if (! record.isValid() || ! record.hasType (recordType))
        record = juce::ValueTree (recordType);

    bool changed = false;

    // What an interrupted run left.
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, ".unpacking*", juce::File::findDirectories))
        if (! entry.getFile().isSymbolicLink())
            entry.getFile().deleteRecursively (false);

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
            remember (record, archive);
            outcome.archives.add (archive);
            changed = true;
        }
    }

    if (changed)
        SettingsStore::writeTreeFile (record, getRecordFile());

    return outcome;
}

bool DroppedArchives::wasInstalled (const juce::ValueTree& record, const juce::File& archive) const
{
    for (const auto& child : record)
        if (child.hasType (archiveType)
            && child[nameKey].toString() == archive.getFileName()
            && (juce::int64) child[sizeKey] == archive.getSize()
            && (juce::int64) child[timeKey] == archive.getLastModificationTime().toMilliseconds())
            return true;

    return false;
}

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
    juce::ZipFile zip (archive);

    if (zip.getNumEntries() == 0)
    {
        // Not an archive, or an empty one: nothing to do until it changes.
        juce::FileInputStream in (archive);
        return in.openedOk() && in.readInt() == 0x06054b50;
    }

    const auto staging = root.getNonexistentChildFile (".unpacking", {}, false);

    if (! staging.createDirectory())
        return false;

    juce::StringArray staged;

    for (int i = 0; i < zip.getNumEntries(); ++i)
    {
        const auto* entry = zip.getEntry (i);

        if (entry == nullptr || entry->filename.endsWithChar ('/') || entry->filename.endsWithChar ('\\'))
            continue;

        if (entry->isSymbolicLink)
        {
            outcome.skipped.add ("symlink: " + entry->filename);
            continue;
        }

        const auto path = safeRelativePath (entry->filename);

        if (path.isEmpty())
        {
            outcome.skipped.add ("refused: " + entry->filename);
            continue;
        }

        if (! isContentPath (path))
        {
            outcome.skipped.add ("not content: " + entry->filename);
            continue;
        }

        const auto target = SafeFilePath::childOf (staging, path);
        std::unique_ptr<juce::InputStream> in (zip.createStreamForEntry (i));

        if (target == juce::File() || in == nullptr || ! target.getParentDirectory().createDirectory())
            continue;

        bool written = false;
        {
            juce::FileOutputStream out (target);

            if (out.openedOk())
            {
                out.writeFromInputStream (*in, -1);
                out.flush();
                written = out.getStatus().wasOk();
            }
        }

        if (written)
            staged.addIfNotAlreadyThere (path);
    }

    for (const auto& path : staged)
        if (moveIntoPlace (SafeFilePath::childOf (staging, path), path))
            outcome.installed.add (path);

    staging.deleteRecursively (false);
    return true;
}

bool DroppedArchives::moveIntoPlace (const juce::File& source, const juce::String& relativePath)
{
    const auto target = SafeFilePath::childOf (root, relativePath);

    if (target == juce::File() || target.isDirectory() || target.isSymbolicLink() || leadsThroughLink (root, target))
        return false;

    return target.getParentDirectory().createDirectory() && source.moveFileTo (target);
}

void DroppedArchives::emptyUpdatesFolder()
{
    for (const auto& entry : juce::RangedDirectoryIterator (root.getChildFile ("Updates"), false, "*", juce::File::findFiles))
        entry.getFile().deleteFile();
}
