/*
 * Carries a product's settings tree from the shared object to the client and back to disk.
 * prefetch parks the tree, load lets the client read it and only then publishes it, and store has
 * the client write into it before saving. Until a load succeeds the published tree has no name, so
 * store stops at its name check.
 */
#include "core/PluginSettings.h"

#include "core/Constants.h"
#include "core/MySharedData.h"

namespace
{
const juce::Identifier pluginNameId ("pluginName");
const juce::Identifier loadedId ("loaded");
} // namespace

PluginSettings::PluginSettings (Client& c, MySharedData& s) : client (c), shared (s)
{
}

bool PluginSettings::prefetch (const juce::String& productName)
{
    if (prefetchRequested)
        return false;

    prefetchRequested = true;

    const juce::ScopedLock sl (lock);
    tree.setProperty (loadedId, true, nullptr);

    // The shared tree is looked up (and its file read) here on the message
    // thread, where the shared object keeps its trees.
    prefetched = shared.getSettings (productName);
    return true;
}

void PluginSettings::load (const juce::String& productName)
{
    juce::ValueTree settings;

    {
        const juce::ScopedLock sl (lock);
        settings = prefetched;
        prefetched = {};
    }

    if (! settings.isValid())
        settings = shared.getSettings (productName);

    if (! settings.isValid())
        return;

    settings.setProperty (pluginNameId, productName, nullptr);
    client.readSettings (settings);

    // Handed to other threads only once this thread has finished filling it.
    {
        const juce::ScopedLock sl (lock);
        tree = settings;
    }

    shared.settingsLoaded = true;
}

void PluginSettings::store()
{
    const auto settings = getTree();

    if (! settings.isValid())
        return;

    // Copies of a ValueTree share one set of data, so what the client writes here is also in
    // settings, which is saved below.
    auto written = settings;
    client.writeSettings (written);

    const auto name = settings[pluginNameId].toString();

    // The name becomes a file name, so one that would have to be altered is not written: "A/B"
    // would become "AB".
    if (name.isEmpty() || name != juce::File::createLegalFileName (name))
        return;

    const auto file = settingsFolder.getChildFile (name + ".settings");

    if (file.isDirectory())
        file.deleteRecursively();

    MySharedData::saveSettings (name, settings);
}

juce::ValueTree PluginSettings::getTree() const
{
    const juce::ScopedLock sl (lock);
    return tree;
}
