#include "online/DownloadPaths.h"

#include "core/Constants.h"
#include "online/EndpointCatalogue.h"
#include "online/SafeFilePath.h"
#include "online/ServiceAddress.h"

juce::File DownloadPaths::localFileForURL (const juce::URL& url, bool alternateRoot)
{
    if (ServiceAddress::isEndpoint (url, "presets/download_preset/"))
    {
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();
        const auto product = SafeFilePath::childNamed (userPresetsFolder, values[names.indexOf ("product_name")]);
        return SafeFilePath::childNamed (product, values[names.indexOf ("preset_name")] + ".fx");
    }

    // The path below the host, its escapes decoded ("+" too), then "_" and
    // "+" read as blanks. Separators that escapes produce are separators:
    // SafeFilePath splits at them and keeps the result inside the folder.
    auto path = "/" + juce::URL::removeEscapeChars (url.getSubPath (false));
    path = path.replace ("_", " ").replace ("+", " ").replace ("/5462/", "/1/");

    auto file = SafeFilePath::childOf (userDownloadsFolder, path);

    if (alternateRoot && file != juce::File() && ! file.exists())
        if (auto common = SafeFilePath::childOf (commonDownloadsFolder, path); common != juce::File())
            file = common;

    // A preview "<name>_p.mp3" ("<name> p.mp3" once "_" is a blank) stands
    // for the full clip beside it when that exists.
    const auto name = file.getFileName();

    if (name.endsWithIgnoreCase (" p.mp3") || name.endsWithIgnoreCase ("_p.mp3"))
    {
        const auto base = file.getFileNameWithoutExtension().dropLastCharacters (2);

        for (const auto& extension : audioFileExtensions)
        {
            const auto candidate = file.getSiblingFile (base + extension);

            if (candidate.existsAsFile())
                return candidate;
        }
    }

    return file;
}

juce::File DownloadPaths::presetFile (const juce::String& presetName, const juce::String& product, const juce::String& pack)
{
    auto folder = SafeFilePath::childNamed (userPresetsFolder, EndpointCatalogue::shortProductName (product));

    if (pack.isNotEmpty())
        folder = SafeFilePath::childNamed (folder, pack);

    return SafeFilePath::childNamed (folder, makeDisplayName (presetName) + ".fx");
}
