#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

#include "core/HandOver.h"
#include "core/IconIds.h"

// A colour that the audio thread may write while the editor reads it.
struct AtomicColour
{
    AtomicColour() = default;
    explicit AtomicColour (juce::Colour c) noexcept : argb (c.getARGB()) {}

    juce::Colour get() const noexcept { return juce::Colour (argb.load (std::memory_order_relaxed)); }
    void set (juce::Colour c) noexcept { argb.store (c.getARGB(), std::memory_order_relaxed); }

    operator juce::Colour() const noexcept { return get(); }
    AtomicColour& operator= (juce::Colour c) noexcept { set (c); return *this; }

private:
    std::atomic<juce::uint32> argb { 0 };
};

// While one of these lives on a thread, change notifications raised on that
// thread (value-object listeners, parameter change broadcasts) are only
// flagged; the message thread delivers them later. The MIDI pass of the audio
// thread runs inside one, so it neither posts messages nor calls listeners.
struct ScopedRealtimeNotifications
{
    ScopedRealtimeNotifications() noexcept;
    ~ScopedRealtimeNotifications() noexcept;

    static bool isActive() noexcept;

    JUCE_DECLARE_NON_COPYABLE (ScopedRealtimeNotifications)
};

// The value behind one or more host parameters: the plain value the audio code
// reads, the host-facing normalised value, three range sets, quantisation,
// display state and the modulation the modulators fill during a block.
// Shared between parameters through a reference-counted pointer.
class ParameterValueObject : public juce::ReferenceCountedObject,
                             public juce::AsyncUpdater
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ParameterValueObject>;

    static constexpr int modulationBufferSize = 8192;
    static constexpr int historySize = 64;

    // One range set: unquantised (0), beat lengths in measures (1, "meas":
    // bars of the transport, numerator * 4 / denominator quarter notes each,
    // see ModTransport) or pitch in semitones (2).
    struct ParamRangeSet
    {
        bool enabled = false;
        juce::NormalisableRange<float> maxRange;     // carries the skew used for every conversion
        juce::NormalisableRange<float> currentRange; // the user-narrowed part of maxRange
        int baseKey = 0;
        bool showBaseKey = false;
        juce::String units;
        float defaultValue = 0.0f; // normalised

        // A default given as a plain value; it is normalised through maxRange
        // whenever it is read, so later skew or range changes keep it in place.
        bool hasPlainDefault = false;
        float plainDefault = 0.0f;

        float getNormalisedDefault() const;
        bool operator== (const ParamRangeSet& other) const noexcept;
    };

    // The three range sets and the shown units, published as a whole: a
    // reader always sees one consistent state, never one half rewritten.
    struct RangeState
    {
        std::array<ParamRangeSet, 3> sets; // unquantised, beat, pitch
        juce::String units;                 // the units shown

        const ParamRangeSet& get (int set) const noexcept { return sets[(size_t) (set == 1 || set == 2 ? set : 0)]; }
        ParamRangeSet& get (int set) noexcept { return sets[(size_t) (set == 1 || set == 2 ? set : 0)]; }
        bool operator== (const RangeState& other) const noexcept { return sets == other.sets && units == other.units; }
    };

    // Keeps the range state it read alive while it lives. Any thread; on the
    // audio thread it neither locks nor allocates.
    class RangeReader
    {
    public:
        explicit RangeReader (const ParameterValueObject& object) noexcept;

        const RangeState& operator*() const noexcept { return *scope; }
        const RangeState* operator->() const noexcept { return scope.get(); }
        // The set chosen by the quantisation (1 beat, 2 pitch, otherwise unquantised).
        const ParamRangeSet& active() const noexcept { return scope->get (activeSet); }

    private:
        HandOver<RangeState>::ReadScope scope;
        int activeSet;

        JUCE_DECLARE_NON_COPYABLE (RangeReader)
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void valueObjectChanged (ParameterValueObject& object) = 0;
    };

    ParameterValueObject();
    ~ParameterValueObject() override;

    //==============================================================================
    float getValue() const noexcept { return value.load (std::memory_order_relaxed); }
    void setValue (float newValue, bool notify);

    //==============================================================================
    // Ranges. Changes (message or loading thread) publish a new RangeState;
    // code that may run while another thread changes them reads through a
    // RangeReader. The references below come from the current state and stay
    // valid for at least a second after a change: enough for the message
    // thread's (and a host's) use at once, not for keeping.
    RangeReader readRanges() const noexcept { return RangeReader (*this); }
    // Edits a copy of the ranges and publishes it (nothing when it is unchanged).
    void editRanges (const std::function<void (RangeState&)>& edit);

    // Ranges of the active set (1 beat, 2 pitch, otherwise unquantised).
    const juce::NormalisableRange<float>& getCurrentRange() const noexcept { return getActiveSet().currentRange; }
    const juce::NormalisableRange<float>& getMaxRange() const noexcept { return getActiveSet().maxRange; }
    const ParamRangeSet& getActiveSet() const noexcept;
    const ParamRangeSet& getRangeSet (int set) const noexcept;
    // The units shown (those of the active set).
    juce::String getUnits() const;

    void setRangeBounds (float start, float end);
    void setCurrentBounds (float start, float end);
    void setSkew (float skew);
    // A skew that puts centre in the middle of the active set's max range.
    void setSkewForCentre (float centre);
    void resetCurrentRange();
    void setRangeSet (int set, const juce::NormalisableRange<float>& range, int baseKey = 0, bool showBaseKey = false);

    // Unless alreadyNormalised, v is a plain value in the units of the set.
    void setDefaultValue (float v, bool alreadyNormalised);
    // The normalised default of the set chosen by the quantisation indices.
    float getDefaultValue() const;

    void setUnits (const juce::String& newUnits);
    void setBeatQuantIndex (int index);
    void setPitchQuantIndex (int index);
    void setBaseKey (int key);
    float quantizeValue (float x) const;

    static double quantizeBeatLength (double a, int index);

    //==============================================================================
    void setColour (juce::Colour c, bool sameForBoth);
    juce::Colour getColour() const { return colour.withAlpha (1.0f); }
    // False until setColour has been called.
    bool hasColour() const noexcept { return colourSet; }
    // The icons shown for the value (the alternative one for a switch that
    // is on), by id (core/IconIds.h).
    void setIcon (int id) noexcept { iconId = id; }
    void setAltIcon (int id) noexcept { altIconId = id; }

    void addListener (Listener* listener);
    void removeListener (Listener* listener);
    int getNumListeners() const { return listeners.size(); }
    void notifyListeners (bool synchronous);
    // Delivers a notification that was raised inside ScopedRealtimeNotifications.
    // Message thread. Returns true when one was pending.
    bool flushPendingNotification();

    //==============================================================================
    bool hasModulationSources() const noexcept { return linkCount.load (std::memory_order_relaxed) > 0; }
    // Allocates the per-sample arrays up front (message thread), so the audio
    // thread never has to.
    void setPerSampleModulation (bool shouldTakePerSample);
    void prepareModulationBuffer (int numSamples);
    void applyModulation (int numSamples);
    void publishModulationValue() noexcept;
    void clearModulation();
    void resetDisplayModulation() noexcept { displayModulation.exchange (0.0f); }

    int getBufferCapacity() const noexcept { return bufferCapacity; }
    float* getModulationBuffer() noexcept { return modulationBuffer.get(); }
    const float* getModulatedValues() const noexcept { return modulatedValues.get(); }
    // The modulated plain value of one sample; the index is clamped to the
    // buffer, and without per-sample values the plain value is returned.
    float getModulatedValue (int index) const noexcept;

    //==============================================================================
    // Value
    std::atomic<float> value { 0.0f };
    std::atomic<float> normalisedValue { 0.0f };
    std::atomic<bool> valueInitialised { false };
    std::atomic<juce::uint32> lastChangeTime { 0 }; // juce::Time::getMillisecondCounter

    // Quantisation
    std::atomic<int> beatQuantIndex { 0 };
    std::atomic<int> pitchQuantIndex { 1 };
    std::atomic<bool> integerOnly { false };
    std::atomic<int> activeRangeSet { 0 };

    // Display
    juce::Colour colour { juce::Colours::white };
    bool colourSet = false;
    // [0] icon fill, [1] colour fill, [2] icon stroke, [3] colour stroke.
    std::array<juce::FillType, 4> fills;
    int iconId = IconIds::none, altIconId = IconIds::none;
    juce::Value gestureFlag { juce::var (false) };
    // The controls draw a parameter that is neither held nor in a gesture
    // as disabled. A new value object is usable; a restored record without
    // a value clears the flag, one with a value sets it.
    juce::Value heldFlag { juce::var (true) };
    // Mirror of gestureFlag for threads that must not touch a juce::Value.
    std::atomic<bool> gestureActive { false };
    std::atomic<bool> highlighted { false }; // the step sequencer's current step
    bool debugMark = false;

    // Modulation
    std::atomic<float> modulationSum { 0.0f };
    std::atomic<float> modulationAmount { 0.0f };
    std::atomic<float> displayModulation { 0.0f };
    std::atomic<int> linkCount { 0 };
    std::atomic<bool> perSampleModulation { false };
    std::atomic<bool> modulatedValuesReady { false };
    std::atomic<bool> audioRateActive { false };
    std::atomic<float> blockMax { 0.0f }, blockMin { 0.0f };
    std::array<std::atomic<float>, historySize> modulationHistory {};
    std::atomic<int> historyIndex { 0 };
    AtomicColour modulationColour { juce::Colour (0xffffff00) };

    void handleAsyncUpdate() override;

private:
    void allocateBuffers();
    void reclampValue();
    void callListeners();

    // The published ranges, changed under rangeWriteLock. A state given up is
    // deleted once no reader can hold it and a second has passed (the
    // unguarded references above).
    static constexpr juce::uint32 rangeGraceMs = 1000;
    juce::CriticalSection rangeWriteLock;
    HandOver<RangeState> ranges { rangeGraceMs };

    juce::ListenerList<Listener> listeners;
    std::atomic<bool> pendingNotification { false };

    juce::HeapBlock<float> modulationBuffer, modulatedValues;
    int bufferCapacity = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ParameterValueObject)
};
