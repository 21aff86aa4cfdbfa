/*
 * Installs the built-in presets into the user's preset folder, loads them into real processors and
 * compares the parameter values that result. installIfNeeded writes the files and leaves a marker,
 * and that marker rather than the files decides whether a later call writes anything. The tests
 * share one user folder, so ScopedFactoryInstall removes files and marker both before and after a
 * test that uses it.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/FactoryPresets.h"
#include "core/MySharedData.h"
#include "dsp/PixelgrindProcessor.h"
#include "library/PresetFiles.h"
#include "tests/core/ParamTestHelpers.h"

namespace
{
struct ScopedFactoryInstall
{
    ScopedFactoryInstall() { clean(); }
    ~ScopedFactoryInstall() { clean(); }

    // Both have to go: a marker left without files would make the next installIfNeeded return 0,
    // and files left without a marker would be kept as they are.
    void clean()
    {
        PresetFiles::productFolder (userPresetsFolder, FactoryPresets::productName).deleteRecursively();
        FactoryPresets::markerFile (FactoryPresets::productName).deleteFile();
    }

    juce::File pack() const { return PresetFiles::packFolder (userPresetsFolder, FactoryPresets::productName, FactoryPresets::packName); }
};

// A name that matches no parameter gives -1.0e9 rather than a failure. Null entries in params are
// passed over.
float valueOf (PixelgrindProcessor& p, const juce::String& name)
{
    for (auto* param : p.params)
        if (param != nullptr && param->getName (64) == name)
            return param->getCurrentValue();

    return -1.0e9f;
}
} // namespace

TEST (FactoryPresets, TheProductShipsADefaultAndMore)
{
    const auto presets = FactoryPresets::list (FactoryPresets::productName);
    juce::StringArray names;

    for (const auto& p : presets)
        names.add (p.name);

    EXPECT_TRUE (names.contains ("Default"));
    EXPECT_GE (names.size(), 5);
    EXPECT_TRUE (FactoryPresets::list ("Another Product").isEmpty());
}

TEST (FactoryPresets, InstalledOnceAndNeverOverwritten)
{
    ScopedFactoryInstall scope;
    const int count = FactoryPresets::list (FactoryPresets::productName).size();

    EXPECT_EQ (FactoryPresets::installIfNeeded (FactoryPresets::productName), count);
    const auto defaultFile = scope.pack().getChildFile ("Default.fx");
    ASSERT_TRUE (defaultFile.existsAsFile());

    // The user's own edits stay; a deleted preset stays deleted.
    defaultFile.replaceWithText ("mine");
    scope.pack().getChildFile ("Wide Hiss.fx").deleteFile();
    EXPECT_EQ (FactoryPresets::installIfNeeded (FactoryPresets::productName), 0);
    EXPECT_EQ (defaultFile.loadFileAsString(), "mine");
    EXPECT_FALSE (scope.pack().getChildFile ("Wide Hiss.fx").existsAsFile());

    // Without the marker the missing ones come back, and still nothing is overwritten.
    FactoryPresets::markerFile (FactoryPresets::productName).deleteFile();
    // Just Wide Hiss.fx is missing, so the result is 1 and not count: it is the number of files
    // written.
    EXPECT_EQ (FactoryPresets::installIfNeeded (FactoryPresets::productName), 1);
    EXPECT_EQ (defaultFile.loadFileAsString(), "mine");
}

TEST (FactoryPresets, EveryPresetLoadsIntoTheProductAndTheyDiffer)
{
    ScopedFactoryInstall scope;
    FactoryPresets::installIfNeeded (FactoryPresets::productName);
    std::map<juce::String, std::vector<float>> sounds;

    for (const auto& preset : FactoryPresets::list (FactoryPresets::productName))
    {
        PixelgrindProcessor p;
        // Keeps the processor from loading Default by itself, which would compete with the preset
        // asked for here.
        p.loadDefaultAtStart = false;
        ASSERT_TRUE (p.loadPreset (preset.name, true)) << preset.name;
        // The load may still be running when loadPreset returns, so the values are read after
        // restoring has ended.
        ASSERT_TRUE (paramtest::pumpUntil ([&] { return ! p.isRestoringState(); }, 4000)) << preset.name;
        EXPECT_EQ (p.getLoadedPresetName(), preset.name);

        std::vector<float> values;

        for (const auto* name : { "Bits", "Rate Reduction", "Noise", "Spread", "Mix" })
            values.push_back (valueOf (p, name));

        sounds[preset.name] = values;
        p.stopBackgroundLoading();
    }

    // "Default" is the state of a fresh instance; the others differ from it and from each other.
    PixelgrindProcessor fresh;
    fresh.loadDefaultAtStart = false;
    std::vector<float> freshValues;

    for (const auto* name : { "Bits", "Rate Reduction", "Noise", "Spread", "Mix" })
        freshValues.push_back (valueOf (fresh, name));

    fresh.stopBackgroundLoading();
    // Exact float equality: the preset has to restore the very values a new processor starts with.
    EXPECT_EQ (sounds["Default"], freshValues);

    for (const auto& [name, values] : sounds)
    {
        for (const auto& [other, otherValues] : sounds)
        {
            // One differing parameter out of the five is enough. Each pair is compared in both
            // directions.
            if (name != other)
            {
                EXPECT_NE (values, otherValues) << name << " / " << other;
            }
        }
    }
}

TEST (FactoryPresets, AFreshProductStartsFromDefault)
{
    // Declared before the processor, so it clears the folder first and is destroyed last.
    ScopedFactoryInstall scope;
    PixelgrindProcessor p;
    p.prepareToPlay (48000.0, 256);
    // The name is awaited first, because isRestoringState could still be false before the load has
    // begun.
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return p.getLoadedPresetName() == "Default"; }, 4000));
    EXPECT_TRUE (scope.pack().getChildFile ("Default.fx").existsAsFile());
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return ! p.isRestoringState(); }, 4000));
    p.stopBackgroundLoading();
}
