/*
 * Runs an animated graph that doubles as a control pad for two parameters. The canvas child's
 * paint drives the display: paintCanvas calls renderFrame, which has renderGraph fill the back
 * image when the graph is active or has no frame yet, then flips frontIndex so that the finished
 * image becomes the front one and is stretched over the canvas. Marker and grid are drawn on top
 * of it. Mouse presses and drags turn positions into normalised values and write them to the bound
 * parameters between the start and end of a gesture. makeImages clears hasRendered, which forces
 * one fresh frame even from an idle graph.
 */
#include "ui/graphs/XY_Graph.h"

#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

// Sizes are raised to at least 1 x 1, so a graph that has not been laid out yet (0 x 0) still gets
// a valid image.
juce::Image makeUnbackedImage (juce::Image::PixelFormat format, int width, int height, bool clearImage,
                               const juce::ImageType& type)
{
    return juce::Image (format, juce::jmax (1, width), juce::jmax (1, height), clearImage, type);
}

juce::Colour legibleInk (juce::Colour text, juce::Colour background)
{
    // Light text holds on backgrounds up to a mid grey; above, dark ink.
    if (background.getPerceivedBrightness() <= 0.45f)
        return text.getPerceivedBrightness() >= 0.6f ? text : text.withBrightness (0.95f);

    return text.getPerceivedBrightness() <= 0.3f ? text : text.withBrightness (0.2f);
}

namespace
{
constexpr juce::uint32 gridOnArgb = 0xffd3d3d3;
constexpr juce::uint32 gridOffArgb = 0xff555555;

// NaN and the infinities become 0, because jlimit alone would let a NaN through into a parameter
// or a coordinate.
float clamp01 (float v) noexcept
{
    return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : 0.0f;
}

// Either amount counts whatever its sign, and a parameter with sources attached counts even while
// both amounts are 0.
bool hasModulation (const ParameterValueObject& vo) noexcept
{
    const float a = std::abs (vo.modulationAmount.load (std::memory_order_relaxed));
    const float b = std::abs (vo.displayModulation.load (std::memory_order_relaxed));
    return juce::jmax (a, b) > 0.0f || vo.hasModulationSources();
}

// A missing object or an empty history reads as 0, so the trail can pair a modulated parameter
// with one that has recorded nothing. The caller must already have wrapped k into the history's
// size.
float historyEntry (const ParameterValueObject* vo, int count, int k) noexcept
{
    if (vo == nullptr || count <= 0)
        return 0.0f;

    const float e = vo->modulationHistory[(size_t) k].load (std::memory_order_relaxed);
    return std::isfinite (e) ? e : 0.0f;
}
} // namespace

//==============================================================================
XY_Graph::XY_Graph (InternalPlugin* processor, int xIndex, int yIndex)
    : plugin (processor)
{
    // Placeholders, so getFrontImage and getImageTransform have valid images before the first
    // resized call.
    for (auto& image : images)
        image = makeUnbackedImage (juce::Image::ARGB, 500, 500, true);

    bindParameters (processor, xIndex, yIndex);

    canvas = std::make_unique<GraphCanvas> (*this);
    canvas->setInterceptsMouseClicks (false, false);
    canvas->setOpaque (false);
    // The component keeps just a pointer to the effect. edgeFade is part of the canvas itself, so
    // it lives as long as it is needed.
    canvas->setComponentEffect (&canvas->edgeFade);
    addAndMakeVisible (*canvas);

    gridButton.setClickingTogglesState (true);
    // Matches the initial value of showGrid; the two must start alike, because the state is copied
    // across on a click only.
    gridButton.setToggleState (true, juce::dontSendNotification);
    gridButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (gridOnArgb));
    gridButton.setColour (juce::TextButton::buttonColourId, juce::Colour (gridOffArgb));
    gridButton.setColour (juce::TextButton::textColourOnId, juce::Colour (gridOffArgb));
    gridButton.setColour (juce::TextButton::textColourOffId, juce::Colour (gridOnArgb));
    gridButton.setTooltip ("Grid");
    gridButton.onClick = [this]
    {
        showGrid = gridButton.getToggleState();
        // Above the minimum size, resized rebuilds the images and clears hasRendered, so an idle
        // graph also renders once more after the switch.
        resized();
        repaint();
    };
    addAndMakeVisible (gridButton);
    // Takes back the visibility set just before: a panel that wants the switch has to show it
    // itself.
    gridButton.setVisible (false);
}

