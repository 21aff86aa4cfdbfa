/*
 * Runs the preset browser's searches and feeds their results into one shared results tree, which
 * the columns show. startSearch empties that tree for a new search, then wakes the local search
 * thread and sends the online query through the client. The client's replies come back as change
 * broadcasts: handleClientResults sorts them on the message thread and queues search and pack
 * replies for the parser thread, which merges them into the tree and posts the page counts back.
 * The results lock guards the tree between the threads, and a counter of new searches lets the
 * parser drop replies that were queued before the last clear.
 */
#include "ui/browser/SearchLayout.h"

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "library/LibraryManager.h"
#include "online/API_Adaptor.h"
#include "online/ServiceAddress.h"
#include "ui/look/StyleSheet.h"

namespace
{
const char* const searchEndpoints[] = { "audioclip/search_audio/", "clip/search_packs/", "presets/get_presets/",
                                        "presets/search_packs/" };

bool isOneOf (const juce::URL& url, std::initializer_list<const char*> paths)
{
    for (auto* p : paths)
        if (ServiceAddress::isEndpoint (url, p))
            return true;

    return false;
}

bool isSearchReply (const juce::URL& url)
{
    for (auto* p : searchEndpoints)
        if (ServiceAddress::isEndpoint (url, p))
            return true;

    return false;
}

// Gives an empty string both for a missing parameter and for an empty one; callers that must tell
// them apart check getParameterNames first.
juce::String fieldOf (const juce::URL& url, const juce::String& name)
{
    const auto index = url.getParameterNames().indexOf (name);
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

// An empty text matches every entry. Otherwise one of the keys has to contain the whole text as a
// substring, in upper or lower case.
bool matchesText (const juce::ValueTree& entry, std::initializer_list<const char*> keys, const juce::String& text)
{
    if (text.isEmpty())
        return true;

    for (auto* key : keys)
        if (entry[key].toString().containsIgnoreCase (text))
            return true;

    return false;
}

// The pack a local entry is listed under: its "pack" ("User" when empty);
// for a file below Downloads the folder it came in.
juce::String localPackName (const juce::ValueTree& entry, bool& skip)
{
    auto pack = entry["pack"].toString();

    if (pack.isEmpty())
        pack = "User";

    if (! entry.hasProperty ("path"))
        return pack;

    const juce::File file (makeNativePath (entry["path"].toString()));

    if (! file.isAChildOf (userDownloadsFolder))
        return pack;

    // A download whose file is no longer on disk is reported through skip, so the caller leaves
    // the entry out.
    if (! file.existsAsFile())
    {
        skip = true;
        return pack;
    }

    if (file.isAChildOf (mediaCacheFolder))
    {
        auto f = file;

        // Climbs until f is at most two levels below the cache folder. For a/b/c/d.wav inside the
        // cache, f goes from d.wav to c to b, whose grandparent is the cache, and the pack is
        // named "b". The climb ends because the file is known to lie below that folder.
        while (f.getParentDirectory().getParentDirectory() != mediaCacheFolder && f.getParentDirectory() != mediaCacheFolder)
            f = f.getParentDirectory();

        return f.getFileName();
    }

    return file.getParentDirectory().getFileName();
}

// Works on a copy, so the style sheet's own icon, which others may draw, keeps its colours. The
// result is null without a default style sheet, and a drawable that is not a shape comes back
// untinted.
std::unique_ptr<juce::Drawable> tintedIcon (int index, juce::Colour colour)
{
    auto* sheet = StyleSheet::getDefaultStyleSheet();

    if (sheet == nullptr)
        return {};

    auto copy = sheet->icons[(size_t) index].createCopy();

    if (auto* path = dynamic_cast<juce::DrawableShape*> (copy.get()))
    {
        path->setStrokeFill (colour);
        path->setFill (juce::Colours::transparentBlack);
        path->setStrokeThickness (1.5f);
    }

    return copy;
}
} // namespace

//==============================================================================
SearchLayout::Worker::Worker (const juce::String& name, std::function<void (Worker&)> w)
    : juce::Thread (name), work (std::move (w))
{
}

// A running worker only needs the pending flag, which run() looks at again after each pass. The
// thread is started only when run() has declared itself idle; idle is cleared under the same lock,
// so two wakes cannot both start it.
void SearchLayout::Worker::wake()
{
    bool start = false;
    {
        const juce::ScopedLock sl (lock);

        if (stopped)
            return;

        pending = true;
        start = idle;
        idle = false;
    }

    if (start)
    {
        // The previous run has said it is done and only has to return.
        waitForThreadToExit (-1);
        // startThread does nothing while the old run still counts as running. Without the wait
        // above, the request could be lost with idle left false, and later wakes would not start
        // the thread either.
        startThread();
    }
}

// Final: once stopped is set, wake() returns early and the worker cannot be used again. The wait
// is done outside the lock because run() needs the lock to see the flag. It has no time limit, so
// the work has to return by itself.
void SearchLayout::Worker::stop()
{
    {
        const juce::ScopedLock sl (lock);
        stopped = true;
    }

    signalThreadShouldExit();
    waitForThreadToExit (-1);
}

// Seen from inside the work, true means that wake() was called after this pass began and another
// pass will follow.
bool SearchLayout::Worker::isPending() const
{
    const juce::ScopedLock sl (lock);
    return pending;
}

void SearchLayout::Worker::run()
{
    for (;;)
    {
        {
            const juce::ScopedLock sl (lock);

            // Decided under the lock wake() uses: a wake either sets pending before this test and
            // is served, or comes later, finds idle set and starts the thread again.
            if (! pending || stopped || threadShouldExit())
            {
                idle = true;
                return;
            }

            // Cleared before the work, not after it, so a wake that arrives during the pass leads
            // to one more pass.
            pending = false;
        }

        work (*this);
    }
}

//==============================================================================
SearchLayout::SearchLayout (InternalPlugin* p, LibraryManager* lib)
    : plugin (p),
      library (lib),
      client (lib != nullptr ? lib->client.get() : nullptr),
      results (p != nullptr ? p->getName() : juce::String(), lib, client),
      columns (p, results, client)
{
    setName ("search layout");
    setColour (StyleSheet::shadeColourId, juce::Colours::transparentBlack);

    searchBox.setColour (juce::Label::textColourId, findColour (StyleSheet::textColourId));
    addAndMakeVisible (columns);
    // Only the parser counts as busy here; a running local search does not hold back paging.
    columns.isBusy = [this] { return parserThread.isThreadRunning(); };
    columns.onItemFocused = [this] (juce::ValueTree item) { setFocusedItem (item); };

    if (client != nullptr)
    {
        // The query lives in the client and may hold an earlier search; only the artist and the
        // clip type are carried over into a fresh one.
        auto& q = client->lastQuery;
        const auto artistId = q.artistId;
        const auto clipType = q.clipType;
        q = SearchQuery();
        q.artistId = artistId;
        q.clipType = clipType;
        q.productName = plugin != nullptr ? plugin->getName() : juce::String();
        q.searchMode = q.productName == "Grainbox" ? 0 : 2;
    }

    addAndMakeVisible (searchBox);
    searchBox.addListener (this);
    setRepaintsOnMouseActivity (true);

    const auto text = findColour (StyleSheet::textColourId);
    const std::pair<juce::DrawableButton*, std::pair<int, const char*>> buttons[] = {
        { &localButton, { 64, "Search local" } }, { &onlineButton, { 55, "Search online" } }
    };

    for (auto& [button, info] : buttons)
    {
        auto off = tintedIcon (info.first, text.withAlpha (0.3f));
        auto on = tintedIcon (info.first, text);
        // The button keeps its own copies of the images, so both icons may go at the end of this
        // loop pass. The fifth argument is the image for the switched-on state.
        button->setImages (off.get(), nullptr, nullptr, nullptr, on.get());
        button->setTooltip (info.second);
        button->setEdgeIndent (2);
        button->setClickingTogglesState (true);
        button->setToggleState (true, juce::dontSendNotification);
        button->addListener (this);
        button->setColour (StyleSheet::controlColourId, juce::Colours::transparentBlack);
        addAndMakeVisible (*button);
    }

    // Comes after the toggles are set, because without a client startSearch reads the Local toggle
    // directly.
    startSearch (true);

    if (client != nullptr)
        client->addChangeListener (this);

    if (plugin != nullptr)
        plugin->addChangeListener (this);

    if (library != nullptr)
        library->addChangeListener (this);

    // The listener is tied to this ValueTree object, so it follows focused to whatever item is
    // assigned to it later.
    focused.addListener (this);
}

SearchLayout::~SearchLayout()
{
    focused.removeListener (this);

    if (client != nullptr)
        client->removeChangeListener (this);

    if (plugin != nullptr)
        plugin->removeChangeListener (this);

    if (library != nullptr)
        library->removeChangeListener (this);

    // Both threads use the results, the queue and the locks, so they are ended here while those
    // members still exist.
    cancelPendingUpdate();
    stopThreads();
}

void SearchLayout::stopThreads()
{
    searchThread.stop();
    parserThread.stop();
}

// Looks at the two threads only; a request the client is still waiting on does not count.
bool SearchLayout::isSearching() const
{
    return searchThread.isThreadRunning() || parserThread.isThreadRunning();
}

void SearchLayout::setFocusedItem (const juce::ValueTree& item)
{
    // With no item, focused becomes a fresh empty tree, so it stays valid and no longer refers to
    // the item focused before. The callback still receives the invalid tree.
    focused = item.isValid() ? item : juce::ValueTree ("focused");

    if (onItemFocused)
        onItemFocused (item);
}

// With newSearch false, the results, the focus and the page are kept and the query is run as it
// stands.
void SearchLayout::startSearch (bool newSearch)
{
    SearchQuery q;

    // Without a client the query is put together from the search box and the Local toggle, with
    // online searching off.
    if (client != nullptr)
    {
        if (newSearch)
            client->lastQuery.page = client->lastQuery.pages = 1;

        q = client->lastQuery;
    }
    else
        q.searchOnline = false, q.searchLocal = localButton.getToggleState(), q.search = searchBox.showsPlaceholder() ? juce::String() : searchBox.getText().trim();

    if (newSearch)
    {
        {
            const juce::ScopedLock ql (queueLock);
            queue.clear();
        }

        // The local search holds the results lock for its whole pass. Raising the flag before
        // asking for that lock makes the pass give up early, so the message thread does not wait
        // for it to finish. The counter also goes up before the clear: a reply merged earlier is
        // wiped by it, and one that gets the lock later sees the new number and is dropped.
        abortLocal = true;
        ++generation;

        {
            const juce::ScopedLock sl (ResultsTree::getLock());
            results.clear();
            columns.resetForNewSearch();
        }

        // Has to be down again before runLocalSearch below, or the pass it wakes would give up at
        // its first match.
        abortLocal = false;

        setFocusedItem ({});
    }

    {
        // The search thread reads these copies under the lock and so never touches the client's
        // query, which the message thread changes.
        const juce::ScopedLock sl (queryLock);
        localText = q.search;
        localEnabled = q.searchLocal;
    }

    results.searchMode = q.searchMode;

    if (q.searchLocal)
        runLocalSearch();

    if (q.searchOnline && client != nullptr)
        client->search (SearchQuery (q), newSearch);

    resized();
    startTimer (33);
}

// If a search is already running, the wake makes it give up at its next check and start over with
// the current text.
void SearchLayout::runLocalSearch()
{
    searchThread.wake();
}

// Runs on the search thread and holds the results lock throughout, so it has to ask stopping()
// often. The locks for the query and for the preset records are taken inside it and held only
// briefly.
void SearchLayout::searchLocally (Worker& worker)
{
    if (plugin == nullptr)
        return;

    const juce::ScopedLock rl (ResultsTree::getLock());
    juce::String text;
    {
        const juce::ScopedLock sl (queryLock);

        if (! localEnabled)
            return;

        text = localText;
    }

    const auto stopping = [this, &worker] { return abortLocal.load() || worker.isPending() || worker.threadShouldExit(); };

    plugin->triggerPresetSearch();

    juce::ValueTree entries;
    {
        // Copies the presets under the records' lock, so the filtering below works on a snapshot
        // without holding that lock.
        const juce::ScopedLock tl (plugin->getPresetManager().getRecords().getTreeLock());
        entries = plugin->getPresetsTree().createCopy();
    }

    for (auto entry : entries)
    {
        if (! matchesText (entry, { "name", "pack", "title", "tags", "producer" }, text))
            continue;

        if (stopping())
            return;

        bool skip = false;
        const auto pack = localPackName (entry, skip);

        if (! skip)
            results.addPreset (pack, entry, false);
    }

    const auto packs = plugin->getPacksTree().createCopy();

    for (auto pack : packs)
    {
        if (stopping())
            return;

        if (matchesText (pack, { "name", "pack_name", "producer" }, text))
            results.addPack (pack);
    }
}

void SearchLayout::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (client != nullptr && source == client)
    {
        handleClientResults();
    }
    else if (source == library || source == plugin)
    {
        // Only an idle thread is woken, since a wake during a pass would make that pass give up
        // and begin again.
        if (! searchThread.isThreadRunning())
            runLocalSearch();

        triggerAsyncUpdate();
    }

