#pragma once

#include <JuceHeader.h>

class MidiParam;
class ParameterValueObject;

// Gives a processor its ordered list of parameters and named groups. A
// parameter's position in the list is the "paramIndex" stored by modulation
// links. The list does not own the registered parameters (the framework's
// processor does); it owns only the placeholders that getParam appends.
class ObjectWithParamArray
{
public:
    struct ParameterGroup
    {
        int firstIndex = 0;
        int lastIndex = 0; // inclusive
        juce::String name;
    };

    static constexpr int firstMenuItemId = 30000;

    ObjectWithParamArray();
    virtual ~ObjectWithParamArray();

    virtual int getNumParams() const;
    // The value object of parameter index; null outside the list.
    virtual ParameterValueObject* getParamValueObject (int index) const;

    // Parameter index. An index at or past the end first appends placeholder
    // parameters ("Parameter" + position, range 0..1, no learn name), owned
    // by this object, up to it. Null for a negative index.
    MidiParam* getParam (int index);

    void addParameterGroup (int firstIndex, int lastIndex, const juce::String& name);

    // True for a placeholder appended by getParam (owned by this object).
    bool ownsParam (const MidiParam* param) const { return placeholders.contains (param); }

    // The parameter chooser of the link menus: items 30000 + index, ticked for
    // the parameters that share current's value.
    void buildParameterMenu (juce::AudioProcessor* processor, juce::PopupMenu& menu, MidiParam* current);

    juce::Array<ParameterGroup> groups;
    juce::Array<MidiParam*> params;

private:
    juce::OwnedArray<MidiParam> placeholders;

    JUCE_DECLARE_NON_COPYABLE (ObjectWithParamArray)
};
