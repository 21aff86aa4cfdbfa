/*
 * Turns an analyser's spectrum into a moving picture on a render thread and draws the newest
 * result on the message thread. Two display slots, with a picture, path and size apiece, keep the
 * sides apart: a frame fills the back slot without the lock, then flips frontDisplay under
 * displayLock. Sizes and gradients travel the other way through inputs, where a serial number
 * tells the next frame what has changed. Frames build on earlier ones, since the trail image and
 * the held peaks survive until a resize. The options strip at the end reports mode and style
 * through onChange but sets the analysis length on the analyser directly.
 */
#include "ui/graphs/FFTGraphView.h"

#include "ui/graphs/XY_Graph.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// The number of display points for a render width.
int pointsFor (int renderWidth) noexcept
{
    // A render width of 150 gives 150 points. Widths under 128 get more points than pixels, and
    // 1024 gets 512, one for two pixels.
    return juce::jlimit (128, 512, renderWidth);
}

// Lays a gradient horizontally from x = 0 to endX. Colour stops are stored as proportions, so they
// stretch with it. The minimum of 1 keeps the two end points apart when the width is 0.
juce::ColourGradient withEnd (juce::ColourGradient g, float endX)
{
    g.point1 = { 0.0f, 0.0f };
    g.point2 = { juce::jmax (1.0f, endX), 0.0f };
    g.isRadial = false;
    return g;
}
} // namespace

juce::ColourGradient FFTGraphView::makeDefaultGradient()
{
    const auto base = juce::Colour (0xff800080).withSaturation (0.7f).withBrightness (0.65f);
    // Both ends are transparent, so the colours fade out at the left and right edges. The 500 does
    // not last: withEnd replaces the end point before the gradient is used here.
    juce::ColourGradient g (base.withAlpha (0.0f), 0.0f, 0.0f, base.withRotatedHue (0.95f).withAlpha (0.0f), 500.0f, 0.0f, false);

    for (const float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
        g.addColour (stop, base.withRotatedHue (stop));

    return g;
}

//==============================================================================
FFTGraphView::FFTGraphView (FFTProcessor& a, bool startThreadAutomatically)
    : juce::Thread ("FFT_Render_Thread"),
      analyser (a),
      options (a)
{
    const auto gradient = makeDefaultGradient();
    // The ends 150 and 300 match the default render and view widths in Inputs, so frames drawn
    // before the first setRenderSize are coloured across their full width.
    inputs.renderGradient = withEnd (gradient, 150.0f);
    inputs.viewGradient = withEnd (gradient, 300.0f);

    if (! startThreadAutomatically)
        return;

    // The posted call may run after the view is gone. The weak reference is null by then, and the
    // call does nothing.
    juce::WeakReference<FFTGraphView> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        if (auto* view = safe.get())
            if (! view->isThreadRunning() && ! view->stopRequested.load())
                view->startThread();
    });
}

FFTGraphView::~FFTGraphView()
{
    // The thread must have ended before the reader claim is released, because a frame still
    // running could claim the analyser again for a view that is being destroyed. notify cuts the
    // current wait short.
    stopRequested.store (true);
    signalThreadShouldExit();
    notify();
    // The loop checks the flags after every wait of at most 20 ms and after
    // every frame: it ends on its own long before the timeout.
    stopThread (2000);
    masterReference.clear();
    analyser.releaseReader (this);
}

bool FFTGraphView::isReadingAnalyser() const noexcept
{
    return analyser.getReader() == this;
}

//==============================================================================
void FFTGraphView::setRenderSize (int w, int h)
{
    // A 300 x 200 view renders at 150 x 100. A side of 30 would give 15 and is raised to 20; a
    // side of 3000 would give 1500 and is cut to 1024.
    const int rw = juce::jlimit (20, 1024, w / 2);
    const int rh = juce::jlimit (20, 1024, h / 2);

    viewWidth.store (w);
    viewHeight.store (h);
    renderWidth.store (rw);
    renderHeight.store (rh);

    const juce::ScopedLock sl (displayLock);
    inputs.viewWidth = w;
    inputs.viewHeight = h;
    inputs.renderWidth = rw;
    inputs.renderHeight = rh;
    inputs.renderGradient = withEnd (inputs.renderGradient, (float) rw);
    inputs.viewGradient = withEnd (inputs.viewGradient, (float) w);
    ++inputs.sizeSerial;
    // The gradient's end moved with the width, so its serial must change too. Otherwise the render
    // thread would go on using a gradient that spans the old width.
    ++inputs.gradientSerial;
}

