/*
 * Owns three pairs of modulator and state lists (main, meta, midi) and runs them for the audio
 * thread. Editing methods change a pair under its two locks, list lock first, and publishModList
 * then hands over a fresh copy; the audio methods read these copies, not the lists. In a block,
 * evaluateModulators takes new copies, processes the modulators and gathers their link output in
 * modTargets, which applyModulationSums turns into values. Audio-rate modulators work on
 * per-sample buffers of their targets instead. Copies and value objects no longer needed are
 * deleted by collect, on the ticker.
 */
#include "core/ModulationHost.h"

#include "core/HandOver.h"
#include "core/MidiParam.h"
#include "core/ModTargets.h"
#include "modulation/MetaMod.h"

#include <cmath>

//==============================================================================
// The audio thread's copy of one list pair.
struct ModulationHost::ModListCopy
{
    // The copy holds counted references, so a modulator removed from its list lives on while the
    // audio thread may still use it.
    AutoMod::List mods;
    AutoMod::StateList states;
};

// The copies of one pair, published under both of its locks, and the one the
// audio thread holds from the block it took it in until it takes the next.
// Copies are deleted by collectRetiredModLists alone.
struct ModulationHost::ModListSlot
{
    HandOver<ModListCopy> copies { 0, HandOver<ModListCopy>::Deletion::collectorOnly };
    // Built from copies, so it must stay declared after it: members are constructed in this order
    // and destroyed in reverse.
    HandOver<ModListCopy>::Holder audio { copies };
};

//==============================================================================
ModulationHost::ModulationHost (Owner& o, juce::CriticalSection& lock)
    : owner (o), restoreLock (lock)
{
    // One empty slot in the main list; the audio thread starts from empty
    // copies and takes the first ones in its first chunk.
    for (auto& slot : modListSlots)
    {
        slot = std::make_unique<ModListSlot>();
        // Publishing an empty copy before acquiring it gives the audio holder something to hold,
        // and getAudioModList dereferences that without a check.
        slot->copies.publish (std::make_unique<ModListCopy>());
        slot->audio.acquireNewest();
    }

    modTargets = std::make_unique<ModTargets>();

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());
        mods.add (new AutoMod());
        publishModList (0);
    }
}

ModulationHost::~ModulationHost()
{
    clear();
}

void ModulationHost::clear()
{
    // The subscription must end first, because collect uses the slots and modTargets that are
    // dropped next. No audio method may run after this point either. A second call, as from the
    // destructor after an explicit clear, finds everything empty and does nothing more.
    collection.reset();

    for (auto& slot : modListSlots)
        slot.reset();

    modTargets = nullptr;

    for (int pair = 0; pair < 3; ++pair)
    {
        auto& list = getModList (pair);
        auto& states = getModStateList (pair);
        const juce::ScopedLock listLock (list.getLock());
        const juce::ScopedLock statesLock (states.getLock());

        // Each state is taken off its modulator while both lists still line up by index.
        for (int i = 0; i < list.size() && i < states.size(); ++i)
            list.getObjectPointerUnchecked (i)->removeState (states.getObjectPointerUnchecked (i));

        states.clear();
        list.clear();
    }
}

void ModulationHost::collectOn (InstanceTicker& ticker)
{
    collection = ticker.subscribe (200, [this] { collect(); });
}

void ModulationHost::collect()
{
    collectRetiredModLists();
    modTargets->drainReleased();
}

//==============================================================================
AutoMod::LockedList& ModulationHost::getModList (int pair) noexcept
{
    // The pair number is also the bit number in pendingChanges: 0 is main, 1 meta and 2 midi.
    return pair == 0 ? mods : (pair == 1 ? metaMods : midiMods);
}

AutoMod::LockedStateList& ModulationHost::getModStateList (int pair) noexcept
{
    return pair == 0 ? modStates : (pair == 1 ? metaModStates : midiModStates);
}

bool ModulationHost::isMainListKind (int kind) noexcept
{
    // Kinds that may stand in the main list. addMod refuses the others, while changeModType turns
    // them into an empty slot.
    switch (kind)
    {
        case AutoMod::emptyType:
        case AutoMod::waveType:
        case AutoMod::envFollowerType:
        case AutoMod::adsrType:
        case AutoMod::sequencerType:
        case AutoMod::curveType:
        case AutoMod::audioType:
            return true;
        default:
            return false;
    }
}

