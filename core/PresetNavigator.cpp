/*
 * Moves through a list of preset names and loads the one it lands on. Program changes only adjust
 * an atomic counter; takeSteps drains it and runs one neighbour search per step. The list and its
 * position share the lock passed in, the quick names have their own, and loads start after these
 * locks are released.
 */
#include "core/PresetNavigator.h"

#include "core/Constants.h"
#include "core/SessionState.h"

PresetNavigator::PresetNavigator (const SessionState& s, juce::CriticalSection& lock)
    : state (s), listLock (lock)
{
}

//==============================================================================
juce::StringArray PresetNavigator::getNames() const
{
    const juce::ScopedLock sl (listLock);
    return names;
}

void PresetNavigator::setNames (const juce::StringArray& newNames)
{
    const juce::ScopedLock sl (listLock);
    names = newNames;
    index = -1;
}

int PresetNavigator::getIndex() const
{
    const juce::ScopedLock sl (listLock);
    return index;
}

void PresetNavigator::setIndex (int newIndex)
{
    const juce::ScopedLock sl (listLock);
    index = newIndex;
}

bool PresetNavigator::addName (const juce::String& name)
{
    const juce::ScopedLock sl (listLock);

    if (name.isEmpty() || names.contains (name, true))
        return false;

    names.add (name);
    return true;
}

void PresetNavigator::sortNames (bool natural)
{
    const juce::ScopedLock sl (listLock);

    if (natural)
        names.sortNatural();
    else
        names.sort (true);
}

void PresetNavigator::loadNext()
{
    loadNeighbour (1);
}

void PresetNavigator::loadPrevious()
{
    loadNeighbour (-1);
}

void PresetNavigator::loadNeighbour (int step)
{
    const auto list = getNames();
    const int n = list.size();

    if (n == 0)
        return;

    int a = getIndex();

    if (a < 0)
        a = list.indexOf (state.getLoadedPresetName(), true);

    if (a < 0 && presets != nullptr)
        if (const auto failed = presets->getFailedName(); failed.isNotEmpty())
            a = list.indexOf (failed, true);

    // Adding n before the second % keeps negative steps in range: with n = 4, a = 0 and step -1,
    // -1 % 4 is -1, plus 4 gives 3, the last name. From a picked position the n-th try is that
    // position itself, so a sole preset with a file is loaded again.
    for (int tries = 0, i = ((a + step) % n + n) % n; tries < n; ++tries, i = ((i + step) % n + n) % n)
    {
        if (presets == nullptr || presets->hasFile (list[i]))
        {
            loadAtIndex (i);
            return;
        }
    }
}

// Position and name are taken in one hold of the lock so that they match. An index out of range
// gives an empty name.
void PresetNavigator::loadAtIndex (int newIndex)
{
    juce::String name;

    {
        const juce::ScopedLock sl (listLock);
        index = newIndex;
        name = names[newIndex];
    }

    load (name, true);
}

bool PresetNavigator::load (const juce::String& name, bool force)
{
    return presets != nullptr && presets->load (name, force);
}

//==============================================================================
juce::String PresetNavigator::getQuickName (int slot) const
{
    const juce::ScopedLock sl (quickLock);
    return juce::isPositiveAndBelow (slot, quickNames.size()) ? quickNames[slot] : juce::String();
}

void PresetNavigator::setQuickName (int slot, const juce::String& name)
{
    if (slot < 0 || slot >= maxQuickLaunchNames)
        return;

    const juce::ScopedLock sl (quickLock);

    // Lower slots are filled with empty names: with 2 names held, slot 5 grows the list to 6.
    while (quickNames.size() <= slot)
        quickNames.add ({});

    quickNames.set (slot, name);
}

juce::StringArray PresetNavigator::getQuickNames() const
{
    const juce::ScopedLock sl (quickLock);
    return quickNames;
}

void PresetNavigator::setQuickNames (const juce::StringArray& newNames)
{
    const juce::ScopedLock sl (quickLock);
    quickNames = newNames;
}

//==============================================================================
void PresetNavigator::programChanged (int program) noexcept
{
    // The first change only sets lastProgram. Later, 5 to 8 is one step forward, not three, and 5
    // to 20 is none, though 20 becomes the new reference.
    if (lastProgram != -1 && lastProgram < program && program <= lastProgram + 10)
        pendingSteps.fetch_add (1, std::memory_order_relaxed);
    else if (lastProgram - 10 <= program && program < lastProgram)
        pendingSteps.fetch_add (-1, std::memory_order_relaxed);

    lastProgram = program;
}

void PresetNavigator::takeSteps()
{
    // The exchange takes the whole count at once, so steps arriving during these loads wait for
    // the next call; opposite steps made between calls cancel out.
    for (int steps = pendingSteps.exchange (0); steps != 0; steps += steps > 0 ? -1 : 1)
    {
        if (steps > 0)
            loadNext();
        else
            loadPrevious();
    }
}

void PresetNavigator::pollStepsOn (InstanceTicker& ticker)
{
    stepPoll = ticker.subscribe (stepPollIntervalMs, [this] { takeSteps(); });
}
