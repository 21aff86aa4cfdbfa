/*
 * Presents one parameter to the plugin host while its actual value, ranges and gesture state live
 * in a value object that several parameters can share. Host, MIDI, keyboard, editor and
 * stored-record changes all end in applyNormalisedValue, which undoes the inversion, resolves the
 * position to a plain value and notifies as asked. Changes of the shared object come back through
 * the listener and are rebroadcast, so parameters showing the same value stay in step. MIDI-learn
 * calls go to the sharing parameter when there is one. The owner has to call poll on the message
 * thread, because changes made on the audio thread only leave flags that are delivered there.
 */
#include "core/MidiParam.h"

#include "core/MySharedData.h"
#include "core/ParamRecord.h"
#include "core/ParamSharing.h"
#include "core/ParamTriggerMode.h"
#include "core/UiHooks.h"

#include <cmath>

namespace
{
// The property name links saveMidiSettings to loadMidiSettings; with a different text, stored
// inversions would load as false.
const juce::Identifier invertedId ("inverted");
} // namespace

//==============================================================================
juce::String MidiParam::makeId (const juce::String& id, const MidiParam* other)
{
    // Runs in the base-class initialisers, so it may use nothing but its arguments. An explicit id
    // is returned unfiltered; the other parameter's learn key is used when it survives filtering,
    // and "invalid" keeps the host's ID from being empty.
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

    // The range is set before attachTo registers the listener, so this initial change causes no
    // callback into a half-constructed parameter.
    auto* object = new ParameterValueObject();
    object->setRangeSet (0, range);
    attachTo (object);
}

MidiParam::MidiParam (const juce::String& id, MidiParam* other)
    : juce::RangedAudioParameter (juce::ParameterID (makeId (id, other)), makeId (id, other)),
      sharedData (getSharedData())
{
    // The id is tested in its filtered form: one made up entirely of filtered-out characters falls
    // through to the other parameter's key. Two parameters with the same learn key also use the
    // same record type when they are stored.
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

// The id is resolved before delegating, so the constructor above receives the other's key or
// "invalid", never an empty id.
MidiParam::MidiParam (MidiParam* other)
    : MidiParam (makeId ({}, other), other)
{
}

MidiParam::~MidiParam()
{
    // Listeners go first, while valueObject is still set: a shared object can outlive this
    // parameter and would otherwise call a destroyed listener. Clearing the master reference then
    // turns the weak pointers held by queued gesture callbacks into null.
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
        // The two flags are juce::Values with listener lists of their own, so three registrations
        // are needed. detachFromValueObject has to mirror them exactly. Replacing an object means
        // detaching first, because this method overwrites the pointer without unregistering from
        // the old one.
        object->addListener (&listener);
        object->gestureFlag.addListener (&listener);
        object->heldFlag.addListener (&listener);
    }
}

void MidiParam::detachFromValueObject()
{
    if (valueObject != nullptr)
    {
        valueObject->removeListener (&listener);
        valueObject->gestureFlag.removeListener (&listener);
        valueObject->heldFlag.removeListener (&listener);
    }
}

void MidiParam::ValueObjectListener::valueObjectChanged (ParameterValueObject& object)
{
    // A notification from an object that has since been replaced is ignored.
    if (&object == owner.valueObject.get())
        owner.broadcastChange();
}

void MidiParam::ValueObjectListener::valueChanged (juce::Value& v)
{
    if (owner.valueObject == nullptr)
        return;

    // JUCE may pass a copy of the Value that was registered, so the source is compared and not the
    // address. The flag may have been changed by another parameter attached to the same object.
    if (v.refersToSameSourceAs (owner.valueObject->gestureFlag))
        owner.gestureFlagChanged();
    else if (v.refersToSameSourceAs (owner.valueObject->heldFlag))
        owner.broadcastChange();
}

//==============================================================================
float MidiParam::getValue() const
{
    return mapping().getHostValue();
}

