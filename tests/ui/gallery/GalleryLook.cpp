#include "Gallery.h"

namespace
{
// A plain panel in the theme's colours with its name on it.
class SwatchPage : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (juce::ResizableWindow::backgroundColourId));
        g.setColour (findColour (juce::Label::textColourId));
        g.drawText ("Theme", getLocalBounds(), juce::Justification::centred);
    }
};
} // namespace

std::vector<GalleryPage> lookPages()
{
    return { { "theme", 120, 60, [] { return std::make_unique<SwatchPage>(); } } };
}
