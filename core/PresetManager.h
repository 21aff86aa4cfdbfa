#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "core/InstanceTicker.h"
#include "core/PresetRecords.h"
#include "library/PresetFiles.h"

class PresetHost;
class PresetNavigator;
class PresetSearcher;
class SessionState;

// The preset work of a processor: saving the current state as a ".fx" file,
// loading a preset by name, importing a preset file, the name list's rescan
// of the preset folders (PresetSearcher), the default preset of a fresh
// instance, and the processor's preset records (PresetRecords).
//
// Presets are found by name in their display form (makeDisplayName) below
// the user's, then the machine-wide presets folder of the product
// (PresetFiles::find); only the user's folder is written. A preset missing
// on disk is asked of the web service (a second request in a row for one
// name is dropped). Unreadable files are never deleted: they are kept and
// reported (getUnreadableFiles, and a message to the user).
//
// Threads:
// - load runs on the message thread; called on another thread it posts
//   itself there (and returns false). It holds no lock while the session is
//   applied: the session goes to the load thread (SessionState).
// - save holds the main lock for the whole save and refuses while a restore
//   is being applied.
// - The name list (the navigator's) is changed under the main lock only; the
//   presets tree under the records' tree lock (see PresetRecords).
// - The searcher's thread runs the folder rescan and the library clean-up.
class PresetManager
{
public:
    PresetManager (PresetHost& host, SessionState& state, PresetNavigator& navigator, juce::CriticalSection& mainLock);
    ~PresetManager();

    static const juce::String userPackName;      // "User"
    static const juce::String developerPackName; // "Core", the factory pack

    //==============================================================================
    // Writes the current state as the preset named by the meta tree ("name",
    // else "preset_name") into <user presets>/<product>/<pack>/<name>.fx: the
    // pack is "User", or for a content-authoring account the preset's "pack"
    // ("Core" without one). Sets "product_name" and "product_version" in the
    // meta tree first, writes the debug dump beside it (see setDebugDumpFile)
    // and makes the saved state a copy of the state. No other file is
    // deleted or changed. Returns the file written, or juce::File() when
    // nothing was written (no name, a restore running, a refused name, a
    // write failure).
    juce::File savePresetFile();

    // Loads the preset of that name (message thread; see Threads). Without
    // force, the preset that is loaded already (case ignored) is not loaded
    // again. A preset with no local file is asked of the web service. True
    // when a session was taken from a file.
    bool loadPreset (const juce::String& name, bool force);

    // The preset file of the product: see PresetFiles::find.
    juce::File findPresetFile (const juce::String& name) const;
    // Reads a preset file; an unreadable one is kept and reported.
    juce::ValueTree readPresetFile (const juce::File& file);

    // Takes a preset file into the lists: the entry of its "name" takes the
    // file's properties and children, the display name joins the name list
    // (sorted). A file lying directly in the user product folder moves into
    // its pack folder ("User" when it names none) unless a different file is
    // there already. An unreadable file is kept and reported. True when taken.
    bool importPresetFile (const juce::File& file);

    // Asks the web service for the preset file (see the class comment).
    void requestPresetDownload (const juce::String& name);
    // The name of the last download asked for (process-wide).
    static juce::String getLastDownloadRequest();
    static void clearLastDownloadRequest();

    //==============================================================================
    // The folder rescan on the searcher's thread (top-level processors only;
    // nothing while one runs).
    void triggerPresetSearch();
    bool isSearching() const;
    // Message-thread polling on the instance's ticker: the navigator's
    // program-change steps, and the searcher's start-up library run.
    void pollOn (InstanceTicker& ticker);
    void stopPolling();
    // Stops the polling and the searcher for good (waits until it has ended).
    void stopSearching();
    // The rescan of one product folder: file names become their display
    // form (see PresetFiles::normaliseNames), every display name joins the
    // name list (not sorted here), and the presets tree gets an entry with
    // "name", "pack" and "path" for each file that has none.
    void scanPresetFolder (const juce::File& folder, const std::function<bool()>& shouldStop);

    //==============================================================================
    // The default preset of a fresh instance: loads name when nothing has
    // asked for a preset, no host restore was taken and no preset is loaded.
    // A host restore taken while the file is read still wins (the restore
    // of the default is not started after it). The product's factory pack is
    // installed first when it never was.
    void loadDefaultPreset (const juce::String& name);
    // A host restore was taken: the instance is no longer fresh, and a preset
    // asked for before it is no longer wanted when its download arrives.
    void noteHostRestore();
    bool isFreshInstance() const { return ! presetLoadRequested.load() && ! hostRestored.load(); }
    bool wasPresetLoadRequested() const { return presetLoadRequested.load(); }
    bool wasHostRestored() const { return hostRestored.load(); }

    // The last preset asked for, and the last whose file held no session for
    // this processor (empty after a successful load).
    juce::String getRequestedPresetName() const;
    juce::String getFailedPresetName() const;
    // Clears the preset asked for when it is name (a download of it arrived);
    // true when it was.
    bool takeRequestedPresetName (const juce::String& name);

    // Files that could not be read (full path and why), oldest first.
    juce::StringArray getUnreadableFiles() const;

    // Where the debug dump of every save goes ("vt_debug_recursive.txt" on
    // the desktop unless set; juce::File() for none).
    static void setDebugDumpFile (const juce::File& file);
    static juce::File getDebugDumpFile();

    PresetRecords& getRecords() noexcept { return records; }
    const PresetRecords& getRecords() const noexcept { return records; }
    PresetSearcher& getSearcher() noexcept { return *searcher; }

private:
    void postLoad (const juce::String& name, bool force);
    bool loadOnMessageThread (const juce::String& name, bool force);
    // The searcher's jobs (its thread).
    void rescanFolders (const std::function<bool()>& shouldExit);
    void completeLibrary (const std::function<bool()>& shouldExit);
    void completeEntryFromFile (juce::ValueTree entry, const std::function<bool()>& shouldExit);
    void cleanLibraryPresets (juce::ValueTree tree, const std::function<bool()>& shouldExit);
    void reportUnreadable (const juce::File& file, const juce::String& why);
    void addName (const juce::String& displayName, bool sort);

    PresetHost& host;
    SessionState& state;
    PresetNavigator& navigator;
    juce::CriticalSection& mainLock;
    PresetRecords records;

    mutable juce::CriticalSection namesLock; // requested and failed names, unreadable files
    juce::String requestedPresetName, failedPresetName;
    juce::StringArray unreadableFiles;

    std::atomic<bool> presetLoadRequested { false }, hostRestored { false };
    bool loadingDefault = false; // message thread: the default load is running

    std::unique_ptr<PresetSearcher> searcher;
    InstanceTicker::Registration poll;
    int ticksSinceSearch = 0; // message thread
    // Posted loads hold this; it dies with the manager.
    std::shared_ptr<PresetManager*> alive;

    JUCE_DECLARE_NON_COPYABLE (PresetManager)
};
