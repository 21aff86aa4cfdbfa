/*
 * Runs one long content task at a time on a low-priority thread: refreshing presets, fetching a
 * pack's presets, or exporting packs as zip archives. start() ends any earlier task, prepares the
 * web client and launches run(), which picks the task by mode. The tasks drive the owner's preset
 * loading by polling, and check for the exit signal between steps so that stop() can end them. An
 * export first gathers presets and their media into a folder per pack, and the archives are made
 * from those folders at the end.
 */
#include "core/ContentRescanner.h"

#include "core/Constants.h"
#include "online/EndpointCatalogue.h"
#include "online/ServiceAddress.h"

namespace
{
juce::String percentText (int done, int total)
{
    // One decimal and no percent sign: 1 of 3 gives "33.3". The lower bound of 1 avoids dividing
    // by zero for an empty list.
    return juce::String ((double) done * 100.0 / (double) juce::jmax (1, total), 1);
}

// The path of a file below whichever data root holds it; empty for none.
juce::String pathBelowRoots (const juce::File& file, const juce::File& userRoot, const juce::File& commonRoot)
{
    // The user root is tried first. The result uses '/' on each platform because it also ends up
    // as a path inside the archives.
    for (const auto& root : { userRoot, commonRoot })
        if (file.isAChildOf (root))
            return file.getRelativePathFrom (root).replaceCharacter ('\\', '/');

    return {};
}
} // namespace

juce::File ContentRescanner::Owner::getInstallersFolder()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("pack_installers");
}

juce::File ContentRescanner::Owner::getBrokenClipList()
{
    return juce::File::getSpecialLocation (juce::File::userDesktopDirectory).getChildFile ("broken clip list.txt");
}

juce::File ContentRescanner::Owner::getUserRoot() { return userRoot; }
juce::File ContentRescanner::Owner::getCommonRoot() { return commonRoot; }

//==============================================================================
ContentRescanner::ContentRescanner (Owner& o)
    : juce::Thread ("ML Content RESCANNER"),
      owner (o)
{
}

ContentRescanner::~ContentRescanner()
{
    // Never killed: a task still in a blocking call ends with its time-out.
    if (! stop())
        waitForThreadToExit (-1);

    // Released only now, when the thread that uses it has certainly ended.
    apiClient = nullptr;
}

void ContentRescanner::start (int newMode)
{
    // A running task is stopped even if the new mode turns out to be out of range. If the old task
    // does not end in time, nothing new is started.
    if (! stop() || newMode < refreshCurrent || newMode > exportAllPacks)
        return;

    // The client is made here, on the starting thread, so stop() never races its creation.
    getClient();
    mode = newMode;
    startThread (juce::Thread::Priority::low);
}

bool ContentRescanner::stop()
{
    if (! isThreadRunning())
        return true;

    // The signal alone would not wake a thread sleeping in wait(), so notify() follows it.
    signalThreadShouldExit();
    notify();

    // Ends the rescanner's own exchanges; a stopped client is made anew by the next task.
    if (apiClient != nullptr)
        apiClient->stop();

    // On a time-out the client is kept, since the thread may still be using it. The caller learns
    // from false that the task is still running.
    if (! waitForThreadToExit (stopTimeoutMs))
        return false;

    apiClient = nullptr;
    return true;
}

API_Adaptor& ContentRescanner::getClient()
{
    // Made on demand, because stop() discards the client after a finished wait.
    if (apiClient == nullptr)
        apiClient = std::make_unique<API_Adaptor>();

    return *apiClient;
}

void ContentRescanner::run()
{
    switch (mode.load())
    {
        case refreshCurrent:
            owner.refreshCurrentPreset (true);
            owner.refreshPresetAsset (true);
            break;

        case refreshAll:     refreshAllPresets(); break;
        case downloadPack:   downloadPackPresets(); break;
        case exportCurrent:  exportPreset (owner.getLoadedPresetName()); break;
        case exportAllPacks: exportAll(); break;
        default: break;
    }
}