void FFTGraphView::setSpectrumGradient (const juce::ColourGradient& gradient)
{
    const juce::ScopedLock sl (displayLock);
    inputs.renderGradient = withEnd (gradient, (float) inputs.renderWidth);
    inputs.viewGradient = withEnd (gradient, (float) inputs.viewWidth);
    ++inputs.gradientSerial;
}

juce::Path FFTGraphView::getFrontPath() const
{
    const juce::ScopedLock sl (displayLock);
    return spectrumPaths[(size_t) frontDisplay];
}

void FFTGraphView::drawInto (juce::Graphics& g)
{
    // Held for the whole draw: the render thread cannot flip the slots meanwhile, so it cannot
    // start painting into the picture being read here.
    const juce::ScopedLock sl (displayLock);

    const int vw = inputs.viewWidth, vh = inputs.viewHeight;

    if (vw < 50 || vh < 50)
        return;

    const auto& image = displayImages[(size_t) frontDisplay];

    if (image.isValid() && image.getWidth() >= 20 && image.getHeight() >= 20)
        g.drawImage (image, 0, 0, vw, vh, 0, 0, image.getWidth(), image.getHeight());

    const auto& path = spectrumPaths[(size_t) frontDisplay];
    // The path is scaled by the size it was built for, not by the current render size. After a
    // resize the old line still fills the view: built 150 wide and shown 600 wide, it is scaled by
    // 4.
    const auto size = pathSizes[(size_t) frontDisplay];

    if (! path.isEmpty() && size.x > 0 && size.y > 0)
    {
        g.setGradientFill (inputs.viewGradient);
        // Opacity is set after the gradient because choosing a new fill replaces it. The transform
        // below applies to the path's points before stroking, so the line stays 1.2 thick at any
        // view size.
        g.setOpacity (0.85f);
        g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt),
                      juce::AffineTransform::scale ((float) vw / (float) size.x, (float) vh / (float) size.y));
    }
}

//==============================================================================
void FFTGraphView::run()
{
    while (! threadShouldExit() && ! stopRequested.load())
    {
        // The interval is a pause between frames, so a full period is 20 ms plus the rendering
        // time. The flags are tested again afterwards so that a wake-up from the destructor does
        // not start another frame.
        wait (frameIntervalMs);

        if (threadShouldExit() || stopRequested.load())
            break;

        renderFrame();
    }
}

void FFTGraphView::takeInputs()
{
    int rw = 0, rh = 0, serial = 0;
    {
        const juce::ScopedLock sl (displayLock);
        rw = inputs.renderWidth;
        rh = inputs.renderHeight;
        serial = inputs.sizeSerial;

        // The frame's serials start at -1 and those of the inputs at 0, so the first frame takes
        // both the gradient and the size.
        if (inputs.gradientSerial != frame.gradientSerial)
        {
            frame.gradient = inputs.renderGradient;
            frame.gradientSerial = inputs.gradientSerial;
        }
    }

    // A new size: new images and arrays, made here outside the lock (the
    // message thread never touches them).
    if (serial != frame.sizeSerial)
    {
        frame.sizeSerial = serial;
        frame.width = rw;
        frame.height = rh;
        frame.renderImage = makeUnbackedImage (juce::Image::ARGB, rw, rh, true);

        const int n = pointsFor (rw);
        frame.spectrum.clearQuick();
        frame.spectrum.insertMultiple (0, 0.0f, n);
        frame.raw.clearQuick();
        frame.raw.insertMultiple (0, 0.0f, n);
        // Held peaks restart at 0 because the point count may differ, and an old index would then
        // stand for another place in the spectrum.
        frame.peaks.clearQuick();
        frame.peaks.insertMultiple (0, 0.0f, n);
    }
}

void FFTGraphView::updateActivity()
{
    // The stamp is read before the clock. The other way round, a stamp written in between could be
    // later than now, and an unsigned difference would wrap to a huge value.
    const auto last = analyser.lastProcessTime.load (std::memory_order_relaxed);
    const auto now = juce::Time::getMillisecondCounter();

    if (last != 0 && now - last <= 100)
    {
        signalPresent.store (true);

        if (activityMax > activity)
            activity = juce::jlimit (0.0f, activityMax, activity + 10.0f);
    }
    else
    {
        signalPresent.store (false);

        if (activity > 0.0f)
            activity = activity - 5.0f < 0.0f ? 0.0f : juce::jmin (activityMax, activity - 5.0f);
    }
}

