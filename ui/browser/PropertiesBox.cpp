/*
 * Draws the focused results node as one line of text and loads or fetches it when the button is
 * clicked. setItem stores a handle to the live node and decides whether the button shows, and
 * paint narrows the text when it does. buttonClicked works on a deep copy taken under the results
 * lock, so the plugin calls run without that lock. The client's last search mode decides between
 * loading by name and opening a local file.
 */
#include "ui/browser/PropertiesBox.h"

#include "core/InternalPlugin.h"
#include "online/API_Adaptor.h"
#include "ui/browser/ResultsTree.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Presence decides, not content: the first key the tree has ends the search, even if its value is
// empty. The order of the keys is therefore their priority.
juce::String firstOf (const juce::ValueTree& tree, std::initializer_list<const char*> keys)
{
    for (auto* key : keys)
        if (tree.hasProperty (key))
            return tree[key].toString();

    return {};
}
} // namespace

PropertiesBox::PropertiesBox (InternalPlugin* p, API_Adaptor* c) : plugin (p), client (c)
{
    loadButton.addListener (this);
    // Added without being made visible; setItem shows the button once a loadable item arrives.
    addChildComponent (loadButton);
}

PropertiesBox::~PropertiesBox() { loadButton.removeListener (this); }

void PropertiesBox::setItem (const juce::ValueTree& newItem)
{
    bool loadable = false;
    {
        // The lock covers the handle swap and the property reads, and is released before the
        // component calls below.
        const juce::ScopedLock sl (ResultsTree::getLock());
        item = newItem;
        loadable = item.isValid()
                   && (item.hasProperty ("preset_name") || item.hasProperty ("presetName") || item.hasProperty ("title")
                       || item.hasType ("preset") || item.hasType ("Preset"));
    }

    loadButton.setVisible (loadable);
    resized();
    repaint();
}

juce::String PropertiesBox::getDescription() const
{
    const juce::ScopedLock sl (ResultsTree::getLock());

    if (item.getNumProperties() == 0)
        return {};

    const auto title = firstOf (item, { "preset_name", "presetName", "title", "name", "pack_name" });
    auto pack = item["pack"].toString();

    if (! item.hasProperty ("pack") && item.getParent().isValid() && item.getParent().hasProperty ("name"))
        pack = item.getParent()["name"].toString();

    const auto by = firstOf (item, { "producer", "artist", "user" });
    auto line = title;

    if (pack.isNotEmpty())
        line << "     Pack: " << pack;

    if (by.isNotEmpty())
        line << "     By: " << by;

    return line;
}

void PropertiesBox::resized()
{
    loadButton.setBounds (getWidth() - 110, 5, 100, getHeight() - 10);
}

void PropertiesBox::paint (juce::Graphics& g)
{
    updateColours();
    const int w = getWidth(), h = getHeight();
    g.fillAll (findColour (StyleSheet::backgroundColourId).brighter (0.04f));
    const auto text = findColour (StyleSheet::textColourId);
    g.setColour (text.withAlpha (0.2f));
    g.drawHorizontalLine (0, 0.0f, (float) w);

    const auto line = getDescription();

    if (line.isNotEmpty())
    {
        g.setColour (text);
        g.setFont (fontWithKerning (12.0f, juce::Font::plain, 0.075f));
        // The text starts at 15 and is w - 130 wide, so it ends at w - 115, five pixels before the
        // button's left edge at w - 110.
        g.drawText (line, 15, 0, loadButton.isVisible() ? w - 130 : w - 30, h, juce::Justification::centredLeft, true);
    }
}

void PropertiesBox::buttonClicked (juce::Button* b)
{
    if (b != &loadButton || plugin == nullptr)
        return;

    // Without a client the item is treated as a preset to be loaded by name.
    const int mode = client != nullptr ? client->lastQuery.searchMode : 2;
    juce::ValueTree shown;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        shown = item.createCopy();
    }

    if (mode == 2)
    {
        // Unlike firstOf, an empty value here falls through to the next key.
        auto name = shown["preset_name"].toString();

        if (name.isEmpty())
            name = shown["presetName"].toString();

        if (name.isEmpty())
            name = shown["name"].toString();

        if (name.isEmpty())
            return;

        plugin->loadPreset (name, false);

        if (onLoaded)
            onLoaded();
    }
    else if (mode == 0 && (shown.hasProperty ("download_link") || shown.hasProperty ("preview_link")))
    {
        // An item without "owned" reads as false and so uses its preview.
        const auto url = shown["owned"] ? shown["download_link"].toString() : shown["preview_link"].toString();
        const auto file = API_Adaptor::localFileForURL (juce::URL (url), false);

        if (file.existsAsFile())
        {
            plugin->onPresetSelected (file.getFullPathName());

            if (onLoaded)
                onLoaded();
        }
        else
        {
            // Only a download is requested here, so onLoaded is not called.
            plugin->getWebClient().downloadFile (url);
        }
    }
}
