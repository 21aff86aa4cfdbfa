#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/ImageBox.h"

#include <functional>

// The "NEWS" page: the maker's news, asked for once when the list is built,
// one item per entry with a picture, a headline, a body text and an optional
// action button that opens a web page or fetches a pack archive (".zip").
//
// Threads: message thread; the request runs on the list's adaptor.
class NewsList : public ColorShiftingComponent,
                 private juce::ChangeListener
{
public:
    NewsList();
    ~NewsList() override;

    class NewsItem : public ColorShiftingComponent,
                     private juce::Button::Listener
    {
    public:
        NewsItem (NewsList& owner, juce::ValueTree entry);

        const juce::ValueTree& getEntry() const noexcept { return entry; }
        ImageBox& getImageBox() noexcept { return imageBox; }
        juce::TextButton& getActionButton() noexcept { return actionButton; }
        // The entry's action (the button's click).
        void runAction();

        void paint (juce::Graphics&) override;
        void resized() override;

    private:
        void buttonClicked (juce::Button*) override { runAction(); }

        NewsList& owner;
        juce::ValueTree entry;
        ImageBox imageBox;
        juce::TextButton actionButton;
    };

    // Replaces the items by one per child of a news reply.
    void showNews (const juce::ValueTree& reply);

    int getNumItems() const { return items.size(); }
    NewsItem* getItem (int index) const { return items[index]; }
    API_Adaptor& getAdaptor() noexcept { return adaptor; }

    // Seams: opening a page and fetching an archive (".zip" actions; by
    // default the library downloads and installs it).
    std::function<bool (const juce::URL&)> openInBrowser;
    std::function<void (const juce::URL&)> fetchArchive;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    API_Adaptor adaptor;
    juce::OwnedArray<NewsItem> items;
    bool busy = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NewsList)
};