void ModulationHost::publishModList (int pair)
{
    auto& list = getModList (pair);
    auto& states = getModStateList (pair);

    // Most callers hold both locks already, so this relies on the locks being re-entrant. Taking
    // them again lets markModListChanged call it without any.
    const juce::ScopedLock listLock (list.getLock());
    const juce::ScopedLock statesLock (states.getLock());

    // Must come before the copying, so that the copy gets the updated states. addMetaMod adds a
    // modulator without a state and leaves the state list to this call.
    AutoMod::syncModStates (states, list);

    auto copy = std::make_unique<ModListCopy>();
    copy->mods.ensureStorageAllocated (list.size());
    copy->states.ensureStorageAllocated (states.size());

    for (int i = 0; i < list.size(); ++i)
        copy->mods.add (list.getObjectPointerUnchecked (i));

    for (int i = 0; i < states.size(); ++i)
        copy->states.add (states.getObjectPointerUnchecked (i));

    modListSlots[(size_t) pair]->copies.publish (std::move (copy));
    // Set only after the copy is published, so whoever sees the bit also finds the copy. Pair 2
    // sets bit value 4.
    pendingChanges.fetch_or (1 << pair);
}

void ModulationHost::markModListChanged (int listBits)
{
    // listBits holds one bit per pair: 5 republishes main (1) and midi (4) and leaves meta alone.
    for (int pair = 0; pair < 3; ++pair)
        if ((listBits & (1 << pair)) != 0)
            publishModList (pair);

    broadcaster.sendChangeMessage();
}

void ModulationHost::takeModListChanges() noexcept
{
    // With nothing changed, a block costs one atomic read and touches no lock.
    const int bits = pendingChanges.load();

    if (bits == 0)
        return;

    for (int pair = 0; pair < 3; ++pair)
    {
        const int bit = 1 << pair;

        if ((bits & bit) == 0)
            continue;

        auto& list = getModList (pair);
        auto& states = getModStateList (pair);

        // The audio thread must not wait for an editor. If either lock is taken, the bit stays
        // set, the block runs on the copy already held, and the next call tries again.
        if (! list.getLock().tryEnter())
            continue;

        if (states.getLock().tryEnter())
        {
            // Only the hold moves: the copy given up is deleted off the audio thread.
            modListSlots[(size_t) pair]->audio.acquireNewest();
            // Cleared while both locks are held. publishModList sets the bit under the same locks,
            // so no newer copy can arrive between the take and the clear and go unnoticed.
            pendingChanges.fetch_and (~bit);
            states.getLock().exit();
        }

        list.getLock().exit();
    }
}

void ModulationHost::collectRetiredModLists()
{
    // Message thread. A copy given up may hold the last reference to a
    // modulator taken out of its list, and modulators go on this thread,
    // where their async callbacks run. A restore holds restoreLock and
    // references of its own to modulators it replaces, so its copies wait
    // until it has ended. Outside the list locks: a modulator's destructor
    // may take time.
    const juce::ScopedTryLock sl (restoreLock);

    if (sl.isLocked())
        for (auto& slot : modListSlots)
            slot->copies.collect();
}

const ModulationHost::ModListCopy& ModulationHost::getAudioModList (int pair) const noexcept
{
    // Holds a copy from construction on.
    return *modListSlots[(size_t) pair]->audio.get();
}

//==============================================================================
AutoMod::Ptr ModulationHost::addMod (int kind)
{
    // An unsuitable kind, or one that create has no class for, returns null before any list is
    // touched.
    if (! isMainListKind (kind))
        return nullptr;

    auto mod = AutoMod::create (kind);

    if (mod == nullptr)
        return nullptr;

    // Done before the modulator enters the list, so the audio thread cannot meet it unattached.
    owner.attach (*mod);

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        mods.add (mod);

        AutoMod::ModState::Ptr state (new AutoMod::ModState());
        mod->addState (state);
        // State i belongs to modulator i, so the state goes in at the index the new modulator has
        // just taken. The same object is registered with the modulator.
        modStates.insert (mods.size() - 1, state);

        publishModList (0);
    }

    broadcaster.sendChangeMessage();
    return mod;
}

juce::ReferenceCountedObjectPtr<MetaMod> ModulationHost::addMetaMod()
{
    juce::ReferenceCountedObjectPtr<MetaMod> mod (new MetaMod());

    {
        const juce::ScopedLock listLock (metaMods.getLock());
        const juce::ScopedLock statesLock (metaModStates.getLock());

        metaMods.add (mod.get());
        publishModList (1);
    }

    broadcaster.sendChangeMessage();
    return mod;
}

