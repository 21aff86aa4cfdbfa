/*
 * Runs a stereo filter whose topology can be exchanged while audio plays. Control threads store
 * targets in atomics and build complete left and right pairs, which they publish through a
 * hand-over. At the start of a block the audio thread takes the newest pair, fades over from the
 * old one, applies control requests and then filters in steps, each with its own control values. A
 * separate display instance behind a spin lock answers the graph's questions, and its reader
 * brings it up to date. Audio must be stopped during prepare, which works directly on the running
 * pair.
 */
#include "dsp/CreativeFilter.h"

#include <optional>

namespace
{
constexpr float defaultCutoff = 1000.0f, defaultResonance = 0.707f, defaultDrive = 1.0f, defaultSlope = 1.0f;

// Applied to modulation samples, so that one NaN or infinity counts as the last applied value
// instead of spoiling the mean of a whole step.
float finiteOr (float value, float fallback) noexcept
{
    return std::isfinite (value) ? value : fallback;
}
} // namespace

//==============================================================================
CreativeFilter::CreativeFilter()
{
    targets[cutoffIndex].store (defaultCutoff);
    targets[resonanceIndex].store (defaultResonance);
    targets[driveIndex].store (defaultDrive);
    targets[slopeIndex].store (defaultSlope);

    for (int c = 0; c < numControls; ++c)
        smoothers[(size_t) c].setCurrentAndTargetValue (lastApplied[(size_t) c]);

    // Usable at once at the default rate; prepare sets the real one.
    pairs.publish (makePair (currentType.load(), appliedMode, lastApplied));
    const auto* pair = running.acquireNewest();
    // The pair keeps owning both topologies: left and right are plain pointers into it, good for
    // as long as a holder keeps that pair.
    left = pair->left.get();
    right = pair->right.get();
    crossfadeScratch.clear();
}

// The poll ends first, because its callback uses the hand-over, which is destroyed after this
// body.
CreativeFilter::~CreativeFilter()
{
    // The holders let go and the hand-over deletes every pair after this.
    retirePoll.reset();
}

//==============================================================================
std::unique_ptr<FilterTopology> CreativeFilter::makeInstance (int type, float side, int mode, const Values& values) const
{
    auto topology = createTopology (type);
    topology->prepare ({ sampleRate, (juce::uint32) juce::jmax (1, maximumBlockSize), 2 });
    topology->reset();
    topology->setStereoSide (side);
    topology->setFilterMode (mode);
    // The reset counter makes the next setParameters compute everything, including the slow values
    // that otherwise follow only every so many calls. The rate, side and mode are set by then.
    topology->resetControlCounter();
    topology->setParameters (values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex]);
    return topology;
}

// Builds both sides from the same values, side 0 for left and 1 for right. The type travels with
// the pair, so the audio thread can announce it on taking the pair and prepare can build a waiting
// pair again.
std::unique_ptr<CreativeFilter::TopologyPair> CreativeFilter::makePair (int type, int mode, const Values& values) const
{
    auto pair = std::make_unique<TopologyPair>();
    pair->left = makeInstance (type, 0.0f, mode, values);
    pair->right = makeInstance (type, 1.0f, mode, values);
    pair->type = type;
    return pair;
}

// Reads four independent atomics: each value is whole, but the set may mix old and new ones while
// another thread is storing.
CreativeFilter::Values CreativeFilter::readTargets() const noexcept
{
    Values v;
    for (int c = 0; c < numControls; ++c)
        v[(size_t) c] = targets[(size_t) c].load (std::memory_order_relaxed);
    return v;
}

