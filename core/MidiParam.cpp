#include "core/MidiParam.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "core/UiHooks.h"

#include <cmath>
#include <limits>

std::atomic<bool> directHostGestures { true };

namespace
{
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
const juce::Identifier valueId ("value");
const juce::Identifier automatorId ("Automator");
const juce::Identifier invertedId ("inverted");

constexpr juce::uint32 hostGestureEndDelayMs = 100;

// A finite number, also when stored as text (records read back from XML hold
// every property as text).
bool finiteNumber (const juce::var& v, double& result)
{
    if (v.isString())
    {
        const auto text = v.toString().trim();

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

// A stored bound, or the fallback when it is missing or not a finite number.
float readBound (const juce::ValueTree& record, const juce::Identifier& key, float fallback)
{
    double d = 0.0;

    if (! record.hasProperty (key) || ! finiteNumber (record[key], d))
        return fallback;

    return (float) d;
}

void setOrRemove (juce::ValueTree& record, const juce::Identifier& key, bool write, float v)
{
    if (write)
        record.setProperty (key, (double) v, nullptr);
    else
        record.removeProperty (key, nullptr);
}

// Conversions over a range read once. A host's position is kept as the
// host set it: the plain value is clamped, not snapped to the range's
// interval (the parameter's own value is snapped where it is set).
float toNormalised (const juce::NormalisableRange<float>& range, float plain)
{
    return range.convertTo0to1 (juce::jlimit (range.start, range.end, plain));
}

float fromNormalised (const juce::NormalisableRange<float>& range, float normalised)
{
    return range.convertFrom0to1 (juce::jlimit (0.0f, 1.0f, normalised));
}

// Restores a set's current range from the record, inside its max range; an
// empty or inverted result takes the whole max range.
void readCurrentRange (const juce::ValueTree& record, ParameterValueObject::ParamRangeSet& set,
                       const juce::Identifier& minKey, const juce::Identifier& maxKey)
{
    const auto& mx = set.maxRange;
    const float start = juce::jlimit (mx.start, mx.end, readBound (record, minKey, mx.start));
    const float end = juce::jlimit (mx.start, mx.end, readBound (record, maxKey, mx.end));

    set.currentRange.start = start < end ? start : mx.start;
    set.currentRange.end = start < end ? end : mx.end;
}
} // namespace

//==============================================================================
juce::String MidiParam::makeId (const juce::String& id, const MidiParam* other)
{
    if (id.isNotEmpty())
        return id;

    if (other != nullptr && makeLearnKey (other->getLearnKey().toString()).isNotEmpty())
        return other->getLearnKey().toString();

    return "invalid";
}

MidiParam::MidiParam (const juce::String& id, juce::NormalisableRange<float> range)
    : juce::RangedAudioParameter (juce::ParameterID (makeId (id, nullptr)), makeId (id, nullptr)),
      sharedData (getSharedData())
{
    setLearnKeyFromName (id);

    auto* object = new ParameterValueObject();
    object->setRangeSet (0, range);
    attachTo (object);
}

MidiParam::MidiParam (const juce::String& id, MidiParam* other)
    : juce::RangedAudioParameter (juce::ParameterID (makeId (id, other)), makeId (id, other)),
      sharedData (getSharedData())
{
    if (makeLearnKey (id).isNotEmpty())
        setLearnKeyFromName (id);
    else if (other != nullptr && makeLearnKey (other->getLearnKey().toString()).isNotEmpty())
        learnKey = other->getLearnKey();
    else
        learnKey = "invalid";

    if (other != nullptr)
        saveMode = other->saveMode;

    shareValueWith (other, true);
}

MidiParam::MidiParam (MidiParam* other)
    : MidiParam (makeId ({}, other), other)
{
}

MidiParam::~MidiParam()
{
    stopTimer();
    stopLearnTimer();
    detachFromValueObject();
    masterReference.clear();
    sharingParam = nullptr;
    valueStrings.clear();
    valueObject = nullptr;
}

//==============================================================================
void MidiParam::attachTo (ParameterValueObject* object)
{
    valueObject = object;

    if (object != nullptr)
    {
        object->addListener (this);
        object->gestureFlag.addListener (this);
        object->heldFlag.addListener (this);
    }
}

void MidiParam::detachFromValueObject()
{
    if (valueObject != nullptr)
    {
        valueObject->removeListener (this);
        valueObject->gestureFlag.removeListener (this);
        valueObject->heldFlag.removeListener (this);
    }
}

//==============================================================================
float MidiParam::getValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const float n = valueObject->normalisedValue.load (std::memory_order_relaxed);
    return isInverted() ? 1.0f - n : n;
}

void MidiParam::setValue (float newValue)
{
    if (valueObject == nullptr || ! std::isfinite (newValue))
        return;

    if (valueObject->gestureActive.load() || newValue == getValue())
        return;

    lastHostValue.store (newValue, std::memory_order_relaxed);
    hostSetCount.fetch_add (1, std::memory_order_release);
    setNormalisedValue (newValue, false);
}

float MidiParam::getDefaultValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const float d = juce::jlimit (0.0f, 1.0f, valueObject->getDefaultValue());
    return isInverted() ? 1.0f - d : d;
}

