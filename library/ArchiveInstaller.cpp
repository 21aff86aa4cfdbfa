/*
 * Unpacks an archive in two passes, so that a failure can be taken back. The first pass filters
 * entry names through safeRelativePath and isContentPath and writes the accepted files to a
 * staging folder inside the root. The second moves them to their final paths, parks the files they
 * replace inside the staging folder and notes each step in a Journal. On failure the Journal is
 * undone, and the staging folder is deleted last in either case.
 */
#include "library/ArchiveInstaller.h"

#include "core/Constants.h"
#include "online/SafeFilePath.h"

const juce::String ArchiveInstaller::stagingPrefix (".unpacking");

namespace
{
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
    // For Samples/Drums/a.wav this looks at Drums, then Samples, and stops at the root. A linked
    // folder could send the file outside the root although its path reads as inside.
    for (auto f = file.getParentDirectory(); f != root && f.isAChildOf (root); f = f.getParentDirectory())
        if (f.isSymbolicLink())
            return true;

    return false;
}

// What the move into place did, to be undone.
struct Journal
{
    struct Step
    {
        juce::File target, backup; // backup: the replaced file, or none
    };

    juce::Array<Step> steps;
    // Outer folders come before the folders inside them, so undo walks backwards and empties the
    // inner ones first.
    juce::Array<juce::File> madeFolders;

    void undo()
    {
        for (int i = steps.size(); --i >= 0;)
        {
            const auto& s = steps.getReference (i);
            // The new file has to go first, because the backup returns to the same path.
            s.target.deleteFile();

            if (s.backup != juce::File())
                s.backup.moveFileTo (s.target);
        }

        // A folder that has gained other content in the meantime is kept.
        for (int i = madeFolders.size(); --i >= 0;)
            if (madeFolders[i].isDirectory() && madeFolders[i].getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
                madeFolders[i].deleteFile();
    }
};

// Works up to the nearest existing folder, then creates the missing ones on the way back. Folders
// that already existed never enter the journal, so undo cannot remove them.
bool makeFolders (const juce::File& folder, const juce::File& root, Journal& journal)
{
    if (folder.isDirectory())
        return true;

    // Fails when the root itself is missing, when the path lies outside it, or when something
    // other than a folder holds the name.
    if (folder == root || ! folder.isAChildOf (root) || folder.exists())
        return false;

    if (! makeFolders (folder.getParentDirectory(), root, journal))
        return false;

    if (! folder.createDirectory())
        return false;

    journal.madeFolders.add (folder);
    return true;
}
} // namespace

