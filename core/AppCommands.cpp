/*
 * Describes and runs two menu commands. The command manager's queries are answered from fixed ids,
 * and perform() either asks the UI hooks for the plug-in list or passes the products page to a
 * replaceable browser function.
 */
#include "core/AppCommands.h"

#include "core/UiHooks.h"

const juce::String AppCommands::category ("General");
const juce::String AppCommands::defaultProductsPage ("https://www.marrowlite.com/products/");
const juce::Identifier AppCommands::productsPageKey ("productsPage");

namespace
{
bool launchInDefaultBrowser (const juce::URL& url)
{
    return url.launchInDefaultBrowser();
}
} // namespace

AppCommands::AppCommands()
    : productsPage (defaultProductsPage),
      browser (launchInDefaultBrowser)
{
}

void AppCommands::getAllCommands (juce::Array<juce::CommandID>& commands) const
{
    commands.add (managePlugins);
    commands.add (downloadPlugins);
}

void AppCommands::getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) const
{
    switch (commandID)
    {
        case managePlugins:
            result.setInfo ("Manage Plugins", "Manage the plugin list", category, 0);
            break;

        case downloadPlugins:
            result.setInfo ("Download Plugins", {}, category, 0);
            break;

        default:
            break;
    }
}

bool AppCommands::perform (juce::CommandID commandID)
{
    switch (commandID)
    {
        case managePlugins:
            // Without registered hooks nothing is shown, yet the command still counts as handled.
            if (auto* hooks = UiHooks::get())
                hooks->showPluginList();

            return true;

        case downloadPlugins:
            browser (productsPage);
            return true;

        default:
            return false;
    }
}

void AppCommands::setProductsPage (const juce::String& address)
{
    const juce::URL url (address.trim());

    if (url.getScheme() == "https" && url.getDomain().isNotEmpty())
        productsPage = url;
}

void AppCommands::setBrowserLauncher (BrowserLauncher launcher)
{
    // An empty std::function would throw when called, so browser is kept callable at all times.
    browser = launcher != nullptr ? std::move (launcher) : BrowserLauncher (launchInDefaultBrowser);
}
