/*
 * Supplies colours derived from the parent component, a gate that says when drawing may begin, an
 * effect that fades a component's borders, and repaints paced by the display. Colours flow
 * downwards, since a component shifts what its parent has, so a parent has to update before its
 * children. The gate combines a process-wide start time with the state of the window and a shared
 * flag. Both repaint classes apply the same elapsed-time test to vertical-blank callbacks, one for
 * itself and one for another component.
 */
#include "ui/look/ColorShiftingComponent.h"

#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
// Millisecond counter at the editor's start; 0 until a start is known.
std::atomic<juce::uint32> editorStartMs { 0 };

// The exchange succeeds only while the stored value is 0, so the first component constructed sets
// the time and later ones leave it. The counter is raised to at least 1, because a stored 0 would
// read as no start known.
void noteFirstStart()
{
    juce::uint32 expected = 0;
    editorStartMs.compare_exchange_strong (expected, juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter()));
}
} // namespace

// The seed has to be in this list: updateColours compares against the stored seed to tell whether
// its work is already done.
const std::array<int, 8> ColorShiftingComponent::shiftedColourIds {
    StyleSheet::seedColourId, StyleSheet::panelColourId, StyleSheet::controlColourId,
    StyleSheet::backgroundColourId, StyleSheet::edgeColourId, StyleSheet::shadeColourId,
    StyleSheet::accentWashColourId, StyleSheet::paleAccentColourId
};

ColorShiftingComponent::ColorShiftingComponent()
    : sharedData (getSharedData())
{
    noteFirstStart();
}

ColorShiftingComponent::~ColorShiftingComponent()
{
    sharedData.reset();
}

// Hue turns by a fraction of the full circle, so 0.5 takes red to cyan. Saturation and brightness
// are multiplied, and alpha is kept.
juce::Colour ColorShiftingComponent::shift (juce::Colour c) const
{
    return c.withRotatedHue (hueShift)
        .withMultipliedSaturation (saturationFactor)
        .withMultipliedBrightness (brightnessFactor);
}

// A colour set on the parent itself wins, otherwise the parent's look-and-feel decides; colours
// set on a grandparent are not consulted. Callers must check for a parent first, as it is
// dereferenced here.
juce::Colour ColorShiftingComponent::parentColour (int colourId) const
{
    auto* parent = getParentComponent();
    jassert (parent != nullptr);

    if (parent->isColourSpecified (colourId))
        return parent->findColour (colourId);

    return parent->getLookAndFeel().findColour (colourId);
}

// Stores the factors only; the colours follow at the next updateColours.
void ColorShiftingComponent::setColourShift (float newHueShift, float newSaturationFactor)
{
    hueShift = newHueShift;
    saturationFactor = newSaturationFactor;
}

void ColorShiftingComponent::updateColours()
{
    if (getParentComponent() == nullptr)
        return;

    // The shift starts from the parent's colour, not from this component's current one, so
    // repeated calls do not add up: a hue shift of 0.1 stays 0.1.
    const auto seed = shift (parentColour (StyleSheet::seedColourId));

    // The seed stands for the whole set: if it already has its shifted value, the other colours
    // are left alone.
    if (findColour (StyleSheet::seedColourId) == seed)
        return;

    for (const auto id : shiftedColourIds)
        setColour (id, shift (parentColour (id)));

    applyJuceColourIds();
}

// JUCE widgets look colours up under their own ids, so the palette is written under those too. The
// text colours are not in shiftedColourIds and are set here instead.
void ColorShiftingComponent::applyJuceColourIds()
{
    if (getParentComponent() == nullptr)
        return;

    using namespace juce;
    const auto t = shift (parentColour (StyleSheet::textColourId));
    const auto t2 = shift (parentColour (StyleSheet::secondaryTextColourId));
    const auto same = [this] (int id) { setColour (id, shift (parentColour (id))); };

    setColour (StyleSheet::textColourId, t);
    setColour (StyleSheet::secondaryTextColourId, t2);

    same (ComboBox::outlineColourId);
    setColour (ComboBox::textColourId, t);

    same (ListBox::backgroundColourId);
    same (ListBox::outlineColourId);
    setColour (ListBox::textColourId, t);

    for (const auto id : { Slider::backgroundColourId, Slider::thumbColourId, Slider::trackColourId,
                           Slider::rotarySliderFillColourId, Slider::rotarySliderOutlineColourId })
        same (id);
    setColour (Slider::textBoxTextColourId, t);
    for (const auto id : { Slider::textBoxBackgroundColourId, Slider::textBoxHighlightColourId, Slider::textBoxOutlineColourId })
        same (id);

    // Editor and label fills come from the style sheet's ids, not from the parent's own editor and
    // label colours.
    setColour (TextEditor::backgroundColourId, shift (parentColour (StyleSheet::backgroundColourId)));
    setColour (TextEditor::textColourId, t);
    setColour (TextEditor::highlightColourId, t.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, t2);
    setColour (TextEditor::focusedOutlineColourId, shift (parentColour (StyleSheet::edgeColourId)));
    setColour (TextEditor::outlineColourId, shift (parentColour (StyleSheet::controlColourId)));

    setColour (Label::backgroundColourId, shift (parentColour (StyleSheet::backgroundColourId)));
    setColour (Label::textColourId, t);
    setColour (Label::outlineColourId, Colour (0x00000000));
}

