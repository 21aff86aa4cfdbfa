#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "tests/targets/BundleTestHelpers.h"

#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivstunits.h>

// What a host sees of the plug-in: its program, its parameters across a
// project's save and load, and its bypass.
using namespace bundletest;

namespace
{
constexpr int numProductParams = 18;

bool isWholeNumber (const juce::String& text)
{
    const auto v = text.getDoubleValue();
    return text.isNotEmpty() && std::isfinite (v) && v == std::floor (v) && ! text.containsChar ('.');
}

// The plug-in's VST3 component, as the framework's hosting holds it.
Steinberg::Vst::IComponent* getComponent (juce::AudioPluginInstance& instance)
{
    struct Visitor : juce::ExtensionsVisitor
    {
        void visitVST3Client (const VST3Client& client) override { component = client.getIComponentPtr(); }
        Steinberg::Vst::IComponent* component = nullptr;
    } visitor;

    instance.getExtensions (visitor);
    return visitor.component;
}

void setRandomValues (juce::AudioPluginInstance& p, juce::Random& random)
{
    for (int i = 0; i < numProductParams; ++i)
        p.getParameters()[i]->setValueNotifyingHost (random.nextFloat());

    processOneBlock (p); // the wrapper hands the values over with a block
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

TEST (Vst3Bundle, ShowsOneNamedProgram)
{
    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;

    // The framework's hosting lists programs only for a program-change
    // parameter: ask the component's program list, as a validator does.
    auto* component = getComponent (*instance);
    ASSERT_NE (component, nullptr);

    Steinberg::Vst::IUnitInfo* units = nullptr;
    ASSERT_EQ (component->queryInterface (Steinberg::Vst::IUnitInfo::iid, (void**) &units), Steinberg::kResultOk);
    ASSERT_NE (units, nullptr);

    ASSERT_EQ (units->getProgramListCount(), 1);
    Steinberg::Vst::ProgramListInfo list {};
    ASSERT_EQ (units->getProgramListInfo (0, list), Steinberg::kResultOk);
    ASSERT_EQ (list.programCount, 1);

    Steinberg::Vst::String128 name {};
    ASSERT_EQ (units->getProgramName (list.id, 0, name), Steinberg::kResultOk);
    EXPECT_EQ (juce::String (juce::CharPointer_UTF16 ((const juce::CharPointer_UTF16::CharType*) name)), "Default");
    units->release();
}

TEST (Vst3Bundle, EveryHostVisibleParameterComesBackFromAProject)
{
    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 512);
    settleFreshStart();

    // Whole-number parameters and the enable switch get in-between values,
    // as a host's automation gives them.
    const int wholeNumbered[] = { 0, 3, 4, 5 };
    std::vector<float> values;

    for (int seed : { 1, 2, 3 })
    {
        SCOPED_TRACE (seed);
        juce::Random random (seed);
        setRandomValues (*instance, random);

        // A host's value is rounded where it lands: the text is of the value
        // the sound uses.
        for (int i : wholeNumbered)
        {
            auto* p = instance->getParameters()[i];
            EXPECT_TRUE (isWholeNumber (p->getText (p->getValue(), 64))) << p->getName (64) << ": "
                                                                          << p->getText (p->getValue(), 64);
        }

        const auto saved = hostedTexts (*instance);
        values.clear();

        for (int i = 0; i < numProductParams; ++i)
            values.push_back (instance->getParameters()[i]->getValue());

        juce::MemoryBlock state;
        instance->getStateInformation (state);

        setRandomValues (*instance, random);
        ASSERT_NE (hostedTexts (*instance), saved);

        // The host reads the values back as soon as the state is handed over
        // (a float's last bit may differ after the trip through the plain
        // value); the rest of the state follows in the background, and the
        // next round sets new values while it is still being applied.
        instance->setStateInformation (state.getData(), (int) state.getSize());

        for (int i = 0; i < numProductParams; ++i)
            EXPECT_NEAR (instance->getParameters()[i]->getValue(), values[(size_t) i], 1.0e-5f)
                << instance->getParameters()[i]->getName (64);

        for (int i : wholeNumbered)
        {
            auto* p = instance->getParameters()[i];
            EXPECT_EQ (p->getText (p->getValue(), 64), juce::String (saved).fromFirstOccurrenceOf (p->getName (64) + " = ", false, false)
                                                                          .upToFirstOccurrenceOf ("\n", false, false));
        }
    }

    // Once the background part is applied, the values are still those of the
    // last state.
    settleRestore();

    for (int i = 0; i < numProductParams; ++i)
        EXPECT_NEAR (instance->getParameters()[i]->getValue(), values[(size_t) i], 1.0e-5f)
            << instance->getParameters()[i]->getName (64);

    instance->releaseResources();
}

TEST (Vst3Bundle, BitsKeepsOneRangeAcrossALoad)
{
    juce::String error;
    auto source = loadBundle (error);
    ASSERT_NE (source, nullptr) << error;
    auto target = loadBundle (error);
    ASSERT_NE (target, nullptr) << error;

    auto* bits = source->getParameters()[3];
    ASSERT_EQ (bits->getName (64), "Bits");

    // The same host position means the same depth before and after a load.
    std::vector<juce::String> before;

    for (float v : { 0.0f, 0.3f, 0.7f, 1.0f })
        before.push_back (bits->getText (v, 64));

    EXPECT_EQ (before.front(), "2");
    EXPECT_EQ (before.back(), "24");

    bits->setValueNotifyingHost (0.7f);
    processOneBlock (*source);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    const auto shown = bits->getText (bits->getValue(), 64);

    juce::MemoryBlock state;
    source->getStateInformation (state);
    target->setStateInformation (state.getData(), (int) state.getSize());

    auto* restored = target->getParameters()[3];
    EXPECT_TRUE (pumpUntil ([&] { return restored->getText (restored->getValue(), 64) == shown; }, 5000))
        << restored->getText (restored->getValue(), 64) << " expected " << shown;

    int i = 0;

    for (float v : { 0.0f, 0.3f, 0.7f, 1.0f })
        EXPECT_EQ (restored->getText (v, 64), before[(size_t) i++]) << "at " << v;
}

TEST (Vst3Bundle, BypassIsDelayedByTheLatencyAndSwitchesWithoutAClick)
{
    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;

    constexpr int blockSize = 512;
    instance->prepareToPlay (48000.0, blockSize);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200); // the latency reaches the host side
    const int latency = instance->getLatencySamples();
    ASSERT_GT (latency, 0);

