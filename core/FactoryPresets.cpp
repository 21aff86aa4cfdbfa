/*
 * Turns the preset files embedded in the binary into files in a presets folder. installIfNeeded is
 * the guarded way in: it checks that the product has presets, takes the lock, compares the
 * marker's version, calls install and then writes the marker. install itself looks at neither lock
 * nor marker and just fills in what is absent.
 */
#include "core/FactoryPresets.h"

#include "PixelgrindBinaryData.h"
#include "core/Constants.h"
#include "library/PresetFiles.h"

const juce::String FactoryPresets::packName ("Core");
const juce::String FactoryPresets::productName ("Pixelgrind");

namespace
{
// A function-local static is built on first use, so the lock works whatever the order of static
// initialisation.
juce::CriticalSection& installLock()
{
    static juce::CriticalSection lock;
    return lock;
}
} // namespace

juce::Array<FactoryPresets::Preset> FactoryPresets::list (const juce::String& product)
{
    juce::Array<Preset> presets;

    if (product != productName)
        return presets;

    for (int i = 0; i < PixelgrindBinaryData::namedResourceListSize; ++i)
    {
        const auto* resource = PixelgrindBinaryData::namedResourceList[i];
        const juce::String original (PixelgrindBinaryData::getNamedResourceOriginalFilename (resource));

        if (! original.endsWithIgnoreCase (PresetFiles::extension))
            continue;

        int size = 0;
        const auto* data = PixelgrindBinaryData::getNamedResource (resource, size);

        // The preset only points at the bytes inside the binary and doesn't own them. With the
        // extension ".fx", "Warm.fx" is listed as "Warm".
        if (data != nullptr && size > 0)
            presets.add ({ original.dropLastCharacters (PresetFiles::extension.length()), data, size });
    }

    return presets;
}

juce::File FactoryPresets::markerFile (const juce::String& product)
{
    const auto stem = PresetFiles::fileStemFor (product);
    return stem.isEmpty() ? juce::File() : settingsFolder.getChildFile (stem + " factory presets");
}

int FactoryPresets::install (const juce::String& product, const juce::File& presetsRoot)
{
    const auto presets = list (product);
    int written = 0;

    for (const auto& preset : presets)
    {
        const auto target = PresetFiles::presetFile (presetsRoot, product, packName, preset.name);

        // The folder is created last, so no empty one appears for a preset that is skipped anyway.
        if (target == juce::File() || target.exists() || ! target.getParentDirectory().createDirectory())
            continue;

        // The data goes to a temporary file first and then replaces the target, so a half-written
        // preset never appears under the real name.
        juce::TemporaryFile temp (target);

        if (temp.getFile().replaceWithData (preset.data, (size_t) preset.size) && temp.overwriteTargetFileWithTemporary())
            ++written;
    }

    return written;
}

int FactoryPresets::installIfNeeded (const juce::String& product)
{
    if (list (product).isEmpty())
        return 0;

    // Taken before the marker is read: a second thread waits here and then finds the marker the
    // first one wrote.
    const juce::ScopedLock sl (installLock());
    const auto marker = markerFile (product);

    // Empty or non-numeric text reads as 0, which is below version 1, so the install runs.
    if (marker.existsAsFile() && marker.loadFileAsString().trim().getIntValue() >= packVersion)
        return 0;

    const int written = install (product, userPresetsFolder);

    // Written whatever the count, since 0 is also the normal result when all the files are already
    // there.
    if (marker.getParentDirectory().createDirectory())
        marker.replaceWithText (juce::String (packVersion));

    return written;
}
