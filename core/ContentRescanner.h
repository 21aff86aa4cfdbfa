#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "online/API_Adaptor.h"

// The content team's tool for the factory packs: a thread ("ML Content
// RESCANNER") that walks presets through the normal preset load, refreshes
// their records from the web service, saves and uploads them again,
// downloads whole packs and exports packs as installer folders and ".zip"
// archives that unpack into the data folder (see DroppedArchives).
//
// Modes (start):
//   0 refresh the loaded preset's record and asset;
//   1 refresh every preset of the name list (load, refresh, save; uploads
//     only for developer accounts);
//   2 download every preset of the loaded preset's pack;
//   3 export the loaded preset;
//   4 export every pack but "User", then write one archive per pack.
//
// An export goes to <installers>/<product, blanks as '_'>/<pack>/ under the
// preset's path below its data root (Presets/<product>/<pack>/<name>.fx) and
// the path of its asset's media file below the data root; the archive of a
// pack holds those paths, so it unpacks into the right places. An asset
// whose media cannot be fetched is exported without it and gets a line
// "<pack> : <preset> : <asset id> : <link>" in the broken clip list.
//
// Threads: start and stop on the message thread; everything else runs on
// the rescanner's thread. Preset loads are asked of the owner, which carries
// them out on the message thread; the rescanner waits for them by polling.
// Progress goes to the owner as short texts.
class ContentRescanner : private juce::Thread
{
public:
    // What the rescanner asks of the processor. Called on the rescanner's thread.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        virtual juce::String getProductName() = 0;
        // The display names of the product's presets, in list order.
        virtual juce::StringArray getPresetNames() = 0;
        virtual juce::String getLoadedPresetName() = 0;
        // "pack" of the loaded preset's record ("User" when it has none).
        virtual juce::String getLoadedPresetPack() = 0;
        virtual void setLoadedPresetPack (const juce::String& pack) = 0;
        // A copy of the processor's entry for a preset (with its "asset" child).
        virtual juce::ValueTree getPresetEntry (const juce::String& name) = 0;
        // The names of the product's packs, and the preset names of one pack.
        virtual juce::StringArray getPackNames() = 0;
        virtual juce::StringArray getPackPresetNames (const juce::String& pack) = 0;
        virtual juce::File findPresetFile (const juce::String& name) = 0;

        // Asks for a preset load (not forced) on the message thread.
        virtual void requestPresetLoad (const juce::String& name) = 0;
        virtual bool isLoading() = 0;
        virtual bool isSaving() = 0;
        virtual void refreshCurrentPreset (bool blocking) = 0;
        virtual void refreshPresetAsset (bool blocking) = 0;
        // Saves the loaded preset under its record's name and pack and
        // returns the file written (juce::File() when nothing was saved).
        virtual juce::File saveLoadedPreset() = 0;
        // The processor's record of the loaded preset (for uploads).
        virtual juce::ValueTree getPresetMeta() = 0;
        virtual void onContentScan (bool share) = 0;
        // True when the account is one of the developer identities.
        virtual bool mayUploadInBulk() = 0;

        // The processor's web-service client (uploads, preset downloads).
        virtual API_Adaptor& getWebClient() = 0;
        virtual void showProgress (const juce::String& text) = 0;

        // Where exports go (the user's desktop / "pack_installers").
        virtual juce::File getInstallersFolder();
        // The list of assets whose media an export could not fetch (the
        // user's desktop / "broken clip list.txt").
        virtual juce::File getBrokenClipList();
        // The data roots whose paths exports keep.
        virtual juce::File getUserRoot();
        virtual juce::File getCommonRoot();
    };

    enum Mode
    {
        refreshCurrent = 0,
        refreshAll = 1,
        downloadPack = 2,
        exportCurrent = 3,
        exportAllPacks = 4
    };

    static constexpr int stopTimeoutMs = 10000;

    explicit ContentRescanner (Owner& owner);
    ~ContentRescanner() override;

    // Stops a running task (allowing stopTimeoutMs), then runs the mode on
    // the rescanner's thread at low priority. Modes outside 0..4, and a task
    // that would not stop, start nothing.
    void start (int mode);
    // Asks the task to end and waits for it (allowing stopTimeoutMs); false
    // when it still runs. The thread is never killed.
    bool stop();
    bool isRunning() const { return isThreadRunning(); }
    // Waits for the running task; false when it still runs after timeoutMs.
    bool waitForTask (int timeoutMs) { return waitForThreadToExit (timeoutMs); }

    // The polling step of the waits (tests shorten it).
    void setWaitStepMs (int ms) { waitStepMs = juce::jmax (1, ms); }

    // Steps of loadPresetAndWait: for the load to start, and quiet steps in a row.
    static constexpr int loadStartSteps = 31;
    static constexpr int quietSteps = 25;

    // The steps of the modes, on the calling thread (the rescanner's).
    void loadPresetAndWait (const juce::String& name);
    void uploadCurrentPreset (bool share);
    void exportPreset (const juce::String& name);
    // One archive per pack folder of the product's installer folder.
    void writePackArchives();

    // <installers>/<product with blanks as '_'>.
    juce::File getProductInstallersFolder();

private:
    void run() override;
    // The rescanner's own client (made when missing).
    API_Adaptor& getClient();
    void refreshAllPresets();
    void downloadPackPresets();
    void exportAll();
    bool isBusy();
    void waitWhileBusy (int stepMs);
    // Until the file exists, its download failed, or the download time-out passed.
    void waitForDownload (API_Adaptor& client, const juce::URL& link, const juce::File& file);
    // False when the asset names media that could not be fetched.
    bool copyAssetMedia (const juce::ValueTree& asset, const juce::File& packFolder, const juce::String& pack);
    void listBrokenClip (const juce::String& pack, const juce::String& preset, const juce::ValueTree& asset);

    Owner& owner;
    std::unique_ptr<API_Adaptor> apiClient;
    std::atomic<int> mode { 0 };
    std::atomic<int> waitStepMs { 100 };

    JUCE_DECLARE_NON_COPYABLE (ContentRescanner)
};