XY_Graph::~XY_Graph()
{
    // A press still held ends its gestures, so the host sees them balanced.
    if (auto* x = gestureX.get())
        x->endGesture();

    if (auto* y = gestureY.get())
        y->endGesture();

    // The canvas paints through a reference to this graph, so it has to go before the images and
    // parameters it reads.
    canvas.reset();
}

// Both references are cleared first, so a negative index on either side leaves the whole pad
// unbound: 3 and -1 bind nothing. The processor is kept even then, and isGraphActive goes on
// following its enabled parameter.
void XY_Graph::bindParameters (InternalPlugin* processor, int xIndex, int yIndex)
{
    plugin = processor;
    xParam = nullptr;
    yParam = nullptr;

    if (processor == nullptr || xIndex < 0 || yIndex < 0)
        return;

    xParam = processor->params[xIndex];
    yParam = processor->params[yIndex];
}

// Leaves plugin as it was, so the enabled state still comes from the processor bound before, if
// there is one.
void XY_Graph::setParameters (MidiParam* x, MidiParam* y)
{
    xParam = x;
    yParam = y;
}

//==============================================================================
float XY_Graph::xToValue (float x) const
{
    return getWidth() > 0 ? clamp01 (x / (float) getWidth()) : 0.0f;
}

float XY_Graph::yToValue (float y) const
{
    // Pixels grow downwards and values upwards, hence the flip: in a graph 200 high, y = 50 gives
    // 1 - 50 / 200 = 0.75, and valueToY (0.75) gives 50 again. Positions outside the graph are
    // held at 0 or 1.
    return getHeight() > 0 ? clamp01 (1.0f - y / (float) getHeight()) : 0.0f;
}

float XY_Graph::valueToX (float v) const
{
    return (float) getWidth() * clamp01 (v);
}

float XY_Graph::valueToY (float v) const
{
    return (float) getHeight() * (1.0f - clamp01 (v));
}

bool XY_Graph::isGraphActive()
{
    if (! isEnabled())
        return false;

    if (auto* p = plugin.get())
        if (p->enabledParam.getCurrentValue() == 0.0f)
            return false;

    auto* x = xParam.get();
    auto* y = yParam.get();

    // With either parameter missing there is no gesture to wait for, so the graph runs
    // continuously.
    if (x == nullptr || y == nullptr)
        return true;

    return x->isHeldOrInGesture() && y->isHeldOrInGesture();
}

//==============================================================================
void XY_Graph::mouseDown (const juce::MouseEvent& e)
{
    auto* x = xParam.get();
    auto* y = yParam.get();

    // With just one parameter bound a press does nothing, so gestures are begun in pairs.
    if (x == nullptr || y == nullptr)
        return;

    // A press without a release in between (a lost mouse-up) ends the old gestures first.
    if (auto* old = gestureX.get())
        old->endGesture();

    if (auto* old = gestureY.get())
        old->endGesture();

    const float vx = xToValue (e.position.x);
    const float vy = yToValue (e.position.y);

    // The parameter is remembered so that mouseUp or the destructor can end its gesture. The value
    // is written after beginGesture, so it falls inside the gesture.
    gestureX = x;
    x->beginGesture();
    x->setNormalisedValue (vx, true);

    gestureY = y;
    y->beginGesture();
    y->setNormalisedValue (vy, true);
}