juce::String MidiParam::getName (int) const
{
    return hostName;
}

juce::String MidiParam::getLabel() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

int MidiParam::getNumSteps() const
{
    if (valueObject == nullptr)
        return juce::AudioProcessor::getDefaultNumParameterSteps();

    if (isBoolean())
        return 2;

    if (valueObject->integerOnly.load())
    {
        const auto ranges = valueObject->readRanges();
        const auto& range = ranges.active().maxRange;
        const double steps = std::floor ((double) range.end - (double) range.start) + 1.0;
        return (int) juce::jlimit (2.0, (double) std::numeric_limits<int>::max() - 1.0, steps);
    }

    if (valueObject->activeRangeSet.load() != 0)
        return 32767;

    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    if (valueObject == nullptr)
        return false;

    return isBoolean() || valueObject->integerOnly.load() || valueObject->activeRangeSet.load() != 0;
}

bool MidiParam::isBoolean() const
{
    if (valueObject == nullptr)
        return false;

    const auto ranges = valueObject->readRanges();
    const auto& range = ranges.active().maxRange;
    return range.start == 0.0f && range.end == 1.0f && valueObject->integerOnly.load();
}

juce::String MidiParam::getText (float normalisedValue, int) const
{
    // The host passes its own (possibly inverted) position; the text is of
    // the value the parameter takes there (quantised, whole for integer
    // parameters), so it agrees with the sound and a restored project.
    const float n = isInverted() ? 1.0f - normalisedValue : normalisedValue;
    return juce::String (snapPlainValue (plainFromNormalised (n)));
}

float MidiParam::plainFromNormalised (float normalised) const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto ranges = valueObject->readRanges();
    return fromNormalised (ranges.active().maxRange, normalised);
}

float MidiParam::normalisedFromPlain (float plain) const
{
    if (valueObject == nullptr)
        return 0.0f;

    const auto ranges = valueObject->readRanges();
    return toNormalised (ranges.active().maxRange, plain);
}

float MidiParam::snapPlainValue (float plain) const
{
    if (valueObject == nullptr || ! std::isfinite (plain))
        return plain;

    const float q = valueObject->quantizeValue (plain);
    return valueObject->integerOnly.load() ? std::round (q) : q;
}

float MidiParam::getValueForText (const juce::String& text) const
{
    const float plain = text.getFloatValue();

    if (! std::isfinite (plain))
        return getValue();

    return plainToHostNormalised (plain);
}

bool MidiParam::isOrientationInverted() const
{
    return isInverted();
}

juce::String MidiParam::getCurrentValueAsText() const
{
    return juce::String (getCurrentValue(), 2);
}

