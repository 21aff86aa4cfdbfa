/*
 * Runs audio through a filter engine whose four main knobs change name, unit and range with the
 * chosen topology and mode. On the audio side each block hands the current knob values to the
 * engine, filters in place, then passes a limiter and, while a view reads it, the analyser. On the
 * control side parameter changes are gathered into one asynchronous update that refreshes the
 * engine's display filter and marks the response curve for recalculation. Topology and mode
 * changes relabel the knobs through applyRelabel, so a restore must set both before it reads the
 * stored knob values.
 */
#include "dsp/SwayvaneProcessor.h"

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/UiHooks.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
const juce::Identifier topologyId ("topology");
const juce::Identifier filterTypeId ("filterType");
// Read by loadExtraState as a plain slope value, but not written by saveExtraState.
const juce::Identifier orderId ("order");

constexpr int defaultMode = FilterMode::lowpass;
// Lowest magnitude the response curve draws: 20 log10 (0.0631) is about -24 dB.
constexpr double magnitudeFloor = 0.0631;
} // namespace

//==============================================================================
SwayvaneProcessor::SwayvaneProcessor()
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)
                          .withInput ("Sidechain", juce::AudioChannelSet::stereo(), true)),
      parentScope (this)
{
    pluginTypeId = 2;
    analyser.loadDefaultAtStart = false;

    // Parameters 0 and 1 share the base's "Enabled" and "Mix".
    enabledParam.setNormalisedValue (1.0f, false);
    params.add (new MidiParam (&enabledParam));

    auto* mixControl = new MidiParam (&mixParam);
    mixControl->setDefaultValue (1.0f, true);
    params.add (mixControl);

    freqParam = new MidiParam ("Freq", juce::NormalisableRange<float> (20.0f, 20000.0f));
    freqParam->setMaxRange (20.0f, 20000.0f);
    freqParam->setRange (20.0f, 20000.0f);
    freqParam->setUnits ("Hz");
    freqParam->setPlainValue (8000.1f);
    freqParam->setDefaultValue (0.5f, true);

    resParam = new MidiParam ("Res", juce::NormalisableRange<float> (0.01f, 10.0f));
    resParam->setRange (0.01f, 10.0f);
    resParam->setSkewForCentre (2.0f);
    resParam->setPlainValue (1.0f);
    resParam->setDefaultValue (0.707f, false);

    driveParam = new MidiParam ("Drive", juce::NormalisableRange<float> (0.1f, 10.0f));
    driveParam->setMaxRange (0.1f, 10.0f);
    driveParam->setRange (0.1f, 10.0f);
    driveParam->setSkewForCentre (2.0f);
    driveParam->setDefaultValue (1.0f, false);
    driveParam->setPlainValue (1.0f);

    slopeParam = new MidiParam ("Slope", juce::NormalisableRange<float> (12.0f, 96.0f));
    slopeParam->setRange (12.0f, 96.0f);
    slopeParam->setUnits ("dB");
    slopeParam->setPlainValue (24.0f);
    slopeParam->setDefaultValue (24.0f, false);

    modeParam = new MidiParam ("Mode", juce::NormalisableRange<float> (0.0f, 18.0f));
    modeParam->setRange (0.0f, 18.0f);
    modeParam->setDefaultValue (0.0f, true);
    modeParam->setPlainValue (0.0f);

    // The order of these additions fixes the positions: 2 to 5 are the knobs that engineParam maps
    // to 0 to 3, 6 is the mode, and the four LFO controls follow at 7 to 10.
    for (auto* p : { freqParam, resParam, driveParam, slopeParam, modeParam })
        params.add (p);

    engine.setCutoff (freqParam->getCurrentValue());
    engine.setResonance (resParam->getCurrentValue());
    engine.releaseRetiredOn (getTicker());

    // The built-in LFO takes slot 0; an empty slot follows it.
    changeModType (0, AutoMod::waveType);
    lfo = getMod (0);

    if (lfo != nullptr)
    {
        lfo->setPinned (true);

        if (! lfo->isEnabled())
            lfo->setEnabled (true);
    }

    addMod (AutoMod::emptyType);

    struct LfoControl
    {
        // The id names the parameter itself, while displayName is what the user reads, so "LFO
        // Amp" shows as "LFO %" and "LFO Warp" as "LFO Skew".
        const char* id;
        const char* displayName;
    };

    const LfoControl lfoControls[] = { { "LFO Freq", "LFO Freq" }, { "LFO Amp", "LFO %" },
                                       { "LFO Warp", "LFO Skew" }, { "LFO Phase", "LFO Phase" } };
    auto* wave = dynamic_cast<WaveGenMod*> (lfo.get());
    // If slot 0 holds no WaveGenMod, all four targets are null. The loop below still adds four
    // controls, so their number and positions in params stay the same.
    MidiParam* lfoParams[] = { wave != nullptr ? wave->freqParam.get() : nullptr,
                               wave != nullptr ? wave->ampParam.get() : nullptr,
                               wave != nullptr ? wave->skewParam.get() : nullptr,
                               wave != nullptr ? wave->phaseParam.get() : nullptr };

    for (int i = 0; i < 4; ++i)
    {
        auto* p = new MidiParam (lfoControls[i].id, lfoParams[i]);
        p->setLearnName (lfoControls[i].displayName);

        // Entries 2 and 3, warp and phase, get the middle of their range as default.
        if (i >= 2)
            p->setDefaultValue (0.5f, true);

        params.add (p);
    }

    // The default topology (13, "Clean") in low-pass mode: parameters 2 to 5
    // become "Cutoff", "Res", "Spread" and "Slope".
    if (engine.getFilterMode() != defaultMode)
    {
        engine.setFilterMode (defaultMode);
        engine.responseDirty = true;
        relabelForCurrentTopology();
        sendChangeMessage();
    }

    // Comes after the mode is set, because relabelParameters looks the knob names up for the
    // engine's current mode.
    if (engine.getRequestedType() != TopologyType::defaultType)
        setTopology (TopologyType::defaultType);

    engine.setDrive (1.0f);

    // Lets these four supply one value per sample; processEffect asks the same value objects for
    // their buffers. The mode has no such path.
    for (auto* p : { freqParam, resParam, driveParam, slopeParam })
        if (auto* vo = p->getValueObject())
            vo->setPerSampleModulation (true);

    registerParameters();

    // The listeners are attached in a later message, by which time this object may already be
    // gone. The weak reference then gives null, the cast keeps it null and nothing is called.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* p = dynamic_cast<SwayvaneProcessor*> (weakThis.get()))
            p->listenToParameters();
    });

    parentScope.release();
}

