/*
 * Plays a drawn curve as a modulation signal, one block at a time. While enabled, process records
 * the input level and refreshes the curve's audio copy, then takes one of two branches: looping,
 * with a phase from the state's sample position or the host transport, or one-shot, which steps
 * through the waiting, running and finished stages. The playback place lives in the ModState
 * passed in, while the parameters, curve and trigger level belong to the modulator. setState and
 * retrigger restart a one-shot, and getCurrentPhase works out the phase from the same timing that
 * process uses.
 */
#include "modulation/CurveMod.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/ModRecord.h"
#include "modulation/ModTransport.h"

#include <cmath>

namespace
{
const juce::Identifier triggerLevelId ("triggerLevel");
const juce::Identifier curveId ("curve");

const juce::Colour loopColour (0xff9acd32);
} // namespace

//==============================================================================
CurveMod::CurveMod()
    : curve (std::make_unique<Curve>())
{
    setModType (curveType);

    lengthParam = ModRecord::makeBarLengthParam();

    if (auto* vo = loopModeParam->getValueObject())
    {
        vo->setColour (loopColour, false);
        vo->setIcon (IconIds::loop);
        vo->setAltIcon (IconIds::oneShot);
    }

    setOwnState (new ModState());

    // The modulator may be deleted before the queued call runs, so the lambda holds a weak
    // reference and does nothing once that is null.
    juce::WeakReference<CurveMod> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* m = weakThis.get())
            m->registerListeners();
    });
}

CurveMod::~CurveMod()
{
    // Cleared first, so a registration still waiting in the message queue finds null instead of a
    // half-destroyed object.
    masterReference.clear();

    // This has to come before the resets below, because watched() hands out raw pointers to
    // lengthParam and curve.
    if (listening && juce::MessageManager::existsAndIsCurrentThread())
        for (auto* b : watched())
            b->removeChangeListener (this);

    lengthParam.reset();
    curve.reset();
}

juce::Array<juce::ChangeBroadcaster*> CurveMod::watched() const
{
    return { lengthParam.get(), loopModeParam.get(), syncParam.get(), rangeParam.get(), curve.get() };
}

void CurveMod::registerListeners()
{
    if (listening)
        return;

    for (auto* b : watched())
        b->addChangeListener (this);

    listening = true;
}

void CurveMod::setTriggerLevel (float level) noexcept
{
    // A value that is not finite leaves the old level in place; anything else is clamped, so 1.5
    // is stored as 1.
    if (std::isfinite (level))
        triggerLevel.store (juce::jlimit (0.0f, 1.0f, level), std::memory_order_relaxed);
}

//==============================================================================
double CurveMod::lengthInBars() const noexcept
{
    const double len = (double) lengthParam->getCurrentValue();
    // The floor keeps the length above zero, since readTiming and the looping phase divide by it.
    return std::isfinite (len) ? juce::jmax (1.0 / 64.0, len) : 1.0;
}

CurveMod::Timing CurveMod::readTiming (const ModTransport& t) const noexcept
{
    const double len = lengthInBars();

    Timing timing;
    timing.sampleRate = t.sampleRate;
    timing.samplesPerBar = t.samplesPerBar();
    timing.oneShotMs = len * t.msPerBar();
    // The song position is wrapped into one curve length and then scaled to 0..1: with len 2 and a
    // position of 5.5 bars, wrap gives 1.5 and the phase is 0.75.
    timing.syncedPhase = ModTransport::wrap (t.bars(), len) / len;
    return timing;
}

float CurveMod::getCurrentPhase (const ModState& state) const noexcept
{
    const auto timing = readTiming (state.transport);

    if (isSynced())
        return (float) timing.syncedPhase;

    if (isLooping())
    {
        // One loop in samples. It is 0 when the sample rate is unknown, and the phase then stays
        // at 0 instead of dividing by it.
        const double g = timing.samplesPerBar * lengthInBars();
        return g > 0.0 ? (float) (ModTransport::wrap ((double) state.position, g) / g) : 0.0f;
    }

    return timing.oneShotMs > 0.0 ? (float) juce::jlimit (0.0, 1.0, (double) state.elapsed / timing.oneShotMs) : 0.0f;
}

float CurveMod::getCurrentPhase() const
{
    const auto state = getCurrentState();
    return state != nullptr ? getCurrentPhase (*state) : 0.0f;
}

//==============================================================================
void CurveMod::setState (ModState::Ptr state, bool fromZero)
{
    if (state == nullptr)
        return;

    {
        // The base makes the state current; its retrigger call is ours to skip.
        const juce::ScopedValueSetter<bool> guard (inSetState, true);
        AutoMod::setState (state, fromZero);
    }

    // Only a one-shot starts over here, and it runs at once without waiting for the trigger level.
    // A looping state keeps its position.
    if (! isLooping())
    {
        state->elapsed = 0.0f;
        state->active = true;
        state->stage = running;
    }
}

void CurveMod::retrigger (bool fromZero)
{
    // Restarting goes through setState, whose base call comes back here; without this check the
    // two would call each other endlessly.
    if (inSetState)
        return;

    if (auto state = getCurrentState())
        setState (state, fromZero);
}

