#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/StyleSheetHooks.h"

// The framework is initialised once for the whole run: the message manager
// lives on the main thread, as in the program, and the user interface's hooks
// are installed as the plug-in factory installs them.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI framework;
    StyleSheetHooks::install();
    return RUN_ALL_TESTS();
}