// Zeroes the displayed and published modulation of each parameter the modulator links to, and
// clears the per-sample modulation too if it is audio-rate. It finds the targets through the
// links, so it has to run before removeAllLinks.
void ModulationHost::clearModLinkTargets (AutoMod& mod)
{
    if (mod.getModType() == AutoMod::emptyType)
        return;

    for (const auto& link : mod.getLinks())
    {
        // Null once the linked parameter has been destroyed.
        if (auto* param = link.param.get())
        {
            if (auto* object = param->getValueObject())
            {
                object->displayModulation.exchange (0.0f);
                param->setModulationAmount (0.0f);

                if (mod.isAudioRate())
                    object->clearModulation();
            }
        }
    }
}

void ModulationHost::removeMod (int index)
{
    // Declared outside the locked scope, so this reference is dropped only after both locks are
    // released; a modulator's destructor may take time.
    AutoMod::Ptr removed;

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (! juce::isPositiveAndBelow (index, mods.size()))
            return;

        removed = mods[index];

        // The modulator's parameters go back to their own values once the
        // audio thread no longer sees the links.
        clearModLinkTargets (*removed);
        removed->removeAllLinks();

        if (mods.size() == 1)
        {
            // The last remaining modulator is emptied in place and keeps its slot and state, so
            // removing never leaves the main list without an entry.
            removed->setModType (AutoMod::emptyType);
        }
        else
        {
            if (index < modStates.size())
            {
                removed->removeState (modStates.getObjectPointer (index));
                modStates.remove (index);
            }

            mods.remove (index);
        }

        publishModList (0);
    }

    broadcaster.sendChangeMessage();
}

void ModulationHost::changeModType (int index, int kind)
{
    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        if (! juce::isPositiveAndBelow (index, mods.size()))
            return;

        const auto old = mods[index];

        // Asking for the kind already there returns early, which keeps the modulator's links and
        // settings.
        if (old == nullptr || old->isPinned() || old->getModType() == kind)
            return;

        clearModLinkTargets (*old);
        old->removeAllLinks();

        // A kind that is not for the main list, or that has no class, ends as an empty slot
        // instead of an error.
        AutoMod::Ptr next = isMainListKind (kind) ? AutoMod::create (kind) : nullptr;

        if (next == nullptr)
            next = new AutoMod();

        owner.attach (*next);

        if (index < modStates.size())
        {
            // The state object moves from the old modulator to the new one, so modStates stays as
            // it is and the index still matches.
            AutoMod::ModState::Ptr state (modStates[index]);
            old->removeState (state.get());
            next->addState (state);
        }

        mods.set (index, next);
        publishModList (0);
    }

    broadcaster.sendChangeMessage();
}

// Looks for a modulator of this kind to drive target, in order of preference: one last used for
// it, then the first usable slot in list order, and finally a new one from addMod. A parameter
// that shares another's value is replaced by that other one first. The result is null when the
// kind cannot be created.
AutoMod::Ptr ModulationHost::findOrCreateMod (int kind, MidiParam* target)
{
    MidiParam* p = target;

    if (target != nullptr)
        if (auto* sharing = target->getSharingParam())
            p = sharing;

    const auto* targetObject = p != nullptr ? p->getValueObject() : nullptr;

    // Compares value objects and not parameters, so a link to another parameter sharing the same
    // value counts as well. Links of depth 0 do not.
    const auto hasLiveLink = [targetObject] (const AutoMod& mod)
    {
        for (const auto& link : mod.getLinks())
            if (auto* param = link.param.get())
                if (link.depth != 0.0f && param->getValueObject() == targetObject)
                    return true;

        return false;
    };

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        // A full pass of its own, so that a modulator already serving p wins over an empty slot
        // before it: with slot 0 empty and slot 2 last used for p, slot 2 is returned.
        if (p != nullptr)
            for (int i = 0; i < mods.size(); ++i)
                if (auto* m = mods.getObjectPointer (i))
                    if (m->getModType() == kind && m->lastTarget.get() == p)
                        return m;

        for (int i = 0; i < mods.size(); ++i)
        {
            AutoMod::Ptr m (mods[i]);

            if (m == nullptr)
                continue;

            const int k = m->getModType();

            if (k == AutoMod::emptyType)
            {
                // This replaces the list entry, so m still points to the old modulator and must be
                // read again. It takes both locks a second time.
                changeModType (i, kind);
                m = mods[i];

                // A kind without a class leaves the slot empty.
                if (m == nullptr || m->getModType() != kind)
                    return nullptr;

                if (p != nullptr)
                {
                    m->addLink (p, 1.0f);
                    m->lastTarget = p;
                }

                return m;
            }

            if (k != kind)
                continue;

            // A modulator last used for a different parameter is left to it. With no target given,
            // only modulators without a last target pass.
            if (auto* last = m->lastTarget.get(); last != nullptr && last != p)
                continue;

            if (p == nullptr)
                return m;

            bool anyDepth = false;

            for (const auto& link : m->getLinks())
                anyDepth = anyDepth || link.depth != 0.0f;

            // Without any link of non-zero depth the modulator is free to be taken over, unless it
            // is pinned. A link to p that is already there gets its depth back to 1 instead of a
            // second link being added.
            if (! anyDepth)
            {
                if (m->isPinned())
                    continue;

                m->lastTarget = p;
                const int existing = m->findLink (p);

                if (existing >= 0)
                    m->setLinkDepth (existing, 1.0f);
                else
                    m->addLink (p, 1.0f);

                return m;
            }

            // The modulator is busy, so it fits only if one of its active links already moves p's
            // value. Otherwise the search goes on.
            if (hasLiveLink (*m))
            {
                m->lastTarget = p;
                return m;
            }
        }
    }

    // Reached when no slot fitted, with the locks released. The link may follow the publishing,
    // because the published copy points to the same modulator object.
    auto m = addMod (kind);

    if (m != nullptr && p != nullptr)
    {
        m->addLink (p, 1.0f);
        m->lastTarget = p;
    }

    return m;
}

