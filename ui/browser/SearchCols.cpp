/*
 * Shows the search results in two columns, packs on the left and the selected pack's items on the
 * right, and turns clicks and scrolling into selection, loading, downloads, purchases and requests
 * for further pages. refreshColumns reads the shared results tree under its lock and lets both
 * columns update their components, which hold handles to live nodes. selectedPack decides what the
 * right column lists, and the client's lastQuery carries the chosen pack into the next request.
 * requestMoreItems runs after a refresh or a click to fill a list that is still too short to
 * scroll.
 */
#include "ui/browser/SearchCols.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "online/API_Adaptor.h"
#include "ui/browser/ItemLinks.h"
#include "ui/browser/ResultsTree.h"

std::function<void (const juce::String&, std::function<void (bool)>)> SearchCols::confirmPurchase =
    [] (const juce::String& text, std::function<void (bool)> answer)
{
    auto options = juce::MessageBoxOptions()
                       .withIconType (juce::MessageBoxIconType::QuestionIcon)
                       .withTitle ("Buy")
                       .withMessage (text)
                       .withButton ("Buy")
                       .withButton ("Cancel");
    // The answer arrives later through the callback; any result other than 1 counts as a refusal.
    juce::AlertWindow::showAsync (options, [answer] (int result) { answer (result == 1); });
};

//==============================================================================
void SearchCols::PackColumn::rebuildItems (const juce::ValueTree& packs, SearchCols& owner)
{
    // Adds cards for packs that have none yet, matched by name. Existing cards keep their place
    // and node, and nothing is removed here; clearItems does that.
    const juce::ScopedLock sl (ResultsTree::getLock());
    int i = 0;

    for (auto child : packs)
    {
        // i counts named packs only, so packs without a name do not use up the limit. handleScroll
        // raises the limit as the user reaches the end.
        if (i >= itemLimit)
            break;

        if (! child.hasProperty ("name"))
            continue;

        bool exists = false;

        for (auto* item : items)
            exists = exists || item->node["name"].toString() == child["name"].toString();

        if (! exists)
        {
            auto* item = items.add (new PackItem (child, owner.client, owner.results.getLibrary(), owner.results.getProductName()));
            // The new card is already counted, so the third one starts at y = 200. The resized
            // call below then lays the cards out by their animated heights.
            item->setBounds (0, 100 * items.size() - 100, getWidth(), 100);
            addAndMakeVisible (item);
        }

        ++i;
    }

    // Gives the right column something to show after a new search, when nothing is selected yet.
    if (! selectedPack.isValid() && ! items.isEmpty())
        setSelectedPack (items.getFirst()->node);

    resized();
    repaint();
}

void SearchCols::PackColumn::setSelectedPack (const juce::ValueTree& pack)
{
    selectedPack = pack;

    for (auto* item : items)
    {
        // ValueTree equality means the same node, not equal contents. A pack without a card, or an
        // invalid one, leaves every card unselected.
        item->selected = item->node == pack;
        item->resized();
    }

    // About 60 steps a second; timerCallback stops the timer once no card is moving.
    startTimer (16);
    resized();
    repaint();
}

void SearchCols::PackColumn::clearItems()
{
    removeAllChildren();
    items.clear();
    // With the selection dropped, the next rebuildItems selects its first card, and the limit
    // starts again at 10.
    selectedPack = {};
    itemLimit = 10;
    resized();
}

// Moves each card's height a fifth of the remaining way towards its target and returns whether any
// is still moving. In a column 300 wide the target is 200 for the selected card and 150 for the
// others, so a newly selected one grows 150, 160, 168 and so on. Within half a pixel it snaps to
// the target, which ends the animation.
bool SearchCols::PackColumn::animate()
{
    bool moving = false;

    for (auto* item : items)
    {
        const int target = juce::jmin (item->selected ? getWidth() : getWidth() / 2, 200);

        if (std::abs (item->height - (float) target) > 0.5f)
        {
            item->height += ((float) target - item->height) * 0.2f;
            moving = true;
        }
        else
        {
            item->height = (float) target;
        }
    }

    resized();
    return moving;
}

void SearchCols::PackColumn::timerCallback()
{
    if (! animate())
        stopTimer();
}

