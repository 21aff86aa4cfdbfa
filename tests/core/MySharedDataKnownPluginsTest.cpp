/*
 * Checks the plugin formats and the list of known plugins, which is kept in an XML file. A change
 * to the list is written once its message is delivered, and the next shared object reads the file,
 * so the first object has to be released before the reload is tested.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/MySharedData.h"

namespace
{
// File and id both come from the name, so Alpha and Beta are not taken for duplicates and the list
// keeps two.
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
} // namespace

TEST (MySharedData, KnowsTheVst3Format)
{
    auto shared = getSharedData();
    ASSERT_GE (shared->formatManager.getNumFormats(), 1);
    EXPECT_EQ (shared->formatManager.getFormat (0)->getName(), "VST3");
}

TEST (MySharedData, KnownPluginListIsSavedOnChangeAndReloadedByTheNextObject)
{
    const auto file = MySharedData::getKnownPluginsFile();
    file.deleteFile();
    EXPECT_EQ (file.getParentDirectory(), userRoot);
    EXPECT_EQ (file.getFileName(), "plugins_nonNative.xml");

    {
        auto shared = getSharedData();
        EXPECT_EQ (shared->knownPlugins.getNumTypes(), 0);
        shared->knownPlugins.addType (makeDescription ("Alpha"));
        shared->knownPlugins.addType (makeDescription ("Beta"));
        // The list announces changes through the message loop, which has to run before the file is
        // read.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

        // Written at the change, not only at the end.
        const auto xml = juce::parseXML (file);
        ASSERT_NE (xml, nullptr);
        juce::KnownPluginList stored;
        stored.recreateFromXml (*xml);
        EXPECT_EQ (stored.getNumTypes(), 2);
    }

    auto next = getSharedData();
    ASSERT_EQ (next->knownPlugins.getNumTypes(), 2);
    EXPECT_EQ (next->knownPlugins.getTypes()[0].name, "Alpha");
}

TEST (MySharedData, UnreadableKnownPluginFileLeavesAnEmptyList)
{
    const auto file = MySharedData::getKnownPluginsFile();
    file.getParentDirectory().createDirectory();
    // The text is cut off inside a tag, so it cannot be parsed.
    ASSERT_TRUE (file.replaceWithText ("<KNOWNPLUGINS><PLUGIN name="));

    auto shared = getSharedData();
    EXPECT_EQ (shared->knownPlugins.getNumTypes(), 0);
}
