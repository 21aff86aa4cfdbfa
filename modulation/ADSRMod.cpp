/*
 * Turns the input level into an envelope between 0 and 1, one value per sample. For each block,
 * process refreshes the lengths and sustain level from the parameters, compares the input level
 * with the trigger to begin an attack or a release, then advances the stage and its elapsed time
 * sample by sample. The position in the envelope lives in the ModState, while this object holds
 * the parameters and the atomics derived from them. setState and retrigger begin an attack by
 * changing a state directly; getLevelAt evaluates the same curves without advancing anything.
 */
#include "modulation/ADSRMod.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/ModRecord.h"
#include "modulation/ModTransport.h"

#include <cmath>

namespace
{
const juce::Identifier triggerLevelId ("triggerLevel");

// Limits of a stage length in ms. The lower one also keeps the divisions by a length away from
// zero.
constexpr float shortestLength = 0.1f;
constexpr float longestLength = 10000.0f;

// A slope parameter's normalised position, 0.5 when it is not a number.
float slopeOf (const MidiParam& p) noexcept
{
    const float s = p.getValue();
    return std::isfinite (s) ? juce::jlimit (0.0f, 1.0f, s) : 0.5f;
}

// In process this must be read before prepareOutput sets up the buffer for the new block; until
// then it is the level the previous block ended on.
float lastValueOf (const AutoMod::ModState& state) noexcept
{
    return state.output.empty() ? 0.0f : state.output.back();
}
} // namespace

//==============================================================================
ADSRMod::ADSRMod()
{
    setModType (adsrType);

    attackParam = ModRecord::makeParam ("Attack", { 0.1f, 6000.0f, 0.0f, 0.3f }, "ms", 0.3f, true);
    attackParam->setDefaultValue (0.05f, true);

    decayParam = ModRecord::makeParam ("Decay", { 0.1f, 5000.0f, 0.0f, 0.3f }, "ms", 0.3f, true);
    decayParam->setDefaultValue (0.1f, true);

    sustainParam = ModRecord::makeParam ("Sustain", { 0.0f, 100.0f }, "%", 50.0f, false);
    sustainParam->setDefaultValue (0.5f, true);

    releaseParam = ModRecord::makeParam ("Release", { 1.0f, 5000.0f, 0.0f, 0.3f }, "ms", 500.0f, false);
    releaseParam->setDefaultValue (0.3f, true);

    attackSlopeParam = ModRecord::makeParam ("Attack Slope", { -100.0f, 100.0f }, "%", 0.5f, true);
    attackSlopeParam->setDefaultValue (0.3f, true);

    decaySlopeParam = ModRecord::makeParam ("Decay Slope", { -100.0f, 100.0f }, "%", 0.5f, true);
    decaySlopeParam->setDefaultValue (0.7f, true);

    releaseSlopeParam = ModRecord::makeParam ("Release Slope", { -100.0f, 100.0f }, "%", 0.5f, true);
    releaseSlopeParam->setDefaultValue (0.7f, true);

    setOwnState (new ModState());
    // The units must be known before the sustain value is converted: 50 means 0.5 in "%", but
    // would be clipped to 1 as a plain number.
    refreshUnits();
    updateFromParameters();

    // Change broadcasters are only joined on the message thread.
    juce::WeakReference<ADSRMod> weakThis (this);
    // The object may be gone before the message arrives, and the weak reference is then null.
    // Until the listeners are registered, process still picks up parameter values at each block.
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* m = weakThis.get())
            m->registerListeners();
    });
}

ADSRMod::~ADSRMod()
{
    // Cleared first, so that a registration still waiting in the message queue cannot reach an
    // object whose parameters are being destroyed.
    masterReference.clear();

    if (listening && juce::MessageManager::existsAndIsCurrentThread())
        for (auto* p : { attackParam.get(), decayParam.get(), sustainParam.get(), releaseParam.get(),
                         attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get() })
            p->removeChangeListener (this);

    releaseSlopeParam.reset();
    decaySlopeParam.reset();
    attackSlopeParam.reset();
    releaseParam.reset();
    sustainParam.reset();
    decayParam.reset();
    attackParam.reset();
}

void ADSRMod::registerListeners()
{
    if (listening)
        return;

    for (auto* p : { attackParam.get(), decayParam.get(), sustainParam.get(), releaseParam.get(),
                     attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get() })
        p->addChangeListener (this);

    listening = true;
}

void ADSRMod::changeListenerCallback (juce::ChangeBroadcaster*)
{
    refreshUnits();
    updateFromParameters();
    sendChangeMessage();
}

