#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/FactoryPresets.h"
#include "core/PresetManager.h"
#include "dsp/PixelgrindProcessor.h"
#include "library/PresetFiles.h"
#include "tests/targets/BundleTestHelpers.h"

// The presets of the plug-in as a host drives them: the factory pack of a
// fresh instance, program changes that step through the preset list, and a
// project's restore that names no preset.
using namespace bundletest;

namespace
{
constexpr int bitsIndex = 3;
constexpr int waitMs = 10000;

juce::File productPresets()
{
    return PresetFiles::productFolder (userPresetsFolder, FactoryPresets::productName);
}

juce::File userPreset (const juce::String& fileName)
{
    return PresetFiles::packFolder (userPresetsFolder, FactoryPresets::productName, PresetManager::userPackName)
        .getChildFile (fileName);
}

juce::File factoryPreset (const juce::String& name)
{
    return PresetFiles::presetFile (userPresetsFolder, FactoryPresets::productName, FactoryPresets::packName, name);
}

void removePresets()
{
    productPresets().deleteRecursively();
    FactoryPresets::markerFile (FactoryPresets::productName).deleteFile();
}

juce::String bitsText (juce::AudioPluginInstance& p)
{
    auto* bits = p.getParameters()[bitsIndex];
    return bits->getText (bits->getValue(), 64);
}

// What a fresh processor of the product shows for Bits.
juce::String freshBitsText()
{
    std::unique_ptr<juce::AudioProcessor> local (createPluginFilter());
    auto* bits = local->getParameters()[bitsIndex];
    return bits->getText (bits->getValue(), 64);
}

// A preset of the product saved by a processor of this process into the
// user's pack, with Bits at the depth given.
void writeUserPreset (const juce::String& name, float bits)
{
    PresetManager::setDebugDumpFile ({});
    PixelgrindProcessor p;
    p.loadDefaultAtStart = false;

    for (auto* param : p.params)
        if (param != nullptr && param->getName (64) == "Bits")
            param->setPlainValue (bits);

    p.getPresetMeta().setProperty ("name", name, nullptr);
    const auto saved = p.savePresetFile();
    p.stopBackgroundLoading();

    ASSERT_EQ (saved, userPreset (name + PresetFiles::extension));
}

// Host blocks carrying one program change each; the steps are taken on the
// plug-in's message thread.
void sendProgramChange (juce::AudioPluginInstance& p, int program)
{
    juce::AudioBuffer<float> buffer (2, 512);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::programChange (1, program), 0);
    p.processBlock (buffer, midi);
    midi.clear();
    p.processBlock (buffer, midi);
}

bool bitsBecome (juce::AudioPluginInstance& p, const juce::String& text)
{
    return pumpUntil ([&] { processOneBlock (p); return bitsText (p) == text; }, waitMs);
}
} // namespace

TEST (Vst3Bundle, AFreshInstanceStartsFromDefaultAndProgramChangesStepThroughThePresets)
{
    removePresets();
    // A user's preset under a file name the rescan gives its display form,
    // and a preset file that does not parse.
    writeUserPreset ("my_bass lead", 3.0f);
    const auto broken = userPreset ("Aaa Broken.fx");
    ASSERT_TRUE (broken.replaceWithText ("<Preset name=\"Aaa Broken\"><Pixelgr"));

    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);

    // The factory pack is installed, "Default" loaded, the user's file renamed.
    ASSERT_TRUE (pumpUntil ([] { return factoryPreset ("Default").existsAsFile(); }, waitMs));
    ASSERT_TRUE (pumpUntil ([] { return userPreset ("My Bass Lead.fx").existsAsFile(); }, waitMs));
    EXPECT_FALSE (userPreset ("my_bass lead.fx").exists());
    settleRestore();

    for (const auto& preset : FactoryPresets::list (FactoryPresets::productName))
        EXPECT_TRUE (factoryPreset (preset.name).existsAsFile()) << preset.name;

    const auto defaultBits = freshBitsText();
    EXPECT_EQ (bitsText (*instance), defaultBits);

    // The list, by name: Aaa Broken, Broken Radio (5 bits), Default,
    // Eight Bit Console (8), My Bass Lead (3), Pixel Storm (2), Subtle Grit,
    // Wide Hiss (24). A program number up to 10 above the last is a step
    // forward, one below a step back.
    struct Step
    {
        int program;
        const char* bits;
    };

    const Step steps[] = {
        { 20, nullptr }, // the first number only sets where steps count from
        { 21, "8" },
        { 22, "3" },
        { 25, "2" },
        { 24, "3" },
        { 23, "8" },
        { 22, nullptr }, // Default
        { 21, "5" },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.program);
        sendProgramChange (*instance, step.program);
        EXPECT_TRUE (bitsBecome (*instance, step.bits != nullptr ? juce::String (step.bits) : defaultBits)) << bitsText (*instance);
        settleRestore();
    }

    // A step onto the file that does not parse keeps the sound and the file;
    // the next step goes on from it.
    sendProgramChange (*instance, 20);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (1000);
    EXPECT_EQ (bitsText (*instance), "5");
    EXPECT_EQ (broken.loadFileAsString(), "<Preset name=\"Aaa Broken\"><Pixelgr");

    sendProgramChange (*instance, 19);
    EXPECT_TRUE (bitsBecome (*instance, "24")) << bitsText (*instance);
    settleRestore();

    instance->releaseResources();
    instance.reset();
    removePresets();
}

TEST (Vst3Bundle, AProjectWithoutAPresetIsNotReplacedByDefault)
{
    removePresets();

    juce::String error;
    auto source = loadBundle (error);
    ASSERT_NE (source, nullptr) << error;
    source->prepareToPlay (48000.0, 512);
    // A fresh instance loads "Default"; the project's own sound comes after.
    ASSERT_TRUE (pumpUntil ([] { return factoryPreset ("Default").existsAsFile(); }, waitMs));
    settleRestore();

    source->getParameters()[bitsIndex]->setValueNotifyingHost (0.3f);
    processOneBlock (*source);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto projectBits = bitsText (*source);

    juce::MemoryBlock project;
    source->getStateInformation (project);
    source->releaseResources();
    source.reset();

    ASSERT_NE (projectBits, freshBitsText());

    // The host restores the project into a new instance before and after it
    // starts playing: the instance keeps the project's sound.
    auto target = loadBundle (error);
    ASSERT_NE (target, nullptr) << error;
    target->setStateInformation (project.getData(), (int) project.getSize());
    target->prepareToPlay (48000.0, 512);

    for (int i = 0; i < 20; ++i)
    {
        processOneBlock (*target);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);
    }

    EXPECT_EQ (bitsText (*target), projectBits);
    target->releaseResources();
    target.reset();
    removePresets();
}
