#pragma once

#include <JuceHeader.h>

#include "core/ParameterValueObject.h"

// The record a parameter keeps in a state or settings tree: the current and
// max range of the unquantised set, the current ranges of the beat and pitch
// sets where they differ from their max ranges, the units, both quantisation
// indices and the plain value of the host's position. Everything read back is
// checked: a missing, non-finite (also as text, as records read from XML hold
// it) or unusable entry keeps what the parameter has.
//
// Threads: any; the value object's own rules apply to its changes.
class ParamRecord
{
public:
    // Writes the record's properties into record (a stale beat or pitch bound
    // from an earlier write is removed) and makes its "Automator" child.
    // hostValue is the host's position: the stored plain value is that of
    // the position, so a reader that inverts again cancels the inversion.
    static void write (const ParameterValueObject& object, float hostValue, juce::ValueTree record);

    // The stored plain value; false when it is missing or not a finite number.
    static bool readValue (const juce::ValueTree& record, double& value);

    // The record's ranges into a range state: the max range of the
    // unquantised set unless it is bad (empty or inverted), and the current
    // range of every set inside its max range (the whole max range when the
    // stored one is empty or inverted).
    static void readRanges (const juce::ValueTree& record, ParameterValueObject::RangeState& ranges);

    // The quantisation indices (beat 0 and pitch 1 when missing; the pitch
    // index is at least 1).
    static int readBeatIndex (const juce::ValueTree& record);
    static int readPitchIndex (const juce::ValueTree& record);

    // The stored units, or fallback.
    static juce::String readUnits (const juce::ValueTree& record, const juce::String& fallback);

    // A finite number, also when stored as text.
    static bool finiteNumber (const juce::var& v, double& result);

    static const juce::Identifier valueKey;

    ParamRecord() = delete;
};