//==============================================================================
bool ContentRescanner::isBusy()
{
    // Looks at the owner's client, whose downloads belong to the loaded preset, and not at the
    // rescanner's own one.
    auto& client = owner.getWebClient();
    return owner.isLoading() || owner.isSaving()
        || client.getNumRunningDownloads() > 0 || client.getNumWaitingDownloads() > 0;
}

void ContentRescanner::waitWhileBusy (int stepMs)
{
    // Downloads are not considered here, unlike in isBusy().
    while (! threadShouldExit() && (owner.isLoading() || owner.isSaving()))
        wait (stepMs);
}

// Returns when the file exists, the download has failed, the time is up or the thread should exit.
// It does not say which, so the caller has to check the file itself.
void ContentRescanner::waitForDownload (API_Adaptor& client, const juce::URL& link, const juce::File& file)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) ServiceAddress::scaleTimeout (API_Adaptor::downloadTimeoutMs);
    const auto address = link.toString (false);

    while (! file.existsAsFile() && ! threadShouldExit() && juce::Time::getMillisecondCounter() < end)
    {
        // A failed download ends the wait at once.
        const auto results = client.copyResults();

        for (const auto& r : results.results)
            if (r.getErrorMessage() == ApiResult::downloadFailed && r.getAddress() == address)
                return;

        wait (waitStepMs);
    }
}

// Asks the owner for a load and follows it by polling in three stages: wait for the load to start,
// wait for it to end, then wait until things have settled. An exit signal cuts each stage short,
// so callers must check for it before relying on the loaded preset.
void ContentRescanner::loadPresetAndWait (const juce::String& name)
{
    owner.requestPresetLoad (name);

    const int step = waitStepMs;
    bool started = false;

    // The request may take effect with a delay, so isLoading() can still be false at first. The
    // number of steps bounds the wait for a load that never begins, such as one for an unknown
    // name.
    for (int i = 0; i < loadStartSteps && ! threadShouldExit(); ++i)
    {
        if (owner.isLoading())
        {
            started = true;
            break;
        }

        wait (step);
    }

    if (! started)
        return;

    while (! threadShouldExit() && owner.isLoading())
        wait (step);

    // Settled: quietSteps steps in a row without a load, a save or a download.
    for (int quiet = 0; quiet < quietSteps && ! threadShouldExit();)
    {
        wait (step);
        // A busy step starts the count again. If quietSteps were 3, the sequence idle, idle, busy,
        // idle, idle, idle would count 1, 2, 0, 1, 2, 3 and end there.
        quiet = isBusy() ? 0 : quiet + 1;
    }
}

// Saves the loaded preset in both cases; share adds the content scan before the save and the
// upload after it.
void ContentRescanner::uploadCurrentPreset (bool share)
{
    if (share)
        owner.onContentScan (true);

    const auto file = owner.saveLoadedPreset();

    if (share && file.existsAsFile())
        owner.getWebClient().uploadPreset (owner.getPresetMeta(), file, true);
}

//==============================================================================
void ContentRescanner::refreshAllPresets()
{
    const auto names = owner.getPresetNames();
    // Asked once before the loop, so the answer holds for the whole run.
    const bool share = owner.mayUploadInBulk();
    juce::String previous;

    for (int i = 0; i < names.size() && ! threadShouldExit(); ++i)
    {
        const auto& name = names[i];
        owner.showProgress ("REFRESH - " + name + " " + percentText (i + 1, names.size()));

        // Only neighbouring duplicates are skipped; a name that returns later in the list is
        // loaded again.
        if (name.isNotEmpty() && name != previous)
        {
            loadPresetAndWait (name);
            owner.refreshCurrentPreset (true);
            owner.refreshPresetAsset (true);

            // Saving every preset again is the content team's work: only
            // developer accounts save and upload in bulk.
            if (share)
                uploadCurrentPreset (true);
        }

        previous = name;
    }
}