const juce::NormalisableRange<float>& MidiParam::getNormalisableRange() const
{
    static const juce::NormalisableRange<float> fallback;
    return valueObject != nullptr ? valueObject->getMaxRange() : fallback;
}

float MidiParam::plainToHostNormalised (float plain) const
{
    float n = normalisedFromPlain (snapPlainValue (plain));

    if (! std::isfinite (n))
        n = 0.0f;

    return isInverted() ? 1.0f - n : n;
}

//==============================================================================
void MidiParam::setNormalisedValue (float v, bool notifyHost, double timeStamp)
{
    applyNormalisedValue (v, notifyHost, timeStamp, false);
}

void MidiParam::applyNormalisedValue (float v, bool notifyHost, double, bool force)
{
    if (valueObject == nullptr || ! std::isfinite (v))
        return;

    auto& vo = *valueObject;

    if (! force && getValue() == v && vo.valueInitialised.load())
        return;

    vo.valueInitialised = true;
    lastSetTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    lastSetValue.store (v, std::memory_order_relaxed);

    if (isInverted())
        v = 1.0f - v;

    // One reading of the ranges for the whole step (they may change on
    // another thread meanwhile).
    const auto ranges = vo.readRanges();
    const auto& maxRange = ranges.active().maxRange;
    const float plain = fromNormalised (maxRange, v);

    // The host's position stays as the host set it (a host compares it
    // after a project's save and load); the plain value below is what an
    // integer parameter rounds to, and its text shows (getText).
    const float q = vo.quantizeValue (plain);
    float n = toNormalised (maxRange, q);

    if (! std::isfinite (n))
        n = 0.0f;

    const bool changed = vo.normalisedValue.load (std::memory_order_relaxed) != n;
    vo.normalisedValue.store (n, std::memory_order_relaxed);

    float m = fromNormalised (maxRange, n + vo.modulationAmount.load (std::memory_order_relaxed));
    m = ranges.active().currentRange.snapToLegalValue (m);
    m = vo.quantizeValue (m);
    m = maxRange.snapToLegalValue (m);

    if (vo.integerOnly.load())
        m = std::round (m);

    if (! std::isfinite (m) || m == vo.getValue())
        return;

    vo.setValue (m, notifyHost);

    if (notifyHost)
    {
        if (changed)
            sendValueChangedMessageToListeners (getValue());

        broadcastChange();
    }
}

void MidiParam::setPlainValue (float plain)
{
    if (std::isfinite (plain))
        setNormalisedValue (plainToHostNormalised (plain), true);
}

void MidiParam::setRange (float start, float end)
{
    if (valueObject == nullptr || ! std::isfinite (start) || ! std::isfinite (end) || ! (end > start))
        return;

    auto& vo = *valueObject;
    bool widen = false;

    {
        const auto ranges = vo.readRanges();
        const auto& current = ranges.active().currentRange;
        const auto& maxRange = ranges.active().maxRange;

        if (current.start == start && current.end == end)
            return;

        widen = (maxRange.start == 0.0f && maxRange.end == 1.0f) || start < maxRange.start || end > maxRange.end;
    }

    if (widen)
        vo.setRangeBounds (start, end);

    vo.setCurrentBounds (start, end);

    const float clamped = juce::jlimit (start, end, getCurrentValue());
    applyNormalisedValue (plainToHostNormalised (clamped), true, 0.0, true);
    broadcastChange();
}

void MidiParam::setSkew (float skew)
{
    if (valueObject == nullptr || ! std::isfinite (skew) || skew <= 0.0f || valueObject->readRanges().active().maxRange.skew == skew)
        return;

    const float n = getValue();
    valueObject->setSkew (skew);
    applyNormalisedValue (n, true, 0.0, true);
}

