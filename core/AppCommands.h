#pragma once

#include <JuceHeader.h>

#include <functional>

// The application commands of the shared object, category "General":
//   204 "Manage Plugins" ("Manage the plugin list"): opens the plug-in list
//       window (through UiHooks::showPluginList);
//   208 "Download Plugins": opens the maker's products page in the user's
//       default browser.
// Other ids are not ours: they leave a command's info alone and are not
// performed.
//
// Threads: message thread (the command manager's).
class AppCommands
{
public:
    enum CommandIds
    {
        managePlugins = 204,
        downloadPlugins = 208
    };

    static const juce::String category;
    // The products page opened by "Download Plugins" unless the web-service
    // settings name another one (productsPageKey).
    static const juce::String defaultProductsPage;
    static const juce::Identifier productsPageKey;

    // Opens a page in the default browser; true when it was handed on.
    using BrowserLauncher = std::function<bool (const juce::URL&)>;

    AppCommands();

    void getAllCommands (juce::Array<juce::CommandID>& commands) const;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) const;
    // True when the command is ours (its action was run).
    bool perform (juce::CommandID commandID);

    // An https address (with a host) replaces the default; anything else is ignored.
    void setProductsPage (const juce::String& address);
    juce::URL getProductsPage() const { return productsPage; }

    // Tests replace the browser; an empty launcher restores the default.
    void setBrowserLauncher (BrowserLauncher launcher);

private:
    juce::URL productsPage;
    BrowserLauncher browser;

    JUCE_DECLARE_NON_COPYABLE (AppCommands)
};