void ColorShiftingComponent::markEditorStarted()
{
    // Overwrites any earlier time, unlike noteFirstStart, so the readiness delay starts again with
    // each call.
    editorStartMs = juce::jmax ((juce::uint32) 1, juce::Time::getMillisecondCounter());
}

bool ColorShiftingComponent::isReadyToRender (juce::Component* component)
{
    if (component == nullptr)
        return false;

    auto* peer = component->getPeer();

    if (peer == nullptr || peer->getNativeHandle() == nullptr)
        return false;

    const auto start = editorStartMs.load();

    // Unsigned subtraction survives the counter's wrap: a start of 4294967290 and a counter of 10
    // give 16 ms. A delay that has only just been reached still counts as not ready.
    if (start == 0 || juce::Time::getMillisecondCounter() - start <= readinessDelayMs)
        return false;

    const auto shared = getSharedData();

    if (shared == nullptr || ! shared->debug.editorPainted.load())
        return false;

    return component->getWidth() > 0 && component->getHeight() > 0;
}

//==============================================================================
EdgeFadeFilter::EdgeFadeFilter()
    : sharedData (getSharedData())
{
}

EdgeFadeFilter::~EdgeFadeFilter() = default;

// The shorter side decides, up to 40 pixels: 100 x 60 with a fade of 0.25 gives 15, while 400 x
// 300 would give 75 and is held at 40.
int EdgeFadeFilter::getEdgeWidth (int w, int h, float fadeAmount)
{
    return juce::jmin ((int) std::floor ((float) w * fadeAmount), (int) std::floor ((float) h * fadeAmount), 40);
}

juce::Image EdgeFadeFilter::makeEdgeTemplate()
{
    // A shared mask is accepted at exactly 128 x 128 only, because applyEffect cuts its slices at
    // fixed positions in that size.
    if (auto shared = getSharedData())
        if (shared->edgeMaskImage.isValid() && shared->edgeMaskImage.getWidth() == 128 && shared->edgeMaskImage.getHeight() == 128)
            return shared->edgeMaskImage;

    // Opaque centre; the 16-pixel border rises smoothly from 0 at the edge.
    static const juce::Image made = []
    {
        juce::Image image (juce::Image::SingleChannel, 128, 128, true);
        const juce::Image::BitmapData data (image, juce::Image::BitmapData::writeOnly);

        const auto ramp = [] (int i)
        {
            // Distance to the nearer edge, so both ends mirror each other. At i = 8, t is 8.5 / 16
            // = 0.53 and the smooth curve gives about 0.55, a mask value of 139 halfway along an
            // edge; from 16 pixels inwards it is 255.
            const int d = juce::jmin (i, 127 - i);
            const float t = juce::jlimit (0.0f, 1.0f, ((float) d + 0.5f) / 16.0f);
            return t * t * (3.0f - 2.0f * t);
        };

        for (int y = 0; y < 128; ++y)
            for (int x = 0; x < 128; ++x)
                *data.getPixelPointer (x, y) = (juce::uint8) juce::roundToInt (255.0f * ramp (x) * ramp (y));

        return image;
    }();

    return made;
}

