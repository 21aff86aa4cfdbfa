#pragma once

#include <JuceHeader.h>

class MidiParam;
class MySharedData;

// Which parameter of a top-level processor shows the value of a parameter
// inside an embedded processor (the two share one value object). MIDI learn
// of the embedded parameter goes to that one, so a mapping lives where the
// user sees the control.
//
// Threads: message thread; the live processors are read under their lock.
class ParamSharing
{
public:
    // For a parameter of no top-level processor: the first parameter of a
    // live top-level processor that holds its value object (null when none
    // does). A parameter of a top-level processor keeps its own learn: null,
    // unless current (the one found before) still shares its value.
    static MidiParam* findSharer (MidiParam& param, MidiParam* current, MySharedData& shared);

    ParamSharing() = delete;
};
