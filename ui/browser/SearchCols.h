#pragma once

#include <JuceHeader.h>

#include "ui/browser/PackItem.h"
#include "ui/browser/PresetItem.h"
#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class API_Adaptor;
class InternalPlugin;
class ResultsTree;

// The two result columns of the preset browser: packs on the left (at most
// the item limit of them, ten more per scroll to the end), the selected
// pack's presets on the right. A click selects; a click in a preset row's
// last 20 pixels downloads its file, or, once the file is on disk, asks
// before buying it; a double click loads the preset and hides the browser.
// Scrolling a column to its end asks for the next page of the search.
//
// Message thread only. The results tree's callbacks arrive on the writing
// thread; they only post (a coalesced refresh) to the message thread.
class SearchCols : public ColorShiftingComponent,
                   private juce::ScrollBar::Listener,
                   private juce::ValueTree::Listener,
                   private juce::AsyncUpdater
{
public:
    SearchCols (InternalPlugin* plugin, ResultsTree& results, API_Adaptor* client);
    ~SearchCols() override;

    class PackColumn : public ColorShiftingComponent, private juce::Timer
    {
    public:
        juce::ValueTree selectedPack;
        juce::OwnedArray<PackItem> items;
        int itemLimit = 10;

        void rebuildItems (const juce::ValueTree& packs, SearchCols& owner);
        void setSelectedPack (const juce::ValueTree& pack);
        void clearItems();
        void resized() override;
        // One step of the selection animation; false when nothing moved.
        bool animate();

    private:
        void timerCallback() override;
    };

    class PresetColumn : public ColorShiftingComponent
    {
    public:
        juce::ValueTree shownList, selectedItem;
        juce::OwnedArray<PresetItem> items;

        void showPack (const juce::ValueTree& list);
        void clear();
        void resized() override;
    };

    // Asks for confirmation of a purchase: text and a callback with the
    // answer. Replaceable (tests); by default an asynchronous alert.
    static std::function<void (const juce::String&, std::function<void (bool)>)> confirmPurchase;

    // A new search: items, selection and limit go back to the start.
    void resetForNewSearch();
    void refreshColumns();
    void requestMoreItems();
    void downloadItem (const juce::ValueTree& item);
    // For developer accounts: a menu listing the item's properties and its
    // children's (choosing an entry does nothing).
    static juce::PopupMenu makeInspectorMenu (const juce::ValueTree& item);
    void buyItem (const juce::ValueTree& item);

    // Called with the item a click focused (invalid when none).
    std::function<void (juce::ValueTree)> onItemFocused;
    // True while the online search is still working (no paging then).
    std::function<bool()> isBusy;
    // Called when a double click has loaded a preset.
    std::function<void()> onPresetLoaded;

    PackColumn& getPackColumn() noexcept { return packColumn; }
    PresetColumn& getPresetColumn() noexcept { return presetColumn; }
    juce::Viewport& getPackViewport() noexcept { return packViewport; }
    juce::Viewport& getPresetViewport() noexcept { return presetViewport; }

    // Mouse handling of the items (public for tests).
    void handleMouseDown (const juce::MouseEvent&);
    void handleDoubleClick (const juce::MouseEvent&);
    void handleScroll (juce::ScrollBar* bar);

    void resized() override;

private:
    struct ClickListener : juce::MouseListener
    {
        explicit ClickListener (SearchCols& o) : owner (o) {}
        void mouseDown (const juce::MouseEvent& e) override { owner.handleMouseDown (e); }
        void mouseDoubleClick (const juce::MouseEvent& e) override { owner.handleDoubleClick (e); }
        SearchCols& owner;
    };

    void scrollBarMoved (juce::ScrollBar*, double) override;
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override { triggerAsyncUpdate(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override {}
    void valueTreeRedirected (juce::ValueTree&) override { triggerAsyncUpdate(); }
    void handleAsyncUpdate() override { refreshColumns(); }
    static bool isAtEnd (juce::ScrollBar& bar);
    bool isClientBusy() const;

    InternalPlugin* plugin = nullptr;
    ResultsTree& results;
    API_Adaptor* client = nullptr;
    juce::ValueTree resultsTree;
    PackColumn packColumn;
    PresetColumn presetColumn;
    juce::Viewport packViewport, presetViewport;
    ClickListener clickListener { *this };

    friend class PackColumn;
    JUCE_DECLARE_WEAK_REFERENCEABLE (SearchCols)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SearchCols)
};
