#pragma once

#include <JuceHeader.h>

class MidiParam;
class ParameterValueObject;

// Gives a processor its ordered list of parameters and named groups. A
// parameter's position in the list is the "paramIndex" stored by modulation
// links. The list does not own the parameters.
class ObjectWithParamArray
{
public:
    struct ParameterGroup
    {
        int firstIndex = 0;
        int lastIndex = 0; // inclusive
        juce::String name;
    };

    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const;
    virtual ParameterValueObject* getParamValueObject (int index) const;

    // Appends placeholder parameters when index lies past the end.
    MidiParam* getParam (int index);

    void addParameterGroup (int firstIndex, int lastIndex, const juce::String& name);

    // Items 30000 + index, ticked for the parameter sharing current's value.
    void buildParameterMenu (juce::AudioProcessor* processor, juce::PopupMenu& menu, MidiParam* current);

    juce::Array<ParameterGroup> groups;
    juce::Array<MidiParam*> params;

private:
    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