void XY_Graph::mouseDrag (const juce::MouseEvent& e)
{
    setMouseCursor (juce::MouseCursor::NoCursor);

    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr || y == nullptr)
        return;

    x->setNormalisedValue (xToValue (e.position.x), true);
    y->setNormalisedValue (yToValue (e.position.y), true);
}

void XY_Graph::mouseUp (const juce::MouseEvent&)
{
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // The weak reference turns null if the parameter was deleted during the drag, and its gesture
    // is then skipped.
    if (auto* x = gestureX.get())
        x->endGesture();

    if (auto* y = gestureY.get())
        y->endGesture();

    // Cleared so that isDragging turns false and the next press does not end the same gestures a
    // second time.
    gestureX = nullptr;
    gestureY = nullptr;
}

//==============================================================================
void XY_Graph::resized()
{
    // Below this size the old images stay in use; renderFrame applies the same limits before it
    // rebuilds them.
    if (getWidth() > 40 && getHeight() > 10)
        makeImages (imageScale);

    if (canvas != nullptr)
    {
        canvas->setBounds (getLocalBounds());
        // Behind the other children, so the picture does not cover the grid button.
        canvas->toBack();
    }

    gridButton.setBounds (0, 0, 20, 20);
}

// Each side is capped on its own before scaling: a graph of 1600 x 600 at scale 2 gets images of
// 2560 x 1200. The old contents are lost, so hasRendered is cleared as well.
void XY_Graph::makeImages (float pixelScale)
{
    imageScale = pixelScale;
    const int w = juce::roundToInt ((float) juce::jmin (getWidth(), maxImageWidth) * pixelScale);
    const int h = juce::roundToInt ((float) juce::jmin (getHeight(), maxImageHeight) * pixelScale);
    const auto background = findColour (StyleSheet::backgroundColourId);

    for (auto& image : images)
    {
        image = makeUnbackedImage (juce::Image::ARGB, w, h, true);
        image.clear (image.getBounds(), background);
    }

    hasRendered = false;
}

juce::AffineTransform XY_Graph::getImageTransform() const
{
    const auto& image = images[0];

    if (getWidth() <= 0 || getHeight() <= 0)
        return {};

    // The axes scale independently, since the cap may shorten just one: 1600 x 600 with images of
    // 2560 x 1200 gives 1.6 across and 2 down. Both images share one size, so the first serves for
    // either.
    return juce::AffineTransform::scale ((float) image.getWidth() / (float) getWidth(),
                                         (float) image.getHeight() / (float) getHeight());
}

bool XY_Graph::canRender()
{
    if (renderOffscreen)
        return getWidth() > 0 && getHeight() > 0;

    return ColorShiftingComponent::isReadyToRender (this);
}

//==============================================================================
void XY_Graph::renderFrame (float pixelScale)
{
    // Nothing counts as rendered before the graph may render.
    if (! canRender())
        return;

    // The images follow the physical pixels the canvas is painted at (1x or 2x).
    const float scale = pixelScale > 1.25f ? 2.0f : 1.0f;

    // A factor above 1.25 takes the double-size images, so a display at 1.5 renders at 2x and is
    // scaled down when drawn. Rebuilding clears hasRendered, so the test below renders at once
    // even when idle.
    if (scale != imageScale && getWidth() > 40 && getHeight() > 10)
        makeImages (scale);

    const bool active = isGraphActive();

    if (active || ! hasRendered)
    {
        // The back image must be complete before the flip, which makes it the front one. Until
        // then getFrontImage still returns the previous frame, so a subclass can read that while
        // it draws the new one.
        renderGraph();
        hasRendered = true;
        frontIndex = ! frontIndex;
    }
}

void XY_Graph::paintCanvas (juce::Graphics& g, juce::Component& target)
{
    const bool active = isGraphActive();
    // Rendering comes before drawing, because it may replace the images and decides which one is
    // in front. If there is still no frame, the picture is left out but the grid and the sheen are
    // painted.
    renderFrame (g.getInternalContext().getPhysicalPixelScaleFactor());

    if (hasRendered)
    {
        const auto& front = getFrontImage();
        g.drawImage (front, 0, 0, target.getWidth(), target.getHeight(), 0, 0, front.getWidth(), front.getHeight());
    }

    if (active && showMarker)
        drawValueMarker (g);

    if (showGrid)
        drawGrid (g);

    drawCanvasSheen (g, target);
}

