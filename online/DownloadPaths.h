#pragma once

#include <JuceHeader.h>

// Where downloads of the web service land in the data folders. Every name
// taken from a link or a reply goes through SafeFilePath: a path never
// leaves the folder it is meant for (juce::File() when it would).
//
// Threads: any (no state).
class DownloadPaths
{
public:
    // The local file of a download link: a preset download maps to
    // Presets/<product_name>/<preset_name>.fx in the user data folder; any
    // other link to its path below Downloads ("_" and "+" read as blanks,
    // escapes decoded, "/5462/" read as "/1/"), in the user data folder or,
    // when asked and it does not exist there, the machine-wide one. A preview
    // "<name>_p.mp3" maps to an existing "<name>" audio file beside it.
    static juce::File localFileForURL (const juce::URL& url, bool alternateRoot);

    // The file a preset download is written to: Presets/<product>/<pack>/<name>.fx,
    // or Presets/<product>/<name>.fx without a pack; the name title-cased and
    // the product without "ML ", as the download's address sends them.
    static juce::File presetFile (const juce::String& presetName, const juce::String& product, const juce::String& pack);

    DownloadPaths() = delete;
};
