/*
 * Translates between a parameter's value object and the properties of a ValueTree. write stores
 * the bounds, units, indices and plain value, and the read functions each recover one part, so a
 * caller can restore them separately. Bounds and the plain value pass through finiteNumber, and a
 * bound that fails it is replaced by a fallback. Current ranges are clamped to max ranges, which
 * makes the max range the first thing readRanges has to settle.
 */
#include "core/ParamRecord.h"

#include "core/ParamValueMapping.h"

#include <cmath>

namespace
{
// These names are the stored format, shared by write and the read functions; after a rename,
// existing records would be read as if the entry were missing.
const juce::Identifier unqCurrentMinId ("UnQ_Prop_CurrentRange_min");
const juce::Identifier unqCurrentMaxId ("UnQ_Prop_CurrentRange_max");
const juce::Identifier unqMaxMinId ("UnQ_Prop_MaxRange_min");
const juce::Identifier unqMaxMaxId ("UnQ_Prop_MaxRange_max");
const juce::Identifier beatCurrentMinId ("Beat_Prop_CurrentRange_min");
const juce::Identifier beatCurrentMaxId ("Beat_Prop_CurrentRange_max");
const juce::Identifier pitchCurrentMinId ("Pitch_Prop_CurrentRange_min");
const juce::Identifier pitchCurrentMaxId ("Pitch_Prop_CurrentRange_max");
const juce::Identifier unitsId ("units");
const juce::Identifier qIndexId ("QIndex");
const juce::Identifier pitchQIndexId ("pitch_QIndex");
const juce::Identifier automatorId ("Automator");

// A stored bound, or the fallback when it is missing or not a finite number.
float readBound (const juce::ValueTree& record, const juce::Identifier& key, float fallback)
{
    double d = 0.0;

    if (! record.hasProperty (key) || ! ParamRecord::finiteNumber (record[key], d))
        return fallback;

    return (float) d;
}

// An absent key tells readCurrentRange to use the max range's bound, so removing the key is how
// "not narrowed" is stored.
void setOrRemove (juce::ValueTree& record, const juce::Identifier& key, bool write, float v)
{
    if (write)
        record.setProperty (key, (double) v, nullptr);
    else
        record.removeProperty (key, nullptr);
}

// Restores a set's current range from the record, inside its max range; an
// empty or inverted result takes the whole max range.
void readCurrentRange (const juce::ValueTree& record, ParameterValueObject::ParamRangeSet& set,
                       const juce::Identifier& minKey, const juce::Identifier& maxKey)
{
    const auto& mx = set.maxRange;
    // With a max range of 0..10, a stored 5..20 becomes 5..10. A stored 12..20 clamps to 10..10,
    // which is empty, so the result is 0..10.
    const float start = juce::jlimit (mx.start, mx.end, readBound (record, minKey, mx.start));
    const float end = juce::jlimit (mx.start, mx.end, readBound (record, maxKey, mx.end));

    set.currentRange.start = start < end ? start : mx.start;
    set.currentRange.end = start < end ? end : mx.end;
}
} // namespace

const juce::Identifier ParamRecord::valueKey ("value");

// result can hold a non-finite number after a failure, so it may be used only when this returns
// true.
bool ParamRecord::finiteNumber (const juce::var& v, double& result)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();

        // Refuses words such as "nan" and text with a unit before parsing, because getDoubleValue
        // reports no errors. A number that overflows to infinity is left to the isfinite test at
        // the end.
        if (text.isEmpty() || ! text.containsOnly ("0123456789.-+eE"))
            return false;

        result = text.getDoubleValue();
    }
    else if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
    {
        result = (double) v;
    }
    else
    {
        return false;
    }

    return std::isfinite (result);
}

