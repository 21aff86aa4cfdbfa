#pragma once

#include <JuceHeader.h>

#include <cmath>
#include <functional>

// Data folders, file-type lists and the shared mel-scaled frequency range.
namespace constants
{
juce::File getUserRoot();
juce::File getCommonRoot();
} // namespace constants

// User data folder: <user application data>/Application Support/Marrowlite Software
inline const juce::File userRoot = constants::getUserRoot();
inline const juce::File userDownloadsFolder = userRoot.getChildFile ("Downloads");
inline const juce::File mediaCacheFolder = userRoot.getChildFile ("Downloads").getChildFile ("API").getChildFile ("Media");
inline const juce::File layoutsFolder = userRoot.getChildFile ("Layouts");
inline const juce::File libraryFolder = userRoot.getChildFile ("Library");
inline const juce::File midiMapsFolder = userRoot.getChildFile ("Midi Maps");
inline const juce::File userPresetsFolder = userRoot.getChildFile ("Presets");
inline const juce::File userSampleBanksFolder = userRoot.getChildFile ("SampleBanks");
inline const juce::File userSamplesFolder = userRoot.getChildFile ("Samples");
inline const juce::File settingsFolder = userRoot.getChildFile ("Settings");
inline const juce::File testsFolder = userRoot.getChildFile ("Tests");
inline const juce::File updatesFolder = userRoot.getChildFile ("Updates");

// Machine-wide data folder: <common application data>/Application Support/Marrowlite Software
inline const juce::File commonRoot = constants::getCommonRoot();
inline const juce::File commonDownloadsFolder = commonRoot.getChildFile ("Downloads");
inline const juce::File commonPresetsFolder = commonRoot.getChildFile ("Presets");
inline const juce::File commonSampleBanksFolder = commonRoot.getChildFile ("SampleBanks");

inline const juce::StringArray audioFileExtensions { ".wav", ".aif", ".aiff", ".flac", ".mp3" };
inline const juce::StringArray imageFileExtensions { ".jpg", ".jpeg", ".png" };

// Mel scale: mel (f) = 2595 log10 (1 + f / 700)
inline double melFromHz (double hz) { return 2595.0 * std::log10 (1.0 + hz / 700.0); }

inline const double melMin = melFromHz (20.0);
inline const double melMid = melFromHz (800.0);
inline const double melMax = melFromHz (20000.0);

// The exponent that puts 800 Hz at the middle of the normalised scale.
inline const float melSkew = std::log (0.5f) / std::log ((float) (melMid - melMin) / (float) (melMax - melMin));

using RangeConversion = std::function<float (float, float, float)>;

// Normalised 0..1 to Hz on the mel scale (start and end are ignored).
extern const RangeConversion convertSpectrumFullRange_Mel;
// Hz to normalised 0..1 on the mel scale (start and end are ignored).
extern const RangeConversion convertSpectrumNormalized_Mel;
// Snaps to 0 or 1.
extern const RangeConversion buttonSnap;

juce::NormalisableRange<float> makeMelFrequencyRange();
juce::NormalisableRange<float> makeButtonRange();

inline const juce::NormalisableRange<float> melFrequencyRange = makeMelFrequencyRange();
inline const juce::NormalisableRange<float> buttonRange = makeButtonRange();

// Turns a stored path with '/' separators into a native one.
juce::String makeNativePath (const juce::String& path);

// The display form of a preset or pack name: words split at blanks, '_' and
// lower-to-upper changes, each starting with a capital, joined by single blanks.
juce::String makeDisplayName (const juce::String& text);