//==============================================================================
void CreativeFilter::prepare (const juce::dsp::ProcessSpec& spec)
{
    // Keeps setTopology out, so no pair can be published between the check for a waiting one and
    // its replacement.
    const juce::ScopedLock sl (controlLock);

    sampleRate = spec.sampleRate > 0.0 && std::isfinite (spec.sampleRate) ? spec.sampleRate : 44100.0;
    maximumBlockSize = juce::jmax (1, (int) spec.maximumBlockSize);
    const juce::dsp::ProcessSpec topologySpec { sampleRate, (juce::uint32) maximumBlockSize, 2 };

    left->prepare (topologySpec);
    right->prepare (topologySpec);

    // Audio is stopped: a running fade ends here, and a pair not yet taken is built
    // again at the new rate.
    fadeOutLeft = nullptr;
    // Both pointers lead into the pair that fading holds, so they are cleared before the hold is
    // released.
    fadeOutRight = nullptr;
    fading.release();
    crossfadePosition = 1.0f;
    previousType = currentType.load();

    const auto values = readTargets();

    if (! running.holdsNewest())
        if (const auto* pending = pairs.peek()) // the newest, published under controlLock
            pairs.publish (makePair (pending->type, filterMode.load(), values));

    // The new display is built before the spin lock is taken. After the swap newDisplay holds the
    // old one, which is deleted once the lock is free again.
    if (display == nullptr || std::abs (displaySampleRate - sampleRate) > 0.5)
    {
        auto newDisplay = makeInstance (getRequestedType(), 0.0f, filterMode.load(), values);
        {
            const juce::SpinLock::ScopedLockType dl (displayLock);
            std::swap (display, newDisplay);
            displaySampleRate = sampleRate;
        }
    }

    crossfadeScratch.setSize (juce::jmax (2, (int) spec.numChannels), maximumBlockSize, false, false, false);
    crossfadeScratch.clear();
    // The share of the fade covered by one sample: a fade of 0.01 s at 48000 Hz would take 480
    // samples, so the increment would be 1/480. A length of zero gives 1, which ends the fade
    // after one sample.
    crossfadeIncrement = crossfadeSeconds > 0.0f ? (float) (1.0 / (crossfadeSeconds * sampleRate)) : 1.0f;
    controlStep = getControlStep (sampleRate);

    // Cutoff and resonance ramp over 5 ms, drive and slope over 50 ms: at 48000 Hz that is 240 and
    // 2400 samples. The ramp lengths are set before the smoothers are snapped to their targets.
    smoothers[cutoffIndex].reset ((int) std::floor (0.005 * sampleRate));
    smoothers[resonanceIndex].reset ((int) std::floor (0.005 * sampleRate));
    smoothers[driveIndex].reset ((int) std::floor (0.05 * sampleRate));
    smoothers[slopeIndex].reset ((int) std::floor (0.05 * sampleRate));

    // The snap is done right here, so an earlier request for one is dropped.
    snapRequested.store (false);
    snapSmoothers();
    applyRequestedMode();

    // A full update of both sides, whatever the channel count, since the coefficients must match
    // the new rate and mode.
    applyValues (values, 2, true);
    responseDirty.store (true);
    // Deletes the pair the ended fade has let go of, without waiting for the next poll.
    pairs.collect();
}

void CreativeFilter::reset()
{
    snapRequested.store (false);
    snapSmoothers();
    // The result is not needed, because the full update at the end recomputes everything in either
    // case.
    applyRequestedMode();

    left->reset();
    right->reset();
    applyValues (lastApplied, 2, true);
}

// Moves the smoothers and lastApplied but not the topologies, so each caller follows it with a
// full applyValues; otherwise the filters would keep their old coefficients while movedPast saw no
// difference.
void CreativeFilter::snapSmoothers() noexcept
{
    for (int c = 0; c < numControls; ++c)
    {
        const float target = targets[(size_t) c].load (std::memory_order_relaxed);
        smoothers[(size_t) c].setCurrentAndTargetValue (target);
        lastApplied[(size_t) c] = target;
    }

    smoothing.store (false, std::memory_order_relaxed);
}

//==============================================================================
void CreativeFilter::setCutoff (float hz) noexcept
{
    // A non-finite value is ignored and the previous target stands. Finite ones are held to 20 to
    // 20000 Hz, so 25000 becomes 20000.
    if (std::isfinite (hz))
        targets[cutoffIndex].store (juce::jlimit (20.0f, 20000.0f, hz), std::memory_order_relaxed);
}

