/*
 * Holds a parameter's value with its ranges, quantisation, listeners and per-sample modulation.
 * Range setters copy the published state, edit the copy and publish it whole, so readers on other
 * threads keep a consistent one through RangeReader. The quantisation setters choose which range
 * set is active and then pull the value into it, which notifies the listeners. For modulation a
 * block goes through prepareModulationBuffer, then the offsets are filled in, then applyModulation
 * turns them into plain values for getModulatedValue; a ready flag ties these steps together.
 */
#include "core/ParameterValueObject.h"

#include <algorithm>
#include <cmath>

namespace
{
// A counter and not a flag, so scopes can nest: notifications stay deferred until the outermost
// one ends. Being thread_local, it leaves the other threads' notifications alone.
thread_local int realtimeNotificationDepth = 0;

// Makes values strictly between -1e-8 and 1e-8 exactly zero, which also keeps denormal numbers out
// of the stored value: 5e-9 becomes 0, while 1e-8 itself stays.
float flushTiny (float v) noexcept
{
    return (v > -1.0e-8f && v < 1.0e-8f) ? 0.0f : v;
}

// Copies bounds, interval and skew, leaving the conversion functions alone.
// Both ranges of a set receive the same functions when the set is configured
// (setRangeSet), so they stay equal; they are never replaced afterwards while
// the audio thread may be calling them.
void copyRangeShape (juce::NormalisableRange<float>& dest, const juce::NormalisableRange<float>& src)
{
    dest.start = src.start;
    dest.end = src.end;
    dest.interval = src.interval;
    dest.skew = src.skew;
    dest.symmetricSkew = src.symmetricSkew;
}

// The conversion functions are std::function objects, which cannot be compared with each other, so
// equality rests on these five fields. Through the operators == it decides whether editRanges
// publishes anything.
bool sameShape (const juce::NormalisableRange<float>& a, const juce::NormalisableRange<float>& b) noexcept
{
    return a.start == b.start && a.end == b.end && a.interval == b.interval && a.skew == b.skew
        && a.symmetricSkew == b.symmetricSkew;
}

float convertTo0to1Clamped (const juce::NormalisableRange<float>& range, float plain)
{
    // Written as a negated comparison so that NaN bounds end here too, along with empty and
    // reversed ranges. It also means jlimit below gets its limits in order.
    if (! (range.end > range.start))
        return 0.0f;

    const auto n = range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
    return std::isfinite (n) ? juce::jlimit (0.0f, 1.0f, n) : 0.0f;
}
} // namespace

//==============================================================================
ScopedRealtimeNotifications::ScopedRealtimeNotifications() noexcept { ++realtimeNotificationDepth; }
ScopedRealtimeNotifications::~ScopedRealtimeNotifications() noexcept { --realtimeNotificationDepth; }
bool ScopedRealtimeNotifications::isActive() noexcept { return realtimeNotificationDepth > 0; }

//==============================================================================
float ParameterValueObject::ParamRangeSet::getNormalisedDefault() const
{
    if (hasPlainDefault)
        return convertTo0to1Clamped (maxRange, plainDefault);

    return defaultValue;
}

bool ParameterValueObject::ParamRangeSet::operator== (const ParamRangeSet& o) const noexcept
{
    return enabled == o.enabled && sameShape (maxRange, o.maxRange) && sameShape (currentRange, o.currentRange)
        && baseKey == o.baseKey && showBaseKey == o.showBaseKey && units == o.units && defaultValue == o.defaultValue
        && hasPlainDefault == o.hasPlainDefault && plainDefault == o.plainDefault;
}

//==============================================================================
ParameterValueObject::RangeReader::RangeReader (const ParameterValueObject& o) noexcept
    : scope (o.ranges),
      activeSet (o.activeRangeSet.load (std::memory_order_relaxed))
{
}

//==============================================================================
ParameterValueObject::ParameterValueObject()
{
    auto initial = std::make_unique<RangeState>();
    auto& unquantised = initial->sets[0];
    unquantised.maxRange = { 0.0f, 1.0f };
    unquantised.currentRange = { 0.0f, 1.0f };

    auto& beat = initial->sets[1];
    beat.maxRange = { 0.015625f, 4.0f };
    beat.currentRange = { 0.015625f, 4.0f };
    beat.units = "meas";

    auto& pitch = initial->sets[2];
    pitch.maxRange = { -24.0f, 24.0f };
    pitch.currentRange = { -24.0f, 24.0f };
    pitch.units = "semis";

    // editRanges and getRangeSet dereference the current state without a check, so one has to be
    // published before the constructor ends.
    ranges.publish (std::move (initial));

    fills[0] = juce::FillType (juce::Colours::white);
    fills[1] = juce::FillType (juce::Colours::white.withMultipliedAlpha (0.33f));
    fills[2] = juce::FillType (juce::Colours::black);
    fills[3] = juce::FillType (juce::Colours::white);
}

