#pragma once

#include <JuceHeader.h>

// The framework combo box as the program uses it: colours set on the box
// reach its children (label, arrow). Its component name is "ML combobox".
class ML_ComboBox : public juce::ComboBox
{
public:
    explicit ML_ComboBox (const juce::String& name);

    void colourChanged() override;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_ComboBox)
};
