#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"

// The processor's side of the web service's replies about presets: the
// completion callback of its client (handleServerResponses) and the requests
// around the loaded preset (refresh its record and its asset, apply an asset
// record, fetch a fresh copy, delete the local copy).
//
// Replies handled (newest first; each handled result is removed from the
// client, results of other endpoints are left to their owners, such as the
// account client):
//   presets/get_pack/      the pack's record into the packs tree;
//   presets/get_preset/    the preset record merged into the list (a reply
//                          without a usable record ends the pass: it and
//                          older results stay for the next one);
//   clip/get_audio_info/   the loaded preset's asset, when the ids match;
//   presets/update/, presets/upload_preset/
//                          the record merged, "Preset Saved" shown;
//   a finished preset download ("file:" result, ".fx" or ".tmp"): moved into
//                          its record's pack folder; then the reload that
//                          asked for it loads it, a copy of the loaded preset
//                          is taken into the lists, or the preset asked for
//                          is loaded;
//   a failed download of a reload: the local file is kept.
// Results of these endpoints carrying "error_message" are removed without
// effect.
//
// A reload never deletes the local file first: the client downloads into a
// temporary file that replaces the preset only once the download succeeded.
//
// Threads: handleServerResponses runs on the storing thread (the client's
// "API connection" thread, a download's thread, or a blocking caller), one
// pass at a time. It
// changes the processor's trees only through the owner's operations, which
// take the processor's lock (or only try it), and hands preset loads and
// imports to the message thread. refresh... run on the caller's thread
// (message thread or the content rescanner's); blocking ones wait for the
// client's time-out at most.
class PresetReplies
{
public:
    // What the replies need of the processor.
    class Owner
    {
    public:
        virtual ~Owner() = default;

        virtual juce::String getProductName() = 0;
        virtual bool isTopLevel() = 0;
        virtual API_Adaptor& getWebClient() = 0;
        // The processor's main lock (loads hold it; merges only try it).
        virtual juce::CriticalSection& getMainLock() = 0;
        // The record of the loaded preset (shared tree, with its "asset" child).
        virtual juce::ValueTree getPresetMeta() = 0;
        // The pack records (shared tree); changed under the main lock.
        virtual juce::ValueTree getPacksTree() = 0;
        virtual juce::String getLoadedPresetName() = 0;
        virtual int getAssetId() = 0;
        // Merges a preset record into the list (tries the main lock).
        virtual void mergePresetInfo (const juce::ValueTree& preset, bool force) = 0;
        virtual juce::File findPresetFile (const juce::String& name) = 0;
        // The pack a preset's download goes into (its entry's "pack").
        virtual juce::String getPresetPack (const juce::String& name) = 0;
        // Message thread: takes a preset file into the lists; loads a preset.
        virtual void importPresetFile (const juce::File& file) = 0;
        virtual void loadPreset (const juce::String& name, bool force) = 0;
        // The preset asked for that may arrive by download; taking it clears it.
        virtual bool takeRequestedPreset (const juce::String& name) = 0;
        // Drops a preset from the entries (by "name") and from the name list.
        virtual void forgetPreset (const juce::String& name) = 0;
        virtual void triggerPresetSearch() = 0;
        virtual void addOrUpdateSample (const juce::ValueTree& sample) = 0;
        // The records changed: the processor broadcasts a change.
        virtual void presetRecordsChanged() = 0;
        virtual void onContentResult (const ApiResult& result) = 0;
        virtual void onDownloadResult (const ApiResult& result) = 0;
        virtual void showMessage (const juce::String& text) = 0;
    };

    explicit PresetReplies (Owner& owner);
    ~PresetReplies();

    // The client's completion callback.
    void handleServerResponses();

    void refreshCurrentPreset (bool blocking);
    void refreshPresetAsset (bool blocking);
    // Applies a clip record of the service to the loaded preset's asset.
    void updateAssetFromServer (const juce::ValueTree& sample, bool force);
    // The asset's media link ("download_link", else "audio_link", else
    // "preview_link"), "/API/Media/5462/" read as "/API/Media/1/".
    juce::String getAssetDownloadURL();

    // Fetches a fresh copy of the loaded preset and loads it once it has
    // arrived; a failed download keeps the local file and the loaded preset.
    void reloadCurrentPreset();
    // The preset being reloaded (empty when none).
    juce::String getPendingReload() const;

    // Deletes the local copy of a preset and forgets it.
    void deleteLocalPreset (const juce::String& name);

private:
    enum class Outcome { handled, keep, endPass };

    Outcome handle (const ApiResult& result);
    void handleDownload (const ApiResult& result);
    void handleFailedDownload (const ApiResult& result);
    // Runs f on the message thread while this object lives.
    void onMessageThread (std::function<void()> f);

    Owner& owner;
    // Held for a pass; the main lock is only tried inside it.
    juce::CriticalSection passLock;
    mutable juce::CriticalSection pendingLock;
    juce::String pendingReload;

    JUCE_DECLARE_WEAK_REFERENCEABLE (PresetReplies)
    JUCE_DECLARE_NON_COPYABLE (PresetReplies)
};