void MidiParam::setValue (float newValue)
{
    // NaN and infinity are dropped here, before they can reach the stored value.
    if (valueObject == nullptr || ! std::isfinite (newValue))
        return;

    // While a gesture runs on the shared object, even one begun by another parameter, host writes
    // are ignored so that automation does not pull the value away from the user. A repeated value
    // returns as well and does not raise hostSetCount.
    if (valueObject->gestureActive.load() || newValue == getValue())
        return;

    // The value is stored before the count is raised with release order: a reader that loads the
    // new count with acquire order also sees this value. The host is not notified below, since the
    // change came from it.
    lastHostValue.store (newValue, std::memory_order_relaxed);
    hostSetCount.fetch_add (1, std::memory_order_release);
    setNormalisedValue (newValue, false);
}

float MidiParam::getDefaultValue() const
{
    return mapping().getHostDefault();
}

juce::String MidiParam::getName (int) const
{
    // The length limit is ignored and the full host name returned, so applyStoredRecord compares
    // the whole name although it passes 10.
    return hostName;
}

juce::String MidiParam::getLabel() const
{
    return valueObject != nullptr ? valueObject->getUnits() : juce::String();
}

int MidiParam::getNumSteps() const
{
    // An empty optional means the mapping has no step count of its own, and JUCE's default is
    // reported instead.
    if (const auto steps = mapping().getNumSteps())
        return *steps;

    return juce::RangedAudioParameter::getNumSteps();
}

bool MidiParam::isDiscrete() const
{
    return mapping().isDiscrete();
}

bool MidiParam::isBoolean() const
{
    return mapping().isBoolean();
}

juce::String MidiParam::getText (float normalisedValue, int) const
{
    return mapping().getText (normalisedValue);
}

float MidiParam::plainFromNormalised (float normalised) const
{
    return mapping().plainFromNormalised (normalised);
}

float MidiParam::normalisedFromPlain (float plain) const
{
    return mapping().normalisedFromPlain (plain);
}

float MidiParam::snapPlainValue (float plain) const
{
    return mapping().snapPlainValue (plain);
}

float MidiParam::getValueForText (const juce::String& text) const
{
    const auto m = mapping();
    return m.getHostValueForText (text, m.getHostValue());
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
    return mapping().plainToHostNormalised (plain);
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

    // An equal value is skipped unless it is forced or is the first one: a fresh object may
    // already read as v without having been set. Callers force when ranges, skew or quantisation
    // changed, because the same position can then mean a different plain value.
    if (! force && getValue() == v && vo.valueInitialised.load())
        return;

    vo.valueInitialised = true;
    // poll compares this time with the current one to tell when the value has rested, so each
    // applied change postpones the end of an automatic gesture.
    lastSetTime.store (juce::Time::getMillisecondCounter(), std::memory_order_relaxed);
    lastSetValue.store (v, std::memory_order_relaxed);

    // Inversion is read once so that both uses below agree. Host positions are flipped before they
    // are resolved: with inversion on, 0.2 from the host is resolved as 0.8.
    const bool inverted = isInverted();
    const auto resolved = ParamValueMapping (&vo, inverted).resolve (inverted ? 1.0f - v : v);

    // Compared before the store overwrites the old position; the result decides below whether the
    // host hears of the change.
    const bool changed = vo.normalisedValue.load (std::memory_order_relaxed) != resolved.normalised;
    vo.normalisedValue.store (resolved.normalised, std::memory_order_relaxed);

    // Two positions that quantise to the same plain value end here: the new position is kept, but
    // no notification follows, even when notifyHost is true.
    if (! std::isfinite (resolved.plain) || resolved.plain == vo.getValue())
        return;

    vo.setValue (resolved.plain, notifyHost);

    if (notifyHost)
    {
        // Sent after setValue, so getValue reports the quantised, host-facing result and not the
        // requested v. If the plain value moved while the position stayed equal, as after a range
        // change, the host message is left out and the broadcast below still goes out.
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

        // A maximum of 0..1 counts as not yet set and is replaced by whatever range arrives.
        // Otherwise it is touched only when the new range goes outside it: with a maximum of
        // 0..100, a request for 10..50 leaves it alone, while 0..200 sets new bounds.
        widen = (maxRange.start == 0.0f && maxRange.end == 1.0f) || start < maxRange.start || end > maxRange.end;
    }

    if (widen)
        vo.setRangeBounds (start, end);

    vo.setCurrentBounds (start, end);

    // The plain value is kept where the new range allows it: 80 becomes 50 after a change to
    // 10..50. Its position is computed after the range change and applied by force, since that
    // position may equal the old one by chance.
    const float clamped = juce::jlimit (start, end, getCurrentValue());
    applyNormalisedValue (plainToHostNormalised (clamped), true, 0.0, true);
    broadcastChange();
}

