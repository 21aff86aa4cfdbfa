#pragma once

#include <JuceHeader.h>

#include <optional>

// How a learned MIDI trigger or a keyboard shortcut sets a parameter. Modes:
// 0 sets the trigger's value (a key: 1 pressed, 0 released); 1 toggles
// between 0 and 1 at every press (values of 0 and releases do nothing);
// 2 sets any value above 0 as 1, and ignores a 0 that follows a trigger at
// full value (buttons treat 2 as momentary). Pure functions: any thread,
// nothing allocated.
class ParamTriggerMode
{
public:
    enum Mode { set = 0, toggle = 1, holdAtFull = 2 };

    // The normalised value a MIDI trigger's value v gives, or nothing when it
    // is ignored. current is the parameter's plain value; heldAtFull tells
    // whether one of its triggers last arrived at full value.
    static std::optional<float> valueForMidi (int mode, float v, float current, bool heldAtFull) noexcept;

    // The normalised value a press or release of the mapped key gives.
    static std::optional<float> valueForKey (int mode, bool isKeyDown, float current) noexcept;

    // The key is the mapped one: the same key and modifiers, or, for a
    // mapping without modifiers, the same key with any.
    static bool isMappedKey (const juce::KeyPress& mapped, const juce::KeyPress& key);

    ParamTriggerMode() = delete;
};
