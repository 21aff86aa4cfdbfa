/*
 * Searches the live top-level processors for another parameter holding the same value object,
 * after first checking whether param itself belongs to one, in which case no search is made.
 */
#include "core/ParamSharing.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"

MidiParam* ParamSharing::findSharer (MidiParam& param, MidiParam* current, MySharedData& shared)
{
    // Held over both passes, so that they see the same list of processors.
    const juce::ScopedLock sl (shared.livePluginsLock);
    auto* self = &param;

    bool inTopLevel = false;

    for (auto* plugin : shared.livePlugins)
        if (plugin != nullptr && plugin->isTopLevel() && plugin->params.contains (self))
            inTopLevel = true;

    // current is dereferenced here, so it must be null or a live parameter.
    if (inTopLevel)
        return current != nullptr && current != self && current->getValueObject() == param.getValueObject() ? current : nullptr;

    for (auto* plugin : shared.livePlugins)
    {
        if (plugin == nullptr || ! plugin->isTopLevel())
            continue;

        for (auto* p : plugin->params)
            if (p != nullptr && p != self && p->getValueObject() == param.getValueObject())
                return p;
    }

    return nullptr;
}