void MidiParam::setSkew (float skew)
{
    if (valueObject == nullptr || ! std::isfinite (skew) || skew <= 0.0f || valueObject->readRanges().active().maxRange.skew == skew)
        return;

    // The host position is saved first and put back afterwards, so the control stays where it is
    // and the plain value moves. A juce::NormalisableRange of 0..100, for instance, gives 50 at
    // position 0.5 with skew 1, but 25 with skew 0.5.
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

        // The centre must lie strictly inside the range, as the logarithm used to derive a skew
        // gives nothing usable at either end. Written as a negation, the test also rejects NaN.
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

    // "meas" is accepted only while range set 1 is enabled; applyStoredRecord applies the same
    // rule to stored units.
    if (text != valueObject->getUnits() && (text != "meas" || valueObject->getRangeSet (1).enabled))
        valueObject->setUnits (text);
}

void MidiParam::setMaxRange (float start, float end)
{
    // Unlike setRange, this changes the bounds without applying the value again or broadcasting
    // from here.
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

    // resyncValue notifies the host. applyStoredRecord therefore calls the value object's setter
    // directly and applies the value itself later.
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

    // The flag lives in the shared object, so setting it here marks the other parameters that show
    // this value too. The comparison avoids a broadcast when nothing changes.
    if ((bool) valueObject->heldFlag.getValue() != shouldBeHeld)
    {
        valueObject->heldFlag = shouldBeHeld;
        broadcastChange();
    }
}

//==============================================================================
void MidiParam::beginGesture()
{
    // gestureActive belongs to the shared object, so a second begin, from this parameter or
    // another one attached to it, does nothing.
    if (valueObject == nullptr || valueObject->gestureActive.load())
        return;

    gestures.beginDirect();
    // The atomic takes effect at once for setValue and handleMidiValue, whereas juce::Value
    // listeners are called later. Both must be changed together, because gestureFlagChanged copies
    // the flag back into the atomic.
    valueObject->gestureActive = true;
    valueObject->gestureFlag = true;
}

void MidiParam::endGesture()
{
    if (valueObject == nullptr || ! valueObject->gestureActive.load())
        return;

    gestures.endDirect();
    valueObject->gestureActive = false;
    valueObject->gestureFlag = false;
}

void MidiParam::gestureFlagChanged()
{
    valueObject->gestureActive = (bool) valueObject->gestureFlag.getValue();

    if (! gestures.isConnected() || directHostGestures.load())
        return;

    // The callback runs later, when this parameter may be gone, so it holds a weak reference. It
    // also reads the flag afresh: a gesture that has ended by then is handled as a change outside
    // one.
    juce::WeakReference<MidiParam> weakThis (this);

    juce::MessageManager::callAsync ([weakThis]
    {
        auto* p = weakThis.get();

        if (p == nullptr || p->valueObject == nullptr)
            return;

        // A running gesture holds the host's open; a change outside one is
        // wrapped in one that ends after the value has rested.
        if ((bool) p->valueObject->gestureFlag.getValue())
            p->gestures.open();
        else
            p->gestures.openUntilRest();
    });
}

void MidiParam::flushDeferredNotifications()
{
    if (valueObject != nullptr)
        valueObject->flushPendingNotification();

    // Picks up the request that handleMidiValue leaves on the audio thread, after the value object
    // has delivered its own pending notification.
    gestures.takeAudioThreadRequest();
}