// Shortens or lengthens the main list at its end: going from 5 to 3 removes index 4, then 3.
// Unlike removeMod it can leave the list empty, and numbers outside 0 to maxMods are clamped.
void ModulationHost::setNumMods (int numMods)
{
    numMods = juce::jlimit (0, maxMods, numMods);

    {
        const juce::ScopedLock listLock (mods.getLock());
        const juce::ScopedLock statesLock (modStates.getLock());

        while (mods.size() > numMods)
        {
            const int last = mods.size() - 1;
            const AutoMod::Ptr mod (mods[last]);

            clearModLinkTargets (*mod);
            mod->removeAllLinks();

            if (last < modStates.size())
            {
                mod->removeState (modStates.getObjectPointer (last));
                modStates.remove (last);
            }

            mods.remove (last);
        }

        // Only modulators are added here; their states are left to publishModList.
        while (mods.size() < numMods)
            mods.add (new AutoMod());

        publishModList (0);
    }

    broadcaster.sendChangeMessage();
}

// Works as setNumMods does, on the meta pair, and fills up with MetaMod objects instead of empty
// slots.
void ModulationHost::setNumMetaMods (int numMods)
{
    numMods = juce::jlimit (0, maxMods, numMods);

    {
        const juce::ScopedLock listLock (metaMods.getLock());
        const juce::ScopedLock statesLock (metaModStates.getLock());

        while (metaMods.size() > numMods)
        {
            const int last = metaMods.size() - 1;
            const AutoMod::Ptr mod (metaMods[last]);

            clearModLinkTargets (*mod);
            mod->removeAllLinks();

            if (last < metaModStates.size())
            {
                mod->removeState (metaModStates.getObjectPointer (last));
                metaModStates.remove (last);
            }

            metaMods.remove (last);
        }

        while (metaMods.size() < numMods)
            metaMods.add (new MetaMod());

        publishModList (1);
    }

    broadcaster.sendChangeMessage();
}

AutoMod::Ptr ModulationHost::getMod (int index) const
{
    // The counted pointer keeps the modulator alive for the caller even if it leaves the list
    // meanwhile. An index out of range gives null.
    return mods[index];
}

int ModulationHost::getNumMods() const
{
    const juce::ScopedLock sl (mods.getLock()); // the loading thread may be changing it
    return mods.size();
}

int ModulationHost::indexOfMod (const AutoMod* mod) const
{
    return mods.indexOf (mod);
}