//==============================================================================
void XY_Graph::drawMarkerDot (juce::Graphics& g, const juce::Component& graph, juce::Point<float> p, juce::Colour c)
{
    if (graph.getWidth() < 10 || graph.getHeight() < 10)
        return;

    const auto circle = juce::Rectangle<float> (10.0f, 10.0f).withCentre (p);
    g.setColour (c.withMultipliedAlpha (0.6f));
    g.fillEllipse (circle);
    g.setColour (c);
    g.drawEllipse (circle, 1.3f);
}

void XY_Graph::drawValueMarker (juce::Graphics& g)
{
    auto* x = xParam.get();
    auto* y = yParam.get();

    if (x == nullptr || y == nullptr)
        return;

    const float vX = clamp01 (x->getValue() + x->getModulationValue());
    const float vY = clamp01 (y->getValue() + y->getModulationValue());

    const auto* xo = x->getValueObject();
    const auto* yo = y->getValueObject();

    // The trail of the recent modulation.
    if (xo != nullptr && yo != nullptr)
    {
        const int countX = xo->historyIndex.load (std::memory_order_relaxed);
        const int countY = yo->historyIndex.load (std::memory_order_relaxed);
        // The larger counter sets the length, so a trail appears even when just one parameter has
        // a history.
        const int n = juce::jmax (countX, countY);

        if (n > 0)
        {
            const bool modX = hasModulation (*xo), modY = hasModulation (*yo);
            const auto source = (modX && modY) ? xo->modulationColour.get().interpolatedWith (yo->modulationColour.get(), 0.5f)
                              : modX ? xo->modulationColour.get()
                                     : yo->modulationColour.get();

            // Brightness from the colour's HSL lightness, so pale and dark tints read alike.
            const float lightness = (juce::jmax (source.getFloatRed(), source.getFloatGreen(), source.getFloatBlue())
                                     + juce::jmin (source.getFloatRed(), source.getFloatGreen(), source.getFloatBlue())) * 0.5f;
            // The lightness is the mean of the largest and smallest channel: pure red has 0.5 and
            // gets a trail brightness of 0.375, white has 1 and gets 0.75.
            const auto trail = juce::Colour::fromHSV (source.getHue(), source.getSaturation(), 0.75f * lightness, 1.0f);

            // The loop takes at most 48 steps, oldest first: with n = 100 it covers 52 to 99, each
            // wrapped into the ring. The second modulo keeps k from being negative.
            const int count = juce::jmin (n, 48);
            const int start = n - count;
            const int size = ParameterValueObject::historySize;

            for (int i = 0; i < count; ++i)
            {
                const int k = (((start + i) % size) + size) % size;
                const float mX = historyEntry (xo, countX, k);
                const float mY = historyEntry (yo, countY, k);

                if (mX == 0.0f && mY == 0.0f)
                    continue;

                // t grows towards the newest entry: the oldest has size 2.9 and alpha 0.02, the
                // newest nearly 2.5 and 0.1, so the trail narrows and brightens towards the
                // present.
                const float t = (float) i / (float) count;
                const float dot = (1.0f - t) * 0.4f + 2.5f;
                const float alpha = t * 0.08f + 0.02f;
                const juce::Point<float> centre (valueToX (clamp01 (vX + mX)), valueToY (clamp01 (vY + mY)));

                // Four concentric discs make a soft glow, as their alphas build up towards the
                // middle. For the oldest point they run from 2.9 * 16 = 46.4 pixels across down to
                // 11.6.
                const float diameters[] = { 16.0f, 11.0f, 7.0f, 4.0f };
                const float alphas[] = { 0.3f, 0.6f, 0.85f, 1.0f };

                for (int d = 0; d < 4; ++d)
                {
                    g.setColour (trail.withAlpha (juce::jlimit (0.0f, 1.0f, alpha * alphas[d])));
                    const float r = dot * diameters[d];
                    g.fillEllipse (juce::Rectangle<float> (r, r).withCentre (centre));
                }
            }
        }
    }

    // The dot at the parameters' own values.
    const juce::Point<float> a (valueToX (x->getValue()), valueToY (y->getValue()));
    const auto accent = findColour (StyleSheet::accentColourId);

    // While dragged, a halo marks the handle in hand.
    if (isDragging() && getWidth() >= 10 && getHeight() >= 10)
    {
        g.setColour (accent.withMultipliedAlpha (0.18f));
        g.fillEllipse (juce::Rectangle<float> (26.0f, 26.0f).withCentre (a));
        g.setColour (accent.withMultipliedAlpha (0.6f));
        g.drawEllipse (juce::Rectangle<float> (18.0f, 18.0f).withCentre (a), 1.0f);
    }

    drawMarkerDot (g, *this, a, accent);

    // The modulated position, faded in with its distance from the dot.
    const juce::Point<float> b (valueToX (vX), valueToY (vY));
    const float d = a.getDistanceFrom (b);
    // 0 up to a distance of 8 pixels, 0.5 at 12 and full strength from 16 on.
    const float k = juce::jlimit (0.0f, 1.0f, (d - 8.0f) * 0.125f);
    // A parameter without a colour of its own takes the graph's ink (white
    // would vanish on a light theme).
    const auto ink = legibleInk (findColour (StyleSheet::textColourId), findColour (StyleSheet::backgroundColourId));
    const auto colourX = xo != nullptr && xo->hasColour() ? xo->getColour() : ink;
    const auto colourY = yo != nullptr && yo->hasColour() ? yo->getColour() : ink;
    const auto colour = colourX.interpolatedWith (colourY, 0.5f).withMultipliedAlpha (0.33f * k);

    // The line stops 7 pixels short of both centres to stay clear of the dots, so it has a length
    // only beyond 14. The test also keeps the division by d away from 0.
    if (d > 14.0f)
    {
        const auto dir = (b - a) / d;
        g.setColour (colour);
        g.drawLine ({ a + dir * 7.0f, b - dir * 7.0f }, 1.0f);
    }

    if (d > 8.0f)
        drawMarkerDot (g, *this, b, colour);
}

