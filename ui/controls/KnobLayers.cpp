/*
 * Draws a knob from small cached images and makes one again when its key no longer matches. Both
 * draw methods fetch the entry of the colour set, compare the stored pixel size, frame or light
 * angle of an image with the wanted one, render what is out of date, and stretch the images into
 * the bounds. A layer is drawn or copied first and recoloured last, so the shared artwork keeps
 * its own pixels.
 */
#include "ui/controls/KnobLayers.h"

#include <cmath>

KnobLayers::KnobLayers (std::shared_ptr<SharedKnobCache> c) : cache (std::move (c))
{
}

void KnobLayers::invalidate() noexcept
{
    for (auto& e : entries)
        e = Entry();
}

int KnobLayers::pixelSizeFor (float logicalSize, float scale) noexcept
{
    // A scale that is not finite counts as 1; others are pulled into 1 to 2. At scale 1.5 a knob
    // of 60 gets 90 pixels, while one of 200 would get 300 and stops at 120 x 1.5 = 180. The lower
    // limit of 1 keeps the image valid for tiny knobs.
    const float s = juce::jlimit (1.0f, 2.0f, std::isfinite (scale) ? scale : 1.0f);
    return juce::jlimit (1, juce::roundToInt ((float) maxImageSize * s), juce::roundToInt (logicalSize * s));
}

// Writes in place, so the caller must hold its own pixels, not a handle shared with others. The
// format must be ARGB, as the pixels are read as PixelARGB.
void KnobLayers::recolour (juce::Image& image, juce::Colour tint)
{
    if (! image.isValid())
        return;

    // Of the tint, only hue and saturation count; its brightness and alpha drop out here.
    const auto unit = tint.withBrightness (1.0f);
    const juce::uint32 ur = unit.getRed(), ug = unit.getGreen(), ub = unit.getBlue();

    const juce::Image::BitmapData data (image, juce::Image::BitmapData::readWrite);

    for (int y = 0; y < data.height; ++y)
    {
        auto* line = data.getLinePointer (y);

        for (int x = 0; x < data.width; ++x)
        {
            auto* p = reinterpret_cast<juce::PixelARGB*> (line + x * data.pixelStride);
            const auto alpha = p->getAlpha();

            if (alpha == 0)
                continue;

            // Premultiplied: the largest channel is brightness times alpha, so
            // the unit colour scaled by it is the tint at that brightness, premultiplied.
            const juce::uint32 m = juce::jmax (p->getRed(), p->getGreen(), p->getBlue());
            // Adding 127 rounds to the nearest step. With a unit colour of 255, 128, 0 and m = 64
            // the pixel becomes 64, 32, 0. As m is at most alpha, no channel exceeds alpha, which
            // premultiplied pixels require.
            p->setARGB (alpha, (juce::uint8) ((ur * m + 127) / 255), (juce::uint8) ((ug * m + 127) / 255),
                        (juce::uint8) ((ub * m + 127) / 255));
        }
    }
}

KnobLayers::Entry& KnobLayers::entryFor (const Colours& colours)
{
    ++useCounter;

    for (auto& e : entries)
        if (e.used && e.colours == colours)
        {
            e.lastUse = useCounter;
            return e;
        }

    auto* oldest = &entries[0];

    // An unused entry wins over a used one; otherwise the smallest lastUse goes. With A used at 1
    // and 3 and B at 2, a third colour set replaces B.
    for (auto& e : entries)
        if (! e.used || (oldest->used && e.lastUse < oldest->lastUse))
            oldest = &e;

    *oldest = Entry();
    oldest->used = true;
    oldest->colours = colours;
    oldest->lastUse = useCounter;
    return *oldest;
}

// A missing drawing still yields a valid, transparent image, so the callers' isValid tests pass
// and it is not rendered again on the next paint.
juce::Image KnobLayers::renderDrawing (int layer, int px, const juce::AffineTransform& placement, juce::Colour tint,
                                       juce::Colour grooveFill)
{
    juce::Image image (juce::Image::ARGB, px, px, true);
    ++renderCount;

    if (auto* drawing = cache->getDrawing (layer))
    {
        juce::Graphics g (image);

        if (! grooveFill.isTransparent())
        {
            g.setColour (grooveFill);
            g.fillPath (drawing->getOutlineAsPath(), placement);
        }

        drawing->draw (g, 1.0f, placement);
    }

    // Runs over the groove as well, so grooveFill adds its brightness and alpha while its hue
    // gives way to the tint's.
    recolour (image, tint);
    return image;
}