void SearchCols::PackColumn::resized()
{
    float y = 0.0f;

    for (auto* item : items)
    {
        item->setBounds (0, (int) y, getWidth(), (int) item->height);
        y += item->height + 10.0f;
    }

    // setSize calls resized again if the size changed; that second pass computes the same height,
    // so it ends there. Cards 200 and 150 high give 210 + 160 + 16 = 386.
    setSize (getWidth(), (int) (y + 16.0f));
}

//==============================================================================
void SearchCols::PresetColumn::showPack (const juce::ValueTree& list)
{
    // Rows are reused by position: row i is pointed at the new node and repainted only if the node
    // differs. Going from 50 items to 30 rebinds the first 30 rows and deletes the last 20.
    const juce::ScopedLock sl (ResultsTree::getLock());

    if (! list.isValid() || list.getNumChildren() == 0)
    {
        removeAllChildren();
        items.clear();
    }

    // The list is kept even when empty, because requestMoreItems compares its length with the
    // pack's expected count.
    shownList = list;
    int i = 0;

    for (auto child : list)
    {
        // Presets carry "name" and clips "title"; an entry with neither gets no row, so i is a row
        // number and not a child index.
        if (! child.hasProperty ("name") && ! child.hasProperty ("title"))
            continue;

        if (i >= items.size())
        {
            auto* item = items.add (new PresetItem (child));
            item->selected = child == selectedItem;
            addAndMakeVisible (item);
        }
        else if (items[i]->node != child)
        {
            items[i]->node = child;
            items[i]->selected = child == selectedItem;
            items[i]->repaint();
        }

        ++i;
    }

    while (items.size() > i)
    {
        // Detached from the column first, because removeLast deletes the component.
        removeChildComponent (items.getLast());
        items.removeLast();
    }

    resized();
}

void SearchCols::PresetColumn::clear()
{
    removeAllChildren();
    items.clear();
    selectedItem = {};
    shownList = {};
    resized();
}

void SearchCols::PresetColumn::resized()
{
    for (int i = 0; i < items.size(); ++i)
        items[i]->setBounds (0, 20 * i, getWidth(), 20);

    // Three rows give a height of 80: 60 for the rows and 20 of empty space below.
    setSize (getWidth(), 20 * items.size() + 20);
}

//==============================================================================
SearchCols::SearchCols (InternalPlugin* p, ResultsTree& r, API_Adaptor* c)
    : plugin (p), results (r), client (c), resultsTree (r.getTree())
{
    setName ("search columns");
    // false means the viewport does not delete the column, which is a member of this object.
    packViewport.setViewedComponent (&packColumn, false);
    presetViewport.setViewedComponent (&presetColumn, false);
    packViewport.setScrollBarsShown (true, false);
    presetViewport.setScrollBarsShown (true, false);
    packViewport.setScrollBarPosition (true, false);
    packViewport.getVerticalScrollBar().addListener (this);
    presetViewport.getVerticalScrollBar().addListener (this);
    addAndMakeVisible (packViewport);
    addAndMakeVisible (presetViewport);
    // true extends the listener to nested children, so clicks on cards and rows are reported as
    // well.
    addMouseListener (&clickListener, true);
    // ValueTree listeners belong to the handle they were added to, so resultsTree has to stay a
    // member for as long as changes are wanted.
    resultsTree.addListener (this);
}

SearchCols::~SearchCols()
{
    // The tree is detached before the pending update is cancelled, so that a later tree change
    // cannot reach this object any more.
    resultsTree.removeListener (this);
    cancelPendingUpdate();
    removeMouseListener (&clickListener);
    packViewport.getVerticalScrollBar().removeListener (this);
    presetViewport.getVerticalScrollBar().removeListener (this);
}

// Empties the columns only; the results tree itself is left as it is.
void SearchCols::resetForNewSearch()
{
    const juce::ScopedLock sl (ResultsTree::getLock());
    packColumn.clearItems();
    presetColumn.clear();
}

void SearchCols::resized()
{
    const int h = getHeight();
    const int packW = (int) (getWidth() * 0.4f);
    packViewport.setBounds (0, 0, packW, h);
    presetViewport.setBounds (packW, 0, getWidth() - packW, h);

    const int t1 = packViewport.getScrollBarThickness(), t2 = presetViewport.getScrollBarThickness();
    // Packs have their scroll bar on the left, so the column starts to the right of it. Keeping
    // getY preserves the scroll position.
    packColumn.setBounds (t1 + 4, packColumn.getY(), packViewport.getWidth() - 4 - t1, juce::jmax (h, packColumn.getHeight()));
    // Called explicitly because setBounds calls resized only when the size has changed.
    packColumn.resized();
    presetColumn.setBounds (4, presetColumn.getY(), presetViewport.getWidth() - 4 - t2, juce::jmax (h, presetColumn.getHeight()));
    presetColumn.resized();
}