void MidiParam::setSkewForCentre (float centre)
{
    if (valueObject == nullptr)
        return;

    {
        const auto ranges = valueObject->readRanges();
        const auto& range = ranges.active().maxRange;

        if (! (centre > range.start && centre < range.end))
            return;
    }

    const float n = getValue();
    valueObject->setSkewForCentre (centre);
    applyNormalisedValue (n, true, 0.0, true);
}

void MidiParam::setUnits (const juce::String& text)
{
    if (valueObject == nullptr)
        return;

    if (text != valueObject->getUnits() && (text != "meas" || valueObject->getRangeSet (1).enabled))
        valueObject->setUnits (text);
}

void MidiParam::setMaxRange (float start, float end)
{
    if (valueObject != nullptr && std::isfinite (start) && std::isfinite (end) && end > start)
        valueObject->setRangeBounds (start, end);
}

void MidiParam::setRangeSet (int set, const juce::NormalisableRange<float>& range, int baseKey, bool showBaseKey)
{
    if (valueObject != nullptr)
        valueObject->setRangeSet (set, range, baseKey, showBaseKey);
}

void MidiParam::setDefaultValue (float v, bool alreadyNormalised)
{
    if (valueObject != nullptr)
        valueObject->setDefaultValue (v, alreadyNormalised);
}

void MidiParam::resyncValue()
{
    // After a change of range set or scale the plain value is quantised again
    // and the host position follows it.
    applyNormalisedValue (plainToHostNormalised (getCurrentValue()), true, 0.0, true);
}

void MidiParam::setBeatQuantIndex (int index)
{
    if (valueObject == nullptr)
        return;

    valueObject->setBeatQuantIndex (index);
    resyncValue();
}

void MidiParam::setPitchQuantIndex (int index)
{
    if (valueObject == nullptr)
        return;

    valueObject->setPitchQuantIndex (index);
    resyncValue();
}

void MidiParam::setBaseKey (int key)
{
    if (valueObject == nullptr)
        return;

    valueObject->setBaseKey (key);
    resyncValue();
}

void MidiParam::setModulationAmount (float amount)
{
    if (valueObject != nullptr)
        valueObject->modulationAmount.store (amount, std::memory_order_relaxed);
}

void MidiParam::setValueStrings (const juce::StringArray& texts, bool flag)
{
    valueStrings = texts;
    valueStringsFlag = flag;
}

void MidiParam::setHeld (bool shouldBeHeld)
{
    if (valueObject == nullptr)
        return;

    if ((bool) valueObject->heldFlag.getValue() != shouldBeHeld)
    {
        valueObject->heldFlag = shouldBeHeld;
        broadcastChange();
    }
}

//==============================================================================
void MidiParam::beginGesture()
{
    if (valueObject == nullptr || valueObject->gestureActive.load())
        return;

    if (directHostGestures.load() && hasHostIndex())
        beginChangeGesture();

    valueObject->gestureActive = true;
    valueObject->gestureFlag = true;
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || ! valueObject->gestureActive.load())
        return;

    if (directHostGestures.load() && hasHostIndex())
        endChangeGesture();

    valueObject->gestureActive = false;
    valueObject->gestureFlag = false;
}

void MidiParam::beginHostGestureDeferred()
{
    if (! hostGestureOpen)
    {
        beginChangeGesture();
        hostGestureOpen = true;
    }

    startTimer (10);
}

void MidiParam::timerCallback()
{
    const auto now = juce::Time::getMillisecondCounter();

    if (now - lastSetTime.load() < hostGestureEndDelayMs)
        return;

    if (valueObject != nullptr && valueObject->gestureActive.load())
        return; // a user gesture is still running

    if (hostGestureOpen)
    {
        endChangeGesture();
        hostGestureOpen = false;
    }

    stopTimer();
}