ParameterValueObject::~ParameterValueObject()
{
    // AsyncUpdater expects no update to be pending when it is destroyed, so a queued one is
    // cancelled before the base destructor runs.
    cancelPendingUpdate();
    listeners.clear();
}

//==============================================================================
void ParameterValueObject::editRanges (const std::function<void (RangeState&)>& edit)
{
    // The lock covers copy, edit and publish together; otherwise two writers could start from the
    // same state and the later one would drop the other's change. For the same reason edit must
    // not call editRanges itself: the lock is re-entrant, so the inner change would be published
    // and then replaced by the outer copy, which lacks it.
    const juce::ScopedLock sl (rangeWriteLock);
    const auto* current = ranges.peek(); // the writer's own latest
    auto next = std::make_unique<RangeState> (*current);
    edit (*next);

    if (*next == *current)
        return;

    ranges.publish (std::move (next));
}

const ParameterValueObject::ParamRangeSet& ParameterValueObject::getActiveSet() const noexcept
{
    return getRangeSet (activeRangeSet.load (std::memory_order_relaxed));
}

const ParameterValueObject::ParamRangeSet& ParameterValueObject::getRangeSet (int set) const noexcept
{
    return ranges.peek()->get (set);
}

juce::String ParameterValueObject::getUnits() const
{
    const RangeReader r (*this);
    return r->units;
}

//==============================================================================
void ParameterValueObject::setValue (float newValue, bool notify)
{
    // Values that are not finite are dropped, so the old one stays. The new value is stored as
    // given: it is neither clamped nor quantised here, and normalisedValue is not touched.
    if (! std::isfinite (newValue) || newValue == getValue())
        return;

    value.store (flushTiny (newValue), std::memory_order_relaxed);
    // Stored before the listeners run, so a listener that looks at the time sees that of this
    // change.
    lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);

    if (notify)
        notifyListeners (true);
}

void ParameterValueObject::setRangeBounds (float start, float end)
{
    const int active = activeRangeSet.load();

    // Both ranges get the same bounds, which undoes a narrowing of the current range. The stored
    // value is not moved into the new bounds; only the quantisation setters do that, through
    // reclampValue.
    editRanges ([=] (RangeState& r)
    {
        auto& set = r.get (active);
        set.maxRange.start = set.currentRange.start = start;
        set.maxRange.end = set.currentRange.end = end;
    });
}

void ParameterValueObject::setCurrentBounds (float start, float end)
{
    const int active = activeRangeSet.load();

    editRanges ([=] (RangeState& r)
    {
        auto& set = r.get (active);
        set.currentRange.start = start;
        set.currentRange.end = end;
    });
}

void ParameterValueObject::setSkew (float skew)
{
    // The range conversions use the skew as an exponent and divide by it on the way back, so zero,
    // negative and not finite values are refused.
    if (! (std::isfinite (skew) && skew > 0.0f))
        return;

    const int active = activeRangeSet.load();
    // Only the max range takes the skew, as the conversions go through it; the current range gets
    // it when resetCurrentRange copies the shape.
    editRanges ([=] (RangeState& r) { r.get (active).maxRange.skew = skew; });
}

void ParameterValueObject::setSkewForCentre (float centre)
{
    const int active = activeRangeSet.load();

    editRanges ([=] (RangeState& r)
    {
        auto& range = r.get (active).maxRange;

        // A centre on either bound would give log (0), or a division by log (1), which is 0. The
        // skew is left as it was in that case.
        if (centre > range.start && centre < range.end)
        {
            range.symmetricSkew = false;
            // Solves proportion ^ skew = 0.5 for the skew. In 0..100 with centre 25 the proportion
            // is 0.25 and the skew 0.5, and 0.25 ^ 0.5 is 0.5. The formula holds for the one-sided
            // skew, hence symmetricSkew is switched off first.
            range.skew = std::log (0.5f) / std::log ((centre - range.start) / (range.end - range.start));
        }
    });
}

