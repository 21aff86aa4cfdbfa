/*
 * Turns the modulation gathered during a block into parameter values. linkTargetTouched collects
 * each moved value object once in current, with a counted reference; apply then sets the values,
 * puts back the objects found only in previous, and swaps the two lists. References dropped by
 * apply go through releaseFifo, so that drainReleased can do the deleting on another thread.
 */
#include "core/ModTargets.h"

#include "core/MidiParam.h"

#include <cmath>

ModTargets::ModTargets()
{
    // Both lists get their full storage here, so push_back up to capacity does not allocate; the
    // swap in apply exchanges two equally large buffers.
    current.reserve ((size_t) capacity);
    previous.reserve ((size_t) capacity);
}

ModTargets::~ModTargets()
{
    for (auto* list : { &current, &previous })
        for (auto& t : *list)
            if (t.object->decReferenceCountWithoutDeleting())
                delete t.object;

    drainReleased();
}

bool ModTargets::linkTargetTouched (MidiParam& param) noexcept
{
    auto* object = param.getValueObject();

    if (object == nullptr)
        return false;

    for (auto& t : current)
    {
        if (t.object == object)
        {
            // Parameters that share a value object share one entry, and a single publishing
            // parameter is enough to publish for it.
            t.publish = t.publish || param.publishModulation;
            return true;
        }
    }

    if ((int) current.size() >= capacity)
        return false;

    object->incReferenceCount();
    current.push_back ({ object, param.publishModulation });
    return true;
}

void ModTargets::apply() noexcept
{
    for (auto& t : current)
    {
        auto& object = *t.object;
        // Reading and zeroing in one step leaves the sum ready for the next block.
        const float h = object.modulationSum.exchange (0.0f, std::memory_order_relaxed);

        if (t.publish)
            object.modulationAmount.store (h, std::memory_order_relaxed);

        object.setValue (modulatedValue (object, std::isfinite (h) ? h : 0.0f), false);
    }

    for (auto& t : previous)
    {
        // A target in both lists already has its new value above; only its older reference is
        // dropped.
        if (! contains (current, t.object))
        {
            auto& object = *t.object;
            object.modulationSum.store (0.0f, std::memory_order_relaxed);

            if (t.publish)
            {
                object.modulationAmount.store (0.0f, std::memory_order_relaxed);
                object.displayModulation.exchange (0.0f);
            }

            object.setValue (modulatedValue (object, 0.0f), false);
        }

        release (t.object);
    }

    previous.clear();
    std::swap (current, previous);
}

void ModTargets::drainReleased()
{
    const auto scope = releaseFifo.read (releaseFifo.getNumReady());

    for (int i = 0; i < scope.blockSize1; ++i)
        delete released[(size_t) (scope.startIndex1 + i)];

    for (int i = 0; i < scope.blockSize2; ++i)
        delete released[(size_t) (scope.startIndex2 + i)];
}

bool ModTargets::contains (const std::vector<Target>& list, const ParameterValueObject* object) noexcept
{
    for (const auto& t : list)
        if (t.object == object)
            return true;

    return false;
}

float ModTargets::modulatedValue (const ParameterValueObject& object, float offset) noexcept
{
    const auto ranges = object.readRanges();
    const auto& maxRange = ranges.active().maxRange;
    float n = object.normalisedValue.load (std::memory_order_relaxed);
    n = std::isfinite (n) ? n : 0.0f;

    // On an unskewed range of 0 to 200, position 0.75 with offset 0.5 gives 1.25, clamped to 1, so
    // 200.
    float m = maxRange.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, n + offset));
    m = ranges.active().currentRange.snapToLegalValue (m);
    m = object.quantizeValue (m);
    // Quantising may leave the range, so the value is limited again.
    m = maxRange.snapToLegalValue (m);

    if (object.integerOnly.load (std::memory_order_relaxed))
        m = std::round (m);

    return m;
}

void ModTargets::release (ParameterValueObject* object) noexcept
{
    if (! object->decReferenceCountWithoutDeleting())
        return;

    const auto scope = releaseFifo.write (1);

    if (scope.blockSize1 > 0)
        released[(size_t) scope.startIndex1] = object;
    else if (scope.blockSize2 > 0)
        released[(size_t) scope.startIndex2] = object;
    else
        delete object; // the queue is full: a last resort, never in a steady state
}