SwayvaneProcessor::~SwayvaneProcessor()
{
    beginDestruction(); // no tick reaches the members that go now
    stopBackgroundLoading(); // a running load uses the engine
    // An update still queued would call pushParameters on an engine that is being destroyed.
    cancelPendingUpdate();

    // Also correct when the object goes before listenToParameters has run, since removing a
    // listener that was not added does nothing.
    for (auto* p : params)
        if (p != nullptr)
            p->removeChangeListener (this);
}

void SwayvaneProcessor::listenToParameters()
{
    for (auto* p : params)
        if (p != nullptr)
            p->addChangeListener (this);
}

// Maps a knob slot to its parameter. Slots are used because a knob's name and meaning change with
// the topology; any other number gives null, which the callers test for.
MidiParam* SwayvaneProcessor::engineParam (int knob) const noexcept
{
    switch (knob)
    {
        case 0:  return freqParam;
        case 1:  return resParam;
        case 2:  return driveParam;
        case 3:  return slopeParam;
        default: return nullptr;
    }
}

//==============================================================================
void SwayvaneProcessor::reset()
{
    // Clears the engine at once on the calling thread. A state restore sets resetRequested
    // instead, so that processEffect does the clearing between blocks.
    engine.reset();
}

juce::Colour SwayvaneProcessor::getEditorSeedColour() const
{
    return juce::Colours::teal.withSaturation (0.05f).withBrightness (0.05f);
}

juce::Component* SwayvaneProcessor::createMainComponent()
{
    return UiHooks::createPanelFor (*this);
}

void SwayvaneProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    // The analyser is a member that is prepared and fed by hand, so the play head has to be passed
    // on to it as well.
    analyser.setPlayHead (newPlayHead);
}

