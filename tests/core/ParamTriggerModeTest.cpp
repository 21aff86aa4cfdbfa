#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/ParamTriggerMode.h"

TEST (ParamTriggerMode, MidiValuesByMode)
{
    constexpr float none = -1.0f; // the trigger is ignored

    struct Case { int mode; float v, current; bool heldAtFull; float expected; };
    const Case cases[] = {
        // Set: the trigger's value, whatever else.
        { 0, 0.3f, 0.9f, false, 0.3f },
        { 0, 0.0f, 0.9f, true, 0.0f },
        { 0, 1.0f, 0.0f, false, 1.0f },
        // Toggle: a press flips around the middle; zeros do nothing.
        { 1, 0.2f, 0.0f, false, 1.0f },
        { 1, 0.2f, 0.49f, false, 1.0f },
        { 1, 0.2f, 0.5f, false, 0.0f },
        { 1, 1.0f, 1.0f, true, 0.0f },
        { 1, 0.0f, 0.0f, false, none },
        // Hold at full: any value is full; a zero after a full trigger is ignored.
        { 2, 0.01f, 0.0f, false, 1.0f },
        { 2, 0.0f, 1.0f, true, none },
        { 2, 0.0f, 1.0f, false, 0.0f },
    };

    for (const auto& c : cases)
    {
        const auto value = ParamTriggerMode::valueForMidi (c.mode, c.v, c.current, c.heldAtFull);
        EXPECT_EQ (value.value_or (none), c.expected)
            << "mode " << c.mode << " v " << c.v << " current " << c.current << " held " << c.heldAtFull;
    }
}

TEST (ParamTriggerMode, KeyValuesByMode)
{
    constexpr float none = -1.0f;

    struct Case { int mode; bool down; float current, expected; };
    const Case cases[] = {
        { 0, true, 0.0f, 1.0f },
        { 0, false, 1.0f, 0.0f },
        { 2, true, 0.0f, 1.0f },
        { 2, false, 1.0f, 0.0f },
        { 1, true, 0.0f, 1.0f },
        { 1, true, 1.0f, 0.0f },
        { 1, false, 1.0f, none }, // the release is taken, nothing changes
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParamTriggerMode::valueForKey (c.mode, c.down, c.current).value_or (none), c.expected)
            << "mode " << c.mode << " down " << c.down << " current " << c.current;
}

TEST (ParamTriggerMode, MappedKeys)
{
    const juce::KeyPress plainK ('k');
    const juce::KeyPress shiftK ('k', juce::ModifierKeys::shiftModifier, 'K');
    const juce::KeyPress ctrlK ('k', juce::ModifierKeys::ctrlModifier, 0);

    struct Case { juce::KeyPress mapped, pressed; bool expected; };
    const Case cases[] = {
        { plainK, plainK, true },
        { plainK, shiftK, true },        // a plain mapping takes any modifiers
        { shiftK, shiftK, true },
        { shiftK, plainK, false },       // a mapping with modifiers wants them
        { shiftK, ctrlK, false },
        { plainK, juce::KeyPress ('j'), false },
        { juce::KeyPress(), plainK, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ParamTriggerMode::isMappedKey (c.mapped, c.pressed), c.expected)
            << c.mapped.getTextDescription() << " / " << c.pressed.getTextDescription();
}