void FFTGraphView::buildPath (juce::Path& path, int n, int rw, int rh, bool difference) const
{
    path.clear();
    // Two points at the top left fix the path's bounds to the picture's corner.
    path.startNewSubPath (0.0f, 0.0f);
    path.startNewSubPath (0.0f, 1.0f);

    bool started = false;

    for (int j = 0; j < n; ++j)
    {
        const float v = frame.peaks.getUnchecked (j);

        // A skipped point leaves no hole: the line runs straight from the last good point to the
        // next one.
        if (std::isinf (v) && v > 0.0f)
            continue;

        if (std::isnan (v))
            continue;

        float y;

        if (difference)
        {
            // Maps -24..24 to bottom..top, with 0 at mid-height. For rh = 150, v = 12 gives t =
            // 0.75 and y = 37.5.
            const float t = (v - diffMinDb) / (diffMaxDb - diffMinDb);
            y = (1.0f - t) * (float) rh;
        }
        else
        {
            // Here 0 lies just above the bottom edge and about 7.9 reaches the top. For rh = 150,
            // v = 0 gives y = 148.5 and v = 4 gives 73.5.
            y = (0.99f - v / 8.0f) * (float) rh;
        }

        // Values may leave the picture by one height either way, so steep lines keep their slope
        // at the edge while coordinates stay bounded.
        y = juce::jlimit (-(float) rh, 2.0f * (float) rh, y);
        const float x = (float) j / (float) n * (float) rw;

        if (! started)
        {
            // The outline rises from the bottom left corner to the height of the first usable
            // point, even if that point lies further right, so the shape always begins at x = 0.
            path.startNewSubPath (0.0f, (float) rh);
            path.lineTo (0.0f, y);
            started = true;
        }

        path.lineTo (x, y);
    }

    // The last point lies at (n - 1) / n of the width. This line takes the outline to the bottom
    // right corner, so filling covers the area under the curve.
    path.lineTo ((float) rw, (float) rh);
}

bool FFTGraphView::renderFrame()
{
    takeInputs();

    const int rw = frame.width, rh = frame.height;
    const int n = frame.spectrum.size();

    if (rw < 20 || rh < 20 || n == 0)
        return false;

    // One reader per analyser queue.
    if (! analyser.claimReader (this))
        return false;

    // With a transform size of 2048, frames are dropped until 512 samples are queued. The front
    // picture then stays as it was.
    if (analyser.getNumQueuedSamples() < analyser.getFFTSize() / 4)
        return false;

    // The mode is read once, so that the values, the peak rule and the path of this frame agree
    // even if the message thread changes it midway.
    const bool difference = differenceMode.load();
    const float* values = difference ? analyser.getRelativeSpectrum (n) : analyser.getSpectrum (n, true);

    if (values == nullptr)
        return false;

    for (int j = 0; j < n; ++j)
    {
        const float m = values[j];
        frame.spectrum.setUnchecked (j, m);
        frame.raw.setUnchecked (j, m);

        const float p = frame.peaks.getUnchecked (j);
        float held;

        if (difference)
        {
            // The larger distance from 0 wins, whatever its sign; otherwise the held value moves
            // 0.25 towards 0 without crossing it. With p = 3, m = -4 gives -4, while m = -1 gives
            // 2.75.
            if (std::abs (m) > std::abs (p))
                held = m;
            else if (p > 0.0f)
                held = juce::jmax (0.0f, p - 0.25f);
            else
                held = juce::jmin (0.0f, p + 0.25f);
        }
        else
        {
            // Rises at once and falls by 0.25 a frame, not below 0. With p = 3, m = 2 gives 2.75.
            // A NaN in m fails the comparison, so the old peak just decays.
            held = m > p ? m : juce::jmax (p - 0.25f, 0.0f);
        }

        frame.peaks.setUnchecked (j, std::isfinite (held) || (std::isinf (held) && held > 0.0f) ? held : 0.0f);
    }

    // Reading frontDisplay without the lock is enough here, because only this thread writes it.
    const int back = 1 - frontDisplay;
    auto& path = spectrumPaths[(size_t) back];
    buildPath (path, n, rw, rh, difference);

    const auto bounds = path.getBounds();

    if (bounds.getWidth() <= 0.0f || bounds.getHeight() <= 0.0f)
        return false;

    updateActivity();

    // The trail: fade, drift right and up, grey out without a signal.
    auto& image = frame.renderImage;
    // The factor varies at random from 0.9 up to the cap of 0.98, so the trail loses at least two
    // per cent of its alpha each frame.
    image.multiplyAllAlphas (juce::jmin (random.nextFloat() * 0.1f + baseFade, 0.98f));

    // Integer division: 400 gives a drift of 2 pixels, while render widths under 200 give 0 and
    // the trail fades in place.
    const int drift = rw / 200;

    if (drift > 0 && drift < rw && drift < rh)
    {
        image.moveImageSection (drift, 0, 0, drift, rw - drift, rh - drift);
        // The move leaves old pixels in the strips it uncovers at the left and the bottom. Without
        // clearing, they would smear into the trail.
        image.clear ({ 0, 0, drift, rh });
        image.clear ({ 0, rh - drift, rw, drift });
    }

    if (! signalPresent.load())
        image.desaturate();

    const float a = activity / activityMax;

    if (a > 0.0f)
    {
        juce::Graphics g (image);
        g.setGradientFill (frame.gradient);

        if (difference)
        {
            g.setOpacity (0.1f * a);
            g.strokePath (path, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::butt));
        }
        else
        {
            // One fill is faint; the shape gains strength by being painted over the fading trail
            // frame after frame. Activity scales it, so new shapes fade in and out with the
            // signal.
            g.setOpacity (0.075f * a);
            g.fillPath (path);
        }
    }

    // The back picture is the render side's until the switch below.
    auto& display = displayImages[(size_t) back];

    // After a resize the two pictures are replaced one at a time, each on its turn as back
    // picture. Until then the front may still have the old size, which drawInto allows for. A
    // reused picture must be cleared, because the translucent trail is blended over its content.
    if (! display.isValid() || display.getWidth() != rw || display.getHeight() != rh)
        display = makeUnbackedImage (juce::Image::ARGB, rw, rh, true);
    else
        display.clear (display.getBounds());

    {
        // The trail is copied, not handed over, since the next frame goes on changing it. The
        // block ends the drawing context before the switch.
        juce::Graphics g (display);
        g.drawImageAt (image, 0, 0);
    }

    pathSizes[(size_t) back] = { rw, rh };

    {
        // Waits for a drawInto in progress. Picture, path and size are complete by now, so they
        // become visible together, and the old front slot is free for the next frame.
        const juce::ScopedLock sl (displayLock);
        frontDisplay = back;
    }

    ++framesRendered;
    return true;
}