    // Fully wet, no noise, 24 bits, no rate reduction, and Spread 0 %: the
    // effect turns opposite channels into silence, so the processed and the
    // bypassed sound differ as much as they can.
    const std::pair<int, float> settings[] = { { 1, 1.0f }, { 2, 0.0f }, { 3, 1.0f }, { 4, 0.0f }, { 6, 0.0f } };

    for (auto [index, value] : settings)
        instance->getParameters()[index]->setValueNotifyingHost (value);

    // A 200 Hz sine, opposite on the right.
    const auto input = [] (int n) { return 0.5f * std::sin (juce::MathConstants<float>::twoPi * 200.0f * (float) n / 48000.0f); };

    // Processed, bypassed, processed again: 24 blocks each.
    std::vector<float> out;
    std::vector<bool> bypassedAt;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    int n = 0;

    for (int phase = 0; phase < 3; ++phase)
    {
        for (int block = 0; block < 24; ++block, n += blockSize)
        {
            for (int i = 0; i < blockSize; ++i)
            {
                buffer.setSample (0, i, input (n + i));
                buffer.setSample (1, i, -input (n + i));
            }

            if (phase == 1)
                instance->processBlockBypassed (buffer, midi);
            else
                instance->processBlock (buffer, midi);

            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
            bypassedAt.insert (bypassedAt.end(), (size_t) blockSize, phase == 1);
        }
    }

    // Processed: silence (after the first fade-in).
    const int settled = 12 * blockSize;
    float processedLevel = 0.0f;

    for (int i = settled; i < 24 * blockSize; ++i)
        processedLevel = juce::jmax (processedLevel, std::abs (out[(size_t) i]));

    EXPECT_LT (processedLevel, 1.0e-3f);

    // Settled bypass: exactly the input, late by the reported latency.
    for (int i = 24 * blockSize + 4 * blockSize; i < 48 * blockSize; ++i)
        ASSERT_NEAR (out[(size_t) i], input (i - latency), 1.0e-6f) << "at " << i;

    // No step anywhere after the start: the largest change from one sample
    // to the next stays near the sine's own (about 0.013).
    float largestStep = 0.0f;
    int at = 0;

    for (int i = settled; i < (int) out.size(); ++i)
    {
        const float step = std::abs (out[(size_t) i] - out[(size_t) i - 1]);

        if (step > largestStep)
        {
            largestStep = step;
            at = i;
        }
    }

    EXPECT_LT (largestStep, 0.02f) << "at sample " << at << (bypassedAt[(size_t) at] ? " (bypassed)" : "");

    // Back to processing: silence again once the effect has faded in.
    float resumedLevel = 0.0f;

    for (int i = 48 * blockSize + 12 * blockSize; i < (int) out.size(); ++i)
        resumedLevel = juce::jmax (resumedLevel, std::abs (out[(size_t) i]));

    EXPECT_LT (resumedLevel, 1.0e-3f);
    instance->releaseResources();
}

TEST (Vst3Bundle, EditorKeepsItsWidthAndSeedColourFromOneOpeningToTheNext)
{
    const auto settingsFile = settingsFolder.getChildFile ("Pixelgrind.settings");
    const juce::String seed = "ff3a7f2c";

    {
        juce::ValueTree settings ("Pixelgrind");
        settings.setProperty ("width", 930, nullptr);
        settings.setProperty ("UISeedColor", seed, nullptr);
        MySharedData::saveSettings ("Pixelgrind", settings);
        ASSERT_TRUE (settingsFile.existsAsFile());
    }

    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;
    ASSERT_TRUE (instance->hasEditor());

    for (int opening = 0; opening < 2; ++opening)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (instance->createEditor());
        ASSERT_NE (editor, nullptr) << opening;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

        // The product's layout is 628 x 329 (with 4 pixels under it when scaled).
        EXPECT_EQ (editor->getWidth(), 930) << opening;
        EXPECT_NEAR (editor->getHeight(), 329.0 * 930.0 / 628.0 + 4.0, 1.0) << opening;
    }

    // Closing the instance writes what the editor wrote into the settings.
    instance = nullptr;
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    juce::FileInputStream in (settingsFile);
    ASSERT_TRUE (in.openedOk());
    const auto stored = juce::ValueTree::readFromStream (in);
    EXPECT_EQ ((int) stored["width"], 930);
    EXPECT_EQ (stored["UISeedColor"].toString(), seed);
}