    if (client != nullptr && client->lastQuery.search.isEmpty())
        triggerAsyncUpdate();
}

// Sorts the client's results by address. Those that are handled or outdated are removed from the
// client; addresses that match no branch stay there.
void SearchLayout::handleClientResults()
{
    if (client->getNumResults() >= 10)
        client->purgeOldResults();

    // The loop walks a copy, so removing results from the client does not shift the entries still
    // to be visited.
    const auto list = client->copyResults();
    const auto productName = plugin != nullptr ? plugin->getName() : juce::String();

    for (int i = list.size(); --i >= 0;)
    {
        const auto& result = list.results.getReference (i);
        const auto& url = result.url;

        if (result.isDownload())
        {
            if (plugin != nullptr)
                plugin->onDownloadResult (result);

            client->removeResult (result);
            triggerAsyncUpdate();
        }
        else if (isSearchReply (url) || isOneOf (url, { "presets/get_pack/", "clip/get_pack_info/" }))
        {
            // A reply that names another product is passed over but left with the client. A reply
            // without this parameter is accepted.
            if (url.getParameterNames().contains ("product_name") && fieldOf (url, "product_name") != productName)
                continue;

            // A reply to an earlier search (other words, or online searching
            // switched off since) is dropped.
            if (isSearchReply (url)
                && (! client->lastQuery.searchOnline
                    || (url.getParameterNames().contains ("search") && fieldOf (url, "search") != client->lastQuery.search)))
            {
                client->removeResult (result);
                continue;
            }

            {
                const juce::ScopedLock ql (queueLock);
                queue.emplace_back (result, generation.load());
            }

            // Wakes the parser after the reply is queued; the other way round, it could find the
            // queue empty and end before the reply is there.
            parserThread.wake();
            client->removeResult (result);
        }
        else if (isOneOf (url, { "presets/purchase/", "clip/purchase/" }))
        {
            const auto key = ServiceAddress::isEndpoint (url, "clip/purchase/") ? "clip_id" : "preset_id";
            // A reply without the id property gives -1, and then no item is marked as bought.
            const int id = result.tree.hasProperty (key) ? (int) result.tree[key] : -1;

            if (id > 0)
                ResultsTree::markPurchased (results.getTree(), id, client);

            client->removeResult (result);
            triggerAsyncUpdate();
        }
    }
}