void ParameterValueObject::resetCurrentRange()
{
    const int active = activeRangeSet.load();

    editRanges ([=] (RangeState& r)
    {
        auto& set = r.get (active);
        copyRangeShape (set.currentRange, set.maxRange);
    });
}

void ParameterValueObject::setRangeSet (int setIndex, const juce::NormalisableRange<float>& range, int baseKey, bool showBaseKey)
{
    // RangeState::get maps an unknown index to set 0, so without this check a bad index would
    // overwrite the unquantised set.
    if (setIndex < 0 || setIndex > 2)
        return;

    editRanges ([&] (RangeState& r)
    {
        auto& set = r.get (setIndex);

        if (setIndex == 1)
        {
            set.enabled = true;
            set.units = "meas";
        }
        else if (setIndex == 2)
        {
            set.enabled = true;
            set.units = "semis";
            set.baseKey = juce::jlimit (0, 11, baseKey);
            set.showBaseKey = showBaseKey;
        }

        set.maxRange = range;
        set.currentRange = range;
    });
}

//==============================================================================
void ParameterValueObject::setDefaultValue (float v, bool alreadyNormalised)
{
    if (! std::isfinite (v))
        return;

    // The set is chosen by the quantisation indices and not by activeRangeSet, in the same way as
    // in getDefaultValue. The quantisation therefore has to be chosen before the default that
    // belongs to it: on a new object (beat 0, pitch 1) the default goes to set 0.
    const int target = beatQuantIndex.load() != 0 ? 1 : (pitchQuantIndex.load() == 1 ? 0 : 2);

    editRanges ([=] (RangeState& r)
    {
        auto& set = r.get (target);

        if (alreadyNormalised)
        {
            set.hasPlainDefault = false;
            set.defaultValue = juce::jlimit (0.0f, 1.0f, v);
            return;
        }

        // A plain default is normalised through the set's own (skewed) range, so
        // the host's "reset to default" lands on the plain value.
        set.hasPlainDefault = true;
        set.plainDefault = v;
        // In an unskewed pitch range of -24..24 a plain default of 12 is stored as (12 + 24) / 48
        // = 0.75.
        set.defaultValue = set.getNormalisedDefault();
    });
}

float ParameterValueObject::getDefaultValue() const
{
    const RangeReader r (*this);

    if (beatQuantIndex.load() != 0)
        return r->get (1).getNormalisedDefault();

    if (pitchQuantIndex.load() == 1)
        return r->get (0).getNormalisedDefault();

    return r->get (2).getNormalisedDefault();
}

void ParameterValueObject::setUnits (const juce::String& newUnits)
{
    editRanges ([&] (RangeState& r)
    {
        r.units = newUnits;
        r.get (0).units = newUnits;
    });
}

void ParameterValueObject::reclampValue()
{
    const RangeReader r (*this);
    const auto& range = r.active().currentRange;
    const float current = getValue();
    float v = current;

    if (v < range.start)
        v = range.start;
    else
        v = juce::jmin (v, juce::jmax (range.start, range.end));

    if (v != current)
    {
        value.store (flushTiny (v), std::memory_order_relaxed);
        lastChangeTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
        notifyListeners (true);
    }
}

void ParameterValueObject::setBeatQuantIndex (int index)
{
    // These two indices only switch on whole numbers. beatQuantIndex, the active set and the
    // stored value stay as they are, and integerOnly is not cleared again by the quantisation
    // setters.
    if (index == 6 || index == 9)
    {
        integerOnly = true;
        return;
    }

    beatQuantIndex = index;

    if (index != 0)
    {
        editRanges ([] (RangeState& r)
        {
            auto& beat = r.get (1);
            beat.enabled = true;
            beat.units = "meas";
            r.units = "meas";
            r.get (0).units = "meas";
        });

        // Beat and pitch quantisation exclude each other: choosing a beat length puts the pitch
        // index back to 1, its off value, and choosing a scale sets beatQuantIndex to 0.
        activeRangeSet = 1;
        pitchQuantIndex = 1;
    }
    else
    {
        activeRangeSet = 0;
        editRanges ([] (RangeState& r) { r.units = r.get (0).units; });
    }

    // Has to come last, as it reads the active set and the ranges stored above. Going from pitch
    // at 12 to the initial beat range, which ends at 4, changes the value to 4 and calls the
    // listeners.
    reclampValue();
}

