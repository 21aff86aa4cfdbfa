/*
 * Keeps a list of known plug-ins in step with an XML file: opening starts listening to the list,
 * adds the plug-in formats enabled in the build and reads the file, and from then on each change
 * the list reports rewrites that file.
 */
#include "core/PluginCatalogue.h"


PluginCatalogue::PluginCatalogue (juce::File listFile)
    : file (std::move (listFile))
{
}

PluginCatalogue::~PluginCatalogue()
{
    knownPlugins.removeChangeListener (this);
}

void PluginCatalogue::open()
{
    if (opened)
        return;

    opened = true;
    knownPlugins.addChangeListener (this);

   #if JUCE_PLUGINHOST_VST3
    formatManager.addFormat (new juce::VST3PluginFormat());
   #endif
   #if JUCE_PLUGINHOST_VST
    formatManager.addFormat (new juce::VSTPluginFormat());
   #endif


    file.getParentDirectory().createDirectory();

    if (const auto xml = juce::parseXML (file))
        knownPlugins.recreateFromXml (*xml);
}

void PluginCatalogue::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source != &knownPlugins)
        return;

    if (const auto xml = knownPlugins.createXml())
    {
        file.getParentDirectory().createDirectory();
        xml->writeTo (file);
    }
}