void MidiParam::valueChanged (juce::Value& v)
{
    if (valueObject == nullptr)
        return;

    if (v.refersToSameSourceAs (valueObject->gestureFlag))
    {
        valueObject->gestureActive = (bool) valueObject->gestureFlag.getValue();

        if (hasHostIndex() && ! directHostGestures.load())
        {
            juce::WeakReference<MidiParam> weakThis (this);

            juce::MessageManager::callAsync ([weakThis]
            {
                auto* p = weakThis.get();

                if (p == nullptr || p->valueObject == nullptr)
                    return;

                if ((bool) p->valueObject->gestureFlag.getValue())
                {
                    if (! p->hostGestureOpen)
                    {
                        p->beginChangeGesture();
                        p->hostGestureOpen = true;
                    }
                }
                else
                {
                    // A change outside an open gesture is wrapped in one that
                    // ends after the value has rested.
                    p->beginHostGestureDeferred();
                }
            });
        }
    }
    else if (v.refersToSameSourceAs (valueObject->heldFlag))
    {
        broadcastChange();
    }
}

void MidiParam::valueObjectChanged (ParameterValueObject& object)
{
    if (&object == valueObject.get())
        broadcastChange();
}

void MidiParam::flushDeferredNotifications()
{
    if (valueObject != nullptr)
        valueObject->flushPendingNotification();

    if (pendingGesture.exchange (false) && hasHostIndex())
        beginHostGestureDeferred();
}

//==============================================================================
float MidiParam::getCurrentValue() const
{
    return valueObject != nullptr ? valueObject->getValue() : 0.0f;
}

float MidiParam::getNormalisedValue() const
{
    if (valueObject == nullptr)
        return 0.0f;

    const float n = normalisedFromPlain (valueObject->getValue());
    return std::isfinite (n) ? n : 0.0f;
}

juce::String MidiParam::getUnits() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

const juce::NormalisableRange<float>& MidiParam::getCurrentRange() const
{
    static const juce::NormalisableRange<float> fallback;
    return valueObject != nullptr ? valueObject->getCurrentRange() : fallback;
}

const juce::NormalisableRange<float>& MidiParam::getMaxRange() const
{
    return getNormalisableRange();
}

float MidiParam::applySkew (float x) const
{
    if (! std::isfinite (x))
        return 0.0f;

    x = juce::jlimit (0.0f, 1.0f, x);
    const float skew = getMaxRange().skew;

    if (skew != 1.0f && x != 0.0f)
        x = juce::jlimit (0.0f, 1.0f, std::pow (x, skew));

    return std::isfinite (x) ? x : 0.0f;
}

float MidiParam::getModulationValue() const
{
    return valueObject != nullptr ? valueObject->displayModulation.load() : 0.0f;
}

bool MidiParam::isModulated() const
{
    return valueObject != nullptr
        && (valueObject->modulationAmount.load (std::memory_order_relaxed) != 0.0f
            || valueObject->modulationSum.load (std::memory_order_relaxed) != 0.0f);
}

bool MidiParam::isInGesture() const
{
    return valueObject != nullptr && valueObject->gestureActive.load();
}

bool MidiParam::isHeldOrInGesture() const
{
    return valueObject != nullptr && ((bool) valueObject->heldFlag.getValue() || valueObject->gestureActive.load());
}

//==============================================================================
void MidiParam::shareValueWith (MidiParam* other, bool takeName, bool keepRanges)
{
    if (other == this)
    {
        broadcastChange();
        return;
    }

    if (other != nullptr && other->getValueObject() != nullptr)
    {
        displayPrefix = other->displayPrefix;

        if (takeName)
            setLearnName (other->getName(), false);

        auto* object = other->getValueObject();
        setValueObject (object, keepRanges);
        setHeld ((bool) object->heldFlag.getValue() || object->gestureActive.load());
    }
    else
    {
        setValueObject (new ParameterValueObject(), keepRanges);
        setHeld (false);
        setLearnName ({}, false);
    }

    broadcastChange();
}