// Stores a count and one numbered child per modulator for each list: three main modulators give
// numOfMods 3 and the children mod0, mod1 and mod2. A child that exists already is reused.
void ModulationHost::writeRecords (juce::ValueTree& session, const ObjectWithParamArray& params)
{
    struct ListRecord
    {
        AutoMod::LockedList& list;
        const char* countKey;
        const char* prefix;
    };

    const ListRecord records[] = { { mods, "numOfMods", "mod" },
                                   { metaMods, "numOfMetaMods", "metaMod" },
                                   { midiMods, "numOfMidiMods", "midiMod" } };

    for (const auto& r : records)
    {
        // The lock is held only while the pointers are copied. The records are written from the
        // copy, so slow writing does not keep the audio thread from taking list changes, and the
        // references keep the modulators alive.
        AutoMod::List copy;

        {
            const juce::ScopedLock sl (r.list.getLock());

            for (int i = 0; i < r.list.size(); ++i)
                copy.add (r.list.getObjectPointerUnchecked (i));
        }

        session.setProperty (r.countKey, copy.size(), nullptr);

        for (int i = 0; i < copy.size(); ++i)
            copy.getObjectPointerUnchecked (i)->writeRecord (session.getOrCreateChildWithName (r.prefix + juce::String (i), nullptr),
                                                            params);
    }
}

//==============================================================================
float ModulationHost::computeInputLevel (const juce::AudioBuffer<float>& buffer, int numSamples) const noexcept
{
    // In this mode the audio is ignored: one or more held notes give 1, none gives 0.
    if (followNotes)
        return owner.getHeldNotes() >= 1 ? 1.0f : 0.0f;

    // Also keeps the division by numSamples below from meeting zero.
    if (numSamples < 1 || buffer.hasBeenCleared() || buffer.getNumChannels() < 1)
        return 0.0f;

    // Four running sums, so the additions do not wait on each other (each
    // square of a float is exact in double).
    const auto* data = buffer.getReadPointer (0);
    double sums[4] {};
    int i = 0;

    // With 10 samples this covers 0 to 7, and the loop after it adds samples 8 and 9 to the first
    // sum.
    for (; i + 4 <= numSamples; i += 4)
        for (int k = 0; k < 4; ++k)
            sums[k] += (double) data[i + k] * (double) data[i + k];

    for (; i < numSamples; ++i)
        sums[0] += (double) data[i] * (double) data[i];

    const double sum = (sums[0] + sums[1]) + (sums[2] + sums[3]);
    // The root mean square of the first channel: a constant 0.5 gives a mean of 0.25 and a level
    // of 0.5.
    const auto level = (float) std::sqrt (sum / numSamples);
    // A NaN or infinite sample spoils the sum, so the level falls back to 0 and does not reach the
    // modulators.
    return std::isfinite (level) ? level : 0.0f;
}

void ModulationHost::evaluateModulators (juce::AudioBuffer<float>& buffer, const ModTransport& transport)
{
    // Comes before the early returns, so a processor that is not top level takes new lists too.
    // The other audio methods here do not take changes themselves and use the copies held since
    // this call.
    takeModListChanges();

    if (! owner.isTopLevel())
        return;

    const auto& main = getAudioModList (0);
    const auto& meta = getAudioModList (1);
    const auto& midi = getAudioModList (2);

    // A lone empty slot, as the constructor leaves it, counts as no work.
    const bool hasWork = main.mods.size() > 1
                      || (main.mods.size() == 1 && main.mods.getObjectPointerUnchecked (0)->getModType() != AutoMod::emptyType)
                      || ! meta.mods.isEmpty() || ! midi.mods.isEmpty();

    if (! hasWork)
        return;

    const int n = buffer.getNumSamples();

    // The shorter of the two lists sets the limit, so a modulator without a state is passed over.
    for (int i = 0; i < meta.mods.size() && i < meta.states.size(); ++i)
    {
        auto& state = *meta.states.getObjectPointerUnchecked (i);
        state.blockLength = n;
        state.lastValueOnly = true;   // applyModLinks reads the last value alone
        state.transport = transport;
        meta.mods.getObjectPointerUnchecked (i)->process (state);
    }

    // The level is measured at most once per call, and only when a modulator that follows it turns
    // up. From then on later states receive it as well; earlier ones keep what they had.
    bool levelKnown = false;
    float level = 0.0f;

    for (int i = 0; i < main.mods.size() && i < main.states.size(); ++i)
    {
        auto* mod = main.mods.getObjectPointerUnchecked (i);

        if (! levelKnown && mod->followsInputLevel())
        {
            level = computeInputLevel (buffer, n);
            levelKnown = true;
        }

        auto& state = *main.states.getObjectPointerUnchecked (i);
        state.blockLength = n;
        state.lastValueOnly = true;

        if (levelKnown)
            state.inputLevel = level;

        state.transport = transport;
        mod->process (state);
    }

    // This only gathers modulation for the targets. Their values change when applyModulationSums
    // runs, after all lists have contributed.
    AutoMod::applyModLinks (main.mods, main.states, n, modTargets.get());
    AutoMod::applyModLinks (meta.mods, meta.states, n, modTargets.get());

    // The midi modulators are not processed in this method; their links are applied with the
    // states as they stand.
    if (! midi.mods.isEmpty())
        AutoMod::applyModLinks (midi.mods, midi.states, n, modTargets.get());
}