void MidiParam::poll()
{
    pollLearner();
    // Both times come from JUCE's millisecond counter and can be compared directly. The learner is
    // polled first, so changes it applies are already reflected in lastSetTime.
    gestures.poll (juce::Time::getMillisecondCounter(), lastSetTime.load(), isInGesture());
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

    // Derived from the plain value and not from the stored position; a result that is not finite
    // is reported as 0.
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
    return mapping().applySkew (x);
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
    // Sharing with itself would change nothing, so listeners are merely told to refresh.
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
        // From here on both parameters hold the same object. A gesture already running on it also
        // counts as held, which the other attached parameters will see.
        setHeld ((bool) object->heldFlag.getValue() || object->gestureActive.load());
    }
    else
    {
        setValueObject (new ParameterValueObject(), keepRanges); // usable, as a new parameter
        setLearnName ({}, false);
    }

    broadcastChange();
}

void MidiParam::setValueObject (ParameterValueObject* newObject, bool)
{
    // Ranges always come from the shared object: a parameter that shows
    // another's value shows its range too.
    ParameterValueObject::Ptr keep (newObject != nullptr ? newObject : new ParameterValueObject());

    // The reference in keep holds the new object alive during the swap. When it is already
    // attached the registrations stay as they are, but the broadcast and the search for a sharing
    // parameter still take place.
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
    if (sharedData != nullptr)
        sharingParam = ParamSharing::findSharer (*this, sharingParam.get(), *sharedData);
}

//==============================================================================
MidiLearner& MidiParam::learnTarget() const
{
    // The self check lets the callers below use the result without caring whose it is. The
    // const_cast lets const getters and the setters share this one lookup.
    if (auto* other = sharingParam.get(); other != nullptr && other != this)
        return *other;

    return const_cast<MidiParam&> (*this);
}

// These calls name MidiLearner explicitly to bypass virtual dispatch. A plain virtual call would
// enter the target's own override, which would look up its sharing parameter in turn and, if two
// parameters point at each other, never return.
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
    // The cast truncates: 0.5 gives 63.5 and so 63, and 127 is reached only at full value.
    return (int) (getValue() * 127.0f);
}

void MidiParam::handleMidiValue (float v, double timeStamp)
{
    if (valueObject == nullptr || ! std::isfinite (v))
        return;

    const auto value = ParamTriggerMode::valueForMidi (keyMode.load(), v, getCurrentValue(), hasTriggerAtFullValue());

    // An empty result means this message sets nothing in the current key mode, so no gesture is
    // opened either.
    if (! value.has_value())
        return;

    // Inside the audio thread's MIDI pass neither the gesture flag (a
    // juce::Value) nor the host's gesture is touched: the change is flagged
    // for the message thread, which wraps it in a host gesture that ends
    // once the value has rested (see poll).
    const bool realtime = ScopedRealtimeNotifications::isActive();
    // Read before beginGesture, which would set it. If the user is dragging, this is false and the
    // gesture is neither begun nor ended here; on the message thread the change gets its own begin
    // and end; on the audio thread a request is left instead.
    const bool beganHere = ! valueObject->gestureActive.load();

    if (beganHere && ! realtime)
        beginGesture();

    applyNormalisedValue (*value, true, timeStamp, false);

    // A gesture the user holds is left running.
    if (beganHere)
    {
        if (! realtime)
            endGesture();
        else if (gestures.isConnected())
            gestures.requestFromAudioThread();
    }
}

bool MidiParam::keyPressed (const juce::KeyPress& key, bool isKeyDown)
{
    // While waiting, a key press becomes the shortcut and is consumed without triggering the
    // parameter. A key release at that time is handled as an ordinary key below.
    if (isWaitingForKey() && isKeyDown)
    {
        setMappedKey (key);
        UiHooks::notifyUser ("Mapped Key: " + key.getTextDescription());
        return true;
    }

    // Returning false leaves the key to other handlers. A mapped key is consumed even if the mode
    // yields no value for this press or release.
    if (! ParamTriggerMode::isMappedKey (getMappedKey(), key))
        return false;

    if (const auto value = ParamTriggerMode::valueForKey (keyMode.load(), isKeyDown, getCurrentValue()))
    {
        beginGesture();
        setNormalisedValue (*value, true);
        endGesture();
    }

    return true;
}

//==============================================================================
void MidiParam::writeToValueTree (juce::ValueTree parent) const
{
    if (! parent.isValid() || valueObject == nullptr)
        return;

    // An existing child of this type is reused, so saving again updates the record and does not
    // add a second one.
    ParamRecord::write (*valueObject, getValue(), parent.getOrCreateChildWithName (getRecordKey(), nullptr));
}