juce::String ArchiveInstaller::safeRelativePath (const juce::String& entryName)
{
    // Any colon is refused, not just one after a drive letter.
    if (entryName.isEmpty() || entryName.startsWithChar ('/') || entryName.startsWithChar ('\\')
        || entryName.containsChar (':'))
        return {};

    for (auto c : entryName)
        if (c < 32 || c == 127)
            return {};

    juce::StringArray parts;

    // Both slash kinds separate parts, whatever the platform: "Presets\Bass//./a.fx" becomes
    // "Presets/Bass/a.fx" if makeComponent leaves each part unchanged.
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

bool ArchiveInstaller::isContentPath (const juce::String& relativePath)
{
    const auto parts = juce::StringArray::fromTokens (relativePath, "/", {});

    // A file at the top level is never content. The split is on '/' alone, so the path should come
    // from safeRelativePath.
    if (parts.size() < 2)
        return false;

    const auto& top = parts[0];

    // Folder names must match in case, extensions need not: "Presets/a.FX" is content,
    // "presets/a.fx" is not.
    if (top == "Presets")
        return relativePath.endsWithIgnoreCase (".fx");

    if (top == "Samples" || top == "SampleBanks" || top == "Downloads")
        return hasExtensionIn (relativePath, audioFileExtensions);

    return false;
}

void ArchiveInstaller::removeLeftovers (const juce::File& root)
{
    // Must not run during an install into the same root, whose staging folder has this prefix and
    // holds the replaced files. Links are neither deleted nor followed.
    for (const auto& entry : juce::RangedDirectoryIterator (root, false, stagingPrefix + "*", juce::File::findDirectories))
        if (! entry.getFile().isSymbolicLink())
            entry.getFile().deleteRecursively (false);
}

ArchiveInstaller::Outcome ArchiveInstaller::install (const juce::File& archive, const juce::File& root)
{
    Outcome outcome;
    juce::ZipFile zip (archive);

    if (zip.getNumEntries() == 0)
    {
        // An empty archive installs nothing; anything else is not an archive.
        juce::FileInputStream in (archive);
        // A zip without entries consists of its end record alone, so that record's signature must
        // be the first thing in the file.
        outcome.ok = in.openedOk() && in.readInt() == 0x06054b50;

        if (! outcome.ok)
            outcome.error = "not a readable archive";

        return outcome;
    }

    // A fresh name keeps files left by an interrupted install out of this one.
    const auto staging = root.getNonexistentChildFile (stagingPrefix, {}, false);

    if (! staging.createDirectory())
    {
        outcome.error = "no temporary folder";
        return outcome;
    }

    juce::StringArray staged;
    bool complete = true;

    for (int i = 0; i < zip.getNumEntries() && complete; ++i)
    {
        const auto* entry = zip.getEntry (i);

        // Folder entries are passed over silently, since the folders are made as files need them.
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
            // A skipped entry is only reported. It leaves complete set, so the install can still
            // succeed.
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
        bool written = false;

        if (target != juce::File() && in != nullptr && target.getParentDirectory().createDirectory())
        {
            // The stream closes at the end of this block, before the file is moved.
            juce::FileOutputStream out (target);

            if (out.openedOk())
            {
                const auto expected = (juce::int64) entry->uncompressedSize;
                // A truncated entry yields fewer bytes than its declared size and counts as a
                // failure.
                written = out.writeFromInputStream (*in, -1) == expected;
                out.flush();
                // The status is read after the flush, so that an error in writing the last
                // buffered bytes is noticed.
                written = written && out.getStatus().wasOk();
            }
        }

        if (written)
            staged.addIfNotAlreadyThere (path);
        else
        {
            complete = false;
            outcome.error = "cannot unpack " + entry->filename;
        }
    }

    // Up to here only the staging folder has been written to. After a failed unpack the loop is
    // skipped and the journal is empty.
    Journal journal;
    // Cannot clash with unpacked content, whose top folder is one of the four names isContentPath
    // accepts.
    const auto backups = staging.getChildFile (".replaced");

    for (int i = 0; i < staged.size() && complete; ++i)
    {
        const auto& path = staged[i];
        const auto source = SafeFilePath::childOf (staging, path);
        const auto target = SafeFilePath::childOf (root, path);

        // makeFolders comes last because it changes the disk, and the checks before it must have
        // passed.
        if (target == juce::File() || target.isDirectory() || target.isSymbolicLink() || leadsThroughLink (root, target)
            || ! makeFolders (target.getParentDirectory(), root, journal))
        {
            complete = false;
            outcome.error = "cannot install " + path;
            break;
        }

        Journal::Step step { target, {} };

        if (target.existsAsFile())
        {
            step.backup = SafeFilePath::childOf (backups, path);

            if (! step.backup.getParentDirectory().createDirectory() || ! target.moveFileTo (step.backup))
            {
                complete = false;
                outcome.error = "cannot replace " + path;
                break;
            }
        }

        // Recorded before the move, so that if the move fails undo still brings the replaced file
        // back.
        journal.steps.add (step);

        if (! source.moveFileTo (target))
        {
            complete = false;
            outcome.error = "cannot install " + path;
        }
    }

    if (complete)
        outcome.installed = staged;
    else
        journal.undo();

    // Has to follow undo, which takes the backups from this folder. After a success this discards
    // the replaced files.
    staging.deleteRecursively (false);
    outcome.ok = complete;
    return outcome;
}