void ParameterValueObject::setPitchQuantIndex (int index)
{
    pitchQuantIndex = index;

    if (index == 1)
    {
        activeRangeSet = 0;
        editRanges ([] (RangeState& r) { r.units = r.get (0).units; });
    }
    else
    {
        editRanges ([] (RangeState& r)
        {
            auto& pitch = r.get (2);
            pitch.enabled = true;
            pitch.units = "semis";
            // Choosing a scale widens the current range to the full bounds again; its interval and
            // skew are kept.
            pitch.currentRange.start = pitch.maxRange.start;
            pitch.currentRange.end = pitch.maxRange.end;
            r.units = "semis";
            r.get (0).units = "semis";
        });

        activeRangeSet = 2;
        beatQuantIndex = 0;
    }

    reclampValue();
}

void ParameterValueObject::setBaseKey (int key)
{
    // The double remainder wraps negative keys as well: 14 becomes 2 and -1 becomes 11.
    // setRangeSet clamps its key to 0..11 instead.
    editRanges ([key] (RangeState& r) { r.get (2).baseKey = ((key % 12) + 12) % 12; });
}

// Beat quantisation wins over pitch. For pitch the index is a mask of semitones counted from the
// base key, and x, cut to a whole number, moves up to the next semitone whose bit is set. With
// base key 0 and bits 0 and 4, 3.7 is cut to 3 and becomes 4.
float ParameterValueObject::quantizeValue (float x) const
{
    if (! std::isfinite (x))
        return x;

    const int beatIndex = beatQuantIndex.load (std::memory_order_relaxed);

    if (beatIndex != 0)
        return (float) quantizeBeatLength ((double) x, beatIndex);

    const int mask = pitchQuantIndex.load (std::memory_order_relaxed);

    // Only the twelve semitone bits count; a mask without any is no scale.
    if (mask <= 1 || (mask & 0xfff) == 0)
        return x;

    // The root at or below x: the base key moved down by whole octaves.
    const int baseKey = RangeReader (*this)->get (2).baseKey;
    int r = baseKey;

    // For base key 2 and x = -5 the distance of 7 rounds up to one octave, so the root becomes
    // -10.
    if ((double) r > (double) x)
        r -= 12 * (int) std::ceil (((double) baseKey - (double) x) / 12.0);

    const double truncated = std::trunc ((double) x);

    // Larger values are returned unchanged; below this limit the whole part and the few semitones
    // added to it fit an int.
    if (std::abs (truncated) > 1.0e7)
        return x;

    const int d = (int) truncated;
    // Semitones from the root up to d, wrapped into 0..11 so that it can serve as a bit number.
    const int e = (((d - r) % 12) + 12) % 12;
    const int bits = mask & 0xfff;

    int f = -1;

    for (int bit = e; bit < 12; ++bit)
        if ((bits >> bit) & 1)
        {
            f = bit;
            break;
        }

    if (f < 0)
    {
        // No bit is left in this octave, so the first one of the next is taken. With bits 0 and 4
        // and base key 0, 5 finds nothing from bit 5 on, f becomes 12 and the result is 5 + 12 - 5
        // = 12.
        for (int bit = 0; bit < 12; ++bit)
            if ((bits >> bit) & 1)
            {
                f = 12 + bit;
                break;
            }
    }

    return (float) (d + f - e);
}

