/*
 * Checks the plugin commands of AppCommands, first on an object of its own and then through the
 * command manager of the shared object. A counting UiHooks and a browser launcher that only
 * collects URLs take the effects, so performing a command leaves a count or an address to compare.
 * Both have to be in place before a command is performed. The last test also writes a settings
 * file, which it deletes at its end.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/AppCommands.h"
#include "core/Constants.h"
#include "core/MySharedData.h"
#include "core/UiHooks.h"

namespace
{
struct PluginListHooks : public UiHooks
{
    void showMessage (const juce::String&) override {}
    void installTheme() override {}
    juce::Colour getThemeColour (ThemeColour, bool) override { return {}; }
    void showPluginList() override { ++pluginLists; }

    int pluginLists = 0;
};

// Installs hooks for one scope. install() hands back the hooks that were set before and the
// destructor puts them back, so the hooks passed in must outlive this object.
struct ScopedHooks
{
    explicit ScopedHooks (UiHooks* hooks) : previous (UiHooks::install (hooks)) {}
    ~ScopedHooks() { UiHooks::install (previous); }

    UiHooks* previous;
};

struct CommandCase
{
    juce::CommandID id;
    bool ours;
    const char* name;
    const char* description;
    int pluginLists;
    int pagesOpened;
};

// The commands under test have ids 204 and 208. For 205 and 0 the prefilled info must stay as it
// was and nothing may happen.
const CommandCase commandCases[] = {
    { 204, true, "Manage Plugins", "Manage the plugin list", 1, 0 },
    { 208, true, "Download Plugins", "", 0, 1 },
    { 205, false, "untouched", "untouched", 0, 0 },
    { 0, false, "untouched", "untouched", 0, 0 },
};
} // namespace

TEST (AppCommands, ListsManageAndDownloadPluginsInThatOrder)
{
    AppCommands commands;
    // The 1 is there beforehand to show that getAllCommands appends and keeps what the array
    // holds.
    juce::Array<juce::CommandID> ids { 1 };
    commands.getAllCommands (ids);
    EXPECT_EQ (ids, (juce::Array<juce::CommandID> { 1, 204, 208 }));
}

TEST (AppCommands, EachCommandHasItsInfoAndAction)
{
    for (const auto& c : commandCases)
    {
        SCOPED_TRACE (c.id);

        // New in each pass, so the count starts at 0, and declared before scoped, so the earlier
        // hooks are back before this object is destroyed.
        PluginListHooks hooks;
        ScopedHooks scoped (&hooks);

        AppCommands commands;
        juce::Array<juce::URL> opened;
        commands.setBrowserLauncher ([&] (const juce::URL& url) { opened.add (url); return true; });

        // Every field gets a marker first: an id that is not ours must leave the markers alone,
        // while ours must overwrite them, the flags 77 with 0.
        juce::ApplicationCommandInfo info (c.id);
        info.shortName = "untouched";
        info.description = "untouched";
        info.categoryName = "untouched";
        info.flags = 77;
        commands.getCommandInfo (c.id, info);

        EXPECT_EQ (info.shortName, juce::String (c.name));
        EXPECT_EQ (info.description, juce::String (c.description));
        EXPECT_EQ (info.categoryName, juce::String (c.ours ? "General" : "untouched"));
        EXPECT_EQ (info.flags, c.ours ? 0 : 77);

        EXPECT_EQ (commands.perform (c.id), c.ours);
        EXPECT_EQ (hooks.pluginLists, c.pluginLists);
        ASSERT_EQ (opened.size(), c.pagesOpened);

        if (c.pagesOpened > 0)
        {
            EXPECT_EQ (opened[0].getScheme(), "https");
            EXPECT_TRUE (opened[0].getDomain().isNotEmpty());
            EXPECT_EQ (opened[0].getSubPath(), "products/");
        }
    }
}

TEST (AppCommands, TheProductsPageTakesOnlyAnHttpsAddress)
{
    struct PageCase { const char* address; const char* expected; };
    // A null expected value means the address is refused and the default page stays. Spaces around
    // an https address are trimmed, not refused.
    const PageCase cases[] = {
        { "https://shop.example.com/products/", "https://shop.example.com/products/" },
        { "  https://shop.example.com/products/ ", "https://shop.example.com/products/" },
        { "http://shop.example.com/products/", nullptr },
        { "file:///etc/passwd", nullptr },
        { "javascript:alert(1)", nullptr },
        { "", nullptr },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.address);
        AppCommands commands;
        commands.setProductsPage (c.address);
        EXPECT_EQ (commands.getProductsPage().toString (false),
                   c.expected != nullptr ? juce::String (c.expected) : AppCommands::defaultProductsPage);
    }
}

TEST (AppCommands, TheSharedObjectRegistersAndPerformsThem)
{
    const auto settingsFile = settingsFolder.getChildFile (MySharedData::webServiceSettingsName + ".settings");
    juce::ValueTree webSettings { "WebService" };
    webSettings.setProperty (AppCommands::productsPageKey, "https://shop.example.com/products/", nullptr);
    // Saved before getSharedData(), so the page is already in the settings when the shared object
    // is asked for it.
    MySharedData::saveSettings (MySharedData::webServiceSettingsName, webSettings);
    ASSERT_TRUE (settingsFile.existsAsFile());

    PluginListHooks hooks;
    ScopedHooks scoped (&hooks);

    {
        auto shared = getSharedData();
        juce::Array<juce::URL> opened;
        shared->getAppCommands().setBrowserLauncher ([&] (const juce::URL& url) { opened.add (url); return true; });

        auto& manager = shared->getCommandManager();
        ASSERT_NE (manager.getCommandForID (204), nullptr);
        ASSERT_NE (manager.getCommandForID (208), nullptr);
        EXPECT_EQ (manager.getNameOfCommand (204), "Manage Plugins");
        EXPECT_EQ (manager.getCommandCategories(), juce::StringArray ("General"));

        // false asks for a direct, synchronous call, so the opened page can be checked on the next
        // line.
        EXPECT_TRUE (manager.invokeDirectly (208, false));
        ASSERT_EQ (opened.size(), 1);
        EXPECT_EQ (opened[0].toString (false), "https://shop.example.com/products/");

        EXPECT_TRUE (manager.invokeDirectly (204, false));
        EXPECT_EQ (hooks.pluginLists, 1);

        EXPECT_FALSE (manager.invokeDirectly (205, false));
    }

    settingsFile.deleteFile();
}
