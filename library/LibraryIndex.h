#pragma once

#include <JuceHeader.h>

// The library's index files in one folder ("Library" in the user data
// folder): "Samples", "Tracks", "Presets", "Packs", "AudioPacks" and
// "Settings", each one value tree in the framework's binary stream format,
// nothing else in the file.
//
// - A file is written to a temporary file beside it, which then replaces it
//   (a rename): a reader, in this process or another, sees the old file or
//   the new one, never a part.
// - A file that cannot be opened, or whose content is not one whole tree of
//   its name (written again, the tree read must give the file's bytes), is
//   kept aside under "<name> unreadable <time>" and counts as
//   read (empty): the tree is rebuilt and written again. When it cannot be
//   moved aside either, the read fails and the caller must not overwrite it.
// - A plain file where the folder should be is kept aside in the same way.
// - Reads and writes of all processes of the program on the same folder
//   take turns through an inter-process lock (between processes only: it
//   does not exclude threads of one process).
//
// Threads: any; the object has no state besides the folder and the lock.
class LibraryIndex
{
public:
    static const juce::StringArray treeNames; // the five trees, in reading order
    static const juce::String settingsName;   // "Settings", a tree "settings"

    explicit LibraryIndex (juce::File folder);

    const juce::File& getFolder() const noexcept { return folder; }
    juce::File getFile (const juce::String& name) const { return folder.getChildFile (name); }

    enum class Outcome
    {
        read,      // a whole tree of that name
        missing,   // no such file
        keptAside, // unreadable, moved aside; the tree starts empty
        failed     // unreadable and still in place: leave it alone
    };

    struct ReadResult
    {
        Outcome outcome = Outcome::missing;
        juce::ValueTree tree;
        juce::File keptAs;

        bool mayBeWritten() const { return outcome != Outcome::failed; }
    };

    // The file's tree must be of type treeType (the file's name when empty).
    ReadResult read (const juce::String& name, const juce::String& treeType = {}) const;

    // Writes bytes made by serialise as the file of that name; false when
    // the file could not be replaced (the old one then stays whole).
    bool write (const juce::String& name, const juce::MemoryBlock& bytes) const;
    static juce::MemoryBlock serialise (const juce::ValueTree& tree);

    // What the file is now (modification time and size); 0 when missing.
    // Another process has written it when this differs from what was read
    // or written here last.
    juce::int64 stampOf (const juce::String& name) const;

    // Held around a read, merge and write that another process must not
    // split (re-entrant for this object).
    juce::InterProcessLock& getProcessLock() const noexcept { return processLock; }

    // Creates the folder, keeping aside a plain file of its name.
    bool ensureFolder() const;

    // The files kept aside so far for a name.
    juce::Array<juce::File> findKeptAside (const juce::String& name) const;

private:
    juce::File keepAside (const juce::File& file) const;

    juce::File folder;
    mutable juce::InterProcessLock processLock;

    JUCE_DECLARE_NON_COPYABLE (LibraryIndex)
};
