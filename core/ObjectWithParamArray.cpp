/*
 * Keeps a processor's parameters in index order and builds the popup menu that offers them.
 * getParamValueObject leaves the list as it is, whereas getParam lengthens it, so placeholders
 * count in later calls of getNumParams and buildParameterMenu. Each placeholder sits in two
 * arrays, one that owns it and the plain pointer list.
 */
#include "core/ObjectWithParamArray.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "core/UiHooks.h"

ObjectWithParamArray::ObjectWithParamArray() = default;

ObjectWithParamArray::~ObjectWithParamArray()
{
    // The owning array is destroyed before params, so its pointers are taken out while they are
    // still valid.
    for (auto* placeholder : placeholders)
        params.removeAllInstancesOf (placeholder);
}

int ObjectWithParamArray::getNumParams() const
{
    return params.size();
}

ParameterValueObject* ObjectWithParamArray::getParamValueObject (int index) const
{
    // Array's operator[] gives null for an index outside the list, negative ones included.
    if (auto* param = params[index])
        return param->getValueObject();

    return nullptr;
}

MidiParam* ObjectWithParamArray::getParam (int index)
{
    if (index < 0)
        return nullptr;

    // With 3 parameters, getParam (5) appends "Parameter3", "Parameter4" and "Parameter5".
    while (params.size() <= index)
    {
        auto* placeholder = placeholders.add (new MidiParam ("Parameter" + juce::String (params.size()),
                                                             juce::NormalisableRange<float> (0.0f, 1.0f)));
        placeholder->setLearnName ({});
        params.add (placeholder);
    }

    return params[index];
}

void ObjectWithParamArray::addParameterGroup (int firstIndex, int lastIndex, const juce::String& name)
{
    groups.add ({ firstIndex, lastIndex, name });
}

void ObjectWithParamArray::buildParameterMenu (juce::AudioProcessor* processor, juce::PopupMenu& menu, MidiParam* current)
{
    const bool isInternal = dynamic_cast<InternalPlugin*> (processor) != nullptr;

    const auto baseColour = UiHooks::findThemeColour (UiHooks::ThemeColour::text, juce::Colours::white);

    auto* currentObject = current != nullptr ? current->getValueObject() : nullptr;
    juce::String previousGroupName;
    int headerCount = 0;

    for (int i = 0; i < getNumParams(); ++i)
    {
        auto* param = params[i];

        if (param == nullptr)
            continue;

        // The id follows the list position, not the menu row, so skipped entries leave gaps and
        // index 4 is 30004 regardless.
        const int itemId = firstMenuItemId + i;
        const bool ticked = currentObject != nullptr && param->getValueObject() == currentObject;

        if (! isInternal)
        {
            const auto text = param->getName (10);

            if (text.isNotEmpty())
                menu.addItem (itemId, text, true, ticked);

            continue;
        }

        const auto text = param->MidiLearner::getName();

        if (text.isEmpty())
            continue;

        juce::String groupName;

        // The loop runs on after a match, so where groups overlap the one added last wins.
        for (const auto& group : groups)
            if (i >= group.firstIndex && i <= group.lastIndex)
                groupName = group.name;

        if (groupName.isEmpty())
        {
            menu.addItem (itemId, text, true, ticked);
        }
        else
        {
            // An ungrouped item clears the previous name, so a group that resumes after it gets
            // its header again.
            if (groupName != previousGroupName)
            {
                menu.addSectionHeader (groupName);
                ++headerCount;
            }

            // A white base has no saturation and would hide the hue, which moves a tenth of a turn
            // per header.
            const auto colour = baseColour.withSaturation (0.5f).withRotatedHue ((float) headerCount / 10.0f);
            menu.addColouredItem (itemId, text, colour, true, ticked);
        }

        previousGroupName = groupName;
    }
}
