#pragma once

#include <JuceHeader.h>

// Installs a zip archive of content into a data folder (the root):
//   Presets/...                    ".fx" preset files
//   Samples/..., SampleBanks/...,
//   Downloads/...                  audio files
// Everything else stays out. Symbolic links are skipped, and an entry whose
// path would leave the root (absolute, "..", a drive name, control
// characters) is refused.
//
// The archive is unpacked into a temporary folder inside the root first;
// then the content is moved into place, replacing files of the same path.
// When anything of the content cannot be written or moved, the install is
// undone: files it added are removed and files it replaced come back, and
// folders it made and left empty go.
//
// Threads: any; installs into the same root must not run at the same time.
class ArchiveInstaller
{
public:
    struct Outcome
    {
        bool ok = false;          // the archive was read and all its content installed
        juce::String error;       // why not
        juce::StringArray installed; // paths below the root, with '/'
        juce::StringArray skipped;   // "refused: ", "symlink: ", "not content: " + entry name
    };

    static Outcome install (const juce::File& archive, const juce::File& root);

    // The path below the root that an entry name stands for ('/' separators,
    // "." and empty parts dropped); empty when the entry would leave the
    // root or its name is not usable.
    static juce::String safeRelativePath (const juce::String& entryName);

    // True for the paths that hold content an archive may install.
    static bool isContentPath (const juce::String& relativePath);

    // Prefix of the temporary folders in the root (an interrupted install
    // leaves one; removeLeftovers deletes them).
    static const juce::String stagingPrefix;
    static void removeLeftovers (const juce::File& root);

    ArchiveInstaller() = delete;
};