void CreativeFilter::setResonance (float value) noexcept
{
    if (std::isfinite (value))
        targets[resonanceIndex].store (value, std::memory_order_relaxed);
}

void CreativeFilter::setDrive (float value) noexcept
{
    if (std::isfinite (value))
        targets[driveIndex].store (value, std::memory_order_relaxed);
}

void CreativeFilter::setOrder (float slopeDb) noexcept
{
    if (std::isfinite (slopeDb))
        targets[slopeIndex].store (slopeDb, std::memory_order_relaxed);

    // Marks the graph as out of date at once; for the other three controls that waits until a
    // processed block notices the moved target.
    responseDirty.store (true, std::memory_order_relaxed);
}

// Only raises a flag, since the smoothers belong to the audio thread. The release here pairs with
// the acquire in applyControlRequests, so targets stored before this call are seen by the snap.
void CreativeFilter::snapToTargets() noexcept
{
    snapRequested.store (true, std::memory_order_release);
}

// Keeps the pointers, not the samples: the buffers must live until the next process call has
// ended, and that call clears them on every path. A null buffer leaves its control to the
// smoother.
void CreativeFilter::setModulationBuffers (const float* cutoff, const float* resonance, const float* drive,
                                           const float* slope, int length) noexcept
{
    modulation = { cutoff, resonance, drive, slope };
    modulationLength = juce::jmax (0, length);
}

void CreativeFilter::clearModulation() noexcept
{
    modulation = {};
    modulationLength = 0;
}

//==============================================================================
void CreativeFilter::setType (int type) noexcept
{
    // Records the request without building anything, and ignores invalid types; the allocation is
    // left to setTopology.
    if (TopologyType::isValid (type) && type != pendingType.load (std::memory_order_relaxed))
        pendingType.store (type, std::memory_order_relaxed);
}

void CreativeFilter::setTopology (int type)
{
    // Builders take turns, and the sample rate cannot change under them while prepare is running
    // elsewhere.
    const juce::ScopedLock sl (controlLock);

    const auto values = readTargets();
    const int mode = filterMode.load();

    // All building is done before displayLock is taken, so the spin lock covers little more than a
    // swap of pointers.
    auto newDisplay = makeInstance (type, 0.0f, mode, values);

    // A request the audio thread has not taken yet is replaced; the publication
    // deletes what nobody holds any more.
    pairs.publish (makePair (type, mode, values));

    {
        const juce::SpinLock::ScopedLockType dl (displayLock);
        std::swap (display, newDisplay);
        displaySampleRate = sampleRate;
        // The new display was built with these values, so the next reader need not compute them
        // again.
        lastDisplayed = values;
    }

    responseDirty.store (true);
    // The old display is deleted here, on this thread.
}

// The display changes mode at once, while the running pair follows when the audio thread compares
// this value with appliedMode at its next block.
void CreativeFilter::setFilterMode (int mode)
{
    filterMode.store (mode, std::memory_order_release);

    const auto values = readTargets();
    {
        const juce::SpinLock::ScopedLockType dl (displayLock);
        if (display != nullptr)
        {
            display->setFilterMode (mode);
            display->resetControlCounter();
            display->setParameters (values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex]);
            lastDisplayed = values;
        }
    }

    responseDirty.store (true);
}

bool CreativeFilter::hasMorphControl() const
{
    {
        const juce::SpinLock::ScopedLockType dl (displayLock);
        if (display != nullptr)
            return display->hasMorphControl();
    }

    // Without a display, a throwaway topology made outside the lock gives the answer. This
    // allocates, so it is no call for the audio thread.
    return createTopology (getRequestedType())->hasMorphControl();
}

TopologyParameterInfo CreativeFilter::getParameterInfo (int knob) const
{
    return getTopologyParameterInfo (knob, getRequestedType(), getFilterMode());
}