void ADSRMod::refreshUnits()
{
    const auto units = sustainParam->getUnits();
    // Stored as a number so that the audio thread can choose the conversion without comparing
    // strings. Units other than "%" and "dB" count as plain, where the value is already the level.
    sustainUnits.store (units == "%" ? percentUnits : (units == "dB" ? decibelUnits : plainUnits));
}

void ADSRMod::setTriggerLevel (float level) noexcept
{
    // A level that is not finite leaves the old trigger in place; one out of range is clipped, so
    // 1.4 becomes 1.
    if (std::isfinite (level))
        triggerLevel.store (juce::jlimit (0.0f, 1.0f, level), std::memory_order_relaxed);
}

//==============================================================================
float ADSRMod::lengthFromParameter (const MidiParam& param, float previous, double msPerBar) const noexcept
{
    const auto* vo = param.getValueObject();

    if (vo == nullptr)
        return previous;

    const double v = (double) param.getCurrentValue();
    double ms;

    // A parameter in bars is scaled by the tempo: 0.5 bars at 2000 ms per bar give 1000 ms. An
    // unknown range set keeps the previous length, so the envelope continues with its last usable
    // value.
    switch (vo->activeRangeSet.load (std::memory_order_relaxed))
    {
        case 0: ms = v; break;                                     // "ms"
        case 1: ms = v * msPerBar; break;                          // "meas": bars
        default: return previous;
    }

    // jlimit lets NaN through, so it has to be caught before the clipping.
    if (! std::isfinite (ms))
        return previous;

    return (float) juce::jlimit ((double) shortestLength, (double) longestLength, ms);
}

void ADSRMod::updateFromParameters() noexcept
{
    updateFromParameters (lastMsPerBar.load (std::memory_order_relaxed));
}

void ADSRMod::updateFromParameters (double msPerBar) noexcept
{
    // Kept for the overload without a tempo, which a parameter change uses because it has no
    // transport at hand.
    lastMsPerBar.store (msPerBar, std::memory_order_relaxed);
    attackLength.store (lengthFromParameter (*attackParam, getAttackLength(), msPerBar));
    decayLength.store (lengthFromParameter (*decayParam, getDecayLength(), msPerBar));
    releaseLength.store (lengthFromParameter (*releaseParam, getReleaseLength(), msPerBar));

    float v = sustainParam->getCurrentValue();

    switch (sustainUnits.load (std::memory_order_relaxed))
    {
        // -6 dB gives 10^-0.3, about 0.5; -100 dB and below count as silence.
        case decibelUnits: v = v > -100.0f ? std::pow (10.0f, v * 0.05f) : 0.0f; break;
        case percentUnits: v = v / 100.0f; break;
        default: break;
    }

    sustainLevel.store (std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f);
}

//==============================================================================
float ADSRMod::attackCurve (float f, float s) noexcept
{
    // A quadratic curve from 0 to 1 whose ends do not depend on s; its middle control value is 1 -
    // s. Halfway through the stage, s = 0.5 gives 0.5 and s = 0.3 gives 0.6, so a smaller s rises
    // earlier.
    return 2.0f * f * (1.0f - f) * (1.0f - s) + f * f;
}

float ADSRMod::fallCurve (float f, float s) noexcept
{
    // The attack curve with s reversed, still rising from 0 to 1. Callers subtract it from 1 to
    // get a fall: s = 0.7 gives 0.6 halfway, so 0.4 of the height is left.
    return 2.0f * f * (1.0f - f) * s + f * f;
}

float ADSRMod::getLevelAt (const ModState& state) const noexcept
{
    const auto position = [&state] (float length) noexcept
    {
        // Clipped because a length can be shortened while its stage is running, which leaves
        // elapsed beyond the end.
        return juce::jlimit (0.0f, 1.0f, state.elapsed / juce::jmax (shortestLength, length));
    };

    switch (state.stage)
    {
        case attack:
            return attackCurve (position (getAttackLength()), slopeOf (*attackSlopeParam));
        case decay:
        {
            const float s = getSustainLevel();
            // The fall covers only the distance from 1 to the sustain level: with 0.4 of it left
            // and s = 0.5, the level is 0.4 * 0.5 + 0.5 = 0.7.
            return (1.0f - fallCurve (position (getDecayLength()), slopeOf (*decaySlopeParam))) * (1.0f - s) + s;
        }
        case sustain:
            return getSustainLevel();
        case release:
            // Scaled by the level at which the release began, so a release that interrupts an
            // attack does not jump.
            return (1.0f - fallCurve (position (getReleaseLength()), slopeOf (*releaseSlopeParam))) * state.releaseLevel;
        default:
            return 0.0f;
    }
}