void KnobLayers::drawTrack (juce::Graphics& g, juce::Rectangle<float> bounds, const Colours& colours, float scale)
{
    if (bounds.isEmpty())
        return;

    auto& e = entryFor (colours);
    const int px = pixelSizeFor (bounds.getWidth(), scale);

    if (! e.track.isValid() || e.trackPx != px)
    {
        e.trackPx = px;
        juce::AffineTransform placement;

        if (auto* drawing = cache->getDrawing (SharedKnobCache::trackLayer))
            placement = juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::yTop)
                            .getTransformToFit (drawing->getDrawableBounds(), { (float) px, (float) px });

        e.track = renderDrawing (SharedKnobCache::trackLayer, px, placement, colours.dark, colours.shade);
    }

    // Images are drawn at the context's opacity: whatever was drawn before, fully.
    g.setOpacity (1.0f);
    g.drawImage (e.track, bounds, juce::RectanglePlacement::stretchToFit);
}

void KnobLayers::drawBody (juce::Graphics& g, juce::Rectangle<float> inner, float angle, float lightAngle,
                           const Colours& colours, float scale)
{
    if (inner.isEmpty())
        return;

    auto& e = entryFor (colours);
    const int px = pixelSizeFor (inner.getWidth(), scale);
    const int frame = SharedKnobCache::frameForAngle (angle);
    const juce::Rectangle<float> target (0.0f, 0.0f, (float) px, (float) px);

    if (! e.body.isValid() || e.bodyPx != px || e.bodyFrame != frame)
    {
        e.bodyPx = px;
        e.bodyFrame = frame;
        const auto& source = cache->getFrame (frame);
        ++renderCount;

        // Even at equal size a real copy is needed: an Image is a shared handle, and the
        // recolouring below would otherwise write into the cached frame.
        if (px == source.getWidth())
            e.body = source.createCopy();
        else
            e.body = source.rescaled (px, px, juce::Graphics::highResamplingQuality);

        recolour (e.body, colours.main);
    }

    // The stored angle is the one last rendered, so slow changes add up until they pass 0.01
    // radians.
    if (! e.highlight.isValid() || e.highlightPx != px || std::abs (e.highlightAngle - lightAngle) > 0.01f)
    {
        e.highlightPx = px;
        e.highlightAngle = lightAngle;
        juce::AffineTransform placement;

        if (auto* drawing = cache->getDrawing (SharedKnobCache::highlightLayer))
        {
            const auto b = drawing->getDrawableBounds();
            placement = juce::AffineTransform::rotation (lightAngle, b.getCentreX(), b.getCentreY())
                            .followedBy (juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::fillDestination)
                                             .getTransformToFit (b, target));
        }

        e.highlight = renderDrawing (SharedKnobCache::highlightLayer, px, placement, colours.main, {});
    }

    if (! e.rotating.isValid() || e.rotatingPx != px || e.rotatingFrame != frame)
    {
        e.rotatingPx = px;
        e.rotatingFrame = frame;
        juce::AffineTransform placement;

        // Scaled like the body, so the pointer's light sits on the body's pointer.
        if (auto* body = cache->getDrawing (SharedKnobCache::bodyLayer))
        {
            const auto b = body->getDrawableBounds();
            const float sx = (float) px / juce::jmax (1.0f, b.getWidth());
            const float sy = (float) px / juce::jmax (1.0f, b.getHeight());
            // Taken from the frame, not from angle, so this light steps together with the body:
            // frame 0 lies at startAngle, the last one at startAngle plus travel.
            const float frameAngle = (float) frame / (float) (SharedKnobCache::numFrames - 1) * SharedKnobCache::travel
                                   + SharedKnobCache::startAngle;
            // The order matters: the body's corner must be at the origin before scaling, and the
            // turn about px / 2 fits only the scaled size.
            placement = juce::AffineTransform::translation (-b.getX(), -b.getY())
                            .scaled (sx, sy)
                            .rotated (frameAngle, (float) px * 0.5f, (float) px * 0.5f);
        }

        e.rotating = renderDrawing (SharedKnobCache::rotatingHighlightLayer, px, placement, colours.main, {});
    }

    g.setOpacity (1.0f);
    g.drawImage (e.body, inner, juce::RectanglePlacement::stretchToFit);
    g.drawImage (e.highlight, inner, juce::RectanglePlacement::stretchToFit);
    g.drawImage (e.rotating, inner, juce::RectanglePlacement::stretchToFit);
}
