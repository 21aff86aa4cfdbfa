#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

#include <functional>

class API_Adaptor;
class InternalPlugin;

// The strip at the bottom of the preset browser: the focused item in one
// line (name, pack, maker) and a "Load" button for loadable items.
//
// Message thread only; the item is read under ResultsTree::getLock.
class PropertiesBox : public ColorShiftingComponent,
                      private juce::Button::Listener
{
public:
    // searchClient: the browser's client (its search mode); may be null.
    PropertiesBox (InternalPlugin* plugin, API_Adaptor* searchClient);
    ~PropertiesBox() override;

    // Shows the item; "Load" is visible for a preset or a clip.
    void setItem (const juce::ValueTree& item);
    juce::ValueTree getItem() const { return item; }
    // The line painted for the item.
    juce::String getDescription() const;

    juce::TextButton& getLoadButton() noexcept { return loadButton; }

    // Called after "Load" has loaded something.
    std::function<void()> onLoaded;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void buttonClicked (juce::Button*) override;

    juce::ValueTree item;
    juce::TextButton loadButton { "Load" };
    InternalPlugin* plugin = nullptr;
    API_Adaptor* client = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PropertiesBox)
};