// Main input and output must match and be mono or stereo. The sidechain may differ from them: a
// stereo main with a mono sidechain is accepted, and so is a disabled sidechain.
bool SwayvaneProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto in = layouts.getMainInputChannelSet();
    const auto out = layouts.getMainOutputChannelSet();

    if (in != out || (in != juce::AudioChannelSet::mono() && in != juce::AudioChannelSet::stereo()))
        return false;

    if (layouts.inputBuses.size() > 1)
    {
        const auto side = layouts.getChannelSet (true, 1);

        if (! side.isDisabled() && side != juce::AudioChannelSet::mono()
            && side != juce::AudioChannelSet::stereo() && side != in)
            return false;
    }

    return true;
}

//==============================================================================
void SwayvaneProcessor::prepareEffect (double rate, int numSamples)
{
    const double r = (std::isfinite (rate) && rate > 0.0) ? rate : 44100.0;
    const int n = juce::jmax (1, numSamples);

    // Kept for computeResponseCurve, which reads it outside the audio callback.
    sampleRate = r;
    // Prepared for two channels whatever the layout; processEffect accordingly passes two at most.
    engine.prepare ({ r, (juce::uint32) n, 2 });
    analyser.prepareToPlay (r, n);

    // Prepared even when nested in another processor, since processEffect decides block by block
    // whether the limiter runs.
    ownLimiter.setAttackMs (1.0f);
    ownLimiter.setReleaseMs (100.0f);
    ownLimiter.prepare (r);
}

void SwayvaneProcessor::processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();

    // The exchange reads and clears the flag in one step, so a request made at the same moment is
    // either served now or left for the next block.
    if (resetRequested.exchange (false))
        engine.reset();

    const float c = freqParam->getCurrentValue();
    const float r = resParam->getCurrentValue();
    const float d = driveParam->getCurrentValue();
    const float s = slopeParam->getCurrentValue();

    // Only decides whether the drawn curve is out of date; the values themselves go to the engine
    // every block further down.
    if (c != lastCutoff || r != lastResonance)
    {
        lastCutoff = c;
        lastResonance = r;
        engine.responseDirty = true;
    }

    if (s != lastSlope)
    {
        // Unlike cutoff, resonance and drive, the order is set only when the slope has moved.
        engine.setOrder (s);
        lastSlope = s;
        engine.responseDirty = true;
    }

    engine.setCutoff (c);
    engine.setResonance (r);
    engine.setDrive (d);

    // A disabled filter passes its input.
    if (enabledParam.getCurrentValue() != 0.0f && n > 0)
    {
        // Gives a parameter's per-sample values, or null while it has no audio-rate modulation.
        const auto perSample = [] (MidiParam* p) -> const float*
        {
            auto* vo = p->getValueObject();
            return vo != nullptr && vo->audioRateActive.load (std::memory_order_relaxed) ? vo->getModulatedValues() : nullptr;
        };

        // Passed anew for every block, before process, so the engine never works with the previous
        // block's pointers or length.
        engine.setModulationBuffers (perSample (freqParam), perSample (resParam), perSample (driveParam),
                                     perSample (slopeParam), n);

        const int channels = juce::jmin (2, buffer.getNumChannels());
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t) channels, (size_t) n);
        engine.process (juce::dsp::ProcessContextReplacing<float> (block));
    }

    // Outside the enabled test, so a bypassed filter at top level is still limited.
    if (isTopLevel())
        ownLimiter.process (buffer);

    // Fed only while a view reads it.
    if (analyser.getReader() != nullptr)
        analyser.processBlock (buffer, midi);
}

//==============================================================================
void SwayvaneProcessor::setTopology (int type)
{
    // Numbers outside the table run the first topology.
    if (! TopologyType::isValid (type))
        type = TopologyType::cleanSVF;

    // Compared with the requested type, so asking again for a change that is still pending does
    // nothing.
    if (type == engine.getRequestedType())
        return;

    engine.setType (type);
    // Takes the type as an argument rather than asking the engine for its labels, as
    // relabelForCurrentTopology does.
    relabelParameters (type);
    engine.setTopology (type);
    engine.responseDirty = true;
    sendChangeMessage();
}

void SwayvaneProcessor::setFilterMode (int mode)
{
    if (mode == engine.getFilterMode())
        return;

    // Must precede the relabelling, which reads the mode back from the engine.
    engine.setFilterMode (mode);
    engine.responseDirty = true;
    relabelForCurrentTopology();
    sendChangeMessage();
}

