#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <memory>

#include "core/HostGestureBridge.h"
#include "core/MidiLearner.h"
#include "core/ParamValueMapping.h"
#include "core/ParameterValueObject.h"

class MySharedData;

// The host-visible parameter of every effect, modulator and gain stage. It
// works on a shared ParameterValueObject and joins the parts that give it
// its behaviour: the value conversions (ParamValueMapping), the stored record
// (ParamRecord), the host's gestures (HostGestureBridge), the MIDI-learn side
// (MidiLearner, ParamTriggerMode) and the sharing of one value between
// parameters of different processors.
//
// Threads: the host and the audio thread set and read values; the MIDI pass
// runs on the audio thread and only flags what the message thread must do.
// The parameter runs no timer: its owner calls poll on the message thread
// (the processor from its one timer), which hands learned triggers over,
// delivers flagged notifications and ends host gestures once values rest.
class MidiParam : public MidiLearner,
                  public juce::RangedAudioParameter
{
public:
    MidiParam (const juce::String& id, juce::NormalisableRange<float> range);
    MidiParam (const juce::String& id, MidiParam* other);
    explicit MidiParam (MidiParam* other);
    ~MidiParam() override;

    //==============================================================================
    // Host side
    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    using MidiLearner::getName;
    juce::String getLabel() const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    bool isOrientationInverted() const override;
    bool isAutomatable() const override { return true; }
    bool isMetaParameter() const override { return isMeta; }
    juce::String getCurrentValueAsText() const override;
    const juce::NormalisableRange<float>& getNormalisableRange() const override;

    //==============================================================================
    // Value setters. v is the host-facing normalised value (inverted when the
    // parameter is).
    void setNormalisedValue (float v, bool notifyHost, double timeStamp = 0.0);
    void setPlainValue (float plain);
    void setRange (float start, float end);
    void setSkew (float skew);
    void setSkewForCentre (float centre);
    void setUnits (const juce::String& text);
    void setMaxRange (float start, float end);
    void setRangeSet (int set, const juce::NormalisableRange<float>& range, int baseKey = 0, bool showBaseKey = false);
    void setDefaultValue (float v, bool alreadyNormalised = false);
    void setBeatQuantIndex (int index);
    void setPitchQuantIndex (int index);
    void setBaseKey (int key);
    void setModulationAmount (float amount);
    void setValueStrings (const juce::StringArray& texts, bool flag);
    void setHeld (bool shouldBeHeld);

    // Gestures
    void beginGesture();
    void endGesture();

    // Queries
    float getCurrentValue() const noexcept { return valueObject != nullptr ? valueObject->getValue() : 0.0f; }
    float getNormalisedValue() const;
    juce::String getUnits() const;
    const juce::NormalisableRange<float>& getCurrentRange() const;
    const juce::NormalisableRange<float>& getMaxRange() const;
    ParameterValueObject* getValueObject() const noexcept { return valueObject.get(); }
    MidiParam* getSharingParam() const { return sharingParam.get(); }
    // A linear proportion of the plain range (0..1) as a position on the
    // skewed normalised scale: x raised to the max range's skew.
    float applySkew (float x) const;
    float getModulationValue() const;
    bool isModulated() const;
    bool isInGesture() const;
    bool isHeldOrInGesture() const;

    // Host-facing normalised position of a plain value.
    float plainToHostNormalised (float plain) const;
    // The value a plain value becomes when set: quantised, and whole for an
    // integer parameter.
    float snapPlainValue (float plain) const;
    // Conversions over the active max range, read once (any thread).
    float plainFromNormalised (float normalised) const;
    float normalisedFromPlain (float plain) const;

    //==============================================================================
    // Sharing
    void shareValueWith (MidiParam* other, bool takeName = true, bool keepRanges = false);
    void setValueObject (ParameterValueObject* newObject, bool keepRanges = false);
    void findSharingParam();

    //==============================================================================
    // MIDI learn and keys (forwarded to the sharing parameter while it lives)
    bool isMapped() const override;
    bool isWaitingForKey() const override;
    void setWaitingForKey (bool shouldWait) override;
    juce::KeyPress getMappedKey() const override;
    void setMappedKey (const juce::KeyPress& key) override;
    juce::Array<MidiMapEntry> getMappings() const override;
    void addMapping (const MidiMapEntry& entry) override;
    void handleMidiValue (float value, double timeStamp) override;
    int getMidiValue() const override;
    void clearMappings() override;

    bool keyPressed (const juce::KeyPress& key, bool isKeyDown);

    //==============================================================================
    // The parameter record and the MIDI settings
    void writeToValueTree (juce::ValueTree parent) const;
    void readFromValueTree (juce::ValueTree parent);
    // The ranges and the value of the parameter's record in parent, applied
    // without telling the host and without touching the modulation (any
    // thread; the record is only read). False when there is no stored value.
    bool applyHostRecord (const juce::ValueTree& parent);
    void saveMidiSettings (juce::ValueTree settingsTree) const;
    void loadMidiSettings (juce::ValueTree settingsTree);

    // A copy of the last record read, with "value" brought up to date.
    juce::ValueTree getParamState() const;

    //==============================================================================
    // Message thread, called by the owner (a processor from its timer).
    // Adds learned triggers, delivers what the audio thread flagged and ends
    // a host gesture once the value has rested.
    void poll();

    int getKeyMode() const noexcept { return keyMode.load(); }
    void setKeyMode (int mode) noexcept { keyMode.store (mode); }

    //==============================================================================
    AtomicColour modulationTint { juce::Colour (0xffffff00) };
    bool isMeta = false;
    juce::StringArray valueStrings;
    bool valueStringsFlag = false;
    juce::String displayPrefix;
    bool publishModulation = false;
    int saveMode = 0;
    // 0 set the value, 1 toggle between 0 and 1, 2 set but ignore releases
    // that follow a full-value trigger. Buttons treat 2 as momentary.
    std::atomic<int> keyMode { 0 };
    std::atomic<juce::uint32> lastSetTime { 0 };
    // Values a host has set (setValue): how many, and the last one.
    std::atomic<juce::uint32> hostSetCount { 0 };
    std::atomic<float> lastHostValue { 0.0f };
    std::atomic<float> lastSetValue { -1.0f };

protected:
    void flushDeferredNotifications() override;

private:
    // Listens to the value object and to its gesture and held flags.
    struct ValueObjectListener : public ParameterValueObject::Listener,
                                 public juce::Value::Listener
    {
        explicit ValueObjectListener (MidiParam& p) noexcept : owner (p) {}
        void valueObjectChanged (ParameterValueObject& object) override;
        void valueChanged (juce::Value& value) override;
        MidiParam& owner;
    };

    void attachTo (ParameterValueObject* object);
    void detachFromValueObject();
    void gestureFlagChanged();
    ParamValueMapping mapping() const noexcept { return { valueObject.get(), isInverted() }; }
    void applyNormalisedValue (float v, bool notifyHost, double timeStamp, bool force);
    void resyncValue();
    void applyStoredRecord (const juce::ValueTree& record, double storedValue);
    MidiLearner& learnTarget() const;
    static juce::String makeId (const juce::String& id, const MidiParam* other);

    ParameterValueObject::Ptr valueObject;
    juce::WeakReference<MidiParam> sharingParam;
    std::shared_ptr<MySharedData> sharedData;

    mutable juce::CriticalSection paramStateLock;
    mutable juce::ValueTree paramState { "paramState" };

    HostGestureBridge gestures { *this };
    ValueObjectListener listener { *this };

    JUCE_DECLARE_WEAK_REFERENCEABLE (MidiParam)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiParam)
};
