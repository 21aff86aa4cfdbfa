#pragma once

#include <JuceHeader.h>

#include <functional>

class API_Adaptor;
class LibraryManager;

// What the preset parts (PresetRecords, PresetManager, PresetSearcher) ask of
// the processor they belong to.
class PresetHost
{
public:
    virtual ~PresetHost() = default;

    // The product name: names the preset folders and the library's trees.
    virtual juce::String getProductName() const = 0;
    // The version of the plug-in description, read as a number.
    virtual float getVersionNumber() const = 0;
    virtual bool isTopLevel() const = 0;
    // The account is one of the maker's content-authoring accounts.
    virtual bool isDeveloperAccount() const = 0;
    // The process's sound library; null when there is none.
    virtual LibraryManager* getLibrary() const = 0;
    // The processor's web-service client (made at the first call). Any thread.
    virtual API_Adaptor& getWebClient() = 0;
    // The preset records or the loaded preset changed (a change message).
    virtual void presetsChanged() = 0;
    // Runs f with the processor as the calling thread's parent plug-in, so
    // objects built meanwhile attach to it.
    virtual void runAsParent (const std::function<void()>& f) = 0;
    // A preset file's asset record, found while the library's entries are
    // completed (the searcher's thread). Does nothing unless overridden.
    virtual void applyAssetRecord (const juce::ValueTree& asset) { juce::ignoreUnused (asset); }
};