//==============================================================================
namespace
{
juce::Path makeStyleIconPath()
{
    // The outline is 13 wide and 10 high in units of its own; the ImageFitted buttons scale it to
    // their size.
    const juce::Point<float> points[] = { { 0, 10 }, { 1, 8 }, { 3, 0 }, { 5, 8 }, { 6, 8 }, { 7, 3 }, { 8, 8 }, { 12, 8 }, { 13, 10 } };
    juce::Path p;
    p.startNewSubPath (points[0]);

    for (size_t i = 1; i < std::size (points); ++i)
        p.lineTo (points[i]);

    p.closeSubPath();
    return p;
}

std::unique_ptr<juce::DrawablePath> makeStyleIcon (int style, juce::Colour text)
{
    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (makeStyleIconPath());

    if (style == 0)
    {
        const juce::Colour red (0xffff0000);
        juce::ColourGradient g (red, 0.0f, 0.0f, red, 10.0f, 0.0f, false);

        for (const float stop : { 0.2f, 0.4f, 0.6f, 0.8f })
            g.addColour (stop, red.withRotatedHue (stop));

        icon->setFill (g);
    }
    else if (style == 1)
    {
        icon->setFill (text);
    }
    else
    {
        juce::ColourGradient g (text, 0.0f, 0.0f, text, 10.0f, 0.0f, false);
        g.addColour (0.5, juce::Colour (0xffffa500));
        icon->setFill (g);
    }

    return icon;
}
} // namespace

// Since C++17 the declaration in the class already defines this array; older standards need this
// line because the array is indexed at run time.
constexpr float FFTGraphView::GraphOptions::lengthsMs[3];

