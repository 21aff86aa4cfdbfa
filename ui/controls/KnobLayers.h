#pragma once

#include <JuceHeader.h>

#include <array>
#include <memory>

#include "ui/controls/SharedKnobCache.h"

// The knob images of one slider: the track, the body frame, the highlight
// lit from the display's top centre and the pointer's highlight, each made
// from the shared drawings and frames and recoloured for the slider.
//
// Images are kept for the last two colour sets, so a knob that brightens on
// hover and back draws from its cache instead of rendering again. An image
// is made again only when its colours, its size, its frame or its light
// angle change, or after invalidate (a theme change). Message thread.
class KnobLayers
{
public:
    struct Colours
    {
        juce::Colour main, dark, shade;
        bool operator== (const Colours& o) const noexcept { return main == o.main && dark == o.dark && shade == o.shade; }
    };

    // Images are at most this many logical pixels wide and high.
    static constexpr int maxImageSize = 120;

    explicit KnobLayers (std::shared_ptr<SharedKnobCache> cache);

    // The track in bounds (the knob's square), in the dark colour over a
    // groove of the shade colour.
    void drawTrack (juce::Graphics& g, juce::Rectangle<float> bounds, const Colours& colours, float scale);

    // The body turned to a frame, the highlight turned to lightAngle and the
    // pointer's highlight at angle, all in inner bounds.
    void drawBody (juce::Graphics& g, juce::Rectangle<float> inner, float angle, float lightAngle,
                   const Colours& colours, float scale);

    // Forgets every image.
    void invalidate() noexcept;

    // Layer images made so far (for tests and diagnostics).
    int getRenderCount() const noexcept { return renderCount; }

    // Every pixel that is not transparent takes the tint's hue and saturation
    // and keeps its own brightness and alpha.
    static void recolour (juce::Image& image, juce::Colour tint);

    // The pixel size of an image for a logical size at a display scale.
    static int pixelSizeFor (float logicalSize, float scale) noexcept;

private:
    struct Entry
    {
        bool used = false;
        Colours colours;
        juce::uint32 lastUse = 0;

        juce::Image track;
        int trackPx = 0;

        juce::Image body;
        int bodyPx = 0, bodyFrame = -1;

        juce::Image highlight;
        int highlightPx = 0;
        float highlightAngle = 0.0f;

        juce::Image rotating;
        int rotatingPx = 0, rotatingFrame = -1;
    };

    Entry& entryFor (const Colours& colours);

    juce::Image renderDrawing (int layer, int px, const juce::AffineTransform& placement, juce::Colour tint,
                               juce::Colour grooveFill);

    std::shared_ptr<SharedKnobCache> cache;
    std::array<Entry, 2> entries;
    juce::uint32 useCounter = 0;
    int renderCount = 0;
};
