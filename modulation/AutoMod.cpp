/*
 * Base of the modulators: it builds them by type, keeps their links to parameters and their
 * running states, and reads and writes their records. A subclass can fill a state's output in
 * process; applyLinks then adds the block's last value, times each link's depth, to the targets'
 * modulation sums. Link changes are made on a copy under linkWriteLock and then published, so
 * readers do not see a half-changed list. States are guarded by stateLock, which pushDisplayValue
 * merely tries. When loading, loadState must come before readLinks because it removes the links.
 */
#include "modulation/AutoMod.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "core/ObjectWithParamArray.h"
#include "core/UiHooks.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/MetaMod.h"
#include "modulation/ModRecord.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"

#include <cmath>

namespace
{
const juce::Identifier modTypeId ("modType");
const juce::Identifier modLinksId ("modLinks");
const juce::Identifier linkId ("link");
const juce::Identifier paramIndexId ("paramIndex");
const juce::Identifier scalarId ("scalar");

const juce::Colour syncColour (0xffffd700);
const juce::Colour rangeColour (0xffffffff);

// Modulators constructed so far in this process; each new one turns its hue
// a tenth further.
std::atomic<int> modulatorCount { 0 };

juce::Colour baseModulatorColour()
{
    // Off the message thread (the state loader) the look-and-feel is not
    // touched: the starting theme gives the same colour.
    const auto c = UiHooks::findThemeColour (UiHooks::ThemeColour::control, juce::Colours::skyblue);
    return juce::Colour::fromHSV (c.getHue(), 0.9f, 0.9f, 1.0f);
}

// Adds delta when it is positive; otherwise takes off one, whatever the size of delta, and stops
// at zero.
void countLink (MidiParam* param, int delta)
{
    if (param == nullptr)
        return;

    if (auto* vo = param->getValueObject())
    {
        if (delta > 0)
            vo->linkCount.fetch_add (delta);
        else if (vo->linkCount.load() > 0)
            vo->linkCount.fetch_sub (1);
    }
}
} // namespace

//==============================================================================
AutoMod::ModState::ModState()
{
    // Reserved up front so that later resizes within this capacity do not allocate.
    inputSamples.reserve ((size_t) capacity);
    output.reserve ((size_t) capacity);
}

AutoMod::ModState::~ModState() = default;

float* AutoMod::ModState::prepareOutput (int n)
{
    // Samples already there keep their old values and added ones are zero, so the caller has to
    // write all n. A negative n empties the output.
    output.resize ((size_t) juce::jmax (0, n), 0.0f);
    return output.data();
}

void AutoMod::ModState::extendOutput (int n)
{
    // Grows but never shrinks: after prepareOutput (64), extending to 128 adds 64 zeros, and
    // getLastOutput (128) then reads 0.
    if (n > 0 && (int) output.size() < n)
        output.resize ((size_t) n, 0.0f);
}

float AutoMod::ModState::getLastOutput (int n) const noexcept
{
    if (output.empty())
        return 0.0f;

    // With 256 values, n = 64 reads index 63; an n of 0 or beyond the size falls back on the last
    // value, index 255.
    if (n >= 1 && (size_t) n <= output.size())
        return output[(size_t) n - 1];

    return output.back();
}

//==============================================================================
AutoMod::AutoMod()
{
    sharedData = getSharedData();

    // The counter is raised before use, so the first modulator is already a tenth of a turn from
    // the theme's hue and the tenth is back on it.
    const int n = ++modulatorCount;
    colour.set (baseModulatorColour().withRotatedHue (0.1f * (float) n));

    displayQueue = new LockFreeQueue (displayQueueSize);
    displayRing.insertMultiple (0, 0.0f, displayHistorySize);

    setupStandardParameters();
}

AutoMod::~AutoMod()
{
    masterReference.clear();
    removeAllLinks();

    {
        const juce::ScopedLock sl (stateLock);
        // currentState is a bare pointer to a state the lines below may free, so it is cleared
        // first, under the same lock.
        currentState = nullptr;
        ownState = nullptr;
        states.clear();
    }

    loopModeParam.reset();
    rangeParam.reset();
    syncParam.reset();
    sharedData.reset();
    displayQueue = nullptr;
}

