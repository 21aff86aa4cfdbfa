/*
 * Passes explicit colours on to the children once the base class has handled the change.
 */
#include "ui/combo/ML_ComboBox.h"

ML_ComboBox::ML_ComboBox (const juce::String& name)
    : juce::ComboBox (name)
{
    // Replaces the name given to the base constructor.
    setName ("ML combobox");
}

void ML_ComboBox::colourChanged()
{
    juce::ComboBox::colourChanged();

    for (auto* child : getChildren())
        copyAllExplicitColoursTo (*child);
}