void SearchCols::refreshColumns()
{
    const juce::ScopedLock sl (ResultsTree::getLock());
    const auto packs = resultsTree.getChildWithName ("packs");

    if (packs.isValid())
        packColumn.rebuildItems (packs, *this);

    auto& sel = packColumn.selectedPack;

    if (sel.isValid())
    {
        if (auto presets = sel.getChildWithName ("presets"); presets.isValid())
            presetColumn.showPack (presets);
        else if (auto clips = sel.getChildWithName ("clips"); clips.isValid())
            presetColumn.showPack (clips);
    }

    // rebuildItems leaves existing cards untouched, so changes in their nodes become visible
    // through this repaint.
    for (auto* item : packColumn.items)
        item->repaint();

    requestMoreItems();
}

// Without an isBusy callback the client counts as idle.
bool SearchCols::isClientBusy() const { return isBusy ? isBusy() : false; }

// Fetches more for the selected pack while its list is too short to scroll. Once the scroll bar is
// visible, handleScroll takes over.
void SearchCols::requestMoreItems()
{
    if (client == nullptr)
        return;

    const juce::ScopedLock sl (ResultsTree::getLock());
    const auto sel = packColumn.selectedPack;

    if (! sel.isValid() || presetViewport.getVerticalScrollBar().isVisible())
        return;

    // Without "preset_count" one item is expected, so an empty pack is asked for and a pack with
    // one row is not. With a count of 40 and 25 listed, more is requested; at 40 listed it stops.
    const int count = sel.hasProperty ("preset_count") ? (int) sel["preset_count"] : 1;
    const int m = juce::jmax (count, sel.getChildWithName ("presets").getNumChildren());

    if (m <= presetColumn.shownList.getNumChildren() || isClientBusy())
        return;

    const int id = sel.hasProperty ("id") ? (int) sel["id"] : -1;
    auto& q = client->lastQuery;

    // The next page is right when the last query already covers this pack: either a text search
    // shown in a pack without an id, or an open listing of the same pack. Otherwise the selected
    // card requests its own contents.
    if (id == -1 && q.search.isNotEmpty())
        client->nextPage();
    else if (q.packId == id && q.search.isEmpty())
        client->nextPage();
    else
        for (auto* item : packColumn.items)
            if (item->selected)
            {
                item->requestContents();
                break;
            }
}

void SearchCols::downloadItem (const juce::ValueTree& item)
{
    const auto url = getItemDownloadURL (item);

    // Nothing is requested when the file already exists locally.
    if (client != nullptr && ! url.isEmpty() && ! API_Adaptor::localFileForURL (url, false).existsAsFile())
        client->downloadFile (url);
}

// Everything the request needs is copied under the lock, which is released before the question is
// shown. The answer can come after this component is gone, hence the weak reference and the second
// look at client.
void SearchCols::buyItem (const juce::ValueTree& item)
{
    juce::String name;
    bool clip = false;
    int id = -1;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        clip = item.hasProperty ("title");
        name = clip ? item["title"].toString() : item["name"].toString();
        id = item.hasProperty ("id") ? (int) item["id"] : -1;
    }

    const auto balance = API_Adaptor::getUserData()["balance"].toString();
    // With the name "Pad" and a balance of 20 this reads "Buy Pad from your balance of 20?";
    // without a balance, "Buy Pad?".
    const auto text = "Buy " + name + (balance.isNotEmpty() ? " from your balance of " + balance + "?" : juce::String ("?"));
    juce::WeakReference<SearchCols> weak (this);

    confirmPurchase (text, [weak, clip, id] (bool yes)
                     {
                         auto* self = weak.get();

                         if (! yes || self == nullptr || self->client == nullptr)
                             return;

                         if (clip)
                             self->client->purchaseClip (id);
                         else
                             self->client->purchasePreset (id);
                     });
}

