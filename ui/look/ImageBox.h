#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"
#include "ui/look/ColorShiftingComponent.h"

// A panel that shows one picture given by a web address or a file path. A web
// picture is downloaded once into its local file (API_Adaptor::localFileForURL)
// by the box's own client and read from there afterwards. While the client is
// busy the box shows a small animated "loading" text; the picture fills the
// box, its shorter side matched to the box's, tiled across; a faint sheen
// lies over it.
//
// Threading: message thread only. The client's threads store finished
// downloads; the box reads them through copyResults/removeResult.
class ImageBox : public ColorShiftingComponent,
                 private juce::ChangeListener
{
public:
    ImageBox();
    ~ImageBox() override;

    // A web address, an absolute file path ("/...", "\\..." or "C:..."), or
    // empty to clear. The same text again does nothing; a relative path
    // leaves the picture as it is.
    void setImageURL (const juce::String& text);
    const juce::String& getImageURL() const noexcept { return imageURL; }

    // True when the text names a file by an absolute path on any platform.
    static bool isAbsoluteFilePath (const juce::String& text);

    const juce::Image& getImage() const noexcept { return image; }
    const juce::Image& getScaledImage() const noexcept { return scaledImage; }
    API_Adaptor& getAdaptor() noexcept { return adaptor; }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void takeFinishedDownloads();

    std::shared_ptr<MySharedData> ownSharedData;
    API_Adaptor adaptor;
    juce::Image image;
    juce::Image scaledImage;
    juce::String imageURL;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ImageBox)
};