void AutoMod::setupStandardParameters()
{
    const juce::NormalisableRange<float> stepped (0.0f, 1.0f, 1.0f);

    syncParam = std::make_unique<MidiParam> ("Sync", stepped);
    rangeParam = std::make_unique<MidiParam> ("Range", stepped);
    loopModeParam = std::make_unique<MidiParam> ("Loop Mode", stepped);

    for (auto* p : { syncParam.get(), rangeParam.get(), loopModeParam.get() })
        if (auto* vo = p->getValueObject())
            vo->integerOnly = true;

    // A new modulator is thus not synced, but bipolar and looping; the query methods read these
    // switches with a threshold of 0.5.
    syncParam->setDefaultValue (0.0f, true);
    syncParam->setNormalisedValue (0.0f, false);
    rangeParam->setDefaultValue (1.0f, true);
    rangeParam->setNormalisedValue (1.0f, false);
    loopModeParam->setDefaultValue (1.0f, true);
    loopModeParam->setNormalisedValue (1.0f, false);

    if (auto* vo = syncParam->getValueObject())
    {
        vo->setColour (syncColour, false);
        vo->setIcon (IconIds::sync);
        vo->setAltIcon (IconIds::sync);
    }

    if (auto* vo = rangeParam->getValueObject())
    {
        vo->setColour (rangeColour, false);
        vo->setIcon (IconIds::unipolar);
        vo->setAltIcon (IconIds::bipolar);
    }
}

//==============================================================================
void AutoMod::setState (ModState::Ptr state, bool fromZero)
{
    if (state != nullptr)
    {
        // A state that is neither the own one nor registered is ignored, so currentState keeps its
        // old target. The retrigger below happens regardless, even for a null state.
        const juce::ScopedLock sl (stateLock);

        if (state.get() != currentState.load() && (state == ownState || states.contains (state.get())))
            currentState = state.get();
    }

    retrigger (fromZero);
}

void AutoMod::retrigger (bool) {}

void AutoMod::process (ModState&) {}

void AutoMod::loadState (juce::ValueTree)
{
    // Dropped whatever the record holds; a caller that wants links from the record runs readLinks
    // afterwards, not before.
    removeAllLinks();
}

void AutoMod::saveState (juce::ValueTree) {}

juce::Component* AutoMod::createEditor()
{
    return UiHooks::createEditorFor (*this);
}

void AutoMod::attachToProcessor (InternalPlugin&) {}

void AutoMod::processAudio (juce::AudioBuffer<float>&, double, double, ModState*) noexcept {}

//==============================================================================
AutoMod::Ptr AutoMod::create (int type)
{
    // A type without a case, midiType among them, gives null, so the caller has to check.
    // emptyType gives the plain base class, whose process and processAudio do nothing.
    switch (type)
    {
        case emptyType: return new AutoMod();
        case waveType:  return new WaveGenMod();
        case envFollowerType: return new EnvFollMod();
        case adsrType:  return new ADSRMod();
        case sequencerType: return new SeqMod();
        case metaType:  return new MetaMod();
        case curveType: return new CurveMod();
        case audioType: return new AudioMod();
        default:        return nullptr;
    }
}

void AutoMod::setModType (int newType)
{
    if (modType.exchange (newType) != newType)
        sendChangeMessage();
}

void AutoMod::setEnabled (bool shouldBeEnabled)
{
    if (enabled.exchange (shouldBeEnabled) != shouldBeEnabled)
        sendChangeMessage();
}

juce::String AutoMod::getName() const
{
    return name.isNotEmpty() ? name : getCaption (getModType());
}

juce::String AutoMod::getCaption (int type)
{
    switch (type)
    {
        case waveType:        return "LFO";
        case envFollowerType: return "ENV";
        case adsrType:        return "ADSR";
        case sequencerType:   return "SEQ";
        case metaType:        return "META";
        case curveType:       return "CURVE";
        case midiType:        return "MIDI";
        case audioType:       return "AUDIO";
        default:              return "MOD";
    }
}

int AutoMod::getIconIndex (int type)
{
    switch (type)
    {
        case emptyType:       return 61;
        case waveType:        return 87;
        case envFollowerType: return 93;
        case adsrType:        return 84;
        case sequencerType:   return 92;
        case metaType:        return 1;
        case curveType:       return 93;
        case midiType:        return 0;
        case audioType:       return 59;
        default:              return -1;
    }
}

bool AutoMod::isBipolar() const noexcept
{
    return rangeParam != nullptr && rangeParam->getCurrentValue() >= 0.5f;
}

bool AutoMod::isSynced() const noexcept
{
    return syncParam != nullptr && syncParam->getCurrentValue() >= 0.5f;
}

bool AutoMod::isLooping() const noexcept
{
    return loopModeParam != nullptr && loopModeParam->getCurrentValue() >= 0.5f;
}

