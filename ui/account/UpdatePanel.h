#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"
#include "online/UpdateChecker.h"
#include "ui/look/ColorShiftingComponent.h"

#include <functional>

// The "GET UPDATES" page: one row per product of the maker, with the
// installed and the available version and an action ("Download", "Get
// Update", "Up To Date", "Install") that opens the product's page in the
// browser. Installed versions come from the account record's product
// children. Old installer files are removed when the page is built.
//
// While no product list has come, it says " Checking Online " and asks
// again, waiting longer after each reply without products (UpdateChecker::
// retryDelayMs), never while a request is on its way.
//
// Threads: message thread; the version request runs on the panel's adaptor.
class UpdatePanel : public ColorShiftingComponent,
                    private juce::Button::Listener,
                    private juce::ChangeListener,
                    private juce::Timer
{
public:
    explicit UpdatePanel (juce::ValueTree installed);
    ~UpdatePanel() override;

    static constexpr int timerIntervalMs = 66;
    static constexpr int rowsTop = 34, rowHeight = 22;

    float getInstalledVersion (const juce::String& productName) const;
    juce::File getLocalFileForDownload (const juce::String& address) const;

    int getNumRows() const { return rows.size(); }
    juce::TextButton* getActionButton (int row) const { return rows[row] != nullptr ? &rows[row]->action : nullptr; }
    juce::HyperlinkButton* getLinkButton (int row) const { return rows[row] != nullptr ? &rows[row]->link : nullptr; }
    int getRequestsSent() const noexcept { return requestsSent; }
    API_Adaptor& getAdaptor() noexcept { return adaptor; }

    // Takes a version reply (a reply without products is a failure).
    void showVersions (const juce::ValueTree& reply);
    // Brings the rows in line with the reply, the record and the files.
    void refreshRows();
    // Time-driven part of the timer (tests step it).
    void tick (juce::uint32 nowMs);

    // Seams: where the "Updates" folder is and how a page is opened.
    juce::File updatesFolder = UpdateChecker::getUpdatesFolder();
    std::function<bool (const juce::URL&)> openInBrowser;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    struct Row
    {
        juce::HyperlinkButton link;
        juce::TextButton action { "Download" };
        juce::String available;
        float installedVersion = 0.0f, availableVersion = 0.0f;
    };

    void buttonClicked (juce::Button*) override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void timerCallback() override { tick (juce::Time::getMillisecondCounter()); }
    void requestVersions (juce::uint32 nowMs);
    juce::URL productPage (const juce::String& productName) const;

    juce::ValueTree installed, available;
    juce::OwnedArray<Row> rows;
    API_Adaptor adaptor;

    bool requestPending = false;
    int failures = 0;
    juce::uint32 lastRequestMs = 0, nextRequestMs = 0, lastRowRefreshMs = 0;
    int requestsSent = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (UpdatePanel)
};
