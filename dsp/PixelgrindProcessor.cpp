#include "dsp/PixelgrindProcessor.h"

#include "core/MySharedData.h"
#include "core/UiHooks.h"
#include "modulation/WaveGenMod.h"

#include <cmath>
#include <tuple>

namespace
{
const juce::Identifier filterStateId ("filter");

inline float finiteOr (float x, float fallback) noexcept { return std::isfinite (x) ? x : fallback; }
} // namespace

//==============================================================================
PixelgrindProcessor::PixelgrindProcessor (std::optional<juce::int64> seed)
    : InternalPlugin (BusesProperties()
                          .withInput ("In", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Out", juce::AudioChannelSet::stereo(), true)),
      parentScope (this),
      spreader (seed),
      noise (seed)
{
    pluginTypeId = 17;

    // 0 and 1: the base's "Enabled" and "Mix"; the product mixes 50 % by default.
    params.add (new MidiParam (&enabledParam));

    auto* mixControl = new MidiParam (&mixParam);
    mixControl->setUnits ("%");
    mixControl->setDefaultValue (0.5f, true);
    params.add (mixControl);

    noiseParam = new MidiParam ("Noise", juce::NormalisableRange<float> (-100.0f, 0.0f));
    noiseParam->setMaxRange (-100.0f, 0.0f);
    noiseParam->setRange (-100.0f, 0.0f);
    noiseParam->setSkewForCentre (-20.0f);
    noiseParam->setPlainValue (-60.0f);
    noiseParam->setDefaultValue (0.5f, true);
    noiseParam->setUnits ("dB");

    // One range from construction on, the one every restore keeps: a host's
    // automation maps to the same depths before and after a reload.
    bitsParam = new MidiParam ("Bits", juce::NormalisableRange<float> (bitsMinimum, bitsMaximum));

    if (auto* vo = bitsParam->getValueObject())
        vo->integerOnly = true;

    bitsParam->setMaxRange (bitsMinimum, bitsMaximum);
    bitsParam->setRange (bitsMinimum, bitsMaximum);
    bitsParam->setSkewForCentre (16.0f);
    bitsParam->setDefaultValue (0.5f, true);
    // A fresh instance starts at its default depth (16 bits), not at the
    // range start: 2 bits would turn quiet material into silence.
    bitsParam->setPlainValue (16.0f);

    rateParam = new MidiParam ("Rate Reduction", juce::NormalisableRange<float> (1.0f, 200.0f));
    rateParam->setLearnName ("Rate Redux");

    if (auto* vo = rateParam->getValueObject())
        vo->integerOnly = true;

    rateParam->setMaxRange (1.0f, 200.0f);
    rateParam->setRange (1.0f, 200.0f);
    rateParam->setSkewForCentre (10.0f);
    rateParam->setPlainValue (1.0f);
    rateParam->setDefaultValue (0.25f, true);

    noiseModeParam = new MidiParam ("Noise Mode", juce::NormalisableRange<float> (0.0f, 1.0f));

    if (auto* vo = noiseModeParam->getValueObject())
        vo->integerOnly = true;

    noiseModeParam->setKeyMode (1);
    noiseModeParam->setMaxRange (0.0f, 1.0f);
    noiseModeParam->setRange (0.0f, 1.0f);
    noiseModeParam->setPlainValue (1.0f);
    noiseModeParam->setDefaultValue (1.0f, true);

    spreadParam = new MidiParam ("Spread", juce::NormalisableRange<float> (0.0f, 200.0f));
    spreadParam->setRange (0.0f, 200.0f);
    spreadParam->setPlainValue (150.0f);
    spreadParam->setDefaultValue (0.5f, true);
    spreadParam->setUnits ("%");

    for (auto* p : { noiseParam, bitsParam, rateParam, noiseModeParam, spreadParam })
        params.add (p);

    // 7..17: the filter effect's parameters under "Filter " names, sharing
    // their values. The names are those of the default topology and stay.
    for (auto* p : filterEffect.params)
    {
        const auto name = "Filter " + (p != nullptr ? p->getName().substring (0, 10) : juce::String());
        auto* proxy = new MidiParam (name, p);
        proxy->setLearnName (name);
        // The filter's switch is part of the sound, saved with the project
        // rather than in this machine's settings.
        proxy->saveMode = 0;
        params.add (proxy);
    }

    addParameterGroup (8, 16, "Filter");

    // The product's own LFO on "Filter Cutoff": a link of depth 1 from
    // findOrCreateMod and one of 0.5; 13 to 16 become its controls.
    filterLfo = findOrCreateMod (AutoMod::waveType, params[filterCutoffIndex]);

    if (filterLfo != nullptr)
    {
        filterLfo->setPinned (true);
        bindFilterLfo (filterLfo.get());
        filterLfo->addLink (params[filterCutoffIndex], 0.5f);
    }

    // 13 to 16 show the LFO's own names in the editor; a host's flat list
    // says whose they are.
    const char* lfoHostNames[] = { "LFO Freq", "LFO Amp", "LFO Skew", "LFO Phase" };

    for (int i = 0; i < 4; ++i)
        if (auto* p = params[firstLfoIndex + i])
            p->setHostName (lfoHostNames[i]);

    noiseBuffer.setSize (2, 512);
    workBuffer.setSize (2, 512);
    noiseBuffer.clear();
    workBuffer.clear();

    spreader.mixWhenEmbedded = true;
    spreader.loadDefaultAtStart = false;
    filterEffect.loadDefaultAtStart = false;

    scopeQueueL = new LockFreeQueue();
    scopeQueueR = new LockFreeQueue();
    scopeQueueL->setSize (scopeCapacity);
    scopeQueueR->setSize (scopeCapacity);

    registerParameters();
    parentScope.release();
}

PixelgrindProcessor::~PixelgrindProcessor()
{
    beginDestruction(); // no tick reaches the members that go now
    stopBackgroundLoading(); // a running load uses the embedded effects
    workBuffer.setSize (0, 0);
    scopeQueueL = nullptr;
    scopeQueueR = nullptr;
    noiseBuffer.setSize (0, 0);
}

void PixelgrindProcessor::bindFilterLfo (AutoMod* mod)
{
    auto* wave = dynamic_cast<WaveGenMod*> (mod);

    if (wave == nullptr)
        return;

    MidiParam* controls[] = { wave->freqParam.get(), wave->ampParam.get(), wave->skewParam.get(), wave->phaseParam.get() };

    for (int i = 0; i < 4; ++i)
        if (auto* p = params[firstLfoIndex + i]; p != nullptr && controls[i] != nullptr
                                                 && p->getValueObject() != controls[i]->getValueObject())
            p->shareValueWith (controls[i], true, true);
}

//==============================================================================
juce::Colour PixelgrindProcessor::getEditorSeedColour() const
{
    return juce::Colours::teal.interpolatedWith (juce::Colours::violet, 0.8f).withBrightness (0.1f);
}

juce::Component* PixelgrindProcessor::createMainComponent()
{
    return UiHooks::createPanelFor (*this);
}

void PixelgrindProcessor::setPlayHead (juce::AudioPlayHead* newPlayHead)
{
    InternalPlugin::setPlayHead (newPlayHead);
    filterEffect.setPlayHead (newPlayHead);
    spreader.setPlayHead (newPlayHead);
}

int PixelgrindProcessor::getDryDelaySamples() const
{
    return spreader.getLatencyWorkSamples();
}

//==============================================================================
void PixelgrindProcessor::prepareEffect (double rate, int numSamples)
{
    const int n = juce::jmax (1, numSamples);

    // The spreader starts with the Mix and Width of the current spread, so
    // its mix ramp does not run from its own default first.
    driveSpreader (getSpreadFactor());

    const juce::dsp::ProcessSpec spec { rate, (juce::uint32) n, 2 };
    bitReducer.prepare (spec);
    sampleAndHold.prepare (spec);
    noise.prepare (spec);

    filterEffect.prepareToPlay (rate, n);
    spreader.prepareToPlay (rate, n);

    // The host sees the spreader's delay in its own samples.
    setLatencySamples (spreader.getLatencySamples() / juce::jmax (1, getOversamplingFactor()));

    for (auto* b : { &noiseBuffer, &workBuffer })
    {
        if (b->getNumChannels() != 2 || b->getNumSamples() != n)
            b->setSize (2, n, false, false, false);

        b->clear();
    }

    scopePhase = 0;
}

void PixelgrindProcessor::processEffect (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    const int n = buffer.getNumSamples();
    const int channels = buffer.getNumChannels();

    if (n <= 0 || channels <= 0 || getWorkingSampleRate() <= 0.0)
        return;

    // Grows only for a block longer than any before (the frame never hands
    // one longer than the prepared size).
    noiseBuffer.setSize (2, n, false, false, true);
    workBuffer.setSize (2, n, false, false, true);

    // A mono block feeds both work channels.
    workBuffer.copyFrom (0, 0, buffer, 0, 0, n);
    workBuffer.copyFrom (1, 0, buffer, channels > 1 ? 1 : 0, 0, n);

    const float dB = finiteOr (noiseParam->getCurrentValue(), -100.0f);
    const float gain = dB > -100.0f ? juce::jlimit (0.0f, 1.0f, std::pow (10.0f, dB * 0.05f)) : 0.0f;
    const float rr = finiteOr (rateParam->getCurrentValue(), 1.0f);
    const int hold = rr >= 1.0f ? (int) juce::jmin (rr, 1.0e6f) : 1;

    // Truncation onto the grid, then the hold.
    auto work = juce::dsp::AudioBlock<float> (workBuffer).getSubBlock (0, (size_t) n);
    bitReducer.setBits (bitsParam->getCurrentValue());
    bitReducer.process (juce::dsp::ProcessContextReplacing<float> (work));
    sampleAndHold.setHold (hold);
    sampleAndHold.process (juce::dsp::ProcessContextReplacing<float> (work));

    generateNoise (n, gain, noiseModeParam->getCurrentValue() != 0.0f);

    // The filter runs on every block, so its state moves on even while the
    // noise is off; only audible noise is added.
    filterEffect.processBlock (noiseBuffer, midi);

    if (gain > 0.0f)
    {
        workBuffer.addFrom (0, 0, noiseBuffer, 0, 0, n);
        workBuffer.addFrom (1, 0, noiseBuffer, 1, 0, n);
    }

    applySpread (midi, n);
    feedScopes (n);

    buffer.copyFrom (0, 0, workBuffer, 0, 0, n);

    if (channels > 1)
        buffer.copyFrom (1, 0, workBuffer, 1, 0, n);
}

void PixelgrindProcessor::generateNoise (int n, float gain, bool followSignal) noexcept
{
    noiseBuffer.clear();

    if (gain <= 0.0f)
        return;

    noise.setLevel (gain);

    for (int c = 0; c < 2; ++c)
    {
        auto* out = noiseBuffer.getWritePointer (c);
        noise.process (out, n);

        // Noise Mode: both channels follow the reduced left signal.
        if (followSignal)
            juce::FloatVectorOperations::multiply (out, workBuffer.getReadPointer (0), n);
    }
}

float PixelgrindProcessor::getSpreadFactor() const noexcept
{
    return juce::jlimit (0.0f, 2.0f, finiteOr (spreadParam->getCurrentValue(), 100.0f) / 100.0f);
}

void PixelgrindProcessor::driveSpreader (float s) noexcept
{
    // Resting (Mix 0, Width 0) up to 100 %, Mix = Width = s - 1 above.
    const float amount = juce::jmax (0.0f, s - 1.0f);
    spreader.mixControl->setValue (amount);
    spreader.widthParam->setValue (amount);
}

void PixelgrindProcessor::applySpread (juce::MidiBuffer& midi, int n) noexcept
{
    const float s = getSpreadFactor();

    if (s <= 1.0f)
    {
        if (s < 1.0f)
        {
            auto* l = workBuffer.getWritePointer (0);
            auto* r = workBuffer.getWritePointer (1);
            const double width = s;

            for (int i = 0; i < n; ++i)
            {
                const double mid = ((double) l[i] + (double) r[i]) * 0.5;
                const double side = ((double) r[i] - (double) l[i]) * 0.5 * width;
                l[i] = (float) (mid - side);
                r[i] = (float) (mid + side);
            }
        }

    }

    // Also at rest: its delay keeps the timing the same at every spread.
    driveSpreader (s);
    spreader.processBlock (workBuffer, midi);
}

void PixelgrindProcessor::feedScopes (int n) noexcept
{
    const auto* l = workBuffer.getReadPointer (0);
    const auto* r = workBuffer.getReadPointer (1);
    const int k = juce::jmax (0, (n - scopePhase) / scopeDecimation);
    const int capacity = (int) scopeScratchL.size();
    int count = 0;

    for (int i = 0; i < k; ++i)
    {
        const int index = scopePhase + scopeDecimation * i;
        scopeScratchL[(size_t) count] = l[index];
        scopeScratchR[(size_t) count] = r[index];

        if (++count == capacity || i == k - 1)
        {
            scopeQueueL->push (scopeScratchL.data(), count);
            scopeQueueR->push (scopeScratchR.data(), count);
            count = 0;
        }
    }

    scopePhase = (n + scopePhase) % scopeDecimation;
}

//==============================================================================
void PixelgrindProcessor::saveExtraState (juce::ValueTree& state)
{
    // The filter effect's whole state, as its own blob holds it.
    juce::MemoryBlock blob;
    filterEffect.getStateInformation (blob);
    const auto root = juce::ValueTree::readFromData (blob.getData(), blob.getSize());

    auto child = state.getOrCreateChildWithName (filterStateId, nullptr);
    child.removeAllProperties (nullptr);
    child.removeAllChildren (nullptr);

    if (root.isValid())
        child.copyPropertiesAndChildrenFrom (root, nullptr);
}

void PixelgrindProcessor::writeHostValues (juce::ValueTree& session)
{
    InternalPlugin::writeHostValues (session);

    // The filter effect's parameters are host-visible through 7..17; its
    // session carries their values as well.
    auto filterSession = session.getChildWithName (filterStateId).getChildWithName (filterEffect.getStateType());

    if (filterSession.isValid())
        filterEffect.writeHostValues (filterSession);
}

void PixelgrindProcessor::loadExtraState (juce::ValueTree state)
{
    // Applied here, on the thread that restores the product, so the
    // product's restore completes with the filter effect's.
    const auto child = state.getChildWithName (filterStateId);

    if (child.isValid())
        filterEffect.loadStateTree (child);

    // Values outside the narrowed ranges are clamped into them.
    for (auto [param, low, high] : { std::tuple<MidiParam*, float, float> { bitsParam, bitsMinimum, bitsMaximum },
                                     std::tuple<MidiParam*, float, float> { rateParam, 1.0f, 200.0f } })
    {
        const auto before = param->getMaxRange();
        const float v = param->getCurrentValue();
        param->setMaxRange (low, high);
        param->setRange (low, high);

        // A stored range that differed (an older state) moves the host
        // position: the plain value is set again, clamped into the range.
        if (before.start != low || before.end != high || ! (v >= low && v <= high))
            param->setPlainValue (std::isfinite (v) ? juce::jlimit (low, high, v) : low);
    }

    // The filter LFO again; the 0.5 link only when none to the cutoff is
    // left, so the depth does not grow with every save and load.
    auto* cutoff = params[filterCutoffIndex];

    if (auto mod = findOrCreateMod (AutoMod::waveType, cutoff))
    {
        mod->setPinned (true);

        if (mod->findLink (cutoff) < 0)
            mod->addLink (cutoff, 0.5f);

        bindFilterLfo (mod.get());
        filterLfo = mod;
    }

    markModListChanged (mainModList);
    sendChangeMessage();
}