// Empties the whole queue in one pass, because several wakes may be served by a single run.
void SearchLayout::parseQueued (Worker& worker)
{
    for (;;)
    {
        if (worker.threadShouldExit())
            return;

        ApiResult result;
        int routedIn = 0;
        {
            const juce::ScopedLock ql (queueLock);

            if (queue.empty())
                return;

            result = queue.front().first;
            routedIn = queue.front().second;
            queue.pop_front();
        }

        // Taken anew for each reply, so a new search can get in between two of them. The number is
        // compared under this lock because startSearch clears the results under it.
        const juce::ScopedLock rl (ResultsTree::getLock());

        // A new search has cleared the results since this reply was routed.
        if (routedIn != generation.load())
            continue;
        // Only a search reply fills this in; the two pack replies merge one record and leave it as
        // constructed.
        ResultsTree::Pagination pagination;

        if (isSearchReply (result.url))
            pagination = results.parseOnlineResponse (result.tree.createCopy());
        else if (ServiceAddress::isEndpoint (result.url, "presets/get_pack/"))
            results.mergePackRecord (result.tree, false);
        else if (ServiceAddress::isEndpoint (result.url, "clip/get_pack_info/"))
            results.mergePackRecord (result.tree, true);

        juce::WeakReference<SearchLayout> weak (this);
        // The query and the components belong to the message thread, so the page counts are
        // applied there. The layout may be gone by then, in which case the weak reference gives
        // null.
        juce::MessageManager::callAsync ([weak, pagination]
                                         {
                                             if (auto* self = weak.get())
                                                 self->applyPagination (pagination);
                                         });
    }
}