// A ValueTree is a handle to shared data, so changes to this by-value copy reach the caller's
// tree. The null undo manager keeps them out of any undo history.
void ParamRecord::write (const ParameterValueObject& object, float hostValue, juce::ValueTree record)
{
    const auto ranges = object.readRanges();
    const auto& unq = ranges->get (0);

    record.setProperty (unqCurrentMinId, (double) unq.currentRange.start, nullptr);
    record.setProperty (unqCurrentMaxId, (double) unq.currentRange.end, nullptr);
    record.setProperty (unqMaxMinId, (double) unq.maxRange.start, nullptr);
    record.setProperty (unqMaxMaxId, (double) unq.maxRange.end, nullptr);

    // Written only where they differ from the max range; a stale key from an
    // earlier write into the same record is removed.
    const auto& beat = ranges->get (1);
    const auto& pitch = ranges->get (2);
    // Each bound is tested by itself: with a beat max range of 0..8 and a current range of 2..8,
    // only the min key is written. The beat and pitch max ranges are not stored, so the reader
    // fills gaps from its own.
    setOrRemove (record, beatCurrentMinId, beat.currentRange.start != beat.maxRange.start, beat.currentRange.start);
    setOrRemove (record, beatCurrentMaxId, beat.currentRange.end != beat.maxRange.end, beat.currentRange.end);
    setOrRemove (record, pitchCurrentMinId, pitch.currentRange.start != pitch.maxRange.start, pitch.currentRange.start);
    setOrRemove (record, pitchCurrentMaxId, pitch.currentRange.end != pitch.maxRange.end, pitch.currentRange.end);

    record.setProperty (unitsId, ranges->units, nullptr);
    record.setProperty (qIndexId, object.beatQuantIndex.load(), nullptr);
    record.setProperty (pitchQIndexId, object.pitchQuantIndex.load(), nullptr);
    // The position is mapped over the active set's max range, so narrowing the current range does
    // not alter the stored value.
    record.setProperty (valueKey, (double) ParamValueMapping::fromNormalised (ranges.active().maxRange, hostValue), nullptr);

    // An existing child is kept with its contents, so repeated writes do not add a second one.
    record.getOrCreateChildWithName (automatorId, nullptr);
}

bool ParamRecord::readValue (const juce::ValueTree& record, double& value)
{
    return record.hasProperty (valueKey) && finiteNumber (record[valueKey], value);
}

void ParamRecord::readRanges (const juce::ValueTree& record, ParameterValueObject::RangeState& r)
{
    auto& unq = r.get (0);

    // A bad max range (missing, not finite, empty or inverted) keeps the
    // parameter's own.
    const float maxStart = readBound (record, unqMaxMinId, unq.maxRange.start);
    const float maxEnd = readBound (record, unqMaxMaxId, unq.maxRange.end);

    // The bounds are judged as a pair after the fallbacks. With an own range of 0..1, a lone
    // stored max of 5 gives 0..5, while a lone stored min of 3 gives 3..1 and is dropped.
    if (maxStart < maxEnd)
    {
        unq.maxRange.start = maxStart;
        unq.maxRange.end = maxEnd;
    }

    // Has to follow the max range update, since the clamping uses the new bounds.
    readCurrentRange (record, unq, unqCurrentMinId, unqCurrentMaxId);
    readCurrentRange (record, r.get (1), beatCurrentMinId, beatCurrentMaxId);
    readCurrentRange (record, r.get (2), pitchCurrentMinId, pitchCurrentMaxId);
}

int ParamRecord::readBeatIndex (const juce::ValueTree& record)
{
    return (int) record.getProperty (qIndexId, 0);
}

int ParamRecord::readPitchIndex (const juce::ValueTree& record)
{
    // A stored 0 or negative index becomes 1.
    return juce::jmax (1, (int) record.getProperty (pitchQIndexId, 1));
}

juce::String ParamRecord::readUnits (const juce::ValueTree& record, const juce::String& fallback)
{
    // The fallback applies only when the property is missing; stored empty units are returned as
    // empty.
    return record.getProperty (unitsId, fallback).toString();
}
