#pragma once

#include <JuceHeader.h>

// Zip archives that a user drops directly into the user data folder (for
// example the pack archives the content rescanner exports), installed at
// start, and the "Updates" folder, emptied at start.
//
// Each archive is installed once: its name, size and modification time are
// remembered in the settings folder ("InstalledArchives.settings"), and an
// archive seen before is left alone, so later edits of its files survive
// restarts. The archive itself stays where it is.
//
// An archive is installed by ArchiveInstaller: unpacked into a temporary
// folder inside the data folder first, then only content is moved into
// place, replacing files of the same path (an install that fails part-way
// is undone and tried again at the next start):
//   Presets/...                    ".fx" preset files
//   Samples/..., SampleBanks/...,
//   Downloads/...                  audio files
// Everything else stays out: "Settings", "Library", the plug-in lists,
// layouts, MIDI maps and any other file. Symbolic links are skipped, and an
// entry whose path would leave the data folder (absolute, "..", a drive
// name, control characters) is refused. An archive that cannot be read is
// skipped and tried again at the next start.
//
// Threads: the constructing thread of the shared object, before any
// processor reads the folders.
class DroppedArchives
{
public:
    // root: the user data folder.
    explicit DroppedArchives (juce::File root);

    struct Outcome
    {
        // Archives unpacked by this run.
        juce::Array<juce::File> archives;
        // Files moved into place, as paths below the root with '/'.
        juce::StringArray installed;
        // Entries left out, with the reason: "refused", "symlink", "not content".
        juce::StringArray skipped;
    };

    // Installs every archive not installed before.
    Outcome installNewArchives();

    // Deletes every file directly in "Updates" (sub-folders stay).
    void emptyUpdatesFolder();

    // The path below the root that an entry name stands for ('/' separators,
    // "." and empty parts dropped); empty when the entry would leave the
    // root or its name is not usable.
    static juce::String safeRelativePath (const juce::String& entryName);

    // True for the paths that hold content an archive may install.
    static bool isContentPath (const juce::String& relativePath);

    juce::File getRecordFile() const;

private:
    bool wasInstalled (const juce::ValueTree& record, const juce::File& archive) const;
    void remember (juce::ValueTree& record, const juce::File& archive) const;
    bool install (const juce::File& archive, Outcome& outcome);

    juce::File root;

    JUCE_DECLARE_NON_COPYABLE (DroppedArchives)
};
