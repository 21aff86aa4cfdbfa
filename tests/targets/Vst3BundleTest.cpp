#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/core/RenderTestHelpers.h"
#include "tests/targets/BundleTestHelpers.h"

using namespace bundletest;


TEST (Vst3Bundle, LoadsAndDescribesItself)
{
    ASSERT_TRUE (getBundle().isDirectory()) << getBundle().getFullPathName();

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, getBundle().getFullPathName());
    ASSERT_EQ (found.size(), 1);

    const auto& d = *found[0];
    EXPECT_EQ (d.name, "Pixelgrind");
    EXPECT_EQ (d.manufacturerName, "Marrowlite Software");
    EXPECT_FALSE (d.isInstrument);
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (d.numOutputChannels, 2);
}

TEST (Vst3Bundle, ListsTheProductsParameters)
{
    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;

    // The product as the factory makes it, in this process, for the values
    // the bundle must show.
    std::unique_ptr<juce::AudioProcessor> local (createPluginFilter());
    const auto& expected = local->getParameters();
    ASSERT_EQ (expected.size(), 18);

    // The processor's own parameters come first; the wrapper appends its
    // bypass and MIDI controller parameters after them.
    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 18);

    const char* ids[] = { "intPlugEnabled", "Mix", "Noise", "Bits", "Rate Reduction", "Noise Mode", "Spread",
                          "Filter Enabled", "Filter Mix", "Filter Cutoff", "Filter Res", "Filter Spread",
                          "Filter Slope", "Filter Mode", "Filter LFO Freq", "Filter LFO %", "Filter LFO Skew",
                          "Filter LFO Phase" };

    // What a host shows: the display names (13 to 16 move the product's LFO).
    const char* names[] = { "Enabled", "Mix", "Noise", "Bits", "Rate Redux", "Noise Mode", "Spread",
                            "Filter Enabled", "Filter Mix", "Filter Cutoff", "Filter Res", "Filter Spread",
                            "Filter Slope", "LFO Freq", "LFO Amp", "LFO Skew", "LFO Phase",
                            "Filter LFO Phase" };

    // The wrapper's parameter numbers: the hash of the id, kept positive.
    const auto vstId = [] (const char* id) { return juce::String ((juce::uint32) juce::String (id).hashCode() & 0x7fffffffu); };

    for (int i = 0; i < 18; ++i)
    {
        auto* p = parameters[i];
        auto* e = expected[i];
        SCOPED_TRACE (ids[i]);

        EXPECT_EQ (p->getName (64), names[i]);
        EXPECT_EQ (e->getName (64), names[i]);
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        ASSERT_NE (hosted, nullptr);
        EXPECT_EQ (hosted->getParameterID(), vstId (ids[i]));
        EXPECT_NEAR (p->getDefaultValue(), e->getDefaultValue(), 1.0e-6f);

        for (float v : { 0.0f, 1.0f })
            EXPECT_EQ (p->getText (v, 64), e->getText (v, 64)) << "at " << v;
    }

    // The product's own rows, as plain values at both ends and by default.
    struct Row
    {
        float minimum, maximum, defaultPlain;
    };

    const Row rows[] = { { 0.0f, 1.0f, 1.0f }, { 0.0f, 100.0f, 50.0f }, { -100.0f, 0.0f, -20.0f }, { 2.0f, 24.0f, 16.0f },
                         { 1.0f, 200.0f, 1.0f }, { 0.0f, 1.0f, 1.0f }, { 0.0f, 200.0f, 100.0f } };

    for (int i = 0; i < 7; ++i)
    {
        auto* p = parameters[i];
        SCOPED_TRACE (ids[i]);
        EXPECT_FLOAT_EQ (p->getText (0.0f, 64).getFloatValue(), rows[i].minimum);
        EXPECT_FLOAT_EQ (p->getText (1.0f, 64).getFloatValue(), rows[i].maximum);

        EXPECT_NEAR (p->getText (p->getDefaultValue(), 64).getFloatValue(), rows[i].defaultPlain, 1.0e-2f);
    }

    // "Rate Reduction" defaults to a quarter of its skewed travel (centre 10),
    // which an integer parameter shows as the whole value it takes there.
    EXPECT_FLOAT_EQ (parameters[4]->getDefaultValue(), 0.25f);
}

TEST (Vst3Bundle, ProcessesAudioWithTheSpreadersLatency)
{
    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;

    instance->prepareToPlay (48000.0, 512);

    // The plug-in reports its latency while it prepares; the host side
    // takes it up from the message thread.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    // 1024 working samples at 96 kHz (48 kHz oversampled twice).
    EXPECT_EQ (instance->getLatencySamples(), 512);

    // At its values after construction the product crushes to 2 bits fully
    // wet: run it half dry so the sine comes through.
    for (auto* p : instance->getParameters())
        if (p->getName (64) == "Mix")
            p->setValueNotifyingHost (0.5f);

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    float level = 0.0f;

    for (int block = 0; block < 40; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (block * 512 + i)));

        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));

        level = buffer.getRMSLevel (0, 0, 512);
    }

    EXPECT_GT (level, 0.01f);
    instance->releaseResources();
}


