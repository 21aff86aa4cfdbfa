/*
 * Checks that a catalogue of known plug-ins keeps its list in an XML file: formats are added on
 * opening, changes reach the file, and a later catalogue reads them back. The tests parse the file
 * with a separate KnownPluginList, so they see what is on disk and not the catalogue's memory.
 * After a change the message loop has to run before the file is looked at.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/PluginCatalogue.h"
#include "tests/core/ScopedTempFolder.h"

namespace
{
juce::PluginDescription makeDescription (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "/plugins/" + name + ".vst3";
    d.uniqueId = name.hashCode();
    d.manufacturerName = "Somebody";
    return d;
}

// A missing or unparsable file gives an empty array, so a check for certain names also fails when
// nothing was written.
juce::StringArray namesIn (const juce::File& file)
{
    juce::StringArray names;

    if (const auto xml = juce::parseXML (file))
    {
        juce::KnownPluginList list;
        list.recreateFromXml (*xml);

        for (const auto& d : list.getTypes())
            names.add (d.name);
    }

    return names;
}

// KnownPluginList announces its changes through asynchronous messages, so a listener can react
// only once the loop runs.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}
} // namespace

TEST (PluginCatalogue, OpeningAddsTheFormatsOnce)
{
    ScopedTempFolder temp ("PluginCatalogueTest");
    PluginCatalogue catalogue (temp.folder.getChildFile ("list.xml"));
    EXPECT_EQ (catalogue.formatManager.getNumFormats(), 0);

    catalogue.open();
    catalogue.open();

    ASSERT_EQ (catalogue.formatManager.getNumFormats(), 1);
    EXPECT_EQ (catalogue.formatManager.getFormat (0)->getName(), "VST3");
}

TEST (PluginCatalogue, ChangesAreWrittenAndReadByTheNextCatalogue)
{
    ScopedTempFolder temp ("PluginCatalogueTest");
    const auto file = temp.folder.getChildFile ("sub").getChildFile ("list.xml");

    {
        PluginCatalogue catalogue (file);
        catalogue.open();
        EXPECT_TRUE (file.getParentDirectory().isDirectory());

        catalogue.knownPlugins.addType (makeDescription ("Alpha"));
        catalogue.knownPlugins.addType (makeDescription ("Beta"));
        pump();
        auto names = namesIn (file);
        // Sorted because the order of the types in the file is not what is checked here.
        names.sort (false);
        EXPECT_EQ (names, juce::StringArray ({ "Alpha", "Beta" }));

        // The description is built anew, yet it matches the stored one because the same name gives
        // the same file and uniqueId.
        catalogue.knownPlugins.removeType (makeDescription ("Alpha"));
        pump();
        EXPECT_EQ (namesIn (file), juce::StringArray ({ "Beta" }));
    }

    PluginCatalogue next (file);
    EXPECT_EQ (next.knownPlugins.getNumTypes(), 0); // not read before it is opened
    next.open();
    ASSERT_EQ (next.knownPlugins.getNumTypes(), 1);
    EXPECT_EQ (next.knownPlugins.getTypes()[0].name, "Beta");
}

TEST (PluginCatalogue, AnUnreadableFileLeavesAnEmptyList)
{
    ScopedTempFolder temp ("PluginCatalogueTest");
    const auto file = temp.folder.getChildFile ("list.xml");

    for (const char* contents : { "<KNOWNPLUGINS><PLUGIN name=", "", "plain text" })
    {
        ASSERT_TRUE (file.replaceWithText (contents));
        // Each round opens a new catalogue on the rewritten file, so no list carries over from the
        // round before.
        PluginCatalogue catalogue (file);
        catalogue.open();
        EXPECT_EQ (catalogue.knownPlugins.getNumTypes(), 0) << contents;
    }
}
