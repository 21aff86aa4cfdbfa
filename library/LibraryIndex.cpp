/*
 * Keeps value trees as binary files in one folder, under a lock shared between processes. read
 * accepts a file only if it holds a complete tree of the expected type, and otherwise moves it
 * aside. write builds a temporary file and swaps it in, so a failed write leaves the old file in
 * place.
 */
#include "library/LibraryIndex.h"

const juce::StringArray LibraryIndex::treeNames { "Samples", "Tracks", "Presets", "Packs", "AudioPacks" };
const juce::String LibraryIndex::settingsName ("Settings");

namespace
{
// Both keepAside and findKeptAside build on this text, so changing it hides files kept earlier.
const juce::String unreadableTag (" unreadable ");

juce::String lockNameFor (const juce::File& folder)
{
    // Processes share the lock only if they spell the folder's full path the same way.
    return "PixelgrindLibrary_" + juce::String::toHexString (folder.getFullPathName().hashCode64());
}
} // namespace

// The lock's name is made from the folder member, which must therefore be declared before
// processLock.
LibraryIndex::LibraryIndex (juce::File f) : folder (std::move (f)), processLock (lockNameFor (folder)) {}

juce::File LibraryIndex::keepAside (const juce::File& file) const
{
    const auto stamp = juce::Time::getCurrentTime().formatted ("%Y-%m-%d %H-%M-%S");
    // If the name is already taken, for instance within the same second, a free one is chosen. An
    // empty File reports that the move failed.
    const auto aside = file.getParentDirectory().getNonexistentChildFile (file.getFileName() + unreadableTag + stamp, {}, false);
    return file.moveFileTo (aside) ? aside : juce::File();
}

bool LibraryIndex::ensureFolder() const
{
    const juce::InterProcessLock::ScopedLockType pl (processLock);

    // A file that occupies the folder's path is moved aside, not deleted.
    if (folder.existsAsFile() && keepAside (folder) == juce::File())
        return false;

    return folder.createDirectory().wasOk();
}

LibraryIndex::ReadResult LibraryIndex::read (const juce::String& name, const juce::String& treeType) const
{
    const juce::InterProcessLock::ScopedLockType pl (processLock);
    ReadResult result;
    const auto file = getFile (name);

    if (! file.exists())
        return result;

    juce::MemoryBlock bytes;

    // An empty file, or a folder in the file's place, counts as unreadable and goes aside too.
    if (file.existsAsFile() && file.loadFileAsData (bytes) && bytes.getSize() > 0)
    {
        // The stream reads from bytes without copying them.
        juce::MemoryInputStream in (bytes, false);
        auto tree = juce::ValueTree::readFromStream (in);

        // One whole tree of the file's name: written again, it gives the
        // file's bytes (a cut-off file reads as a smaller tree).
        if (tree.isValid() && tree.getType().toString() == (treeType.isEmpty() ? name : treeType) && serialise (tree) == bytes)
        {
            result.outcome = Outcome::read;
            result.tree = tree;
            return result;
        }
    }

    result.keptAs = keepAside (file);
    // When the outcome is failed, the unreadable file is still in its place.
    result.outcome = result.keptAs == juce::File() ? Outcome::failed : Outcome::keptAside;
    return result;
}

juce::MemoryBlock LibraryIndex::serialise (const juce::ValueTree& tree)
{
    juce::MemoryOutputStream out;
    tree.writeToStream (out);
    return out.getMemoryBlock();
}

bool LibraryIndex::write (const juce::String& name, const juce::MemoryBlock& bytes) const
{
    if (! ensureFolder())
        return false;

    const juce::InterProcessLock::ScopedLockType pl (processLock);
    const auto target = getFile (name);

    // A folder or link in the file's place is not replaced.
    if (target.isDirectory() || target.isSymbolicLink())
        return false;

    // Unless it replaces the target, the temporary file is removed on leaving the function. The
    // inner block closes the stream before the swap.
    juce::TemporaryFile temporary (target, juce::TemporaryFile::useHiddenFile);
    {
        juce::FileOutputStream out (temporary.getFile());

        if (! out.openedOk() || ! out.write (bytes.getData(), bytes.getSize()))
            return false;

        out.flush();

        if (! out.getStatus().wasOk())
            return false;
    }

    return temporary.overwriteTargetFileWithTemporary();
}

juce::int64 LibraryIndex::stampOf (const juce::String& name) const
{
    const auto file = getFile (name);

    if (! file.existsAsFile())
        return 0;

    // Combines time and size, so a file 10 bytes longer with the same time gets a stamp 10 higher.
    // 0 stands for a missing file.
    return file.getLastModificationTime().toMilliseconds() * 1000003 + file.getSize();
}

juce::Array<juce::File> LibraryIndex::findKeptAside (const juce::String& name) const
{
    juce::Array<juce::File> result;

    // Only files are listed, so a folder that was moved aside does not appear.
    for (const auto& entry : juce::RangedDirectoryIterator (folder, false, name + unreadableTag + "*", juce::File::findFiles))
        result.add (entry.getFile());

    return result;
}
