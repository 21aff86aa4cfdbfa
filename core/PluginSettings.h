#pragma once

#include <JuceHeader.h>

class MySharedData;

// The plug-in settings of a top-level processor: its product's settings tree,
// looked up (and its file read) once on the message thread, taken by the
// processor on the load thread, and written back to the product's settings
// file when the processor goes. What the tree holds besides its
// "pluginName" is the processor's (see Client).
//
// Threads: prefetch and store on the message thread, load on the load
// thread; getTree anywhere. The tree and the prefetched tree are guarded by
// an internal lock.
class PluginSettings
{
public:
    class Client
    {
    public:
        virtual ~Client() = default;

        // Load thread: the processor takes its settings from the tree (and
        // may add to it).
        virtual void readSettings (juce::ValueTree& settings) = 0;
        // Message thread: the processor's settings into the tree.
        virtual void writeSettings (juce::ValueTree& settings) = 0;
    };

    PluginSettings (Client& client, MySharedData& shared);

    // Marks the tree as loading and looks up the product's shared tree
    // (reading its file). Only the first call does anything; false for the others.
    bool prefetch (const juce::String& productName);
    // The prefetched tree (or one looked up now), named after the product,
    // goes to the client and then becomes the tree. Nothing without one.
    void load (const juce::String& productName);
    // Writes the tree, with the client's settings, to the product's settings
    // file. Only a loaded tree carries the product's name: before a load
    // nothing of the user's settings is written back.
    void store();

    juce::ValueTree getTree() const;

private:
    Client& client;
    MySharedData& shared;

    mutable juce::CriticalSection lock;
    juce::ValueTree tree { "settings" }, prefetched;
    bool prefetchRequested = false;

    JUCE_DECLARE_NON_COPYABLE (PluginSettings)
};
