#pragma once

#include <JuceHeader.h>

#include "modulation/AutoMod.h"

class MidiParam;

// The one operation that links a modulator to a parameter from the user
// interface (the rack's link mode, the meta and MIDI panels, the link
// viewer). The target is the parameter of the top-level processor that shares
// param's value when there is one, else param. Without a modifier the target
// ends linked at depth 0.5 (an existing link is reset to 0.5); with toggle
// (shift, ctrl or alt held) an existing link of non-zero depth is removed, one
// of depth 0 set to 0.5, and a missing one added at 0.5. Message thread.
void toggleModLink (MidiParam* param, AutoMod::Ptr mod, bool toggle);

// As above, with toggle read from the modifier keys held now.
void toggleModLink (MidiParam* param, AutoMod::Ptr mod);

// The parameter a link to param goes to: its sharing parameter, else param.
MidiParam* linkTargetFor (MidiParam* param);