void ContentRescanner::downloadPackPresets()
{
    // Read before the first load below, which replaces the current preset and with it the pack
    // name.
    const auto pack = owner.getPresetMeta()["pack"].toString();
    // Sent through the rescanner's own client, so that stop() can end the exchange.
    const auto reply = getClient().request (EndpointCatalogue::packByName (owner.getProductName(), pack), true).tree;
    const auto presets = reply.getChildWithName ("presets");
    // Three tenths of the usual step, in whole milliseconds: 100 gives 30, while 3 would give 0
    // and is raised to 1.
    const int step = juce::jmax (1, waitStepMs * 3 / 10);

    // The preset names are the values of the properties, not their keys. A reply without "presets"
    // yields an invalid tree with no properties, so the loop does not run.
    for (int i = 0; i < presets.getNumProperties() && ! threadShouldExit(); ++i)
    {
        const auto name = presets[presets.getPropertyName (i)].toString();

        waitWhileBusy (step);
        loadPresetAndWait (name);
        waitWhileBusy (step);
        owner.refreshCurrentPreset (true);
        owner.refreshPresetAsset (true);
        waitWhileBusy (step);
    }
}

void ContentRescanner::exportAll()
{
    for (const auto& pack : owner.getPackNames())
    {
        // Presets of "User" or of no pack are not exported.
        if (pack == "User" || pack.isEmpty())
            continue;

        const auto names = owner.getPackPresetNames (pack);

        for (int i = 0; i < names.size() && ! threadShouldExit(); ++i)
        {
            owner.showProgress ("EXPORT - " + pack + " : " + names[i] + " " + percentText (i, names.size()) + "%");
            exportPreset (names[i]);
        }

        // A cancelled run leaves before the archives are written, so none is made from a partly
        // filled folder.
        if (threadShouldExit())
            return;
    }

    writePackArchives();
}

//==============================================================================
juce::File ContentRescanner::getProductInstallersFolder()
{
    // Blanks become underscores: "My Synth" gives the folder "My_Synth".
    return owner.getInstallersFolder().getChildFile (owner.getProductName().replaceCharacter (' ', '_'));
}

// Copies one preset and its media into the export folder of its pack, correcting the pack name
// stored in the preset first if needed. The file's place on disk decides the pack, not the name in
// its entry.
void ContentRescanner::exportPreset (const juce::String& name)
{
    if (name.isEmpty())
        return;

    const auto entry = owner.getPresetEntry (name);
    const auto file = owner.findPresetFile (name);

    if (! file.existsAsFile())
        return;

    // For product "Synth", a file Presets/Synth/Bass/A below a data root has the folder "Bass" and
    // goes to Synth/Bass/Presets/Synth/Bass/A in the installers folder. The archive thus repeats
    // the layout below the root.
    const auto rel = pathBelowRoots (file, owner.getUserRoot(), owner.getCommonRoot());
    const auto packFolder = file.getParentDirectory();
    const auto folder = packFolder.getFileName();

    // Only presets in real pack folders.
    if (rel.isEmpty() || folder.isEmpty() || folder == "User"
        || packFolder.getFileName() == owner.getProductName()
        || packFolder.getParentDirectory().getFileName() != owner.getProductName())
        return;

    const auto exportFolder = getProductInstallersFolder().getChildFile (folder);
    const auto target = exportFolder.getChildFile (rel);

    // An earlier export is left as it is, media included, so a repeated run goes on where the last
    // one ended. To export a preset afresh, its target has to be removed first.
    if (target.exists())
        return;

    // The exported preset carries its folder's name as its pack.
    const auto entryPack = entry.getProperty ("pack", "User").toString();

    // A missing pack reads as "User", which never equals the folder here, so such a preset is
    // loaded and corrected too.
    if (entryPack.isEmpty() || entryPack != folder)
    {
        loadPresetAndWait (name);

        if (threadShouldExit())
            return;

        // Checked again on the loaded preset, because the entry may differ from it. The preset is
        // saved only if its own pack name is wrong too.
        const auto loadedPack = owner.getLoadedPresetPack();

        if (loadedPack.isEmpty() || loadedPack != folder)
        {
            owner.setLoadedPresetPack (folder);
            uploadCurrentPreset (false);
        }
    }

    // Comes after the correction above, as a copy made earlier would carry the old pack name.
    if (! target.getParentDirectory().createDirectory() || ! file.copyFileTo (target))
        return;

    const auto asset = entry.getChildWithName ("asset");

    if (! copyAssetMedia (asset, exportFolder, folder))
        listBrokenClip (folder, name, asset);
}