void SwayvaneProcessor::relabelParameters (int type)
{
    TopologyParameterInfo infos[4];

    for (int k = 0; k < 4; ++k)
        infos[k] = getTopologyParameterInfo (k, type, engine.getFilterMode());

    applyRelabel (infos);
}

void SwayvaneProcessor::relabelForCurrentTopology()
{
    TopologyParameterInfo infos[4];

    for (int k = 0; k < 4; ++k)
        infos[k] = engine.getParameterInfo (k);

    applyRelabel (infos);
}

void SwayvaneProcessor::applyRelabel (const TopologyParameterInfo* infos)
{
    // During a restore or a load the knob values belong to the stored state, so a renamed knob
    // must not jump to its default.
    const bool keepValues = restoringState.load() || isLoadSaveBusy();

    for (int k = 0; k < 4; ++k)
    {
        const auto& d = infos[k];
        auto* p = engineParam (k);

        if (p == nullptr || d.name.isEmpty() || ! (d.maximum > d.minimum))
            continue;

        // The old name and plain value have to be read before the lines below replace the name and
        // range; afterwards the same normalised value would mean another plain value.
        const auto old = p->MidiLearner::getName();
        const float plain = p->getMaxRange().convertFrom0to1 (p->getValueObject() != nullptr
                                                                  ? p->getValueObject()->normalisedValue.load()
                                                                  : 0.0f);

        p->setLearnName (d.name);
        p->setUnits (d.unit);
        p->setMaxRange (d.minimum, d.maximum);
        p->setRange (d.minimum, d.maximum);

        // A negative centre stands for a linear range.
        if (d.skewCentre >= 0.0f)
            p->setSkewForCentre (d.skewCentre);
        else
            p->setSkew (1.0f);

        p->setDefaultValue (d.defaultValue, false);

        // A new name starts from its default; otherwise the plain value stays
        // (within the new range), whatever the new skew.
        const float target = (d.name != old && ! keepValues) ? d.defaultValue
                                                              : juce::jlimit (d.minimum, d.maximum, plain);
        // Converted only now, so that the normalised value is worked out in the new range. A kept
        // value of 24 in a new range of 0 to 10, for example, is stored as 10.
        p->setValue (p->plainToHostNormalised (target));
    }

    // The engine needs the new values first, because snapToTargets makes the smoothers jump to
    // whatever targets are set.
    engine.setCutoff (freqParam->getCurrentValue());
    engine.setResonance (resParam->getCurrentValue());
    engine.setDrive (driveParam->getCurrentValue());
    engine.setOrder (slopeParam->getCurrentValue());

    // The audio thread jumps its smoothers to the new targets at its next block.
    engine.snapToTargets();
}

//==============================================================================
void SwayvaneProcessor::computeResponseCurve (int numPoints)
{
    // Fewer than four points leave the existing curve untouched.
    numPoints = juce::jmin (numPoints, maxResponsePoints);

    if (numPoints < 4)
        return;

    // Worked out before the resize, which would hide the difference. A new size forces a
    // recalculation even when the response itself is unchanged.
    const bool resized = numPoints != lastCurveSize || engine.responseCurve.size() != numPoints;
    engine.responseCurve.resize (numPoints);
    lastCurveSize = numPoints;

    if ((! engine.responseDirty.load() && ! resized) || engine.isTypeChangePending())
        return;

    const auto rate = (float) sampleRate.load();

    for (int i = 0; i < numPoints; ++i)
    {
        // The proportion runs from 1 / numPoints to exactly 1, so the last point lies at the top
        // of the range and none at the very bottom.
        const float f = convertSpectrumFullRange_Mel (20.0f, 20000.0f, (float) (i + 1) / (float) numPoints);
        double m = (double) engine.getMagnitudeForFrequency (f, rate);

        // The negated comparison is also true for NaN, hence the second test: NaN is not raised to
        // the floor but fails m > 0 below and becomes -100 dB.
        if (! (m >= magnitudeFloor) && ! std::isnan (m))
            m = magnitudeFloor;

        const double dB = m > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (m)) : -100.0;
        // Stored with the sign turned: unity gain gives 0, the floor about 24 and NaN 100.
        engine.responseCurve.set (i, -dB);
    }

    // While the smoothers still move, the flag stays set and the next call calculates the curve
    // again.
    if (! engine.isSmoothing())
        engine.responseDirty = false;

    // The path is cleared in a later message on the message thread; the weak reference covers the
    // processor being deleted before then.
    juce::WeakReference<InternalPlugin> weakThis (this);
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* p = dynamic_cast<SwayvaneProcessor*> (weakThis.get()))
            p->engine.responsePath.clear();
    });
}