void SearchLayout::applyPagination (ResultsTree::Pagination pagination)
{
    if (client != nullptr && pagination.present)
    {
        // Presets and packs come page by page in two listings of one query:
        // the page never goes back and the count is the larger one, so a
        // short listing does not end the paging of a longer one.
        auto& q = client->lastQuery;
        // With page 2 of 5 stored, a late reply for page 1 of 3 changes nothing and fetches
        // nothing. A reply for page 2 of 4 keeps the count at 5 and asks for the next page; one
        // for page 3 ends the automatic fetching.
        const bool latest = pagination.page >= q.page;
        q.page = juce::jmax (q.page, pagination.page);
        q.pages = juce::jmax (q.pages, pagination.pages);

        // A search fetches its first three pages by itself.
        if (latest && pagination.page < q.pages && pagination.page < 3)
            client->nextPage();
    }

    if (isReadyToRender (this))
        resized();
}

void SearchLayout::labelTextChanged (juce::Label* label)
{
    if (label != &searchBox)
        return;

    const auto text = searchBox.getText().trim();
    // New words also reset the page and the pack fields, so a choice of pack made for the earlier
    // search does not carry over.
    auto setQuery = [this] (const juce::String& words)
    {
        if (client != nullptr)
        {
            auto& q = client->lastQuery;
            q.search = words;
            q.page = 1;
            q.packId = -1;
            q.packName = {};
        }
    };

    // The word "search" alone, in upper or lower case, counts as no text. If the client's query
    // has no words either, nothing would change and the search is not repeated.
    if (text.isEmpty() || text.equalsIgnoreCase ("search"))
    {
        if (client != nullptr && client->lastQuery.search.isEmpty())
            return;

        setQuery ({});
    }
    else
    {
        setQuery (text);
    }

    startSearch (true);
}