juce::PopupMenu SearchCols::makeInspectorMenu (const juce::ValueTree& item)
{
    const juce::ScopedLock sl (ResultsTree::getLock());
    juce::PopupMenu menu;
    // Item ids start at 1 because PopupMenu reserves 0 for "nothing chosen". The counter is shared
    // by the submenus, so no id occurs twice.
    int id = 1;

    auto addProperties = [&id] (juce::PopupMenu& m, const juce::ValueTree& t)
    {
        for (int i = 0; i < t.getNumProperties(); ++i)
        {
            const auto name = t.getPropertyName (i);
            m.addItem (id++, name.toString() + " : " + t[name].toString());
        }
    };

    for (auto child : item)
    {
        juce::PopupMenu sub;
        addProperties (sub, child);
        menu.addSubMenu (child.getType().toString(), sub);
    }

    addProperties (menu, item);
    return menu;
}

void SearchCols::handleMouseDown (const juce::MouseEvent& e)
{
    auto shared = getSharedData();
    const bool inspect = e.mods.isRightButtonDown() && shared != nullptr && shared->isDeveloperAccount();
    int presetIndex = -1, packIndex = -1;
    juce::Component* hit = nullptr;

    // The click may land on a child inside a row or card, so the parents are searched until one
    // that belongs to a column is found.
    for (auto* c = e.eventComponent; c != nullptr && c != this; c = c->getParentComponent())
    {
        if (auto* pi = dynamic_cast<PresetItem*> (c); pi != nullptr && presetColumn.items.contains (pi))
        {
            presetIndex = presetColumn.items.indexOf (pi);
            hit = c;
            break;
        }

        if (auto* pk = dynamic_cast<PackItem*> (c); pk != nullptr && packColumn.items.contains (pk))
        {
            packIndex = packColumn.items.indexOf (pk);
            hit = c;
            break;
        }
    }

    if (presetIndex >= 0)
    {
        juce::ValueTree node;
        {
            const juce::ScopedLock sl (ResultsTree::getLock());
            node = presetColumn.items[presetIndex]->node;
            presetColumn.selectedItem = node;

            for (auto* item : presetColumn.items)
                item->selected = item->node == node;

            presetColumn.repaint();
            // The item's parent is the "presets" list and the parent of that is the pack. As "All"
            // holds its own copies, clicking an item there keeps "All" selected.
            packColumn.setSelectedPack (node.getParent().getParent());
        }

        if (inspect)
            makeInspectorMenu (node).showMenuAsync (juce::PopupMenu::Options());

        // A click on a PresetItem itself, in its last 20 pixels.
        const auto pos = e.getEventRelativeTo (hit).getPosition();

        if (pos.x > hit->getWidth() - 20)
        {
            if (getItemLocalFile (node).existsAsFile())
                buyItem (node);
            else
                downloadItem (node);
        }
    }
    else if (packIndex >= 0)
    {
        juce::ValueTree node;
        {
            const juce::ScopedLock sl (ResultsTree::getLock());
            node = packColumn.items[packIndex]->node;
            packColumn.setSelectedPack (node);
            // Done before the id is read below: the library record may supply an id that the pack
            // did not have, and the id decides whether a search is sent.
            results.attachLibraryPack (node);

            if (auto presets = node.getChildWithName ("presets"); presets.isValid())
                presetColumn.showPack (presets);
            else if (auto clips = node.getChildWithName ("clips"); clips.isValid())
                presetColumn.showPack (clips);
            else
                presetColumn.clear();
        }

        if (client != nullptr)
        {
            const int id = node.hasProperty ("id") ? (int) node["id"] : -1;
            auto& q = client->lastQuery;

            // The query names a pack either by id or by name; setting one resets the other.
            if (id == -1)
            {
                if (node.hasProperty ("name"))
                {
                    q.packId = -1;
                    q.packName = node["name"].toString();
                }
            }
            else
            {
                q.packId = id;
                q.packName = {};
            }

            // "All" lists what the search found: asking for it again by
            // its name would find nothing.
            if (id != -1)
            {
                client->clearAll();
                // Paging starts again, since the old numbers belonged to the previous listing.
                q.page = 1;
                q.pages = 1;
                // q refers to the client's own lastQuery, so search is given a copy of it.
                client->search (SearchQuery (q), true);
            }
        }

        // The newly chosen pack is shown from its top.
        presetViewport.getVerticalScrollBar().setCurrentRangeStart (0.0, juce::sendNotificationAsync);

        if (inspect)
            makeInspectorMenu (node).showMenuAsync (juce::PopupMenu::Options());
    }

    requestMoreItems();

    if (onItemFocused)
    {
        const auto focused = presetColumn.selectedItem.isValid() ? presetColumn.selectedItem : packColumn.selectedPack;
        onItemFocused (focused);
    }
}

