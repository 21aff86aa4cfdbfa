#pragma once

#include <JuceHeader.h>

#include "ui/browser/BrowserLibrary.h"

#include <atomic>
#include <map>
#include <unordered_map>

class API_Adaptor;

// The search results of one preset browser: a tree "results" with a child
// "packs" of "pack" nodes, each with a child "presets" of items (deep copies
// of service records or local preset entries). The pack "All" lists every
// item once more. Items are matched by "id" when they carry one, otherwise
// by "name" (case ignored).
//
// Threads: the local search, the online results parser and the message
// thread write it; everybody reads and writes it holding getLock(), one
// critical section for the whole process. Lock order: this lock, then the
// library manager's.
class ResultsTree
{
public:
    // client may be null (no follow-up requests are made then).
    ResultsTree (const juce::String& productName, LibraryManager* library, API_Adaptor* client);

    static juce::CriticalSection& getLock();

    juce::ValueTree getTree() const { return root; }
    const juce::String& getProductName() const noexcept { return productName; }
    BrowserLibrary& getLibrary() noexcept { return library; }

    // The search mode the packs are looked up for (SearchQuery::searchMode);
    // set on the message thread, read by the writers.
    std::atomic<int> searchMode { 2 };

    // Removes every child and property.
    void clear();

    struct Pagination
    {
        bool present = false;
        int page = 0, pages = 0;
    };

    // A reply of a preset, clip or pack search. Returns its "pagination"
    // (the caller asks for more pages on the message thread).
    Pagination parseOnlineResponse (const juce::ValueTree& reply);

    void addPreset (const juce::String& packName, const juce::ValueTree& item, bool merge);
    void addClips (const juce::ValueTree& clips);
    void addPack (const juce::ValueTree& record);
    // The pack takes the library's record of it (by id, then by name).
    void attachLibraryPack (juce::ValueTree pack);
    // A pack record of presets/get_pack/ or clip/get_pack_info/.
    void mergePackRecord (const juce::ValueTree& reply, bool clipPack);

    // Every node below tree whose "id" is id gets "owned" = true; its record
    // is asked for again on client (when given). Message thread.
    static void markPurchased (juce::ValueTree tree, int id, API_Adaptor* client);

    // The pack node of that name below "packs", or invalid.
    juce::ValueTree findPack (const juce::String& name) const;

private:
    juce::ValueTree getPacks();
    juce::ValueTree getOrCreateAll (bool withId);
    juce::ValueTree getOrCreatePack (const juce::String& name);
    void addItemTo (juce::ValueTree pack, const juce::ValueTree& item, bool merge);

    // The items of each pack's list by "id" and by lower-case "name" (the
    // first listed of each), so a search of many presets stays linear.
    struct ListIndex
    {
        std::unordered_map<juce::String, juce::ValueTree> byId, byName;
        void add (const juce::ValueTree& child);
    };

    std::map<juce::String, ListIndex> indexes;

    const juce::String productName;
    BrowserLibrary library;
    API_Adaptor* client = nullptr;
    juce::ValueTree root { "results" };
};
