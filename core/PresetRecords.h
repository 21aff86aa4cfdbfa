#pragma once

#include <JuceHeader.h>

class PresetHost;
class SessionState;

// The records a processor keeps about presets besides its session: the list
// of known presets ("presets", one "Preset" child per preset with at least
// "name"), the packs ("packs"), and the accessors around the loaded preset's
// record (the session's meta tree with its "asset" child).
//
// The presets tree starts as the processor's own; the first folder rescan
// binds it to the sound library's tree of the product (bindToLibrary), which
// other threads of the library work on. Every change and walk of it therefore
// happens under getTreeLock (the library's lock once there is a library);
// take it before reading entries. Lock order: the processor's main lock, then
// this lock, never the other way round.
//
// Threads: any. mergePresetInfo only tries the main lock.
class PresetRecords
{
public:
    // Keys a merge removes (they belong to older data).
    static const juce::Array<juce::Identifier> retiredKeys;

    PresetRecords (PresetHost& host, SessionState& state, juce::CriticalSection& mainLock);

    //==============================================================================
    // The presets tree (shared; walk it under getTreeLock) and the packs tree.
    juce::ValueTree getPresetsTree() const;
    const juce::CriticalSection& getTreeLock() const;
    // From now on the presets tree is the library's tree of the product.
    void bindToLibrary (juce::ValueTree libraryTree);
    bool isBoundToLibrary() const;

    // The entry of makeDisplayName (name); when the loaded preset's name
    // equals it ignoring case only, the loaded spelling is used. A new
    // "Preset" entry with "name" is appended when there is none. Invalid for
    // an empty name.
    juce::ValueTree getOrCreatePresetEntry (const juce::String& name);
    // The entry of that name, or an invalid tree.
    juce::ValueTree findPresetEntry (const juce::String& name) const;
    // Removes the entries of that name (makeDisplayName); true when one went.
    bool removePresetEntry (const juce::String& name);

    // Merges a preset tree (a file's or a server's record) into its entry:
    // nothing when the main lock is busy, the tree has no name, belongs to
    // another product, or force is set and it has no "id". An entry without
    // an id, or of the same id, takes the tree's properties ("state" and
    // "dirty" never; "owned" only from false to true; "id" only into an
    // entry without one, or with force, never -1; a "download_link" ending in
    // "fx" never); an entry of another id and the same name (case ignored) is
    // replaced by the tree when force is set or the tree has an id.
    void mergePresetInfo (const juce::ValueTree& preset, bool force);

    //==============================================================================
    // Packs: for each preset entry, the library's record of its pack (made
    // there when missing) gets a "presets" child; returns the packs tree.
    juce::ValueTree getPacksTree();
    // Pack folder names of the product under both roots, and the preset
    // names of one pack folder (see LibraryManager).
    juce::StringArray getPackNames() const;
    juce::StringArray getPackPresetNames (const juce::String& pack) const;

    //==============================================================================
    // The loaded preset's asset id: "id" of the meta tree's "asset" child (the
    // child is made when missing), else "asset_id", else "asset_clip"; -1.
    int getAssetId();
    // "plugin_version" of the meta tree and of its "asset" child (0 when
    // missing), joined by a blank.
    juce::String getVersionText();

private:
    PresetHost& host;
    SessionState& state;
    juce::CriticalSection& mainLock;

    // Guards the presets tree before it is bound to the library.
    juce::CriticalSection ownLock;
    // The tree and the lock that guards it (the library's once bound). The
    // handle itself changes once, under handleLock.
    mutable juce::CriticalSection handleLock;
    juce::ValueTree presetsTree { "presets" };
    const juce::CriticalSection* treeLock = &ownLock;
    juce::ValueTree packsTree { "packs" };

    JUCE_DECLARE_NON_COPYABLE (PresetRecords)
};