// Works on the magnitude and puts the sign back at the end, so a negative length mirrors the
// positive one. Magnitudes below 1/256 count as 0 for every index, also those the switch leaves
// alone.
double ParameterValueObject::quantizeBeatLength (double a, int index)
{
    if (! std::isfinite (a))
        return a;

    double x = std::abs (a);

    if (x < 0.00390625)
        x = 0.0;

    // The nearest power of two is found on the logarithmic scale, so the border between 2 and 4 is
    // about 2.83 and not 3. Zero is handled apart because its logarithm is not finite.
    const auto powerOfTwo = [] (double v) { return v > 0.0 ? std::pow (2.0, std::round (std::log2 (v))) : 0.0; };
    double c = x;

    switch (index)
    {
        case 2:
        {
            double p = powerOfTwo (x);
            // p can lie below x, so it is doubled once x is clearly above it, and the result is
            // three quarters of the power above. 0.8 has p = 1 and gives 0.75; 1.2 has p = 1,
            // doubled to 2, and gives 1.5.
            if (x > 1.1 * p) p *= 2.0;
            c = 0.75 * p;
            break;
        }
        case 3:
            c = powerOfTwo (x);
            break;
        case 4:
        {
            double p = powerOfTwo (x);
            if (x > 1.1 * p) p *= 2.0;
            // Two thirds of the power above: 0.7 has p = 0.5, doubled to 1, and gives 0.667.
            c = 2.0 * p / 3.0;
            break;
        }
        case 5:
        {
            double p = powerOfTwo (x);
            if (x >= 1.1 * p) p *= 2.0;

            // Picks the closest of two thirds, three quarters and the whole of p by fixed borders.
            // 0.3 has p = 0.25, doubled to 0.5; the ratio 0.6 falls to two thirds, so the result
            // is 0.333. For x = 0 p is 0 as well, and the first test keeps the 0.
            if (x <= 0.52 * p)      c = x;
            else if (x <= 0.68 * p) c = 2.0 * p / 3.0;
            else if (x <= 0.8 * p)  c = 0.75 * p;
            else                    c = p;

            if (x > 1.0 && c < 1.0 && c > 0.0)
                c = 1.0 / c;
            break;
        }
        case 6:
        case 9:
            c = std::round (x);
            break;
        case 7:
        {
            // The limit keeps the conversion to long long defined for very large x.
            const auto n = (long long) std::trunc (juce::jmin (x, 1.0e15));
            c = (double) (n - (n % 2) + 2);
            break;
        }
        case 8:
        {
            const auto n = (long long) std::trunc (juce::jmin (x, 1.0e15));
            const auto m = (long long) std::trunc (juce::jmin (x - 1.0, 1.0e15));
            c = (double) (n - (m % 2) + 1);
            break;
        }
        case 10:
            // Above 1 whole numbers, up to 1 the reciprocals of whole numbers: 0.3 gives 1 / round
            // (3.33) = 0.333. Zero is kept apart to avoid dividing by it.
            c = x > 1.0 ? std::round (x) : (x > 0.0 ? 1.0 / std::round (1.0 / x) : 0.0);
            break;
        case 11:
        {
            const auto n = (long long) std::trunc (juce::jmin (x, 1.0e15));
            // The integer division gives the steps 1, 6, 11 and so on: 7 becomes 5 + 1 = 6.
            c = (double) ((n / 5) * 5 + 1);
            break;
        }
        default:
            break;
    }

    return a < 0.0 ? -c : c;
}

//==============================================================================
void ParameterValueObject::setColour (juce::Colour c, bool sameForBoth)
{
    colour = c;
    colourSet = true;
    fills[3] = juce::FillType (c);
    fills[1] = juce::FillType (sameForBoth ? c : c.withMultipliedAlpha (0.33f));
}

void ParameterValueObject::addListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.add (listener);
}

void ParameterValueObject::removeListener (Listener* listener)
{
    if (listener != nullptr)
        listeners.remove (listener);
}

void ParameterValueObject::callListeners()
{
    listeners.call ([this] (Listener& l) { l.valueObjectChanged (*this); });
}

void ParameterValueObject::notifyListeners (bool synchronous)
{
    // Without listeners nothing is flagged or posted, so a listener added later is not told about
    // earlier changes.
    if (listeners.isEmpty())
        return;

    if (ScopedRealtimeNotifications::isActive())
    {
        // Several changes before the next flush merge into one call, as only a flag is kept. This
        // happens for synchronous requests too.
        pendingNotification.store (true, std::memory_order_release);
        return;
    }

    if (synchronous)
        callListeners();
    else
        triggerAsyncUpdate();
}

bool ParameterValueObject::flushPendingNotification()
{
    // The flag is cleared before the listeners are called, so a change flagged during the calls is
    // kept for the next flush.
    if (! pendingNotification.exchange (false, std::memory_order_acq_rel))
        return false;

    callListeners();
    return true;
}

void ParameterValueObject::handleAsyncUpdate()
{
    callListeners();
}

//==============================================================================
void ParameterValueObject::allocateBuffers()
{
    if (modulationBuffer == nullptr)
        modulationBuffer.calloc ((size_t) modulationBufferSize);

    if (modulatedValues == nullptr)
        modulatedValues.calloc ((size_t) modulationBufferSize);

    // Stays 0 until both arrays exist, so every length limited to it is 0 until then.
    bufferCapacity = modulationBufferSize;
}

void ParameterValueObject::setPerSampleModulation (bool shouldTakePerSample)
{
    // The arrays are allocated before the flag goes up, since applyModulation looks at the flag to
    // decide whether to work. Switching off keeps them.
    if (shouldTakePerSample)
        allocateBuffers();

    perSampleModulation = shouldTakePerSample;
}