// Loads the item under the mouse. The node is copied under the lock so that the plugin calls below
// run without it. Mode 2 loads by name; otherwise the item's local file is opened, or a download
// is started if there is none.
void SearchCols::handleDoubleClick (const juce::MouseEvent& e)
{
    auto* pi = dynamic_cast<PresetItem*> (e.eventComponent);

    if (pi == nullptr || ! presetColumn.items.contains (pi))
        return;

    juce::ValueTree node;
    {
        const juce::ScopedLock sl (ResultsTree::getLock());
        node = pi->node.createCopy();
    }

    const int mode = client != nullptr ? client->lastQuery.searchMode : 2;

    if (mode == 2 && node.hasProperty ("name"))
    {
        if (plugin != nullptr)
        {
            // The record is merged before the load, so the plugin has been given the preset's
            // details by then.
            plugin->mergePresetInfo (node, false);
            plugin->loadPreset (node["name"].toString(), false);
        }

        if (onPresetLoaded)
            onPresetLoaded();

        return;
    }

    const auto file = getItemLocalFile (node);

    if (file.existsAsFile())
    {
        if (plugin != nullptr)
            plugin->onPresetSelected (file.getFullPathName());

        if (onPresetLoaded)
            onPresetLoaded();
    }
    else
    {
        // Nothing has been loaded at this point, so onPresetLoaded is not called.
        downloadItem (node);
    }
}

// True within 15 pixels of the end. With a limit of 500, a visible end of 485 counts and 484 does
// not. A hidden bar or a content height of 30 or less does not count as scrolled.
bool SearchCols::isAtEnd (juce::ScrollBar& bar)
{
    const auto end = (int) bar.getMaximumRangeLimit();
    return bar.isVisible() && end > 30 && end <= (int) bar.getCurrentRange().getEnd() + 15;
}

void SearchCols::scrollBarMoved (juce::ScrollBar* bar, double) { handleScroll (bar); }

void SearchCols::handleScroll (juce::ScrollBar* bar)
{
    if (bar == &packViewport.getVerticalScrollBar() && isAtEnd (*bar))
    {
        int n = 0;
        {
            const juce::ScopedLock sl (ResultsTree::getLock());
            n = resultsTree.getChildWithName ("packs").getNumChildren();
        }

        // Packs already in the tree are revealed first, ten at a time; the service is asked only
        // when none are held back. With 25 packs the limit goes 10, 20, 30, and the next arrival
        // at the end requests a page.
        if (packColumn.itemLimit < n)
        {
            packColumn.itemLimit += 10;
            packColumn.rebuildItems (resultsTree.getChildWithName ("packs"), *this);
        }
        else if (client != nullptr && ! isClientBusy())
        {
            client->nextPage();
        }
    }
    else if (bar == &presetViewport.getVerticalScrollBar() && isAtEnd (*bar) && client != nullptr && ! isClientBusy())
    {
        const juce::ScopedLock sl (ResultsTree::getLock());

        // nextPage continues lastQuery, so that is pointed at the selected pack first; -1 stands
        // for a pack without an id.
        if (packColumn.selectedPack.isValid())
            client->lastQuery.packId = packColumn.selectedPack.hasProperty ("id") ? (int) packColumn.selectedPack["id"] : -1;

        client->nextPage();
    }
}

// Properties of a pack can change on a thread that writes results, while the cards belong to the
// message thread, so the refresh is posted there. The posted call holds its own handle to the
// node, since the reference is valid only during this callback, and a weak reference in case this
// component is deleted first.
void SearchCols::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    if (tree.hasType ("pack"))
    {
        juce::WeakReference<SearchCols> weak (this);
        juce::ValueTree changed (tree);
        juce::MessageManager::callAsync ([weak, changed]
                                         {
                                             if (auto* self = weak.get())
                                                 for (auto* item : self->packColumn.items)
                                                     if (item->node == changed)
                                                         item->refreshAsync();
                                         });
    }
}