// Appends one line per preset, such as "Bass : Deep : 42 : " for asset 42 without a link. Earlier
// lines stay, so the list grows over several runs.
void ContentRescanner::listBrokenClip (const juce::String& pack, const juce::String& preset, const juce::ValueTree& asset)
{
    const auto list = owner.getBrokenClipList();
    const auto line = pack + " : " + preset + " : " + asset.getProperty ("id", -1).toString()
                    + " : " + asset["download_link"].toString();

    if (list.getParentDirectory().createDirectory())
        list.appendText (line + "\n", false, false, "\n");
}

// Finds the media of an asset, on disk or through the web service, and places it beside the
// exported preset under its path below the data root. False means the media could not be supplied,
// and the caller then lists the clip as broken.
bool ContentRescanner::copyAssetMedia (const juce::ValueTree& asset, const juce::File& exportFolder, const juce::String& pack)
{
    // A preset without an asset, or whose asset names no media, needs none.
    if (! asset.isValid() || (asset.getProperty ("id", -1).toString() == "-1" && asset["download_link"].toString().isEmpty()))
        return true;

    const auto link = asset["download_link"].toString();
    auto media = link.isNotEmpty() ? API_Adaptor::localFileForURL (juce::URL (link), false) : juce::File();

    if (! media.existsAsFile())
    {
        const int id = asset.getProperty ("id", -1);

        // Without an id the service cannot be asked for a new link.
        if (id == -1)
            return false;

        auto& client = getClient();
        const auto reply = client.getAudioInfoLinks (id, pack, true);

        auto fetched = reply["download_link"].toString();

        // The preview serves as a substitute when the reply has no full download.
        if (fetched.isEmpty())
            fetched = reply["preview_link"].toString();

        if (fetched.isNotEmpty())
        {
            media = API_Adaptor::localFileForURL (juce::URL (fetched), false);
            waitForDownload (client, juce::URL (fetched), media);
        }
    }

    // Covers the ways the search can fail: no link in the reply, a failed download, a time-out or
    // an exit signal.
    if (! media.existsAsFile())
        return false;

    const auto rel = pathBelowRoots (media, owner.getUserRoot(), owner.getCommonRoot());

    // Media outside both data roots has no relative place in the archive.
    if (rel.isEmpty())
        return false;

    const auto target = exportFolder.getChildFile (rel);

    // Presets of one pack can share media, so a file already in place counts as done.
    if (! target.exists() && target.getParentDirectory().createDirectory())
        return media.copyFileTo (target);

    return true;
}

// Makes one zip for each pack folder found on disk, including folders left by earlier runs. The
// archives lie beside those folders, and since only directories are searched they are not packed
// themselves.
void ContentRescanner::writePackArchives()
{
    const auto productFolder = getProductInstallersFolder();
    productFolder.createDirectory();

    for (const auto& entry : juce::RangedDirectoryIterator (productFolder, false, "*", juce::File::findDirectories))
    {
        const auto packFolder = entry.getFile();
        juce::ZipFile::Builder builder;

        // Entry names are relative to the pack folder, so the archive starts directly with the
        // layout below the data root.
        for (const auto& item : juce::RangedDirectoryIterator (packFolder, true, "*", juce::File::findFiles))
            builder.addFile (item.getFile(), 9, item.getFile().getRelativePathFrom (packFolder).replaceCharacter ('\\', '/'));

        const auto archive = productFolder.getChildFile (packFolder.getFileName() + ".zip");
        // FileOutputStream writes at the end of an existing file, so an old archive must go first
        // or the new one would be appended to it.
        archive.deleteFile();

        juce::FileOutputStream out (archive, 16384);

        if (out.openedOk())
            builder.writeToStream (out, nullptr);
    }
}
