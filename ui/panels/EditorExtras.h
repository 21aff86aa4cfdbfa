#pragma once

#include <JuceHeader.h>

// What an effect panel adds to the editor's frame: components for the top
// bar (the panel keeps them) and whether the modulator row opens with it.
class EditorExtras
{
public:
    virtual ~EditorExtras() = default;
    virtual juce::Array<juce::Component*> getTopBarComponents() { return {}; }
    virtual bool showsModulatorsAtStart() const { return false; }
};
