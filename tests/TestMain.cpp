#include <JuceHeader.h>
#include <gtest/gtest.h>

// The framework is initialised once for the whole run: the message manager
// lives on the main thread, as in the program.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    return RUN_ALL_TESTS();
}