void MidiParam::readFromValueTree (juce::ValueTree parent)
{
    if (! parent.isValid() || isMetaParameter() || valueObject == nullptr)
        return;

    // The message manager is looked up without creating one, as loading may happen where none
    // exists. Once the application is quitting, the record is left unread.
    if (auto* mm = juce::MessageManager::getInstanceWithoutCreating())
        if (mm->hasStopMessageBeenSent())
            return;

    auto& vo = *valueObject;
    // A missing record is created empty, which then fails readValue and leads to the default
    // value.
    auto record = parent.getOrCreateChildWithName (getRecordKey(), nullptr);

    {
        const juce::ScopedLock sl (paramStateLock);
        // ValueTree copies share their data, so a real copy is taken; later edits to the parent do
        // not show in paramState. The lock is the one getParamState uses.
        paramState = record.createCopy();
    }

    // Modulation from the previous state is cleared before the value is read, so it does not carry
    // over into the loaded one.
    vo.resetDisplayModulation();
    vo.modulationAmount = 0.0f;
    vo.clearModulation();

    double storedValue = 0.0;

    if (! ParamRecord::readValue (record, storedValue))
    {
        // No usable value: back to the default. getDefaultValue is already the
        // host-facing position of the plain default.
        applyNormalisedValue (juce::jlimit (0.0f, 1.0f, getDefaultValue()), true, 0.0, true);
        setHeld (false);
        return;
    }

    // A value found in the record marks the parameter as held, while the fallback to the default
    // above clears that mark.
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

    // Everything is checked before anything changes: on false the parameter and the tree are
    // untouched. Unlike readFromValueTree, a missing record is neither created nor replaced by the
    // default.
    if (! record.isValid() || ! ParamRecord::readValue (record, storedValue))
        return false;

    applyStoredRecord (record, storedValue);
    return true;
}

void MidiParam::applyStoredRecord (const juce::ValueTree& record, double storedValue)
{
    auto& vo = *valueObject;

    // With save mode 2 the record supplies just the value; ranges, units and quantisation stay as
    // the running parameter has them.
    if (saveMode != 2)
    {
        // The record's ranges, published as one change.
        vo.editRanges ([&record] (ParameterValueObject::RangeState& r) { ParamRecord::readRanges (record, r); });

        int beatIndex = ParamRecord::readBeatIndex (record);
        const int pitchIndex = ParamRecord::readPitchIndex (record);

        const auto shortName = getName (10);

        // These names override the ranges just read and drop the stored beat index. The match on
        // "Mix" is case-sensitive and may be part of the name, while "Pan" must be the whole name
        // in any case. The bounds are set separately because setRange returns early when the
        // current range already fits, which would leave a different maximum in place.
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
        // The units follow the ranges because "meas" depends on whether range set 1 is enabled,
        // which the record may just have changed.
        const auto units = ParamRecord::readUnits (record, shownUnits);

        if (units != shownUnits && (units != "meas" || vo.getRangeSet (1).enabled))
            vo.setUnits (units);

        // Finds ranges such as 5..5, and NaN bounds through the negated test. This must be settled
        // before normalisedFromPlain below, which needs a range with some width.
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

    // The record goes inside the child, giving two nested nodes of the same type. loadMidiSettings
    // passes the same child to readFromValueTree and so finds it again.
    if (saveMode == 1 || saveMode == 2)
        writeToValueTree (child);
}

void MidiParam::loadMidiSettings (juce::ValueTree settingsTree)
{
    if (! settingsTree.isValid())
        return;

    auto child = settingsTree.getOrCreateChildWithName (getRecordKey(), nullptr);
    loadMidiMap (child);
    // Set before the value is read, so host positions worked out during loading already use the
    // stored direction. A missing property means not inverted.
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
    // Refreshes just the value in the kept record. The returned tree refers to the same data as
    // the member, so a caller that wants to edit it should take a copy.
    paramState.setProperty (ParamRecord::valueKey, getValue(), nullptr);
    return paramState;
}