void CreativeFilter::updateDisplayFilter (float cutoff, float resonance, float drive, float slope)
{
    const juce::SpinLock::ScopedLockType dl (displayLock);
    if (display != nullptr)
    {
        display->resetControlCounter();
        display->setParameters (cutoff, resonance, drive, slope);
        // The targets are noted, not the values shown: refreshDisplayLocked compares against the
        // targets, and would otherwise overwrite this display at the next reading.
        lastDisplayed = readTargets();   // stands until the targets move
    }
}

float CreativeFilter::getMagnitudeForFrequency (float frequency, float rate) const
{
    {
        const juce::SpinLock::ScopedLockType dl (displayLock);
        if (display != nullptr)
        {
            // The reader pays for the update here, so processing a block never has to take
            // displayLock.
            refreshDisplayLocked();
            return display->getMagnitudeForFrequency (frequency, rate);
        }
    }

    // No display before the first prepare: no audio runs yet either.
    return left != nullptr ? left->getMagnitudeForFrequency (frequency, rate) : 1.0f;
}

void CreativeFilter::releaseRetiredTopologies()
{
    pairs.collect();
}

int CreativeFilter::getNumRetiredAwaitingRelease() const
{
    // Counts topologies rather than pairs: three releasable pairs give 6.
    return 2 * pairs.getNumReleasable();
}

// Has retired pairs deleted regularly on the ticker, even when no further setTopology or prepare
// comes along to collect them.
void CreativeFilter::releaseRetiredOn (InstanceTicker& ticker)
{
    // The hand-over's collect takes only its own lock, never one a thread
    // removing this callback may hold.
    retirePoll = ticker.subscribe (retirePollIntervalMs, [this] { releaseRetiredTopologies(); });
}

//==============================================================================
void CreativeFilter::takePendingChange() noexcept
{
    // A request waits until a running fade has ended, so the output never jumps.
    if (running.holdsNewest() || isCrossfading())
        return;

    // The running pair fades out (a pair left over from an earlier change is let go
    // of); the newest runs. Only holds move: nothing is deleted here.
    fading.holdSameAs (running);
    // The old pair is held by fading before running moves on, so left and right still point to
    // living topologies when they are copied below.
    const auto* pair = running.acquireNewest();
    jassert (pair != nullptr && pair->left != nullptr && pair->right != nullptr);

    previousType = currentType.load (std::memory_order_relaxed);
    currentType.store (pair->type, std::memory_order_release);

    // The outgoing filters keep their state and go on processing, so the old sound continues
    // without a break beneath the fade.
    fadeOutLeft = left;
    fadeOutRight = right;
    left = pair->left.get();
    right = pair->right.get();

    // The mode may have changed since the pair was built, so the present one is read again.
    const int mode = filterMode.load (std::memory_order_acquire);
    left->setFilterMode (mode);
    right->setFilterMode (mode);
    appliedMode = mode;

    // The new pair was built with the targets: the smoothers jump there too.
    snapSmoothers();
    applyValues (lastApplied, 2, true);
    rightIsStale = false;

    // Starts with the old pair alone: the first sample gives the new one a weight of 0.
    crossfadePosition = 0.0f;
    responseDirty.store (true, std::memory_order_relaxed);
}

// lastApplied is what movedPast compares each step with, and lastFull is what slowValuesMoved
// compares the end of a block with. A partial update therefore leaves lastFull alone.
void CreativeFilter::applyValues (const Values& values, int numChannels, bool full) noexcept
{
    lastApplied = values;

    if (full)
    {
        lastFull = values;
        left->resetControlCounter();
    }
    left->setParameters (values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex]);

    if (numChannels > 1)
    {
        // After a mono stretch the right filter has missed updates, so its counter is reset and it
        // computes everything instead of only the fast part.
        if (full || rightIsStale)
            right->resetControlCounter();
        right->setParameters (values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex]);
        rightIsStale = false;
    }
    else
    {
        rightIsStale = true;
    }
}

// True tells the caller that the mode has changed and a full update must follow.
bool CreativeFilter::applyRequestedMode() noexcept
{
    const int mode = filterMode.load (std::memory_order_acquire);
    if (mode == appliedMode)
        return false;

    left->setFilterMode (mode);
    right->setFilterMode (mode);
    appliedMode = mode;
    return true;
}

