/*
 * Makes one switch follow the host's gestures while another switch is on. The constructor listens
 * to the live switch, whose value changes lead to set, which gives the enabled switch its colour,
 * key mode and range. gestureChanged keeps the list of held parameters and writes the enabled
 * switch only when its value disagrees with whether that list is empty.
 */
#include "core/LiveMode.h"

#include "core/MidiParam.h"

const juce::Colour LiveMode::enabledColour (0xffffd700);
const juce::Colour LiveMode::liveColour (0xffadd8e6);

LiveMode::LiveMode (MidiParam& e, MidiParam& l) : enabled (e), live (l)
{
    if (auto* vo = enabled.getValueObject())
        vo->setColour (enabledColour, false);

    if (auto* vo = live.getValueObject())
    {
        vo->setColour (liveColour, false);
        vo->addListener (this);
    }
}

LiveMode::~LiveMode()
{
    if (auto* vo = live.getValueObject())
        vo->removeListener (this);
}

void LiveMode::valueObjectChanged (ParameterValueObject& object)
{
    set (object.getValue() != 0.0f);
}

void LiveMode::set (bool on)
{
    if (auto* vo = enabled.getValueObject())
    {
        vo->setColour (on ? liveColour : enabledColour, false);
        vo->integerOnly = true;
    }

    live.setNormalisedValue (on ? 1.0f : 0.0f, true);

    enabled.setKeyMode (on ? 2 : 1);
    enabled.setMaxRange (0.0f, 1.0f);
    enabled.setRange (0.0f, 1.0f);
}

bool LiveMode::isOn() const
{
    return live.getCurrentValue() == 1.0f;
}

void LiveMode::reserveGestures (int numParameters)
{
    activeGestures.ensureStorageAllocated (numParameters);
}

void LiveMode::gestureChanged (int parameterIndex, bool starting)
{
    if (starting)
        activeGestures.addIfNotAlreadyThere (parameterIndex);
    else
        activeGestures.removeAllInstancesOf (parameterIndex);

    // The list above is updated even while live mode is off, so it is already right when the mode
    // is switched on during a gesture.
    if (! isOn())
        return;

    const bool isEnabled = enabled.getCurrentValue() != 0.0f;
    const bool held = ! activeGestures.isEmpty();

    if (isEnabled != held)
    {
        enabled.beginGesture();
        enabled.setNormalisedValue (held ? 1.0f : 0.0f, true);
        enabled.endGesture();
    }
}