void ParameterValueObject::prepareModulationBuffer (int numSamples)
{
    // Normally allocated already by setPerSampleModulation; the buffer is
    // never reallocated for a long block, the block is clamped instead.
    if (modulationBuffer == nullptr || modulatedValues == nullptr)
        allocateBuffers();

    const int n = juce::jlimit (0, bufferCapacity, numSamples);
    juce::FloatVectorOperations::clear (modulationBuffer.get(), n);
    // Lowering the flag lets applyModulation run for the new block; until it has,
    // getModulatedValue returns the plain value.
    modulatedValuesReady.store (false, std::memory_order_relaxed);
}

void ParameterValueObject::applyModulation (int numSamples)
{
    // The ready flag makes a second call in the same block do nothing, so the history and the
    // extremes are not recorded twice.
    if (! perSampleModulation.load (std::memory_order_relaxed)
        || modulationBuffer == nullptr
        || modulatedValuesReady.load (std::memory_order_relaxed))
        return;

    if (modulatedValues == nullptr)
        allocateBuffers();

    const int n = juce::jlimit (0, bufferCapacity, numSamples);
    // Thins the block for the history: 512 samples give a step of 64 and 8 entries, 20 samples a
    // step of 2 and 10 entries. Blocks under 8 samples need the lower limit, as a step of 0 would
    // divide by zero below.
    const int step = juce::jmax (1, n / 8);

    float maxOffset = 0.0f, minOffset = 0.0f;
    int history = historyIndex.load (std::memory_order_relaxed);

    for (int i = 0; i < n; ++i)
    {
        float e = modulationBuffer[i];

        if (! std::isfinite (e))
            e = modulationBuffer[i] = 0.0f;

        maxOffset = juce::jmax (maxOffset, e);
        minOffset = juce::jmin (minOffset, e);

        if (i % step == 0)
        {
            // The index only counts up while blocks are processed and is wrapped here into the 64
            // entries, so 70 lands on entry 6.
            modulationHistory[(size_t) (((history % historySize) + historySize) % historySize)].store (e, std::memory_order_relaxed);
            ++history;
        }
    }

    historyIndex.store (history, std::memory_order_relaxed);

    const RangeReader ranges (*this);
    const auto& range = ranges.active().maxRange;
    float p = range.end > range.start ? range.convertTo0to1 (juce::jlimit (range.start, range.end, getValue())) : 0.0f;
    p = std::isfinite (p) ? juce::jlimit (0.0f, 1.0f, p) : 0.0f;

    for (int i = 0; i < n; ++i)
    {
        // The offset is added to the normalised position, so it follows the skew: in a linear
        // range 0..10 a value of 5 with offset 0.25 gives 0.75, then 7.5. These values are not
        // quantised.
        const float q = juce::jlimit (0.0f, 1.0f, p + modulationBuffer[i]);
        modulatedValues[i] = range.convertFrom0to1 (q);
    }

    blockMax.exchange (maxOffset);
    blockMin.exchange (minOffset);
    modulatedValuesReady.store (true, std::memory_order_relaxed);
}

float ParameterValueObject::getModulatedValue (int index) const noexcept
{
    if (modulatedValues == nullptr || bufferCapacity <= 0 || ! modulatedValuesReady.load (std::memory_order_relaxed))
        return getValue();

    // The index is limited to the buffer and not to the last block, so entries past that block's
    // length are not from it.
    return modulatedValues[juce::jlimit (0, bufferCapacity - 1, index)];
}

void ParameterValueObject::publishModulationValue() noexcept
{
    const float amount = modulationAmount.load (std::memory_order_relaxed);

    // Writes only on a change, so an unchanged amount costs a plain read instead of an exchange.
    if (displayModulation.load (std::memory_order_relaxed) != amount)
        displayModulation.exchange (amount);
}

// Clears what the blocks have left behind: history, extremes, both arrays and the ready flag. The
// modulation amount, its displayed copy and the link count are not reset here.
void ParameterValueObject::clearModulation()
{
    audioRateActive = false;
    historyIndex = 0;

    for (auto& h : modulationHistory)
        h.store (0.0f, std::memory_order_relaxed);

    blockMax.exchange (0.0f);
    blockMin.exchange (0.0f);

    if (modulationBuffer != nullptr)
        juce::FloatVectorOperations::clear (modulationBuffer.get(), bufferCapacity);

    if (modulatedValues != nullptr)
        juce::FloatVectorOperations::clear (modulatedValues.get(), bufferCapacity);

    modulatedValuesReady = false;
}
