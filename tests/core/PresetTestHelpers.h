#pragma once

#include <JuceHeader.h>

#include "core/Constants.h"
#include "core/PresetManager.h"
#include "library/PresetFiles.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/core/ParamTestHelpers.h"

namespace presettest
{
// A top-level effect of its own product with one parameter, "Drive", whose
// preset folders are removed when it goes.
class PresetRig : public frametest::TestEffect
{
public:
    explicit PresetRig (const juce::String& productName = "Preset Rig", bool topLevel = true)
        : frametest::TestEffect (topLevel), product (productName)
    {
        drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
        params.add (drive);
        registerParameters();
        PresetManager::setDebugDumpFile ({});
    }

    ~PresetRig() override
    {
        stopBackgroundLoading();
        productFolder().deleteRecursively();
    }

    const juce::String getName() const override { return product; }

    juce::File productFolder() const { return PresetFiles::productFolder (userPresetsFolder, product); }
    juce::File fileIn (const juce::String& pack, const juce::String& name) const
    {
        return PresetFiles::presetFile (userPresetsFolder, product, pack, name);
    }

    // Names the loaded preset in the meta tree (as the save panel does).
    void nameCurrent (const juce::String& name)
    {
        getPresetMeta().setProperty ("name", name, nullptr);
    }

    // Saves the current state with Drive at value as the preset name.
    juce::File saveWithDrive (const juce::String& name, float value)
    {
        drive->setPlainValue (value);
        nameCurrent (name);
        return savePresetFile();
    }

    bool waitForLoad (int timeoutMs = 4000)
    {
        return paramtest::pumpUntil ([this] { return ! isRestoringState(); }, timeoutMs);
    }

    MidiParam* drive = nullptr;
    const juce::String product;
};
} // namespace presettest
