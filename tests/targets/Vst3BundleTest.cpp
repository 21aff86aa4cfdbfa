#include <JuceHeader.h>
#include <gtest/gtest.h>

// Loads the built VST3 bundle the way a JUCE-based host does.
namespace
{
juce::File getBundle()
{
    return juce::File (PIXELGRIND_VST3_BINARY_DIR).getParentDirectory().getParentDirectory();
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle (juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, getBundle().getFullPathName());

    if (found.isEmpty())
    {
        error = "no plug-in found in " + getBundle().getFullPathName();
        return {};
    }

    return format.createInstanceFromDescription (*found[0], 48000.0, 512, error);
}
} // namespace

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

TEST (Vst3Bundle, ListsItsParametersAndProcessesAudio)
{
    juce::String error;
    auto instance = loadBundle (error);
    ASSERT_NE (instance, nullptr) << error;

    const auto& parameters = instance->getParameters();
    ASSERT_GE (parameters.size(), 2);

    // The processor's own parameters come first; the wrapper appends its
    // bypass and MIDI controller parameters after them.
    EXPECT_EQ (parameters[0]->getName (64), "intPlugEnabled");
    EXPECT_EQ (parameters[1]->getName (64), "Mix");
    EXPECT_EQ (parameters[0]->getDefaultValue(), 1.0f);

    for (auto* p : parameters)
    {
        if (p->getName (64) == "Mix")
        {
            EXPECT_EQ (p->getText (1.0f, 64).getFloatValue(), 100.0f);
            EXPECT_EQ (p->getText (0.0f, 64).getFloatValue(), 0.0f);
        }
    }

    instance->prepareToPlay (48000.0, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    for (int block = 0; block < 20; ++block)
    {
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (ch, i, 0.25f * std::sin (0.01f * (float) (block * 512 + i)));

        instance->processBlock (buffer, midi);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (ch, i)));
    }

    // After the start-up fade the placeholder effect passes the input through
    // (with the oversampling filters' small phase shift): same level.
    EXPECT_NEAR (buffer.getRMSLevel (0, 0, 512), 0.25f / std::sqrt (2.0f), 0.01f);
    instance->releaseResources();
}
