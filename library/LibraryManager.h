#pragma once

#include <JuceHeader.h>

#include "library/LibraryIndex.h"
#include "library/ShutdownOwned.h"

#include <array>
#include <atomic>
#include <functional>
#include <memory>

class API_Adaptor;
class AudioScanner;
class LibraryReader;
class PackDownloader;

// The sound library: samples, tracks, presets and packs as five value trees
// ("Samples", "Tracks", "Presets", "Packs", "AudioPacks"), one manager per
// process (MySharedData owns it). Lookups share their nodes with the
// library. The manager lock (getLock, re-entrant) guards the trees: every
// change and walk of a tree or node taken from here holds it.
//
// Index files (LibraryIndex, in "Library" of the user data folder): the
// "Library Reader" thread reads them at start, then writes every tree that
// changed about a second after its last change (and the manager once more
// when it goes). A file that was not read (a stop during reading, a file
// that could be neither read nor moved aside) is never overwritten. A file
// that another process (the standalone program, a plug-in) wrote since this
// manager read it is merged into the tree before the tree replaces it, so
// neither loses what the other added.
// Lookups made before the reading ends are kept: what the files hold is
// merged into the trees (nodes matched by type and "id", "path" or "name";
// values already set stay).
//
// Audio: the "Audio Scanner" thread enters the audio files of the scan
// folders as samples (under 60 s) and tracks (AudioScanner). Packs: the
// "Pack Downloader" thread downloads a pack's presets with their clips
// (PackDownloader); finished ".zip" downloads this manager asked for are
// installed (ArchiveInstaller).
//
// Threads: lookups on any thread; their server requests are queued on the
// manager's client. changeListenerCallback and downloadPack on the message
// thread. The destructor stops the three threads (each ends cooperatively,
// none is killed) before writing the index. Never destroy the manager, or
// call addScanDirectory, while holding the manager lock.
class LibraryManager : public juce::ChangeBroadcaster,
                       public juce::ChangeListener,
                       public juce::ValueTree::Listener,
                       public juce::ComponentListener
{
public:
    // folder: where the index files live; the user data folder's "Library"
    // when empty.
    explicit LibraryManager (const juce::File& folder = {});
    ~LibraryManager() override;

    //==============================================================================
    // Lookups
    // The preset entries of a product ("Grainbox": the samples), made when missing.
    juce::ValueTree getPresetsTree (const juce::String& productName);
    // The first entry whose "name" is presetName (case counts), or invalid.
    juce::ValueTree findPresetEntry (const juce::String& productName, const juce::String& presetName);
    // The pack record of that name (found by the name or its display form;
    // a new one is named in display form). A record with neither "id" nor
    // "checkedServer" is marked checked and the service asked for the pack.
    juce::ValueTree getOrCreatePack (const juce::String& productName, const juce::String& packName);
    // The pack of that id; a pack not yet checked is asked for (invalid for -1).
    juce::ValueTree getOrCreatePackById (const juce::String& productName, int packId);
    juce::ValueTree getOrCreateAudioPack (int packId);
    juce::ValueTree getOrCreateAudioPackByName (const juce::String& packName);
    // A clip record of the service, kept by its "id" (nothing without one).
    void addOrUpdateSample (const juce::ValueTree& sample);
    // The clip record of that id; one the library lacks is asked for (invalid then).
    juce::ValueTree getSampleById (int clipId);
    bool isSampleOwned (int clipId);
    // Removes "checkedServer" from the tree and everything below it.
    static void clearCheckedServer (juce::ValueTree tree);

    // Pack folders of a product under the machine-wide, then the user
    // presets root, once each, in natural order (case ignored).
    static juce::StringArray listPackFolders (const juce::String& productName);
    // Preset names (without ".fx") of one pack folder under both roots.
    static juce::StringArray listPresetNames (const juce::String& productName, const juce::String& packName);

    const juce::CriticalSection& getLock() const noexcept { return managerLock; }

    // True once the index files were read.
    bool isLoaded() const noexcept { return loaded.load(); }
    // Waits until the index files were read (tests, tools); false at the time-out.
    bool waitUntilLoaded (int timeoutMs) const { return loadedEvent.wait (timeoutMs); }

    //==============================================================================
    // Index files
    const LibraryIndex& getIndex() const noexcept { return index; }
    // Writes every tree that changed (and may be written) now; true when
    // nothing is left unsaved. Any thread but the reader's.
    bool saveChanges();
    bool hasUnsavedChanges() const;
    // Milliseconds (juce::Time::getMillisecondCounter) of the last change.
    juce::uint32 getLastChangeTime() const noexcept { return lastChange.load(); }

    // The scan-folder list kept in the index's "Settings".
    juce::StringArray getScanFolderList() const;
    void readSettings (juce::ValueTree settings);
    void writeSettings (juce::ValueTree settings) const;

    //==============================================================================
    // Audio files (AudioScanner)
    // Records the folder and restarts the scan over the recorded folders and
    // "Downloads" of the user data folder.
    void addScanDirectory (const juce::File& folder);
    // Enters an existing file as a "Sample" (found again by "path").
    juce::ValueTree addSampleFile (const juce::File& file);
    // Enters readable audio as a "Track"; invalid otherwise.
    juce::ValueTree addTrackFile (const juce::File& file);
    // Fills the node's missing keys from the audio file named by its "path".
    void readAudioMetadata (juce::ValueTree node);
    juce::AudioFormatManager& getAudioFormats() noexcept { return audioFormats; }
    // True while a scan runs; waits for it to end (tests).
    bool isScanning() const;
    bool waitForScan (int timeoutMs) const;

    //==============================================================================
    // Packs from the service (PackDownloader)
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void mergePackInfo (const juce::String& productName, const juce::ValueTree& record);
    void mergeAudioPackInfo (const juce::ValueTree& record);
    // Downloads every preset of the pack (and its clip and picture) on the
    // "Pack Downloader" thread; a running download is stopped first.
    void downloadPack (const juce::String& productName, int packId);
    void stopPackDownloader();
    bool isDownloadingPack (int packId) const;
    float getPackDownloadProgress() const;

    // How the last pack download went.
    struct PackDownloadReport
    {
        enum Status
        {
            none,       // no download yet
            running,
            complete,   // every preset (with its clip) is on disk
            incomplete, // every item was tried; failures lists what is missing
            stopped     // stopped before every item was tried
        };

        Status status = none;
        int packId = -1;
        int total = 0, done = 0;
        juce::StringArray failures; // "<preset>: <why>"
    };
    PackDownloadReport getPackDownloadReport() const;

    // Downloads a pack archive of the configured service (news items); when
    // it has finished it is installed into the user data folder. Addresses
    // of other hosts are refused (false).
    bool downloadArchive (const juce::URL& url);
    // Installs a finished archive download: "New Presets Installed" and the
    // archive deleted, or "Install Failed", the archive kept and nothing of
    // it left in the data folder. True when installed.
    bool installArchive (const juce::File& archive);

    // Messages for the user ("New Presets Installed"); none by default.
    void setNoticeHandler (std::function<void (const juce::String&)> handler);

    // The library's own web-service client (the preset browser uses it).
    std::unique_ptr<API_Adaptor> client;

    //==============================================================================
    // Tree callbacks (nothing registers the manager): each sends a change message.
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override { sendChangeMessage(); }
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override { sendChangeMessage(); }
    void valueTreeChildOrderChanged (juce::ValueTree&, int, int) override { sendChangeMessage(); }
    void valueTreeParentChanged (juce::ValueTree&) override { sendChangeMessage(); }
    void valueTreeRedirected (juce::ValueTree&) override { sendChangeMessage(); }

private:
    friend class LibraryReader;
    friend class PackDownloader;

    // Marks the tree a change falls in as unsaved.
    struct ChangeTracker : public juce::ValueTree::Listener
    {
        explicit ChangeTracker (LibraryManager& m) : manager (m) {}
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier&) override { manager.treeChanged (t); }
        void valueTreeChildAdded (juce::ValueTree& parent, juce::ValueTree&) override { manager.treeChanged (parent); }
        void valueTreeChildRemoved (juce::ValueTree& parent, juce::ValueTree&, int) override { manager.treeChanged (parent); }
        void valueTreeChildOrderChanged (juce::ValueTree& parent, int, int) override { manager.treeChanged (parent); }
        LibraryManager& manager;
    };

    static constexpr int numTrees = 5;

    juce::ValueTree& treeAt (int index);
    void treeChanged (const juce::ValueTree& changed);
    // Reader: takes what a file gave (merging it into the tree).
    void takeIndexFile (int treeIndex, const LibraryIndex::ReadResult& result);
    void finishLoading();
    bool writeTree (int treeIndex);
    bool writeSettingsFile();
    void readSettingsFile();
    void notice (const juce::String& text);
    void handleFinishedDownload (const juce::File& file);
    juce::ValueTree packParent (const juce::String& productName);
    void mergeInto (juce::ValueTree parent, const juce::ValueTree& record);

    LibraryIndex index;
    ShutdownOwned<PackDownloader> packDownloader;
    juce::StringArray scanFolders;
    juce::ValueTree root { "Library" };
    juce::ValueTree samples { "Samples" };
    juce::ValueTree tracks { "Tracks" };
    juce::ValueTree presets { "Presets" };
    juce::ValueTree packs { "Packs" };
    juce::ValueTree audioPacks { "AudioPacks" };
    ShutdownOwned<LibraryReader> reader;
    std::atomic<bool> loaded { false };
    juce::WaitableEvent loadedEvent { true };
    juce::AudioFormatManager audioFormats;
    juce::CriticalSection managerLock;
    ShutdownOwned<AudioScanner> scanner;
    mutable juce::CriticalSection scannerLock;

    ChangeTracker changeTracker { *this };
    std::array<std::atomic<bool>, numTrees> unsaved {};
    std::array<std::atomic<bool>, numTrees> writable {};
    // Each file as it was when this manager last read or wrote it.
    std::array<std::atomic<juce::int64>, numTrees> knownStamp {};
    std::atomic<juce::uint32> lastChange { 0 };
    std::atomic<bool> closing { false };
    bool settingsWritable = true;
    juce::CriticalSection saveLock;

    juce::CriticalSection archiveLock;
    juce::Array<juce::File> requestedArchives;

    juce::CriticalSection noticeLock;
    std::function<void (const juce::String&)> noticeHandler;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LibraryManager)
};