//==============================================================================
void CurveMod::process (ModState& state)
{
    if (! isEnabled() || getModType() == emptyType)
        return;

    const float level = std::isfinite (state.inputLevel) ? state.inputLevel : 0.0f;
    lastInputLevel.store (level, std::memory_order_relaxed);

    // Must precede isAudioCopyEmpty and getAudioValueAt below, which both read the copy refreshed
    // here.
    curve->refreshAudioCopy();

    const auto timing = readTiming (state.transport);
    const double sr = timing.sampleRate > 0.0 ? timing.sampleRate : 44100.0;
    const double total = timing.oneShotMs;
    const bool bipolar = isBipolar();
    // A curve drawn down to no point modulates nothing, in either range.
    const bool empty = curve->isAudioCopyEmpty();
    const auto& shape = *curve;
    const auto output = [bipolar, empty, &shape] (double phase) noexcept
    {
        if (empty)
            return 0.0f;

        const float v = shape.getAudioValueAt ((float) phase);
        return bipolar ? 2.0f * v - 1.0f : v;
    };

    const int n = juce::jmax (0, state.blockLength);

    if (isLooping())
    {
        state.extendOutput (n);
        auto* out = state.output.data();
        const bool synced = isSynced();
        const double g = timing.samplesPerBar * lengthInBars();
        // A frozen block has one phase for all its samples: the song position when synced, or 0
        // when the loop length is not positive.
        const bool frozen = synced || ! (g > 0.0);
        const double fixedPhase = synced ? timing.syncedPhase : 0.0;
        double pos = frozen ? 0.0 : ModTransport::wrap ((double) state.position, g);

        for (int k = 0; k < n; ++k)
        {
            out[k] = output (frozen ? fixedPhase : pos / g);

            // Subtracting g, not resetting to 0, keeps the fraction of a sample: with g 1000.5, a
            // position of 1000 steps to 1001 and wraps to 0.5, so the loop does not drift.
            if (! frozen && (pos += 1.0) >= g)
                pos -= g;
        }

        // The free-running position stands still under sync and carries on from the same place
        // when sync is turned off.
        if (! synced)
            state.position += n;

        state.elapsed = frozen ? (float) fixedPhase : (float) (pos / g);
        pushDisplayValue (state);
        return;
    }

    // One-shot
    const float trigger = getTriggerLevel();

    if (state.stage == waiting)
    {
        // The level is tested once per block, so a start falls on a block boundary. A level equal
        // to the trigger keeps waiting.
        if (! (level > trigger))
        {
            pushDisplayValue (state);
            return;
        }

        state.elapsed = 0.0f;
        state.active = true;
        state.stage = running;
    }

    state.extendOutput (n);
    auto* out = state.output.data();

    if (state.stage == running)
    {
        const double dt = 1000.0 / sr;
        double elapsed = std::isfinite (state.elapsed) ? juce::jmax (0.0, (double) state.elapsed) : 0.0;

        for (int k = 0; k < n; ++k)
        {
            // A curve time of zero counts as already over, which also avoids the division.
            double b = total > 0.0 ? elapsed / total : 1.0;

            // Once the end is reached inside a block, elapsed stops advancing, so b stays at 1 and
            // the remaining samples repeat the curve's last value. The level is not looked at
            // while running, so a new rise does not restart the curve.
            if (b >= 1.0)
            {
                state.active = false;
                state.stage = finished;
                b = 1.0;
            }

            out[k] = output (b);

            if (state.active)
                elapsed += dt;
        }

        state.elapsed = (float) juce::jmin (elapsed, total);
    }
    else
    {
        // Re-arming changes only the stage: this block still gets the last value, and a start
        // needs a later block whose level is above the trigger.
        if (level <= trigger)
        {
            state.stage = waiting;
            state.active = false;
        }

        juce::FloatVectorOperations::fill (out, output (1.0), n);
        state.elapsed = (float) total;
    }

    pushDisplayValue (state);
}

//==============================================================================
void CurveMod::loadState (juce::ValueTree record)
{
    AutoMod::loadState (record);

    if (! record.isValid())
        return;

    for (auto* p : { lengthParam.get(), loopModeParam.get(), syncParam.get(), rangeParam.get() })
        p->readFromValueTree (record);

    // A record without the property passes the present level through as the fallback, so nothing
    // changes. A missing curve child likewise keeps the present curve.
    setTriggerLevel (ModRecord::getFloat (record, triggerLevelId, getTriggerLevel()));

    const auto child = record.getChildWithName (curveId);

    if (child.isValid())
        curve->readFromValueTree (child);
}

void CurveMod::saveState (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { lengthParam.get(), loopModeParam.get(), syncParam.get(), rangeParam.get() })
        p->writeToValueTree (record);

    record.setProperty (triggerLevelId, getTriggerLevel(), nullptr);

    // A record written again holds one curve.
    record.removeChild (record.getChildWithName (curveId), nullptr);
    juce::ValueTree child (curveId);
    curve->writeToValueTree (child);
    record.appendChild (child, nullptr);
}
