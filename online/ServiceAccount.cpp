/*
 * Keeps one process-wide account tree behind a lock. A juce::ValueTree refers to shared data, so
 * get() returns the very record given to set(), not a copy, and the lock protects only the
 * reference.
 */
#include "online/ServiceAccount.h"

namespace
{
struct Shared
{
    juce::CriticalSection lock;
    juce::ValueTree tree;
};

Shared& shared()
{
    static Shared s;
    return s;
}

const juce::Identifier emailId ("email");
const juce::Identifier idId ("id");
} // namespace

void ServiceAccount::set (juce::ValueTree tree)
{
    auto& s = shared();
    const juce::ScopedLock sl (s.lock);
    s.tree = tree;
}

juce::ValueTree ServiceAccount::get()
{
    auto& s = shared();
    const juce::ScopedLock sl (s.lock);
    return s.tree;
}

juce::String ServiceAccount::getEmail()
{
    return get()[emailId].toString();
}

int ServiceAccount::getId()
{
    // Test and read use one fetched reference, so a set() in between cannot mix two records.
    const auto tree = get();
    return tree.hasProperty (idId) ? (int) tree[idId] : -1;
}

bool ServiceAccount::hasEmail()
{
    return get().hasProperty (emailId);
}
