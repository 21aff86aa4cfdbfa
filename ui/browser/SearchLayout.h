#pragma once

#include <JuceHeader.h>

#include "online/ApiResult.h"
#include "ui/browser/ResultsTree.h"
#include "ui/browser/SearchBox.h"
#include "ui/browser/SearchCols.h"
#include "ui/look/ColorShiftingComponent.h"

#include <atomic>
#include <deque>
#include <functional>

class API_Adaptor;
class InternalPlugin;
class LibraryManager;

// The search half of the preset browser: the search box, the "Local" and
// "Online" toggles and the result columns, and the searches that fill the
// results tree: the local one over the processor's presets and packs on the
// "Preset Search" thread, the online one through the library's client,
// whose replies are parsed on the "Online Results Parser" thread. Purchase
// replies mark bought items; finished downloads go to the processor.
//
// Threads: the component lives on the message thread. Both threads stop
// cooperatively (asked, then awaited; never killed) and take the results
// lock (then the library's) only while they work, never while stopping.
class SearchLayout : public ColorShiftingComponent,
                     public juce::ChangeListener,
                     private juce::AsyncUpdater,
                     private juce::Label::Listener,
                     private juce::Button::Listener,
                     private juce::ValueTree::Listener,
                     private juce::Timer
{
public:
    // library and client may be null (tests): no online search then.
    SearchLayout (InternalPlugin* plugin, LibraryManager* library);
    ~SearchLayout() override;

    void startSearch (bool newSearch);
    // Asks for a local search (served by the search thread).
    void runLocalSearch();

    ResultsTree& getResults() noexcept { return results; }
    juce::ValueTree getFocusedItem() const { return focused; }
    void setFocusedItem (const juce::ValueTree& item);
    SearchBox& getSearchBox() noexcept { return searchBox; }
    SearchCols& getColumns() noexcept { return columns; }
    juce::Button& getLocalButton() noexcept { return localButton; }
    juce::Button& getOnlineButton() noexcept { return onlineButton; }
    API_Adaptor* getClient() const noexcept { return client; }
    InternalPlugin* getPlugin() const noexcept { return plugin; }

    // True while a search thread works.
    bool isSearching() const;
    // Stops both threads (asked, then awaited). Safe to call twice.
    void stopThreads();

    // Called with the item a click focused.
    std::function<void (juce::ValueTree)> onItemFocused;

    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // A thread that runs its work while work is pending and ends when none
    // is; wake() restarts it. stop() asks it to end and waits.
    class Worker : public juce::Thread
    {
    public:
        Worker (const juce::String& name, std::function<void (Worker&)> work);
        ~Worker() override { stop(); }
        void wake();
        void stop();
        bool isPending() const;

    private:
        void run() override;
        std::function<void (Worker&)> work;
        juce::CriticalSection lock;
        bool pending = false, idle = true, stopped = false;
    };

private:
    void labelTextChanged (juce::Label*) override;
    void buttonClicked (juce::Button*) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void handleAsyncUpdate() override;
    void timerCallback() override;

    void searchLocally (Worker&);
    void parseQueued (Worker&);
    void handleClientResults();
    void applyPagination (ResultsTree::Pagination);

    InternalPlugin* plugin = nullptr;
    LibraryManager* library = nullptr;
    API_Adaptor* client = nullptr;
    ResultsTree results;
    juce::ValueTree focused { "focused" };
    SearchBox searchBox { "search", "search" };
    juce::DrawableButton localButton { "Local", juce::DrawableButton::ImageFitted };
    juce::DrawableButton onlineButton { "Online", juce::DrawableButton::ImageFitted };
    SearchCols columns;

    // What the local search looks for; written on the message thread.
    juce::CriticalSection queryLock;
    juce::String localText;
    bool localEnabled = true;
    // Set while a new search clears the results: the running local search gives up.
    std::atomic<bool> abortLocal { false };

    juce::CriticalSection queueLock;
    // Replies waiting for the parser, with the search they were routed in.
    std::deque<std::pair<ApiResult, int>> queue;
    // Counts new searches: a reply of an earlier one is not parsed.
    std::atomic<int> generation { 0 };

    Worker searchThread { "Preset Search", [this] (Worker& w) { searchLocally (w); } };
    Worker parserThread { "Online Results Parser", [this] (Worker& w) { parseQueued (w); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchLayout)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchLayout)
};