void CreativeFilter::applyControlRequests (int numChannels) noexcept
{
    for (int c = 0; c < numControls; ++c)
        smoothers[(size_t) c].setTargetValue (targets[(size_t) c].load (std::memory_order_relaxed));

    bool fullUpdate = false;

    // The exchange takes the request exactly once; one raised after it stays for the next block.
    if (snapRequested.exchange (false, std::memory_order_acquire))
    {
        snapSmoothers();
        fullUpdate = true;
    }

    if (applyRequestedMode())
    {
        fullUpdate = true;
        responseDirty.store (true, std::memory_order_relaxed);
    }

    // Going from mono back to stereo also needs a full update, as the right filter still has the
    // coefficients from before the mono blocks.
    if (fullUpdate)
        applyValues (lastApplied, 2, true);
    else if (numChannels > 1 && rightIsStale)
        applyValues (lastApplied, 2, true);
}

//==============================================================================
void CreativeFilter::process (const juce::dsp::ProcessContextReplacing<float>& context)
{
    auto& block = context.getOutputBlock();
    const int numSamples = (int) block.getNumSamples();
    // Channels beyond the second are left as they are.
    const int numChannels = juce::jmin (2, (int) block.getNumChannels());

    if (context.isBypassed || numChannels == 0)
    {
        // Modulation is good for one call, so it is dropped even when nothing is processed; stale
        // pointers would otherwise reach the next block.
        clearModulation();
        return;
    }

    float* channels[2] = { block.getChannelPointer (0), numChannels > 1 ? block.getChannelPointer (1) : nullptr };
    processChannels (channels, numChannels, numSamples);
}

void CreativeFilter::processMono (float* samples, int numSamples)
{
    if (samples == nullptr)
    {
        clearModulation();
        return;
    }

    float* channels[2] = { samples, nullptr };
    processChannels (channels, 1, numSamples);
}

void CreativeFilter::processChannels (float* const* channels, int numChannels, int numSamples)
{
    // Inside a processing frame denormals are flushed already.
    std::optional<juce::ScopedNoDenormals> noDenormals;

    if (! juce::FloatVectorOperations::areDenormalsDisabled())
        noDenormals.emplace();

    // The pair is taken first, so that mode, snap and channel changes act on the filters about to
    // run. Both calls come before the length check, so an empty block takes requests too.
    takePendingChange();
    applyControlRequests (numChannels);

    if (numSamples <= 0)
    {
        clearModulation();
        return;
    }

    // While a fade runs, the smoothers do not advance and modulation is not read: both pairs keep
    // the values last applied to them, and ramps go on once the fade has ended.
    if (isCrossfading())
    {
        processCrossfade (channels, numChannels, numSamples);
        guardBlock (channels, numChannels, numSamples);
        clearModulation();
        return;
    }

    auto* ch0 = channels[0];
    auto* ch1 = numChannels > 1 ? channels[1] : nullptr;
    bool modulated = false;

    for (int c = 0; c < numControls; ++c)
        modulated = modulated || modulation[(size_t) c] != nullptr || smoothers[(size_t) c].isSmoothing();

    // Moving controls reach the coefficients once per step of controlStep
    // samples; still ones once per block.
    const int step = modulated ? controlStep : numSamples;
    bool moved = false;

    // With a controlStep of 32, a modulated block of 100 samples runs as 32, 32, 32 and 4. A still
    // block is a single step.
    for (int start = 0; start < numSamples; start += step)
    {
        const int n = juce::jmin (step, numSamples - start);
        const auto values = nextControlValues (start, n);

        // Comparing with the values last applied, not with the previous step, lets a slow drift
        // add up: from 1000 Hz, 1000.4 and 1000.8 are passed over and 1001.2 is applied.
        if (movedPast (values, lastApplied))
        {
            applyValues (values, numChannels, false);
            moved = true;
        }

        if (ch1 != nullptr)
            left->processBlockPair (*right, ch0 + start, ch1 + start, n);
        else
            left->processBlock (ch0 + start, n);
    }

    guardBlock (channels, numChannels, numSamples);
    finishBlock (numChannels, numSamples, moved);
}

