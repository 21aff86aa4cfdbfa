#pragma once

#include <JuceHeader.h>

class ML_Slider;
class MidiParam;

// The menu a right click on a slider opens: MIDI learn, beat or pitch
// quantisation with their rhythm and scale lists, the base key, the
// parameter's modulation links, inversion, the parameter window and, for
// developer accounts, a block of diagnostic lines.
namespace ParameterMenuIds
{
enum
{
    mixMods = 11,
    invert = 12,
    parameterWindow = 13,

    developerName = 1111,
    developerRange = 1112,
    developerUnits = 1113,
    developerSkew = 1114,
    developerValue = 1115,
    developerMaster = 1117,
    developerDebugMark = 1120,

    firstScale = 40000,  // + the scale's mask
    firstRhythm = 50000, // + the beat quantisation index
    firstBaseKey = 60000, // + the key, 0..11
    // The learn menu's mapped triggers (+ their index): each opens the
    // parameter window, where the triggers are listed and edited.
    firstMapping = 70000,
    lastMapping = 79999
};
} // namespace ParameterMenuIds

juce::PopupMenu createParameterMenu (MidiParam& param, bool developer);

// The rhythm list (pitch false) or the scale list (pitch true), with the
// entry of current ticked.
juce::PopupMenu buildScaleMenu (int current, bool pitch);

// Applies a result of the menu to the slider's parameter; 0 and below (the
// menu was dismissed) do nothing. Message thread.
void onParameterMenuResult (int result, ML_Slider* slider);