float ADSRMod::getCurrentLevel() const
{
    const auto state = getCurrentState();

    if (state == nullptr || state->output.empty())
        return 0.0f;

    const float v = state->getLastOutput (state->blockLength);
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

float ADSRMod::resumeTime (const ModState& state) const noexcept
{
    const float c = lastValueOf (state);
    const float length = getAttackLength();

    // Written as a negation so that NaN also starts the attack from its beginning.
    if (! (c > 0.001f))
        return 0.0f;

    if (c >= 0.999f)
        return length;

    const float s = slopeOf (*attackSlopeParam);
    const auto curve = [length, s] (float t) noexcept { return attackCurve (juce::jlimit (0.0f, 1.0f, t / length), s); };

    // The attack curve never falls for slopes from 0 to 1, so halving the interval finds the time.
    // Twelve halvings leave 1/4096 of the length, about 0.24 ms of 1000 ms.
    float lo = 0.0f, hi = length;

    for (int i = 0; i < 12; ++i)
    {
        const float mid = (lo + hi) * 0.5f;

        if (c < curve (mid))
            hi = mid;
        else
            lo = mid;
    }

    // Interpolates inside the last interval. When rounding makes both ends equal, lo is returned
    // and the division by zero is avoided.
    const float l = curve (lo), h = curve (hi);
    return l < h ? lo + (hi - lo) * (c - l) / (h - l) : lo;
}

//==============================================================================
void ADSRMod::startEnvelope (bool fromZero, ModState::Ptr state)
{
    if (state == nullptr)
        state = getCurrentState();

    if (state != nullptr)
        beginAttack (*state, fromZero);
}

void ADSRMod::beginAttack (ModState& state, bool fromZero) noexcept
{
    if (fromZero)
    {
        state.position = 0;
        state.elapsed = 0.0f;

        // The output is never resized here: the audio thread may be using it.
        if (! state.output.empty())
            state.output.back() = 0.0f;
    }
    else
    {
        // Continues from the level last put out: with a straight slope, a length of 1000 ms and a
        // last value of 0.5, the attack resumes at about 500 ms.
        state.elapsed = resumeTime (state);
    }

    state.stage = attack;
    state.active = true;
}

void ADSRMod::setState (ModState::Ptr state, bool fromZero)
{
    if (isEnabled() && getModType() != emptyType)
    {
        if (state != nullptr)
        {
            // The base makes the state current; its retrigger call is ours to skip.
            const juce::ScopedValueSetter<bool> guard (inSetState, true);
            AutoMod::setState (state, fromZero);
        }

        // A null state restarts the current one.
        startEnvelope (fromZero, state);
    }
    else if (state != nullptr)
    {
        // While the modulator is disabled or empty, the given state is stopped and rewound but not
        // made current.
        state->active = false;
        state->elapsed = 0.0f;
    }
}

void ADSRMod::retrigger (bool fromZero)
{
    if (inSetState)
        return;

    if (isEnabled() && getModType() != emptyType)
        startEnvelope (fromZero, nullptr);
}

//==============================================================================
void ADSRMod::process (ModState& state)
{
    if (! isEnabled() || getModType() == emptyType)
        return;

    updateFromParameters (state.transport.msPerBar());

    // An unusable input level counts as silence, which lets a running envelope release.
    const float level = std::isfinite (state.inputLevel) ? state.inputLevel : 0.0f;
    lastInputLevel.store (level, std::memory_order_relaxed);
    const float trigger = getTriggerLevel();

    // The level is tested once per block, and both comparisons are strict, so a level equal to the
    // trigger changes nothing. A rise during the release starts again from 0 instead of resuming.
    if ((! state.active || state.stage == idle || state.stage == release) && level > trigger)
    {
        state.stage = attack;
        state.active = true;
        state.elapsed = 0.0f;

        if (! state.output.empty())
            state.output.back() = 0.0f;
    }
    else if (state.active && state.stage >= attack && state.stage <= sustain && level < trigger)
    {
        state.stage = release;
        state.releaseLevel = lastValueOf (state);
        state.elapsed = 0.0f;
    }

    if (state.active)
    {
        const int n = juce::jmax (0, state.blockLength);
        // Sized to the block, so the last value is always this block's.
        auto* out = state.prepareOutput (n);

        double sr = state.transport.sampleRate;

        if (! (sr > 0.0) || ! std::isfinite (sr))
            sr = 44100.0;

        // The length of one sample in ms, about 0.0227 at 44.1 kHz.
        const double dt = 1000.0 / sr;
        // Stage ends are compared with a margin far below one sample, so
        // the sum of steps lands on an exact length (10 ms = 441 samples at
        // 44.1 kHz) however the blocks fall.
        const double margin = dt * 0.02;

        // Both arrays are indexed by stage number and must keep the order of the Stage enum. Idle
        // and sustain have no length, so their entries are placeholders.
        const double lengths[] = { 0.0, (double) getAttackLength(), (double) getDecayLength(), 0.0, (double) getReleaseLength() };
        const float slopes[] = { 0.5f, slopeOf (*attackSlopeParam), slopeOf (*decaySlopeParam), 0.5f, slopeOf (*releaseSlopeParam) };
        // Read once, so the whole block uses one sustain level even if the message thread changes
        // it meanwhile.
        const float s = getSustainLevel();

        double e = std::isfinite (state.elapsed) ? (double) state.elapsed : 0.0;
        int stage = juce::jlimit (0, 4, state.stage);
        bool active = true;

        for (int k = 0; k < n; ++k)
        {
            // Time advances before the value is computed, so the first sample of an attack is
            // already one step into the curve.
            e += dt;

            switch (stage)
            {
                // The time beyond the end carries over into the next stage: 10.01 ms into a 10 ms
                // attack starts the decay at 0.01 ms. The margin can end a stage slightly early,
                // hence the lower limit of 0.
                case attack:  if (e + margin >= lengths[attack]) { e = juce::jmax (0.0, e - lengths[attack]); stage = decay; } break;
                case decay:   if (e + margin >= lengths[decay])  { e = juce::jmax (0.0, e - lengths[decay]); stage = sustain; } break;
                // The sample that ends the release is already written as 0, because active is
                // cleared before the value is computed.
                case release: if (e + margin >= lengths[release]) { stage = idle; active = false; } break;
                case sustain: break;
                default:      active = false; break;
            }

            float v = 0.0f;

            if (active)
            {
                const float f = stage == sustain ? 0.0f
                                                 : (float) juce::jlimit (0.0, 1.0, e / juce::jmax ((double) shortestLength, lengths[stage]));

                switch (stage)
                {
                    case attack:  v = attackCurve (f, slopes[attack]); break;
                    case decay:   v = (1.0f - fallCurve (f, slopes[decay])) * (1.0f - s) + s; break;
                    case sustain: v = s; break;
                    case release: v = (1.0f - fallCurve (f, slopes[release])) * state.releaseLevel; break;
                    default:      break;
                }
            }

            out[k] = v;
        }

        state.elapsed = (float) e;
        state.stage = stage;
        state.active = active;
    }

    // setState can clear active and leave the stage as it was; setting it to idle makes getLevelAt
    // return 0 for a stopped state.
    if (! state.active && state.stage != idle)
        state.stage = idle;

    pushDisplayValue (state);
}

//==============================================================================
void ADSRMod::loadState (juce::ValueTree record)
{
    AutoMod::loadState (record);

    if (! record.isValid())
        return;

    for (auto* p : { attackParam.get(), decayParam.get(), releaseParam.get(), attackSlopeParam.get(),
                     decaySlopeParam.get(), releaseSlopeParam.get(), rangeParam.get(), syncParam.get(),
                     sustainParam.get() })
        p->readFromValueTree (record);

    // Sustain is put back to percent with a range of 0 to 100, whatever the record brought.
    sustainParam->setUnits ("%");

    if (auto* vo = sustainParam->getValueObject())
    {
        vo->editRanges ([] (ParameterValueObject::RangeState& r)
        {
            auto& unq = r.get (0);
            unq.maxRange.start = unq.currentRange.start = 0.0f;
            unq.maxRange.end = unq.currentRange.end = 100.0f;
        });
    }

    // The value itself may still lie outside that range: 130 becomes 100, and NaN, which fails
    // both comparisons, becomes 50.
    if (const float v = sustainParam->getCurrentValue(); ! (v >= 0.0f && v <= 100.0f))
        ModRecord::setPlain (*sustainParam, std::isfinite (v) ? juce::jlimit (0.0f, 100.0f, v) : 50.0f);

    // A record without a trigger level keeps the present one.
    setTriggerLevel (ModRecord::getFloat (record, triggerLevelId, getTriggerLevel()));

    // Comes after the units and range were changed above, so that the cached levels match the
    // loaded parameters.
    refreshUnits();
    updateFromParameters();
}

void ADSRMod::saveState (juce::ValueTree record)
{
    if (! record.isValid())
        return;

    for (auto* p : { attackParam.get(), decayParam.get(), sustainParam.get(), releaseParam.get(),
                     attackSlopeParam.get(), decaySlopeParam.get(), releaseSlopeParam.get(),
                     rangeParam.get(), syncParam.get() })
        p->writeToValueTree (record);

    record.setProperty (triggerLevelId, getTriggerLevel(), nullptr);
}