TEST (Vst3Bundle, StateRoundTripThroughTheHostedPlugin)
{
    juce::String error;
    auto source = loadBundle (error);
    ASSERT_NE (source, nullptr) << error;
    auto target = loadBundle (error);
    ASSERT_NE (target, nullptr) << error;
    auto fresh = loadBundle (error);
    ASSERT_NE (fresh, nullptr) << error;

    const auto freshTexts = hostedTexts (*fresh);

    // Random values, as host automation sets them. The whole-number
    // parameters get whole numbers (the host shows the position it set, the
    // plug-in its rounded value); "Bits" stays within the range a restore
    // narrows it to. The enable switch stays on, so the audio of the two
    // instances can be compared below.
    juce::Random random (21);
    source->prepareToPlay (48000.0, 512);
    settleFreshStart();

    for (int i = 0; i < 18; ++i)
    {
        auto* p = source->getParameters()[i];
        float v = random.nextFloat();

        if (i == 0)
            v = 1.0f;
        else if (i == 2)
            v = 0.0f; // no noise, so that the audio of two instances can be compared
        else if (i == 3)
            v = p->getValueForText (juce::String (2 + random.nextInt (23)));
        else if (i == 4)
            v = p->getValueForText (juce::String (1 + random.nextInt (200)));
        else if (i == 5)
            v = p->getValueForText (juce::String (random.nextInt (2)));
        else if (i == 6)
            v *= 0.5f; // above 100 % the spreader's phases are random per instance

        p->setValueNotifyingHost (v);
    }

    processOneBlock (*source); // the wrapper hands the values over with a block
    juce::MessageManager::getInstance()->runDispatchLoopUntil (100);

    const auto expected = hostedTexts (*source);
    EXPECT_NE (expected, freshTexts);

    juce::MemoryBlock state, again;
    source->getStateInformation (state);
    source->getStateInformation (again);
    EXPECT_EQ (state, again); // two saves without a change are identical
    ASSERT_GT (state.getSize(), (size_t) 100);

    target->setStateInformation (state.getData(), (int) state.getSize());
    EXPECT_TRUE (pumpUntil ([&] { return hostedTexts (*target) == expected; }, 5000))
        << hostedTexts (*target) << "\nexpected\n" << expected;

    // The same input gives the same output (once the restored instance has
    // applied the rest of the state and faded its effect back in).
    settleRestore();

    {
        rendertest::render (*source, 24000);
        rendertest::render (*target, 24000);
        const auto outSource = rendertest::render (*source, 48000), outTarget = rendertest::render (*target, 48000);
        const auto difference = rendertest::compare (outSource, outTarget);
        EXPECT_GT (difference.level, 0.01f);
        EXPECT_LT (difference.largest, 1.0e-4f);
    }

    // The plug-in's part of the state damaged: a fresh instance's values.
    juce::MemoryBlock pluginPart;
    {
        const auto xml = juce::AudioProcessor::getXmlFromBinary (state.getData(), (int) state.getSize());
        ASSERT_NE (xml, nullptr);
        ASSERT_NE (xml->getChildByName ("IComponent"), nullptr);
        pluginPart.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText());
    }

    juce::MemoryBlock truncated (pluginPart.getData(), pluginPart.getSize() / 3), garbage;

    for (int i = 0; i < 500; ++i)
    {
        const auto b = (char) random.nextInt (256);
        garbage.append (&b, 1);
    }

    for (const auto* damaged : { &truncated, &garbage })
    {
        const auto hostState = withComponentState (state, *damaged);
        ASSERT_GT (hostState.getSize(), (size_t) 0);

        target->setStateInformation (hostState.getData(), (int) hostState.getSize());
        EXPECT_TRUE (pumpUntil ([&] { return hostedTexts (*target) == freshTexts; }, 5000))
            << hostedTexts (*target) << "\nexpected\n" << freshTexts;

        // And a good state after it.
        target->setStateInformation (state.getData(), (int) state.getSize());
        EXPECT_TRUE (pumpUntil ([&] { return hostedTexts (*target) == expected; }, 5000));
    }

    // An empty plug-in part and an empty host state: nothing breaks.
    const auto empty = withComponentState (state, {});
    target->setStateInformation (empty.getData(), (int) empty.getSize());
    target->setStateInformation (nullptr, 0);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (200);

    target->prepareToPlay (48000.0, 512);
    processOneBlock (*target);
    source->releaseResources();
    target->releaseResources();
}