// Unlike processEffect, this also updates the display filter and marks the curve dirty
// unconditionally, which covers drive changes too.
void SwayvaneProcessor::pushParameters()
{
    const float c = freqParam->getCurrentValue();
    const float r = resParam->getCurrentValue();
    const float d = driveParam->getCurrentValue();
    const float s = slopeParam->getCurrentValue();

    engine.setCutoff (c);
    engine.setResonance (r);
    engine.setDrive (d);
    engine.setOrder (s);
    engine.updateDisplayFilter (c, r, d, s);
    engine.responseDirty = true;
}

//==============================================================================
void SwayvaneProcessor::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    InternalPlugin::changeListenerCallback (source);
    // Several triggers before the message thread gets round to it end in a single
    // handleAsyncUpdate.
    triggerAsyncUpdate();
}

void SwayvaneProcessor::handleAsyncUpdate()
{
    pushParameters();
    sendChangeMessage();
}

void SwayvaneProcessor::parameterValueChanged (int parameterIndex, float newValue)
{
    // Without a valid working rate the change reaches neither the base class nor the update. A
    // restore does not depend on this path, as it calls pushParameters itself.
    if (getWorkingSampleRate() <= 0.0)
        return;

    InternalPlugin::parameterValueChanged (parameterIndex, newValue);
    triggerAsyncUpdate();
}

//==============================================================================
void SwayvaneProcessor::saveExtraState (juce::ValueTree& state)
{
    // Stores the requested type, so a change the engine has not completed yet is saved too.
    state.setProperty (topologyId, engine.getRequestedType(), nullptr);
    state.setProperty (filterTypeId, engine.getFilterMode(), nullptr);
}

void SwayvaneProcessor::loadExtraState (juce::ValueTree state)
{
    // Holds restoringState for the whole function and clears it on leaving, however that happens;
    // applyRelabel reads it to keep values.
    struct Restoring
    {
        explicit Restoring (std::atomic<bool>& f) : flag (f) { flag = true; }
        ~Restoring() { flag = false; }
        std::atomic<bool>& flag;
    } restoring (restoringState);

    // Accepts numbers, booleans and plain decimal text, cutting off the fraction: "12.7" gives 12.
    // Missing or other values give the fallback, as do magnitudes from a million up, which keeps
    // the cast within int.
    const auto readInt = [&state] (const juce::Identifier& key, int fallback)
    {
        const auto v = state.getProperty (key);
        double d = 0.0;

        if (v.isInt() || v.isInt64() || v.isDouble() || v.isBool())
            d = (double) v;
        else if (v.isString() && v.toString().trim().containsOnly ("0123456789-+.") && v.toString().trim().isNotEmpty())
            d = v.toString().getDoubleValue();
        else
            return fallback;

        return (std::isfinite (d) && std::abs (d) < 1.0e6) ? (int) d : fallback;
    };

    // A stored 0 is read as the default type.
    int t = readInt (topologyId, TopologyType::defaultType);

    if (t == 0)
        t = TopologyType::defaultType;

    // Topology first, then mode, then knob values: each step settles the ranges the next one
    // relies on.
    setTopology (t);

    const int m = readInt (filterTypeId, defaultMode);

    if (m != engine.getFilterMode())
    {
        engine.setFilterMode (m);
        engine.responseDirty = true;
        relabelForCurrentTopology();
        sendChangeMessage();
    }

    // The ranges now match the restored topology: the stored values of the
    // engine parameters are read again within them.
    for (int k = 0; k < 4; ++k)
        if (auto* p = engineParam (k); p != nullptr && state.getChildWithName (p->getRecordKey()).isValid())
            p->readFromValueTree (state);

    if (state.hasProperty (orderId))
    {
        const auto order = state.getProperty (orderId);

        // Applied after the knobs are read, so a stored order wins over the stored slope.
        if (order.isInt() || order.isInt64() || order.isDouble() || order.isString())
            slopeParam->setPlainValue ((float) (double) order);
    }

    pushParameters();
    // Leaves the clearing of the filter's state to the audio thread at its next block.
    resetRequested = true;
    sendChangeMessage();
}
