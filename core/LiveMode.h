#pragma once

#include <JuceHeader.h>

#include "core/ParameterValueObject.h"

class MidiParam;

// Live mode: while the "Live" switch is on, the "Enabled" switch follows the
// host's gestures (the effect is enabled exactly while a gesture on any
// parameter is held) and shows the live colour with a momentary key mode.
//
// Threads: message thread; set also runs on the load thread while the
// plug-in settings load. Gestures arrive on the message thread (host
// gestures never start on the audio thread).
class LiveMode : private ParameterValueObject::Listener
{
public:
    static const juce::Colour enabledColour; // gold
    static const juce::Colour liveColour;    // light blue

    // Gives the switches their colours and follows the "Live" switch.
    LiveMode (MidiParam& enabled, MidiParam& live);
    ~LiveMode() override;

    // Switches live mode on or off: the "Live" switch, and the colour, key
    // mode and range of "Enabled".
    void set (bool live);
    bool isOn() const;

    // Room for gestures on this many parameters, so none allocates later.
    void reserveGestures (int numParameters);
    // A host gesture on parameter index began or ended.
    void gestureChanged (int parameterIndex, bool starting);

private:
    void valueObjectChanged (ParameterValueObject& object) override;

    MidiParam& enabled;
    MidiParam& live;
    juce::Array<int> activeGestures;

    JUCE_DECLARE_NON_COPYABLE (LiveMode)
};