void EdgeFadeFilter::applyEffect (juce::Image& source, juce::Graphics& dest, float, float)
{
    const int w = source.getWidth(), h = source.getHeight();

    if (w <= 0 || h <= 0)
        return;

    // The mask is kept between paints and rebuilt for a new size or fade only. A shared mask image
    // that is exchanged later therefore shows up after the next such change.
    if (! mask.isValid() || w != maskWidth || h != maskHeight || fade != maskFade)
    {
        mask = juce::Image (juce::Image::SingleChannel, w, h, true, juce::SoftwareImageType());
        maskWidth = w;
        maskHeight = h;
        maskFade = fade;

        const int e = juce::jmax (0, getEdgeWidth (w, h, fade));
        const auto tmpl = makeEdgeTemplate();
        juce::Graphics g (mask);
        g.setImageResamplingQuality (juce::Graphics::mediumResamplingQuality);

        const auto slice = [&] (int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh)
        {
            // Skips empty slices: with e = 0 only the centre is drawn, and if the borders use up a
            // whole side the middle parts drop out.
            if (dw > 0 && dh > 0)
                g.drawImage (tmpl, dx, dy, dw, dh, sx, sy, sw, sh);
        };

        // Nine slices keep the border e pixels wide at any size: corners are scaled from 16 x 16,
        // edges are stretched along their length. At 300 x 200 with e = 20 the top edge is 260 x
        // 20.
        slice (0, 0, e, e, 0, 0, 16, 16);
        slice (w - e, 0, e, e, 112, 0, 16, 16);
        slice (0, h - e, e, e, 0, 112, 16, 16);
        slice (w - e, h - e, e, e, 112, 112, 16, 16);
        slice (e, 0, w - 2 * e, e, 16, 0, 96, 16);
        slice (e, h - e, w - 2 * e, e, 16, 112, 96, 16);
        slice (0, e, e, h - 2 * e, 0, 16, 16, 96);
        slice (w - e, e, e, h - 2 * e, 112, 16, 16, 96);
        slice (e, e, w - 2 * e, h - 2 * e, 16, 16, 96, 96);
    }

    // Works on a copy, so the caller's image stays as it was. The ARGB format guarantees the four
    // bytes per pixel that the loop below scales.
    auto copy = source.createCopy().convertedToFormat (juce::Image::ARGB);
    {
        const juce::Image::BitmapData m (mask, juce::Image::BitmapData::readOnly);
        const juce::Image::BitmapData d (copy, juce::Image::BitmapData::readWrite);

        for (int y = 0; y < h; ++y)
        {
            for (int x = 0; x < w; ++x)
            {
                const int mv = *m.getPixelPointer (x, y);

                if (mv == 255)
                    continue;

                auto* p = d.getPixelPointer (x, y);

                // Pixels are premultiplied, so colour and alpha must shrink by the same factor:
                // with a mask value of 127, a byte of 200 becomes 200 * 128 / 256 = 100.
                for (int c = 0; c < 4; ++c)
                    p[c] = mv == 0 ? 0 : (juce::uint8) ((p[c] * (mv + 1)) / 256);
            }
        }
    }

    dest.drawImageAt (copy, 0, 0);
}

//==============================================================================
SyncRepaintComponent::SyncRepaintComponent()
    : vblank (this, [this] { onFrame (juce::Time::getMillisecondCounterHiRes() / 1000.0); })
{
}

SyncRepaintComponent::~SyncRepaintComponent() = default;

void SyncRepaintComponent::onFrame (double now)
{
    // A JUCE component also counts as disabled when a parent is, so disabling a graph stops its
    // canvas as well.
    if (! isEnabled())
        return;

    // Repaints fall on vertical blanks, so the real rate can be below the limit: at 40 a second
    // the gap is 25 ms, and a 60 Hz display with a blank every 16.7 ms repaints on every second
    // one, 30 times a second.
    if (now - lastRepaintTime >= 1.0 / (double) framesPerSecond)
    {
        lastRepaintTime = now;
        repaint();
    }
}

//==============================================================================
SyncRepaintProxy::SyncRepaintProxy (juce::Component* targetComponent)
    : target (targetComponent),
      sharedData (getSharedData()),
      vblank (targetComponent, [this] { onFrame (juce::Time::getMillisecondCounterHiRes() / 1000.0); })
{
}

SyncRepaintProxy::~SyncRepaintProxy() = default;

void SyncRepaintProxy::onFrame (double timestamp)
{
    if (sharedData != nullptr && sharedData->debug.noGraphPainting.load())
        return;

    if (target != nullptr && target->isEnabled() && timestamp - lastRepaintTime >= 1.0 / (double) framesPerSecond)
    {
        target->repaint();
        // The time moves on a repaint only, so a target enabled again after a long pause is
        // repainted at the next blank.
        lastRepaintTime = timestamp;
    }
}