CreativeFilter::Values CreativeFilter::nextControlValues (int start, int n) noexcept
{
    Values values;

    for (int c = 0; c < numControls; ++c)
    {
        auto& smoother = smoothers[(size_t) c];
        // With start 64, n 32 and a modulationLength of 80, the buffer gives the first 16 samples
        // and the smoother the other 16. From start 80 on, the limit yields no covered samples.
        const float* buffer = modulation[(size_t) c];
        const float fallback = lastApplied[(size_t) c];

        // The samples the buffer covers take its values, the others the
        // smoother's next ones; the step runs with their mean.
        const int covered = buffer != nullptr ? juce::jlimit (0, n, modulationLength - start) : 0;
        double sum = 0.0;

        for (int i = 0; i < covered; ++i)
            sum += (double) finiteOr (buffer[start + i], fallback);

        if (const int rest = n - covered; rest > 0)
        {
            // The smoothers ramp linearly: the mean of their next values is
            // that of the first and the last.
            const float first = smoother.getNextValue();
            // The first value is already taken, so skipping rest - 1 lands on the last one. For a
            // ramp of 1, 2, 3, 4 the sum is 4 * 0.5 * (1 + 4) = 10, as if all four were added.
            const float last = rest > 1 ? smoother.skip (rest - 1) : first;
            sum += (double) rest * 0.5 * ((double) first + (double) last);
        }

        values[(size_t) c] = (float) (sum / (double) n);
    }

    return values;
}

// Compares exactly, without the tolerances of movedPast, so small changes that built up since the
// last full update count too. Cutoff is left out because it needs no full update.
bool CreativeFilter::slowValuesMoved (const Values& a, const Values& b) noexcept
{
    return a[resonanceIndex] != b[resonanceIndex] || a[driveIndex] != b[driveIndex] || a[slopeIndex] != b[slopeIndex];
}

bool CreativeFilter::movedPast (const Values& a, const Values& b) noexcept
{
    // Cutoff must move by more than 1 Hz and the others by more than 0.01, which spares the
    // filters new coefficients for changes that small.
    return std::abs (a[cutoffIndex] - b[cutoffIndex]) > 1.0f
        || std::abs (a[resonanceIndex] - b[resonanceIndex]) > 0.01f
        || std::abs (a[driveIndex] - b[driveIndex]) > 0.01f
        || std::abs (a[slopeIndex] - b[slopeIndex]) > 0.01f;
}

void CreativeFilter::processCrossfade (float* const* channels, int numChannels, int numSamples) noexcept
{
    FilterTopology* outgoing[2] = { fadeOutLeft, fadeOutRight };
    FilterTopology* incoming[2] = { left, right };
    // A block longer than the scratch buffer is cut up rather than allocating on the audio thread:
    // 1200 samples with a scratch of 512 run as 512, 512 and 176.
    const int slice = juce::jmax (1, crossfadeScratch.getNumSamples());

    for (int offset = 0; offset < numSamples; offset += slice)
    {
        const int n = juce::jmin (slice, numSamples - offset);

        for (int c = 0; c < numChannels; ++c)
        {
            auto* scratch = crossfadeScratch.getWritePointer (c);
            auto* io = channels[c] + offset;
            auto* old = outgoing[c] != nullptr ? outgoing[c] : incoming[c];

            // Without an outgoing filter the new one fades in from silence. Running it for both
            // parts would advance its state twice over the same samples.
            if (old == incoming[c])
            {
                juce::FloatVectorOperations::clear (scratch, n);
            }
            else
            {
                // The input is copied before the incoming filter overwrites it in place, so both
                // filters hear the same signal.
                juce::FloatVectorOperations::copy (scratch, io, n);
                old->processBlock (scratch, n);
            }

            incoming[c]->processBlock (io, n);
        }

        for (int i = 0; i < n; ++i)
        {
            // At position 0.25 the output is 0.75 old plus 0.25 new. The position advances once
            // per sample for all channels together, and the limit leaves the new filter alone for
            // the rest of a block in which the fade ends.
            const float w = juce::jmin (crossfadePosition, 1.0f);

            for (int c = 0; c < numChannels; ++c)
            {
                auto* io = channels[c] + offset;
                io[i] = (1.0f - w) * crossfadeScratch.getReadPointer (c)[i] + w * io[i];
            }

            crossfadePosition += crossfadeIncrement;
        }
    }

    if (crossfadePosition >= 1.0f)
    {
        crossfadePosition = 1.0f;
        previousType = currentType.load (std::memory_order_relaxed);
        // The pointers go before the hold, since the old pair may be deleted by another thread's
        // collect once it is released.
        fadeOutLeft = nullptr;
        fadeOutRight = nullptr;
        fading.release();
    }
}

