/*
 * Creates the plugin's processor through JUCE's factory function and checks its name.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

TEST (PluginFactory, CreatesAProcessor)
{
    std::unique_ptr<juce::AudioProcessor> p (createPluginFilter());
    ASSERT_NE (p, nullptr);
    EXPECT_EQ (p->getName(), "Pixelgrind");
}