void MidiParam::setValueObject (ParameterValueObject* newObject, bool)
{
    // Ranges always come from the shared object: a parameter that shows
    // another's value shows its range too.
    ParameterValueObject::Ptr keep (newObject != nullptr ? newObject : new ParameterValueObject());

    if (keep != valueObject)
    {
        detachFromValueObject();
        attachTo (keep.get());
    }

    broadcastChange();
    findSharingParam();
}

void MidiParam::findSharingParam()
{
    if (sharedData == nullptr)
        return;

    const juce::ScopedLock sl (sharedData->livePluginsLock);

    bool inTopLevel = false;

    for (auto* plugin : sharedData->livePlugins)
        if (plugin != nullptr && plugin->isTopLevel() && plugin->params.contains (this))
            inTopLevel = true;

    if (inTopLevel)
        if (auto* current = sharingParam.get())
            if (current != this && current->getValueObject() == getValueObject())
                return;

    sharingParam = nullptr;

    if (inTopLevel)
        return;

    for (auto* plugin : sharedData->livePlugins)
    {
        if (plugin == nullptr || ! plugin->isTopLevel())
            continue;

        for (auto* p : plugin->params)
        {
            if (p != nullptr && p != this && p->getValueObject() == getValueObject())
            {
                sharingParam = p;
                return;
            }
        }
    }
}

//==============================================================================
MidiLearner& MidiParam::learnTarget() const
{
    if (auto* other = sharingParam.get(); other != nullptr && other != this)
        return *other;

    return const_cast<MidiParam&> (*this);
}

bool MidiParam::isMapped() const                        { return learnTarget().MidiLearner::isMapped(); }
bool MidiParam::isWaitingForKey() const                 { return learnTarget().MidiLearner::isWaitingForKey(); }
void MidiParam::setWaitingForKey (bool shouldWait)      { learnTarget().MidiLearner::setWaitingForKey (shouldWait); }
juce::KeyPress MidiParam::getMappedKey() const          { return learnTarget().MidiLearner::getMappedKey(); }
void MidiParam::setMappedKey (const juce::KeyPress& k)  { learnTarget().MidiLearner::setMappedKey (k); }
juce::Array<MidiMapEntry> MidiParam::getMappings() const { return learnTarget().MidiLearner::getMappings(); }
void MidiParam::addMapping (const MidiMapEntry& entry)  { learnTarget().MidiLearner::addMapping (entry); }
void MidiParam::clearMappings()                         { learnTarget().MidiLearner::clearMappings(); }

int MidiParam::getMidiValue() const
{
    return (int) (getValue() * 127.0f);
}

void MidiParam::handleMidiValue (float v, double timeStamp)
{
    if (valueObject == nullptr || ! std::isfinite (v))
        return;

    const int mode = keyMode.load();

    if (mode != 0 && v > 0.0f)
        v = 1.0f;

    if (v == 0.0f && mode == 2 && hasTriggerAtFullValue())
        return;

    if (mode == 1)
    {
        if (v == 0.0f)
            return;

        v = getCurrentValue() >= 0.5f ? 0.0f : 1.0f;
    }

    // Inside the audio thread's MIDI pass neither the gesture flag (a
    // juce::Value) nor the host's gesture is touched: a flag hands the change
    // to the message thread, which wraps it in a host gesture that ends once
    // the value has rested (the learn timer flushes it).
    const bool realtime = ScopedRealtimeNotifications::isActive();
    const bool beganHere = ! valueObject->gestureActive.load();

    if (beganHere && ! realtime)
        beginGesture();

    applyNormalisedValue (v, true, timeStamp, false);

    // A gesture the user holds is left running.
    if (beganHere)
    {
        if (! realtime)
            endGesture();
        else if (hasHostIndex())
            pendingGesture.store (true, std::memory_order_release);
    }
}

