/*
 * Turns a MIDI value or key event into the parameter's next value, where nullopt tells the caller
 * to leave the parameter alone.
 */
#include "core/ParamTriggerMode.h"

namespace
{
float toggled (float current) noexcept
{
    return current >= 0.5f ? 0.0f : 1.0f;
}
} // namespace

std::optional<float> ParamTriggerMode::valueForMidi (int mode, float v, float current, bool heldAtFull) noexcept
{
    // Done before the mode tests, so a soft 0.3 counts as a full press in the toggle and hold
    // modes.
    if (mode != set && v > 0.0f)
        v = 1.0f;

    if (v == 0.0f && mode == holdAtFull && heldAtFull)
        return std::nullopt;

    if (mode == toggle)
    {
        if (v == 0.0f)
            return std::nullopt;

        return toggled (current);
    }

    return v;
}

std::optional<float> ParamTriggerMode::valueForKey (int mode, bool isKeyDown, float current) noexcept
{
    if (mode == toggle)
    {
        if (! isKeyDown)
            return std::nullopt;

        return toggled (current);
    }

    return isKeyDown ? 1.0f : 0.0f;
}

bool ParamTriggerMode::isMappedKey (const juce::KeyPress& mapped, const juce::KeyPress& key)
{
    if (! mapped.isValid())
        return false;

    // A mapping of plain A also accepts shift+A, but one of ctrl+A needs ctrl.
    return key == mapped
        || (! mapped.getModifiers().isAnyModifierKeyDown() && mapped.getKeyCode() == key.getKeyCode());
}