void XY_Graph::paintOverChildren (juce::Graphics& g)
{
    if (! isShowing() || getWidth() < 50 || getHeight() < 50 || sharedData == nullptr
        || ! sharedData->debug.showDebug.load())
        return;

    // While a button is held the last reading stays. lastFpsTime starts at 0, so the first reading
    // is the inverse of the counter itself, such as 1 / 5000 s, and the fps > 1 test below hides
    // it.
    if (! isMouseButtonDown())
    {
        const double now = juce::Time::getMillisecondCounterHiRes() / 1000.0;

        if (now > lastFpsTime)
            fps = (float) (1.0 / (now - lastFpsTime));

        lastFpsTime = now;
    }

    if (fps > 1.0f)
    {
        g.setColour (juce::Colours::white);
        g.setFont (juce::Font (30.0f));
        g.drawText ("FPS " + juce::String ((int) fps), 10, 35, 100, 30, juce::Justification::centredLeft, true);
    }
}

//==============================================================================
XY_Graph::GraphCanvas::GraphCanvas (XY_Graph& o)
    : owner (o)
{
}

XY_Graph::GraphCanvas::~GraphCanvas() = default;

void XY_Graph::GraphCanvas::paint (juce::Graphics& g)
{
    // A snapshot paints a component that has no window, so renderOffscreen lets it past this test.
    if (getPeer() == nullptr && ! owner.renderOffscreen)
        return;

    owner.paintCanvas (g, *this);
}