//==============================================================================
void AutoMod::addState (ModState::Ptr state)
{
    if (state == nullptr)
        return;

    const juce::ScopedLock sl (stateLock);
    states.addIfNotAlreadyThere (state);
}

void AutoMod::removeState (ModState* state)
{
    if (state == nullptr)
        return;

    const juce::ScopedLock sl (stateLock);

    // Moved off the state before it leaves the list, as removing it may free it.
    if (currentState.load() == state)
        currentState = ownState.get();

    states.removeObject (state);
}

int AutoMod::getNumStates() const
{
    const juce::ScopedLock sl (stateLock);
    return states.size();
}

bool AutoMod::hasState (const ModState* state) const
{
    const juce::ScopedLock sl (stateLock);
    return states.contains (const_cast<ModState*> (state));
}

AutoMod::ModState::Ptr AutoMod::getCurrentState() const
{
    // The returned Ptr takes its reference while the lock is held, so the state stays alive for
    // the caller even if another thread removes it right after.
    const juce::ScopedLock sl (stateLock);
    auto* current = currentState.load();

    // The pointer is only trusted while its state is still registered.
    if (current != nullptr && (current == ownState.get() || states.contains (current)))
        return current;

    return ownState;
}

void AutoMod::setOwnState (ModState::Ptr state)
{
    const juce::ScopedLock sl (stateLock);
    ownState = std::move (state);
    // The old current state may be the one just replaced, so the pointer has to change along with
    // it.
    currentState = ownState.get();
}

void AutoMod::pushDisplayValue (ModState& state) noexcept
{
    // Skips the display value rather than make the caller wait for the lock.
    if (! stateLock.tryEnter())
        return;

    if (! states.isEmpty())
    {
        // With several states, the most recent one to push decides what getCurrentState returns.
        currentState.store (&state);
        displayQueue->push (state.getLastOutput (state.blockLength));
    }

    stateLock.exit();
}

int AutoMod::readDisplayHistory()
{
    const int count = displayQueue->readIntoRing (displayRing, displayWriteIndex);
    displayWriteIndex = (displayWriteIndex + count) % displayHistorySize;
    return count;
}

//==============================================================================
std::unique_ptr<AutoMod::LinkArray> AutoMod::copyLinks() const
{
    // Call with linkWriteLock held, so that no other writer comes between copying and publishing.
    // Without links the result is an empty array, not null.
    auto next = std::make_unique<LinkArray>();

    if (auto* current = linkArrays.peek())
        next->links = current->links;

    return next;
}

void AutoMod::publishLinks (std::unique_ptr<LinkArray> next)
{
    // An empty list is published as null, so a null array means no links, and replacing null by
    // null needs no publish and no wait.
    if (next != nullptr && next->links.isEmpty())
        next.reset();

    if (next == nullptr && linkArrays.peek() == nullptr)
        return;

    linkArrays.publish (std::move (next));

    // Once this returns, no reader still applies the links replaced.
    linkArrays.waitUntilReleased();
}

int AutoMod::addLink (MidiParam* target, float depth)
{
    if (target == nullptr)
        return -1;

    const juce::ScopedLock sl (linkWriteLock);
    auto next = copyLinks();
    // Duplicates are not checked for: adding a target twice gives two links whose amounts add up,
    // and findLink finds the first. A non-finite depth becomes 0, which applyLinks skips.
    next->links.add ({ target, std::isfinite (depth) ? depth : 0.0f });
    const int index = next->links.size() - 1;

    countLink (target, 1);
    publishLinks (std::move (next));
    return index;
}

bool AutoMod::setLinkDepth (int index, float depth)
{
    const juce::ScopedLock sl (linkWriteLock);
    auto next = copyLinks();

    if (! juce::isPositiveAndBelow (index, next->links.size()))
        return false;

    next->links.getReference (index).depth = std::isfinite (depth) ? depth : 0.0f;
    publishLinks (std::move (next));
    return true;
}

bool AutoMod::removeLink (int index)
{
    const juce::ScopedLock sl (linkWriteLock);
    auto next = copyLinks();

    if (! juce::isPositiveAndBelow (index, next->links.size()))
        return false;

    // Has to come before the removal, which destroys the entry that names the target. Later links
    // move down one index.
    countLink (next->links.getReference (index).param.get(), -1);
    next->links.remove (index);
    publishLinks (std::move (next));
    return true;
}

void AutoMod::removeAllLinks()
{
    const juce::ScopedLock sl (linkWriteLock);

    if (auto* current = linkArrays.peek())
        for (const auto& link : current->links)
            countLink (link.param.get(), -1);

    publishLinks (nullptr);
}

