#pragma once

#include <JuceHeader.h>

#include <functional>

// Preset files on disk. A preset is one ".fx" file: the XML text of a value
// tree "Preset" (its properties, an "asset" child and the session child of
// the processor). Files live under two roots, the user's presets folder
// (the only one written) and the machine-wide one:
//   <root>/<product>/<pack>/<preset>.fx
//
// Names from files, hosts and server replies become one path component each:
// separators, wildcards, control characters, leading dots and the other
// characters the file system refuses are removed, "." and ".." refused; a path that would
// not lie inside its root is refused (an invalid juce::File). Names are
// compared in their display form (makeDisplayName), never as wildcards.
//
// Nothing here deletes a file unless it is a byte-for-byte duplicate of the
// file that stays.
//
// Threads: any (no state). File operations are not serialised here; the
// preset manager's callers do that.
class PresetFiles
{
public:
    static const juce::String extension; // ".fx"
    static const juce::String fileWildcard; // "*.fx"

    //==============================================================================
    // Names and paths
    // The file name (without extension) a preset or pack name is written
    // under; empty when the name cannot name a file.
    static juce::String fileStemFor (const juce::String& name);
    // The form in which preset names and file names are compared.
    static juce::String matchKey (const juce::String& name);

    // <root>/<product>, <root>/<product>/<pack>, <root>/<product>/<pack>/<name>.fx;
    // juce::File() when a name is refused or the result leaves root.
    static juce::File productFolder (const juce::File& root, const juce::String& product);
    static juce::File packFolder (const juce::File& root, const juce::String& product, const juce::String& pack);
    static juce::File presetFile (const juce::File& root, const juce::String& product,
                                  const juce::String& pack, const juce::String& name);

    // The file of a preset: every ".fx" below the user root's product folder
    // whose name matches (matchKey), else below the machine-wide one; of
    // several the newest (the first found among equals). juce::File() when
    // there is none.
    static juce::File find (const juce::String& product, const juce::String& name);
    static juce::File findIn (const juce::File& root, const juce::String& product, const juce::String& name);

    // The ".fx" files below a folder (recursively, symbolic links to folders
    // already visited are not followed).
    static juce::Array<juce::File> listFiles (const juce::File& folder);

    //==============================================================================
    // Reading and writing
    struct ReadResult
    {
        juce::ValueTree tree; // invalid when the file could not be used
        juce::String error;   // why not

        bool ok() const { return tree.isValid(); }
    };

    // Parses a preset file: its document element, which must hold at least
    // one child element. The file is never changed.
    static ReadResult read (const juce::File& file);

    // Writes a preset tree as XML into target through a temporary file that
    // then replaces it (folders are created); the file's modification time
    // is the current time. False when nothing could be written.
    static bool write (const juce::ValueTree& preset, const juce::File& target);

    // Appends a readable dump of a tree to file (UTF-8, "\r\n" line ends).
    static void dumpTree (const juce::ValueTree& tree, const juce::File& file, int depth);
    static juce::String dumpText (const juce::ValueTree& tree, int depth);

    // True when both files exist and hold the same bytes.
    static bool haveSameContent (const juce::File& a, const juce::File& b);

    //==============================================================================
    // The clean-up of one folder's file names (see normaliseNames).
    struct ScanResult
    {
        juce::StringArray displayNames;   // of every preset file found, in order found
        juce::Array<juce::File> files;    // the files, after renaming
        juce::Array<juce::File> removed;  // exact duplicates deleted
        juce::StringArray kept;           // files left under a name that is not their display form
    };

    // Every ".fx" below folder is renamed to its display form
    // (makeDisplayName of its name); when another file of that name is
    // already there, the file is deleted only when it holds the same bytes,
    // and kept as it is otherwise. shouldStop is asked before each file.
    static ScanResult normaliseNames (const juce::File& folder, const std::function<bool()>& shouldStop);

    PresetFiles() = delete;
};
