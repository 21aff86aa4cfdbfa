/*
 * Keeps one set of knob pictures for the process and makes each part when first asked for.
 * acquireKnobCache hands out the live cache or builds an empty one; getDrawing then parses all
 * four drawings at once, and getFrame renders all frames from the body drawing. Both flags are set
 * before the work, so a failed parse is not tried again.
 */
#include "ui/controls/SharedKnobCache.h"

#include "PixelgrindBinaryData.h"

#include <cmath>
#include <mutex>

namespace
{
// The pointer is weak, so the holder does not keep the cache alive after its last user lets go.
struct CacheHolder
{
    juce::SpinLock lock;
    std::weak_ptr<SharedKnobCache> cache;
};

CacheHolder& holder()
{
    static CacheHolder h;
    return h;
}

std::unique_ptr<juce::Drawable> parseSvg (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return {};

    return juce::Drawable::createFromImageData (data, (size_t) size);
}
} // namespace

std::shared_ptr<SharedKnobCache> acquireKnobCache()
{
    auto& h = holder();
    // Lookup and creation share one lock, so two threads cannot each make a cache; the constructor
    // parses and draws nothing, which keeps the spin short.
    const juce::SpinLock::ScopedLockType sl (h.lock);

    if (auto live = h.cache.lock())
        return live;

    auto made = std::make_shared<SharedKnobCache>();
    h.cache = made;
    return made;
}

// The angle is not wrapped, so it must be on angleForValue's scale, 1.25 to 2.75 pi. A value of
// 0.25 gives 0.25 * 127 = 31.75, frame 32.
int SharedKnobCache::frameForAngle (float angle) noexcept
{
    if (! std::isfinite (angle))
        return 0;

    return juce::jlimit (0, numFrames - 1, (int) std::round ((angle - startAngle) / travel * (float) (numFrames - 1)));
}

SharedKnobCache::SharedKnobCache() = default;
SharedKnobCache::~SharedKnobCache() = default;

void SharedKnobCache::parseDrawings()
{
    parsed = true;
    drawings[trackLayer] = parseSvg (PixelgrindBinaryData::knob_track_svg, PixelgrindBinaryData::knob_track_svgSize);
    drawings[bodyLayer] = parseSvg (PixelgrindBinaryData::knob_svg, PixelgrindBinaryData::knob_svgSize);
    drawings[highlightLayer] = parseSvg (PixelgrindBinaryData::knob_highlights_svg, PixelgrindBinaryData::knob_highlights_svgSize);
    drawings[rotatingHighlightLayer] = parseSvg (PixelgrindBinaryData::knob_highlights_rot_svg,
                                                 PixelgrindBinaryData::knob_highlights_rot_svgSize);
}

const juce::Drawable* SharedKnobCache::getDrawing (int layer)
{
    if (! parsed)
        parseDrawings();

    return juce::isPositiveAndBelow (layer, (int) numLayers) ? drawings[(size_t) layer].get() : nullptr;
}

void SharedKnobCache::renderFrames()
{
    rendered = true;

    // Stays transparent when the body did not parse, and the frames are then blank.
    juce::Image body (juce::Image::ARGB, frameSize, frameSize, true);

    if (auto* drawing = getDrawing (bodyLayer))
    {
        juce::Graphics g (body);
        drawing->drawWithin (g, { 0.0f, 0.0f, (float) frameSize, (float) frameSize }, juce::RectanglePlacement::centred, 1.0f);
    }

    const float centre = (float) frameSize * 0.5f;

    for (int j = 0; j < numFrames; ++j)
    {
        juce::Image frame (juce::Image::ARGB, frameSize, frameSize, true);
        juce::Graphics g (frame);
        g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
        // Turns the one rasterised body about (40, 40). The angle must stay the inverse of
        // frameForAngle, with frame 0 at startAngle.
        g.drawImageTransformed (body, juce::AffineTransform::rotation ((float) j / (float) (numFrames - 1) * travel + startAngle,
                                                                        centre, centre));
        frames[(size_t) j] = frame;
    }
}

const juce::Image& SharedKnobCache::getFrame (int frame)
{
    if (! rendered)
        renderFrames();

    // The reference points into this cache, so the caller must hold its shared pointer while using
    // it.
    return frames[(size_t) juce::jlimit (0, numFrames - 1, frame)];
}
