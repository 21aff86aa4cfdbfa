/*
 * Asks for the news once, when the list is built, and stacks one item per entry, with a line of
 * text in their place while there are none. The adaptor's change message leads to
 * changeListenerCallback, which takes the reply out of the adaptor and hands it to showNews, where
 * new items replace the old. A click on an item goes back through the list's two replaceable
 * functions, so an item must not outlive its list.
 */
#include "ui/account/NewsList.h"

#include "core/MySharedData.h"
#include "library/LibraryManager.h"
#include "online/ServiceAddress.h"
#include "ui/look/StyleSheet.h"

using namespace juce;

NewsList::NewsList()
{
    openInBrowser = [] (const URL& url) { return url.launchInDefaultBrowser(); };
    // The library downloads a pack archive of the configured service and installs it.
    fetchArchive = [] (const URL& url)
    {
        const auto shared = getSharedData();

        if (auto* library = shared != nullptr ? shared->getLibraryManager() : nullptr)
            library->downloadArchive (url);
    };

    // Listening starts before the request goes out, so no change message about its reply can be
    // missed.
    adaptor.addChangeListener (this);
    adaptor.getNews();
    setSize (380, 352);
}

NewsList::~NewsList()
{
    adaptor.removeChangeListener (this);
    adaptor.stop();
}

void NewsList::changeListenerCallback (ChangeBroadcaster* source)
{
    if (source != &adaptor)
        return;

    const auto results = adaptor.copyResults().results;

    for (const auto& result : results)
    {
        if (! result.getAddress().contains ("marketing/get_news"))
            continue;

        adaptor.removeResult (result);
        showNews (result.tree);
        break;
    }

    repaint();
}

void NewsList::showNews (const ValueTree& reply)
{
    // A reply without children also ends the wait: paint then changes from the loading text to "No
    // news".
    busy = false;
    removeAllChildren();
    items.clear();

    for (const auto& child : reply)
    {
        auto* item = items.add (new NewsItem (*this, child));
        addAndMakeVisible (item);
    }

    resized();
    repaint();
}

void NewsList::resized()
{
    if (items.isEmpty())
        return;

    const int w = getWidth();
    // At the default width of 380, s is 152: items lie at y 2, 154 and 306, each 150 high. Three
    // items give a bottom of 460.
    const double s = w / 2.5;

    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (2, (int) (i * s + 2), w - 14, (int) (s - 2));

    const int bottom = items.getLast()->getBottom() + 4;

    // setSize runs resized again; with the same width, bottom then equals the height and the
    // recursion ends.
    if (getHeight() < bottom)
        setSize (w, bottom);
}

void NewsList::paint (Graphics& g)
{
    updateColours();
    g.fillAll (findColour (StyleSheet::backgroundColourId));

    if (items.isEmpty())
    {
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
        g.setFont (Font (15.0f));
        g.drawText (busy && adaptor.getNumResults() == 0 ? "Loading news..." : "No news", getLocalBounds().removeFromTop (60),
                    Justification::centred, true);
    }
}

//==============================================================================
NewsList::NewsItem::NewsItem (NewsList& o, ValueTree e)
    : owner (o), entry (std::move (e))
{
    addAndMakeVisible (imageBox);

    if (entry.hasProperty ("news_image"))
        imageBox.setImageURL (entry["news_image"].toString());

    addChildComponent (actionButton);
    actionButton.addListener (this);
    actionButton.setButtonText (entry["action"].toString());
    actionButton.setVisible (entry["action"].toString().isNotEmpty());
}

void NewsList::NewsItem::runAction()
{
    const auto address = entry["action_url"].toString();

    if (address.isEmpty())
        return;

    // Only the very end of the address counts: with a query after ".zip" it goes to the browser.
    if (address.endsWith (".zip"))
    {
        if (owner.fetchArchive)
            owner.fetchArchive (URL (address));
    }
    else if (owner.openInBrowser)
    {
        owner.openInBrowser (URL (address));
    }
}

void NewsList::NewsItem::resized()
{
    const int w = getWidth(), h = getHeight();
    imageBox.setBounds (8, 8, h - 16, h - 16);
    actionButton.setBounds (w - 110, h - 30, 100, 25);
}

void NewsList::NewsItem::paint (Graphics& g)
{
    updateColours();
    const int w = getWidth(), h = getHeight();
    drawRaisedPanel (g, 0.0f, 0.0f, (float) w, (float) h, findColour (StyleSheet::panelColourId));

    g.setColour (findColour (StyleSheet::textColourId));
    const int x = h + 8, width = w - (h + 8) - 16;

    g.setFont (Font (15.0f));
    g.drawText (entry["headline"].toString(), x, 4, width, h / 3 - 4, Justification::centredLeft, true);

    // The body leaves room for the action button.
    const int bodyHeight = 2 * h / 3 - 8 - (actionButton.isVisible() ? 26 : 0);
    // In an item 150 high with a button, the body starts at 54, is 66 high and ends at 120, where
    // the button begins.
    g.setFont (Font (12.5f));
    g.drawFittedText (entry["body"].toString(), x, h / 3 + 4, width, bodyHeight, Justification::topLeft, 5);
}
