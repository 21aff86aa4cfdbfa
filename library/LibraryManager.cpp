#include "library/LibraryManager.h"

#include "core/Constants.h"
#include "library/PresetFiles.h"
#include "online/API_Adaptor.h"

namespace
{
const juce::Identifier nameId ("name");
const juce::Identifier idId ("id");
const juce::Identifier checkedServerId ("checkedServer");
const juce::String grainboxName ("Grainbox");

void addNaturalSorted (juce::StringArray& list)
{
    list.sortNatural();
}
} // namespace

LibraryManager::LibraryManager() : client (std::make_unique<API_Adaptor>())
{
    root.appendChild (samples, nullptr);
    root.appendChild (tracks, nullptr);
    root.appendChild (presets, nullptr);
    root.appendChild (packs, nullptr);
    root.appendChild (audioPacks, nullptr);

    // No index files are read in this build: the trees are complete at once.
    loaded = true;
}

LibraryManager::~LibraryManager()
{
    client = nullptr;
}

juce::ValueTree LibraryManager::getPresetsTree (const juce::String& productName)
{
    const juce::ScopedLock sl (managerLock);

    if (productName == grainboxName)
        return samples;

    if (productName.isEmpty())
        return {};

    return presets.getOrCreateChildWithName (productName, nullptr);
}

juce::ValueTree LibraryManager::findPresetEntry (const juce::String& productName, const juce::String& presetName)
{
    const juce::ScopedLock sl (managerLock);
    return getPresetsTree (productName).getChildWithProperty (nameId, presetName);
}

juce::ValueTree LibraryManager::getOrCreatePack (const juce::String& productName, const juce::String& packName)
{
    const juce::ScopedLock sl (managerLock);

    auto parent = productName == grainboxName ? audioPacks : packs.getOrCreateChildWithName (productName.isEmpty() ? "invalid" : productName, nullptr);
    const auto display = makeDisplayName (packName);

    auto pack = parent.getChildWithProperty (nameId, packName);

    if (! pack.isValid())
        pack = parent.getChildWithProperty (nameId, display);

    if (! pack.isValid())
    {
        pack = juce::ValueTree ("pack");
        pack.setProperty (nameId, display, nullptr);

        // Kept only once the library's index has been read.
        if (loaded)
            parent.appendChild (pack, nullptr);
    }

    if (packName != display)
        pack.setProperty (nameId, display, nullptr);

    if (! pack.hasProperty (idId) && ! pack.hasProperty (checkedServerId))
    {
        pack.setProperty (checkedServerId, true, nullptr);

        if (client != nullptr && productName == grainboxName)
            client->getClipPackInfoByName (packName);
        else if (client != nullptr)
            client->getPackByName (productName, packName);
    }

    return pack;
}

void LibraryManager::addOrUpdateSample (const juce::ValueTree& sample)
{
    const int id = sample.hasProperty (idId) ? (int) sample[idId] : -1;

    if (id == -1)
        return;

    const juce::ScopedLock sl (managerLock);
    auto node = samples.getChildWithProperty (idId, id);

    if (! node.isValid())
    {
        node = juce::ValueTree ("sample");
        node.setProperty (idId, id, nullptr);
        samples.appendChild (node, nullptr);
    }

    node.copyPropertiesAndChildrenFrom (sample, nullptr);
}

juce::StringArray LibraryManager::listPackFolders (const juce::String& productName)
{
    juce::StringArray result;

    for (const auto& presetsRoot : { commonPresetsFolder, userPresetsFolder })
    {
        const auto folder = PresetFiles::productFolder (presetsRoot, productName);

        if (! folder.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*", juce::File::findDirectories))
            result.addIfNotAlreadyThere (entry.getFile().getFileNameWithoutExtension());
    }

    addNaturalSorted (result);
    return result;
}

juce::StringArray LibraryManager::listPresetNames (const juce::String& productName, const juce::String& packName)
{
    juce::StringArray result;

    for (const auto& presetsRoot : { commonPresetsFolder, userPresetsFolder })
    {
        const auto folder = PresetFiles::packFolder (presetsRoot, productName, packName);

        if (! folder.isDirectory())
            continue;

        for (const auto& entry : juce::RangedDirectoryIterator (folder, false, "*.fx", juce::File::findFiles))
            result.add (entry.getFile().getFileNameWithoutExtension());
    }

    return result;
}