juce::Array<ModLink> AutoMod::getLinks() const
{
    const juce::ScopedLock sl (linkWriteLock);

    if (auto* current = linkArrays.peek())
        return current->links;

    return {};
}

int AutoMod::getNumLinks() const
{
    const juce::ScopedLock sl (linkWriteLock);

    if (auto* current = linkArrays.peek())
        return current->links.size();

    return 0;
}

int AutoMod::findLink (const MidiParam* target) const
{
    if (target == nullptr || target->getValueObject() == nullptr)
        return -1;

    // Matches by value object, not by MidiParam, so two parameters sharing one value object count
    // as the same target. Links whose target is gone are skipped.
    const auto* object = target->getValueObject();
    const auto links = getLinks();

    for (int i = 0; i < links.size(); ++i)
        if (auto* p = links.getReference (i).param.get())
            if (p->getValueObject() == object)
                return i;

    return -1;
}

void AutoMod::applyLinks (ModState& state, int numSamples, LinkTargetSink* sink) noexcept
{
    state.extendOutput (numSamples);

    // One value stands for the whole block: a last output of 0.5 at depth 0.4 adds 0.2 to the
    // target's sum.
    const float last = state.getLastOutput (numSamples);
    const auto modColour = getColour();

    forEachLink ([&] (const ModLink& link)
    {
        if (link.depth == 0.0f)
            return;

        auto* param = link.param.get();

        if (param == nullptr)
            return;

        auto* object = param->getValueObject();
        const float v = last * link.depth;

        // The sum is a running total, so one NaN let in would spoil what other links have added.
        if (object == nullptr || ! std::isfinite (v))
            return;

        if (sink != nullptr && ! sink->linkTargetTouched (*param))
            return;

        // A v of 0.2 blends the tint 8 percent towards the modulator's colour; the blend is full
        // from 2.5 on.
        const float amount = juce::jmin (1.0f, std::abs (v) * 0.4f);
        param->modulationTint.set (param->modulationTint.get().interpolatedWith (modColour, amount));

        // The audio thread is the only writer of the sum.
        object->modulationSum.store (object->modulationSum.load (std::memory_order_relaxed) + v,
                                     std::memory_order_relaxed);
    });
}

//==============================================================================
int AutoMod::findParamIndex (const ObjectWithParamArray& owner, const MidiParam* param)
{
    if (param == nullptr || param->getValueObject() == nullptr)
        return -1;

    const auto* object = param->getValueObject();

    // The position is what the record stores, so a saved link finds its target again only while
    // the owner keeps its parameter order.
    for (int i = 0; i < owner.getNumParams(); ++i)
        if (owner.getParamValueObject (i) == object)
            return i;

    return -1;
}

void AutoMod::writeRecord (juce::ValueTree record, const ObjectWithParamArray& owner)
{
    if (! record.isValid())
        return;

    record.setProperty (modTypeId, getModType(), nullptr);
    saveState (record);

    // A record written again gets the current links only.
    record.removeChild (record.getChildWithName (modLinksId), nullptr);

    const auto links = getLinks();

    if (links.isEmpty())
        return;

    auto linksTree = record.getOrCreateChildWithName (modLinksId, nullptr);

    for (const auto& link : links)
    {
        juce::ValueTree child (linkId);
        const int index = findParamIndex (owner, link.param.get());

        // A link whose target the owner does not have is still written, as a child with no
        // properties; readLinks then falls back on index -1 and passes over it.
        if (index >= 0)
        {
            child.setProperty (paramIndexId, index, nullptr);
            child.setProperty (scalarId, (double) link.depth, nullptr);
        }

        linksTree.appendChild (child, nullptr);
    }
}

int AutoMod::readLinks (const juce::ValueTree& record, ObjectWithParamArray& owner)
{
    // Links are added to those already there. An invalid tree has no children, so the loop does
    // not run and the result is 0.
    const auto linksTree = record.getChildWithName (modLinksId);
    int added = 0;

    for (const auto& child : linksTree)
    {
        if (! child.hasType (linkId))
            continue;

        const int index = ModRecord::toInt (child.getProperty (paramIndexId), -1);

        if (! juce::isPositiveAndBelow (index, owner.getNumParams()))
            continue;

        float depth = (float) (double) child.getProperty (scalarId, 0.0);

        if (! std::isfinite (depth))
            depth = 0.0f;

        if (auto* param = owner.getParam (index))
            if (addLink (param, depth) >= 0)
                ++added;
    }

    return added;
}