void CreativeFilter::guardBlock (float* const* channels, int numChannels, int numSamples) noexcept
{
    // x - x is 0 exactly for finite x (NaN otherwise); no early exit, so the
    // scan runs on vectors.
    int nonFinite = 0;

    for (int c = 0; c < numChannels; ++c)
    {
        const float* data = channels[c];

        for (int i = 0; i < numSamples; ++i)
            nonFinite |= data[i] - data[i] != 0.0f;
    }

    const bool finite = nonFinite == 0;

    if (finite)
        return;

    // A non-finite sample anywhere: silence the block and start the topologies afresh.
    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::clear (channels[c], numSamples);

    // Clearing the output is not enough, because a non-finite value kept in a filter's state would
    // return in the next block. The outgoing pair is included, as it may be the source during a
    // fade.
    for (auto* t : { left, right, fadeOutLeft, fadeOutRight })
        if (t != nullptr)
            t->reset();
}

void CreativeFilter::finishBlock (int numChannels, int numSamples, bool parametersMoved) noexcept
{
    bool anyModulation = false;
    for (auto* buffer : modulation)
        anyModulation = anyModulation || buffer != nullptr;

    // Without modulation the block closes on the values last applied; with it, on where the
    // smoothers stand.
    auto values = lastApplied;

    if (anyModulation)
        for (int c = 0; c < numControls; ++c)
        {
            if (modulation[(size_t) c] != nullptr)
                smoothers[(size_t) c].skip (numSamples);
            values[(size_t) c] = smoothers[(size_t) c].getCurrentValue();
        }

    // Slow values (stage count, weights, shelf gains) follow the steps only
    // every so many calls: once they moved, the block ends with everything
    // recomputed. A moving cutoff alone reaches the coefficients at each step.
    if ((anyModulation || parametersMoved) && slowValuesMoved (values, lastFull))
        applyValues (values, numChannels, true);

    bool ramping = false;
    for (auto& s : smoothers)
        ramping = ramping || s.isSmoothing();
    // A single flag for the whole set of ramps, so other threads need not touch the smoothers.
    smoothing.store (ramping, std::memory_order_relaxed);

    noteTargetsForDisplay();
    clearModulation();
}

void CreativeFilter::noteTargetsForDisplay() noexcept
{
    // The reader brings the display filter up to date (refreshDisplayLocked);
    // here the graph only learns that there is something new to show.
    const auto values = readTargets();

    // Compares exactly with the targets seen at the last block, so the flag is raised once per
    // change and not on each block.
    if (values != targetsSeen)
    {
        targetsSeen = values;
        responseDirty.store (true, std::memory_order_relaxed);
    }
}

// The caller must hold displayLock, because this changes the display and lastDisplayed although it
// is const. Unchanged targets cost only the comparison, so asking for many frequencies in a row
// computes coefficients at most once per change.
void CreativeFilter::refreshDisplayLocked() const noexcept
{
    // The graph shows where the ramps are heading.
    const auto values = readTargets();

    if (display == nullptr || values == lastDisplayed)
        return;

    display->resetControlCounter();
    display->setParameters (values[cutoffIndex], values[resonanceIndex], values[driveIndex], values[slopeIndex]);
    lastDisplayed = values;
}
