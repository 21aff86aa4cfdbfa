#pragma once

#include <JuceHeader.h>

#include <array>
#include <memory>

// What every knob of the process shares: the four knob drawings parsed from
// the embedded SVGs, and 128 grey frames of the knob body, each turned by
// j / 127 of the knob's travel, drawn once on first request.
//
// Threads: acquireKnobCache may be called anywhere (its holder is locked);
// the drawings and frames are made and read on the message thread only.
class SharedKnobCache
{
public:
    enum Layer
    {
        trackLayer = 0,
        bodyLayer,
        highlightLayer,
        rotatingHighlightLayer,
        numLayers
    };

    static constexpr int numFrames = 128;
    static constexpr int frameSize = 80;

    // The knob's travel: 270 degrees, starting 225 degrees clockwise from the top.
    static constexpr float startAngle = juce::MathConstants<float>::pi * 1.25f;
    static constexpr float travel = juce::MathConstants<float>::pi * 1.5f;

    static float angleForValue (float v) noexcept { return startAngle + v * travel; }
    // The frame showing the body at an angle, 0..127.
    static int frameForAngle (float angle) noexcept;

    SharedKnobCache();
    ~SharedKnobCache();

    // The parsed drawing of a layer; null when its resource failed to parse.
    const juce::Drawable* getDrawing (int layer);

    // Frame j (clamped), drawing all frames on the first call.
    const juce::Image& getFrame (int frame);
    bool isRendered() const noexcept { return rendered; }

private:
    void parseDrawings();
    void renderFrames();

    std::array<std::unique_ptr<juce::Drawable>, numLayers> drawings;
    bool parsed = false;
    std::array<juce::Image, numFrames> frames;
    bool rendered = false;

    JUCE_DECLARE_NON_COPYABLE (SharedKnobCache)
};

// The live cache of the process, created when none lives; it dies with its
// last holder.
std::shared_ptr<SharedKnobCache> acquireKnobCache();
