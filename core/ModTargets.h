#pragma once

#include <JuceHeader.h>

#include <array>
#include <vector>

#include "core/ParameterValueObject.h"
#include "modulation/AutoMod.h"

class MidiParam;

// The value objects that the modulators moved in this block and in the one
// before. applyModLinks tells it of each parameter it moves; at the end of
// the block apply turns the sums into the targets' values, and a target no
// modulator moves any more goes back to its own value.
//
// Each entry holds a reference to its value object, so a parameter destroyed
// meanwhile cannot leave it dangling; a reference that turns out to be the
// last one is handed to the message thread to delete (drainReleased).
//
// Threads: linkTargetTouched and apply run on the audio thread and never
// allocate, lock or wait (up to capacity targets a block, releaseCapacity
// value objects waiting to be deleted). drainReleased runs on the message
// thread; the constructor and destructor while no block is processed.
class ModTargets : public AutoMod::LinkTargetSink
{
public:
    static constexpr int capacity = 1024;
    static constexpr int releaseCapacity = 256;

    ModTargets();
    ~ModTargets() override;

    // Audio thread: param is moved this block. False (untouched) when it has
    // no value object or capacity targets are taken.
    bool linkTargetTouched (MidiParam& param) noexcept override;

    // Audio thread: the block's modulation sums become the targets' values;
    // a target that no modulator moves any more goes back to its own value.
    void apply() noexcept;

    // Message thread: deletes the value objects whose last reference the
    // audio thread gave up.
    void drainReleased();

    // The targets of the last applied block.
    int getNumTargets() const noexcept { return (int) previous.size(); }

private:
    struct Target
    {
        ParameterValueObject* object = nullptr;
        bool publish = false;
    };

    static bool contains (const std::vector<Target>& list, const ParameterValueObject* object) noexcept;
    // The plain value at the value's own normalised position moved by
    // offset, ranged and quantised as the parameter itself does it: with
    // offset 0 exactly the parameter's own value.
    static float modulatedValue (const ParameterValueObject& object, float offset) noexcept;
    void release (ParameterValueObject* object) noexcept;

    std::vector<Target> current, previous;
    juce::AbstractFifo releaseFifo { releaseCapacity };
    std::array<ParameterValueObject*, (size_t) releaseCapacity> released {};

    JUCE_DECLARE_NON_COPYABLE (ModTargets)
};