namespace
{
// Calls fn (value object) for each live link target of mod that takes
// per-sample modulation.
template <typename Fn>
void forEachPerSampleTarget (const AutoMod& mod, Fn&& fn) noexcept
{
    mod.forEachLink ([&] (const ModLink& link)
    {
        if (auto* param = link.param.get())
            if (auto* object = param->getValueObject())
                if (object->perSampleModulation.load (std::memory_order_relaxed))
                    fn (*object);
    });
}
} // namespace

void ModulationHost::runAudioRateModulators (juce::AudioBuffer<float>& buffer, double sampleRate, const ModTransport& transport)
{
    const auto& main = getAudioModList (0);
    bool anyAudioRate = false;

    for (auto* mod : main.mods)
    {
        if (mod == nullptr || ! mod->isAudioRate())
            continue;

        anyAudioRate = true;
        const auto colour = mod->getColour();
        // Done even when the processor is not top level or the modulator is disabled, since both
        // checks come later.
        forEachPerSampleTarget (*mod, [colour] (ParameterValueObject& object) { object.modulationColour.set (colour); });
    }

    if (! owner.isTopLevel() || ! anyAudioRate)
        return;

    const int n = buffer.getNumSamples();

    // All targets are prepared before the first modulator runs and applied after the last one has,
    // so a target shared by two modulators is not prepared again between their runs. Disabled
    // modulators have their targets prepared as well.
    for (auto* mod : main.mods)
    {
        if (mod == nullptr || ! mod->isAudioRate())
            continue;

        mod->beginAudioBlock();
        forEachPerSampleTarget (*mod, [n] (ParameterValueObject& object)
        {
            object.audioRateActive.store (false, std::memory_order_relaxed);
            object.prepareModulationBuffer (n);
        });
    }

    const double tempo = transport.bpm;

    for (int i = 0; i < main.mods.size(); ++i)
    {
        auto* mod = main.mods.getObjectPointerUnchecked (i);

        if (mod == nullptr || ! mod->isAudioRate() || ! mod->isEnabled())
            continue;

        // A missing state is passed on as null; the modulator still runs.
        AutoMod::ModState* state = i < main.states.size() ? main.states.getObjectPointerUnchecked (i) : nullptr;

        if (state != nullptr)
            state->blockLength = n;

        mod->processAudio (buffer, sampleRate, tempo, state);

        // Set again because the first loop also counted disabled modulators. Of several modulators
        // on one target, the last enabled one in the list gives the colour.
        const auto colour = mod->getColour();
        forEachPerSampleTarget (*mod, [colour] (ParameterValueObject& object) { object.modulationColour.set (colour); });
    }

    for (auto* mod : main.mods)
        if (mod != nullptr && mod->isAudioRate())
            forEachPerSampleTarget (*mod, [n] (ParameterValueObject& object) { object.applyModulation (n); });
}

// Resets the output and the target displays of audio-rate modulators that did not run in this
// block, for instance disabled ones. It depends on hasRunThisBlock, so it belongs after the
// block's audio-rate processing.
void ModulationHost::releaseIdleAudioRateModulators (int numSamples)
{
    for (auto* mod : getAudioModList (0).mods)
    {
        if (mod == nullptr || ! mod->isAudioRate() || mod->hasRunThisBlock())
            continue;

        mod->resetRunningOutput();
        forEachPerSampleTarget (*mod, [numSamples] (ParameterValueObject& object)
        {
            object.blockMax.exchange (0.0f);
            object.blockMin.exchange (0.0f);

            if (object.historyIndex.load (std::memory_order_relaxed) > 0)
                object.historyIndex.store (0, std::memory_order_relaxed);

            object.prepareModulationBuffer (numSamples);
        });
    }
}

void ModulationHost::applyModulationSums()
{
    // Needed even in blocks where evaluateModulators returned early: with no target touched, those
    // of the block before go back to their own values here.
    modTargets->apply();
}
