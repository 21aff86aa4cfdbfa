/*
 * Walks preset or pack nodes in order, tests a few text properties of each against the search text
 * and hands the matches to a callback. For presets, packNameFor then works out the pack to list
 * them under, which may need a look at the disk; an empty name keeps the entry out. Nothing is
 * stored between calls, and the caller's shouldStop can end a walk early.
 */
#include "library/LocalPresetSearch.h"

#include "core/Constants.h"

namespace
{
const juce::Identifier packId ("pack");
const juce::Identifier pathId ("path");

// A missing property reads as an empty string, so it simply does not match.
bool anyContains (const juce::ValueTree& node, std::initializer_list<const char*> keys, const juce::String& text)
{
    if (text.isEmpty())
        return true;

    for (const auto* key : keys)
        if (node[key].toString().containsIgnoreCase (text))
            return true;

    return false;
}
} // namespace

bool LocalPresetSearch::presetMatches (const juce::ValueTree& entry, const juce::String& text)
{
    return anyContains (entry, { "name", "pack", "title", "tags", "producer" }, text);
}

bool LocalPresetSearch::packMatches (const juce::ValueTree& pack, const juce::String& text)
{
    return anyContains (pack, { "name", "pack_name", "producer" }, text);
}

juce::String LocalPresetSearch::packNameFor (const juce::ValueTree& entry)
{
    auto packName = entry[packId].toString();

    if (packName.isEmpty())
        packName = "User";

    if (! entry.hasProperty (pathId))
        return packName;

    const auto path = makeNativePath (entry[pathId].toString());

    if (! juce::File::isAbsolutePath (path))
        return packName;

    const juce::File file (path);

    // Outside the downloads folder the stored pack name stands, and the file is not checked for
    // existence.
    if (! file.isAChildOf (userDownloadsFolder))
        return packName;

    if (! file.existsAsFile())
        return {};

    // Below Downloads/API/Media: the folder two levels below "Media".
    if (file.isAChildOf (mediaCacheFolder))
    {
        auto f = file;

        // Climbs until the folder above is the cache folder or one directly in it. For
        // Media/a/b/c/x.wav, f goes from x.wav to c to b and stops there, giving "b". The second
        // test stops a file lying directly in Media from climbing past it.
        while (f.getParentDirectory().getParentDirectory() != mediaCacheFolder
               && f.getParentDirectory() != mediaCacheFolder)
            f = f.getParentDirectory();

        return f.getFileName();
    }

    return file.getParentDirectory().getFileName();
}

bool LocalPresetSearch::findPresets (const juce::ValueTree& presets, const juce::String& text,
                                     const ShouldStop& shouldStop, const PresetFound& found)
{
    for (const auto& entry : presets)
    {
        if (! presetMatches (entry, text))
            continue;

        // Asked after the text test but before the disk is touched in packNameFor.
        if (shouldStop && shouldStop())
            return false;

        const auto packName = packNameFor (entry);

        if (packName.isNotEmpty())
            found (packName, entry);
    }

    return true;
}

bool LocalPresetSearch::findPacks (const juce::ValueTree& packs, const juce::String& text,
                                   const ShouldStop& shouldStop, const PackFound& found)
{
    for (const auto& pack : packs)
    {
        if (shouldStop && shouldStop())
            return false;

        if (packMatches (pack, text))
            found (pack);
    }

    return true;
}
