/*
 * Exercises how a product's settings travel between a client, a ValueTree and a file in
 * settingsFolder. The client takes its values from the tree on load() and puts them back on
 * store(). Storing without a load still asks the client but creates no file, while a loaded tree
 * is written in binary form and parsed back here.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/PluginSettings.h"

namespace
{
// Keeps one number in the settings ("level").
struct LevelClient : PluginSettings::Client
{
    void readSettings (juce::ValueTree& settings) override
    {
        ++reads;
        // A tree without the property gives -1, which differs from the initial 0.
        level = (int) settings.getProperty ("level", -1);
        settings.setProperty ("seen", true, nullptr);
    }

    void writeSettings (juce::ValueTree& settings) override
    {
        ++writes;
        settings.setProperty ("level", level, nullptr);
    }

    int level = 0, reads = 0, writes = 0;
};

juce::File fileOf (const juce::String& product)
{
    return settingsFolder.getChildFile (product + ".settings");
}
} // namespace

TEST (PluginSettings, OnlyALoadedTreeIsWrittenBack)
{
    auto shared = getSharedData();
    // Removes a file as well as a folder left by an earlier run, since either would break the
    // exists() check below.
    fileOf ("Level Box").deleteRecursively();

    {
        LevelClient client;
        client.level = 3;
        PluginSettings settings (client, *shared);
        settings.store();

        EXPECT_EQ (client.writes, 1);
        EXPECT_FALSE (fileOf ("Level Box").exists());
        EXPECT_EQ (settings.getTree().getType(), juce::Identifier ("settings"));
    }

    // A folder where the file belongs does not keep a loaded tree from it.
    fileOf ("Level Box").createDirectory();

    {
        LevelClient client;
        PluginSettings settings (client, *shared);
        EXPECT_TRUE (settings.prefetch ("Level Box"));
        EXPECT_FALSE (settings.prefetch ("Level Box"));
        EXPECT_TRUE ((bool) settings.getTree()["loaded"]);

        settings.load ("Level Box");
        // Two prefetches and one load reach the client a single time.
        EXPECT_EQ (client.reads, 1);
        EXPECT_EQ (settings.getTree()["pluginName"].toString(), "Level Box");
        EXPECT_TRUE ((bool) settings.getTree()["seen"]);
        EXPECT_TRUE (shared->settingsLoaded.load());

        // Changed after the load, so the 8 in the file can only come from writeSettings() during
        // store().
        client.level = 8;
        settings.store();
    }

    ASSERT_TRUE (fileOf ("Level Box").existsAsFile());
    juce::MemoryBlock data;
    ASSERT_TRUE (fileOf ("Level Box").loadFileAsData (data));
    const auto read = juce::ValueTree::readFromData (data.getData(), data.getSize());

    EXPECT_EQ ((int) read["level"], 8);
    EXPECT_EQ (read["pluginName"].toString(), "Level Box");
}

TEST (PluginSettings, ProductNamesThatAreNoFileNamesAreNotWritten)
{
    auto shared = getSharedData();
    LevelClient client;
    PluginSettings settings (client, *shared);

    settings.prefetch ("Level/Box");
    settings.load ("Level/Box");
    EXPECT_EQ (client.reads, 1);

    settings.store();
    // The slash would make "Level" a folder, so its absence shows that no part of the path was
    // created.
    EXPECT_FALSE (settingsFolder.getChildFile ("Level").exists());
}