bool MidiParam::keyPressed (const juce::KeyPress& key, bool isKeyDown)
{
    if (isWaitingForKey() && isKeyDown)
    {
        setMappedKey (key);
        UiHooks::notifyUser ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    const auto mapped = getMappedKey();

    if (! mapped.isValid())
        return false;

    const bool same = key == mapped
                   || (! mapped.getModifiers().isAnyModifierKeyDown() && mapped.getKeyCode() == key.getKeyCode());

    if (! same)
        return false;

    float v;

    if (keyMode.load() == 1)
    {
        if (! isKeyDown)
            return true;

        v = getCurrentValue() >= 0.5f ? 0.0f : 1.0f;
    }
    else
    {
        v = isKeyDown ? 1.0f : 0.0f;
    }

    beginGesture();
    setNormalisedValue (v, true);
    endGesture();
    return true;
}

//==============================================================================
void MidiParam::writeToValueTree (juce::ValueTree parent) const
{
    if (! parent.isValid() || valueObject == nullptr)
        return;

    const auto& vo = *valueObject;
    auto record = parent.getOrCreateChildWithName (getRecordKey(), nullptr);
    const auto ranges = vo.readRanges();
    const auto& unq = ranges->get (0);

    record.setProperty (unqCurrentMinId, (double) unq.currentRange.start, nullptr);
    record.setProperty (unqCurrentMaxId, (double) unq.currentRange.end, nullptr);
    record.setProperty (unqMaxMinId, (double) unq.maxRange.start, nullptr);
    record.setProperty (unqMaxMaxId, (double) unq.maxRange.end, nullptr);

    // Written only where they differ from the max range; a stale key from an
    // earlier write into the same record is removed.
    const auto& beat = ranges->get (1);
    const auto& pitch = ranges->get (2);
    setOrRemove (record, beatCurrentMinId, beat.currentRange.start != beat.maxRange.start, beat.currentRange.start);
    setOrRemove (record, beatCurrentMaxId, beat.currentRange.end != beat.maxRange.end, beat.currentRange.end);
    setOrRemove (record, pitchCurrentMinId, pitch.currentRange.start != pitch.maxRange.start, pitch.currentRange.start);
    setOrRemove (record, pitchCurrentMaxId, pitch.currentRange.end != pitch.maxRange.end, pitch.currentRange.end);

    record.setProperty (unitsId, ranges->units, nullptr);
    record.setProperty (qIndexId, vo.beatQuantIndex.load(), nullptr);
    record.setProperty (pitchQIndexId, vo.pitchQuantIndex.load(), nullptr);
    record.setProperty (valueId, (double) fromNormalised (ranges.active().maxRange, getValue()), nullptr);

    record.getOrCreateChildWithName (automatorId, nullptr);
}

void MidiParam::readFromValueTree (juce::ValueTree parent)
{
    if (! parent.isValid() || isMetaParameter() || valueObject == nullptr)
        return;

    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (mm->hasStopMessageBeenSent())
            return;

    auto& vo = *valueObject;
    auto record = parent.getOrCreateChildWithName (getRecordKey(), nullptr);

    {
        const juce::ScopedLock sl (paramStateLock);
        paramState = record.createCopy();
    }

    vo.resetDisplayModulation();
    vo.modulationAmount = 0.0f;
    vo.clearModulation();

    double storedValue = 0.0;

    if (! record.hasProperty (valueId) || ! finiteNumber (record[valueId], storedValue))
    {
        // No usable value: back to the default. getDefaultValue is already the
        // host-facing position of the plain default.
        applyNormalisedValue (juce::jlimit (0.0f, 1.0f, getDefaultValue()), true, 0.0, true);
        return;
    }

    setHeld (true);
    applyStoredRecord (record, storedValue);
    broadcastChange();
}

bool MidiParam::applyHostRecord (const juce::ValueTree& parent)
{
    if (! parent.isValid() || isMetaParameter() || valueObject == nullptr)
        return false;

    const auto record = parent.getChildWithName (getRecordKey());
    double storedValue = 0.0;

    if (! record.isValid() || ! record.hasProperty (valueId) || ! finiteNumber (record[valueId], storedValue))
        return false;

    applyStoredRecord (record, storedValue);
    return true;
}

void MidiParam::applyStoredRecord (const juce::ValueTree& record, double storedValue)
{
    auto& vo = *valueObject;

    if (saveMode != 2)
    {
        // The record's ranges, published as one change.
        vo.editRanges ([&record] (ParameterValueObject::RangeState& r)
        {
            auto& unq = r.get (0);

            // A bad max range (missing, not finite, empty or inverted) keeps
            // the parameter's own.
            const float maxStart = readBound (record, unqMaxMinId, unq.maxRange.start);
            const float maxEnd = readBound (record, unqMaxMaxId, unq.maxRange.end);

            if (maxStart < maxEnd)
            {
                unq.maxRange.start = maxStart;
                unq.maxRange.end = maxEnd;
            }

            readCurrentRange (record, unq, unqCurrentMinId, unqCurrentMaxId);
            readCurrentRange (record, r.get (1), beatCurrentMinId, beatCurrentMaxId);
            readCurrentRange (record, r.get (2), pitchCurrentMinId, pitchCurrentMaxId);
        });

        int beatIndex = (int) record.getProperty (qIndexId, 0);
        const int pitchIndex = juce::jmax (1, (int) record.getProperty (pitchQIndexId, 1));

        const auto shortName = getName (10);

        if (vo.getUnits() == "%" && shortName.contains ("Mix"))
        {
            vo.setRangeBounds (0.0f, 100.0f);
            setRange (0.0f, 100.0f);
            beatIndex = 0;
        }
        else if (shortName.equalsIgnoreCase ("Pan"))
        {
            vo.setRangeBounds (-100.0f, 100.0f);
            setRange (-100.0f, 100.0f);
            beatIndex = 0;
        }

        // The value is set below, without telling the host.
        if (vo.getRangeSet (1).enabled && beatIndex != vo.beatQuantIndex.load())
            vo.setBeatQuantIndex (beatIndex);

        if (vo.getRangeSet (2).enabled && pitchIndex != vo.pitchQuantIndex.load())
            vo.setPitchQuantIndex (pitchIndex);

        const auto shownUnits = vo.getUnits();
        const auto units = record.getProperty (unitsId, shownUnits).toString();

        if (units != shownUnits && (units != "meas" || vo.getRangeSet (1).enabled))
            vo.setUnits (units);

        const bool emptyRange = [&vo]
        {
            const auto ranges = vo.readRanges();
            return ! (ranges.active().currentRange.start < ranges.active().currentRange.end);
        }();

        if (emptyRange)
            vo.resetCurrentRange();
    }

    // The stored plain value is that of the host-facing position, so the
    // inversion applied here cancels the writer's. Forced: the ranges may
    // have changed under an equal normalised value.
    applyNormalisedValue (normalisedFromPlain ((float) storedValue), false, 0.0, true);
}

void MidiParam::saveMidiSettings (juce::ValueTree settingsTree) const
{
    if (! settingsTree.isValid())
        return;

    auto child = settingsTree.getOrCreateChildWithName (getRecordKey(), nullptr);
    child.setProperty (invertedId, isInverted(), nullptr);

    if (saveMode == 1 || saveMode == 2)
        writeToValueTree (child);
}

void MidiParam::loadMidiSettings (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;

    auto child = settingsTree.getOrCreateChildWithName (getRecordKey(), nullptr);
    loadMidiMap (child);
    setInverted ((bool) child.getProperty (invertedId, false));

    // Only a machine setting (save mode 2) takes its value from here; a
    // parameter that a project also stores (save mode 1: the enable switch)
    // keeps the project's value.
    if (saveMode == 2)
        readFromValueTree (child);
}

juce::ValueTree MidiParam::getParamState() const
{
    const juce::ScopedLock sl (paramStateLock);
    paramState.setProperty (valueId, getValue(), nullptr);
    return paramState;
}