void SearchLayout::buttonClicked (juce::Button* b)
{
    if (b != &localButton && b != &onlineButton)
        return;

    if (client != nullptr)
    {
        client->lastQuery.searchLocal = localButton.getToggleState();
        client->lastQuery.searchOnline = onlineButton.getToggleState();
    }

    resized();
    // Starts over, so rows from a side just switched off disappear. With both toggles off, the
    // results are cleared and nothing is searched.
    startSearch (true);
}

void SearchLayout::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property)
{
    // Setting "owned" calls this method again when the value changes, and that inner call reaches
    // the block below.
    if (property == juce::Identifier ("balance") && focused.getNumChildren() > 0)
        focused.getChild (0).setProperty ("owned", 1, nullptr);

    if (property == juce::Identifier ("owned") && plugin != nullptr)
    {
        // getChild gives an invalid tree when there are no children. The processor's preset info
        // is updated only if the focused item's first child has the id of the loaded preset.
        const auto first = focused.getChild (0);

        if (first.isValid() && (int) first["id"] == (int) plugin->getPresetMeta()["id"])
            plugin->mergePresetInfo (first, false);
    }

    juce::ignoreUnused (tree);
}

void SearchLayout::handleAsyncUpdate()
{
    if (isReadyToRender (this))
        resized();
}

void SearchLayout::timerCallback()
{
    // Asked for before the test, so the last tick, after both threads have ended, still gets the
    // arc removed from the screen.
    repaint();

    if (! isSearching())
        stopTimer();
}

void SearchLayout::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColourId));
}

void SearchLayout::paintOverChildren (juce::Graphics& g)
{
    if (! isSearching())
        return;

    // A search woken by a library or processor change does not pass through startSearch, so the
    // timer may not be running yet.
    if (! isTimerRunning())
        startTimer (33);

    // One turn per second: at 250 ms into the second the angle is a quarter turn. The arc itself
    // spans three quarters of a circle.
    const auto a = (float) (juce::Time::getMillisecondCounter() % 1000) / 1000.0f * juce::MathConstants<float>::twoPi;
    juce::Path arc;
    const auto cx = (float) searchBox.getRight() + 20.0f, cy = (float) searchBox.getBounds().getCentreY();
    arc.addCentredArc (cx, cy, 6.0f, 6.0f, 0.0f, a, a + juce::MathConstants<float>::pi * 1.5f, true);
    g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
    g.strokePath (arc, juce::PathStrokeType (2.0f));
}

void SearchLayout::resized()
{
    const int w = getWidth(), h = getHeight();
    // The 58 is two buttons of 25 plus a gap of 4 after each, so buttons and box are centred as a
    // group. At a width of 300 the box gets its minimum of 140 and x starts at 51; the buttons sit
    // at 51 and 80, and the box runs from 109 to 249.
    const int boxWidth = juce::jmax ((int) ((float) (w / 3) * 1.15f), 140);
    int x = w / 2 - (boxWidth + 58) / 2;

    for (auto* b : { &localButton, &onlineButton })
        if (b->isVisible())
        {
            b->setBounds (x, 5, 25, 20);
            x = b->getRight() + 4;
        }

    searchBox.setBounds (x, 0, boxWidth, 30);
    const int y = searchBox.getBottom() + 8;
    columns.setBounds (0, y, w, h - y);
}
