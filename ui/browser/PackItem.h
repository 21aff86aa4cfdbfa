#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

class API_Adaptor;
class BrowserLibrary;

// One pack of the browser's pack column: its picture (downloaded once into
// the download folder and read from there), name, preset count, the buttons
// "view" (ask for the pack's contents) and "download" (the whole pack), and
// the pack download's progress.
//
// Message thread only; the results tree is read under ResultsTree::getLock.
class PackItem : public ColorShiftingComponent,
                 public juce::FileDragAndDropTarget,
                 private juce::Timer
{
public:
    // client may be null (nothing is fetched then).
    PackItem (juce::ValueTree packNode, API_Adaptor* client, BrowserLibrary& library, const juce::String& productName);
    ~PackItem() override;

    juce::ValueTree node;
    bool selected = false;
    float height = 100.0f;

    // Posts refresh (only when the item is ready to render).
    void refreshAsync();
    // Reads or fetches the picture and lays the item out.
    void refresh();
    // Asks the service for the pack's presets (or clips), first page.
    void requestContents();
    bool hasLocalContent() const;

    const juce::Image& getPicture() const noexcept { return picture; }
    juce::Button& getViewButton() noexcept { return viewButton; }
    juce::Button& getDownloadButton() noexcept { return downloadButton; }

    // A developer account drops a PNG or JPEG on the item: it becomes the
    // pack's picture at the service.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    void timerCallback() override;
    void downloadClicked();
    juce::String getName() const;
    juce::String getLink() const;
    juce::File findLocalContentFolder() const;

    API_Adaptor* client = nullptr;
    BrowserLibrary& library;
    juce::String productName;
    juce::File pictureFile;
    juce::Image picture;
    bool pictureRequested = false;
    juce::DrawableButton viewButton { "view", juce::DrawableButton::ImageFitted };
    juce::DrawableButton downloadButton { "download", juce::DrawableButton::ImageFitted };

    JUCE_DECLARE_WEAK_REFERENCEABLE (PackItem)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PackItem)
};