FFTGraphView::GraphOptions::GraphOptions (FFTProcessor& a)
    : analyser (a)
{
    const auto text = findColour (StyleSheet::textColourId);

    // The order of the names fixes the numbers: a button's index is what displayMode holds and
    // onChange reports. The same goes for the styles and lengths below.
    for (const auto* name : { "Out", "In/Out", "Diff" })
    {
        auto* b = modeButtons.add (new juce::TextButton (name));
        b->setClickingTogglesState (false);
        addAndMakeVisible (b);
    }

    int style = 0;

    for (const auto* name : { "Spectrum", "Mono", "Highlight" })
    {
        auto* b = styleButtons.add (new juce::DrawableButton (name, juce::DrawableButton::ImageFitted));
        auto icon = makeStyleIcon (style++, text);
        // The button makes its own copy of the drawable, so the icon can be destroyed at the end
        // of each pass.
        b->setImages (icon.get());
        b->setTooltip (name);
        addAndMakeVisible (b);
    }

    for (const auto* name : { "S", "M", "L" })
    {
        auto* b = lengthButtons.add (new juce::TextButton (name));
        addAndMakeVisible (b);
    }

    for (int i = 0; i < 3; ++i)
    {
        lengthButtons[i]->onClick = [this, i]
        {
            lengthIndex = i;
            // The length goes straight to the analyser and does not call onChange, unlike the two
            // other rows.
            analyser.setFFTSizeMs (lengthsMs[i], true);
            refreshButtons();
        };

        modeButtons[i]->onClick = [this, i]
        {
            displayMode = i;

            // Both values are passed whichever row was clicked. The strip does not change the
            // view's difference mode itself; that is up to the receiver.
            if (onChange != nullptr)
                onChange (displayMode, colourStyle);

            refreshButtons();
        };

        styleButtons[i]->onClick = [this, i]
        {
            colourStyle = i;

            if (onChange != nullptr)
                onChange (displayMode, colourStyle);

            refreshButtons();
        };
    }

    refreshButtons();
}

FFTGraphView::GraphOptions::~GraphOptions() = default;

void FFTGraphView::GraphOptions::refreshButtons()
{
    for (int i = 0; i < 3; ++i)
    {
        modeButtons[i]->setToggleState (i == displayMode, juce::dontSendNotification);
        styleButtons[i]->setToggleState (i == colourStyle, juce::dontSendNotification);
        lengthButtons[i]->setToggleState (i == lengthIndex, juce::dontSendNotification);
    }
}

void FFTGraphView::GraphOptions::resized()
{
    // The height left after 36 fixed pixels is split into six equal parts: three button rows and
    // the space above each. A height of 156 gives c = 20, with rows at y = 40, 84 and 128 and the
    // last one ending at 148.
    const float c = (float) (getHeight() - 16 - 20) / 6.0f;
    const int rowHeight = (int) c;
    const int columnWidth = (getWidth() - 8) / 3;
    // Column positions are computed in floating point, so the division's remainder does not add up
    // across the row. A width of 98 gives columns at 4, 34 and 64, each 30 wide.
    const int columns[] = { 4, (int) ((float) (getWidth() - 8) / 3.0f + 4.0f), (int) (2.0f * (float) (getWidth() - 8) / 3.0f + 4.0f) };

    const int modeY = (int) (c + 20.0f);

    for (int i = 0; i < 3; ++i)
        modeButtons[i]->setBounds (columns[i], modeY, columnWidth, rowHeight);

    const int styleY = (int) ((float) modeButtons[0]->getBottom() + c + 4.0f);

    for (int i = 0; i < 3; ++i)
        styleButtons[i]->setBounds (columns[i], styleY, columnWidth, rowHeight);

    const int lengthY = (int) ((float) styleButtons[0]->getBottom() + c + 4.0f);

    for (int i = 0; i < 3; ++i)
        lengthButtons[i]->setBounds (columns[i], lengthY, columnWidth, rowHeight);
}

void FFTGraphView::GraphOptions::paint (juce::Graphics& g)
{
    updateColours();

    // Passing true counts the child buttons as well, so the panel stays bright while the mouse is
    // over one of them.
    const bool hot = isMouseOverOrDragging (true);
    auto panel = findColour (StyleSheet::panelColourId);
    auto edge = findColour (StyleSheet::edgeColourId);

    if (hot)
    {
        panel = panel.withMultipliedBrightness (1.3f);
        edge = edge.withMultipliedBrightness (1.3f);
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (panel);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);
    g.setColour (edge);
    g.drawRoundedRectangle (1.0f, 1.0f, w - 2.0f, h - 2.0f, 4.0f, 1.0f);

    // Dark titles on a light panel.
    const auto text = legibleInk (findColour (StyleSheet::textColourId), panel);

    g.setColour (text);
    g.setFont (fontWithKerning (15.0f, juce::Font::italic, 0.0f));
    g.drawText ("Spectrum", 0, 0, getWidth(), 20, juce::Justification::centred, true);

    g.setColour (text.withAlpha (0.7f));
    g.setFont (fontWithKerning (13.0f, juce::Font::italic, 0.0f));

    // The first button of each row supplies the row's y, so the captions follow the layout in
    // resized, in the 15 pixels above the buttons.
    const std::pair<const char*, juce::Component*> rows[] = { { "type", modeButtons[0] }, { "color", styleButtons[0] }, { "length", lengthButtons[0] } };

    for (const auto& row : rows)
        g.drawText (row.first, 0, row.second->getY() - 15, getWidth(), 15, juce::Justification::centred, true);
}
