/*
 * Checks the helpers that colour and repaint the panels. Nested panels each derive their colours
 * from their parent, so the shift grows with depth and updates have to run from the outside in.
 * Further tests cover the conditions for rendering, the filter that fades an image toward its
 * border, and the two repaint throttles, which are driven with made-up frame times in seconds. The
 * readiness and proxy tests change flags in the shared data, which the code under test reads back,
 * so the order of those writes matters.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/StyleSheet.h"

namespace
{
// A panel that updates its colours at every paint and counts colour changes.
struct Panel : ColorShiftingComponent
{
    void paint (juce::Graphics&) override { updateColours(); }
    // JUCE calls this from setColour when a stored colour really changes, so a count that stands
    // still shows that an update set nothing new.
    void colourChanged() override { ++colourChanges; }
    int colourChanges = 0;
};

// Three panels inside each other under a plain root that carries the style sheet, so c is three
// shifts away from the sheet's own colours.
struct Nest
{
    Nest()
    {
        root.setLookAndFeel (&sheet);
        root.setSize (100, 100);
        root.addAndMakeVisible (a);
        a.addAndMakeVisible (b);
        b.addAndMakeVisible (c);
    }

    // Detaches the sheet before the members go. The sheet is also declared first, so it is
    // destroyed last, after the components that used it.
    ~Nest() { root.setLookAndFeel (nullptr); }

    // Parents first: c reads what b has just stored, and b what a has stored. In another order a
    // new seed would need several rounds to reach c.
    void updateAll()
    {
        a.updateColours();
        b.updateColours();
        c.updateColours();
    }

    StyleSheet sheet;
    juce::Component root;
    Panel a, b, c;
};
} // namespace

TEST (ColorShiftingComponent, ShiftAccumulatesWithDepth)
{
    Nest nest;
    // A bright, saturated seed: colours are stored in 8 bits, so the turns
    // are measured where a step of 1/255 is small.
    nest.sheet.setSeedColour (juce::Colour (0xff40c0ff));
    nest.updateAll();

    for (const auto id : ColorShiftingComponent::shiftedColourIds)
    {
        const auto base = nest.sheet.findColour (id);
        const auto third = nest.c.findColour (id);

        // Each level multiplies brightness by 0.95, and 0.95 cubed is about 0.857. The tolerance
        // allows three steps of 1/255, one rounding for each level.
        EXPECT_NEAR (third.getBrightness(), base.getBrightness() * 0.857f, 3.0f / 255.0f) << id;

        // The hue of a dark or greyish colour is too coarse in 8 bits to measure a small turn, so
        // those colours are checked for brightness only.
        if (base.getSaturation() * base.getBrightness() > 0.2f)
        {
            float turn = third.getHue() - base.getHue();
            // Hue wraps at 1, so the difference is brought back into 0 to 1: from 0.98 to 0.04 it
            // is -0.94, and subtracting its floor of -1 gives 0.06.
            turn -= std::floor (turn);
            EXPECT_NEAR (turn, 0.06f, 0.015f) << id;
        }
    }

    // Framework widgets inside take the shifted text and an opaque background.
    EXPECT_EQ (nest.c.findColour (juce::Label::textColourId), nest.c.findColour (StyleSheet::textColourId));
    EXPECT_EQ (nest.c.findColour (juce::Label::backgroundColourId), nest.c.findColour (StyleSheet::backgroundColourId));
    EXPECT_TRUE (nest.c.findColour (juce::Label::outlineColourId).isTransparent());
    EXPECT_EQ (nest.c.findColour (juce::TextEditor::highlightColourId).getFloatAlpha(), 0.4f);
}

TEST (ColorShiftingComponent, UnchangedParentSetsNothingAndOrphansKeepTheirColours)
{
    Nest nest;
    nest.updateAll();
    const int changes = nest.c.colourChanges;
    nest.c.updateColours();
    EXPECT_EQ (nest.c.colourChanges, changes);

    // A new seed reaches the panel at its next update.
    nest.sheet.setSeedColour (juce::Colour (0xff40a060));
    nest.updateAll();
    EXPECT_GT (nest.c.colourChanges, changes);

    // Without a parent there is nothing to derive from, so the update must leave the panel without
    // colours of its own.
    Panel orphan;
    orphan.updateColours();
    EXPECT_EQ (orphan.colourChanges, 0);
    EXPECT_FALSE (orphan.isColourSpecified (StyleSheet::seedColourId));
}

TEST (ColorShiftingComponent, ColourShiftKeepsBrightnessFactor)
{
    Panel panel;
    panel.setColourShift (0.5f, 1.4f);
    EXPECT_EQ (panel.hueShift, 0.5f);
    EXPECT_EQ (panel.saturationFactor, 1.4f);
    // Only hue and saturation are arguments of setColourShift, so brightness stays at the 0.95
    // that the depth test relies on.
    EXPECT_EQ (panel.brightnessFactor, 0.95f);
}

TEST (ColorShiftingComponent, ReadinessNeedsPeerPaintedEditorTimeAndSize)
{
    auto shared = getSharedData();
    Panel panel;
    panel.setSize (50, 50);
    EXPECT_FALSE (ColorShiftingComponent::isReadyToRender (&panel)); // no peer
    EXPECT_FALSE (ColorShiftingComponent::isReadyToRender (nullptr));

    if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        GTEST_SKIP() << "no display";

    // Gives the panel a peer. With the painted flag set as well, the time since the editor's start
    // is the one condition still unmet.
    panel.addToDesktop (0);
    shared->debug.editorPainted = true;

    // The delay counts from the editor's start, not from boot.
    ColorShiftingComponent::markEditorStarted();
    EXPECT_FALSE (ColorShiftingComponent::isReadyToRender (&panel));

    // Polls for up to two seconds and runs the message loop in between, so the test depends on no
    // exact delay and can't hang.
    const auto end = juce::Time::getMillisecondCounter() + 2000;
    while (! ColorShiftingComponent::isReadyToRender (&panel) && juce::Time::getMillisecondCounter() < end)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);

    EXPECT_TRUE (ColorShiftingComponent::isReadyToRender (&panel));

    shared->debug.editorPainted = false; // the editor was re-parented
    EXPECT_FALSE (ColorShiftingComponent::isReadyToRender (&panel));
    shared->debug.editorPainted = true;

    juce::Component child;
    panel.addAndMakeVisible (child);
    child.setSize (20, 20);
    EXPECT_TRUE (ColorShiftingComponent::isReadyToRender (&child));
    // A width of 0 is enough to fail, although the height is still 20.
    child.setSize (0, 20);
    EXPECT_FALSE (ColorShiftingComponent::isReadyToRender (&child));
    panel.removeFromDesktop();
}

//==============================================================================
TEST (EdgeFadeFilter, EdgeWidthIsCappedAndScaled)
{
    struct Case { int w, h, edge; };
    // The width is 0.03 of the shorter side, rounded down and at most 40: 20 gives 0.6 and so 0,
    // 300 gives 9, and 2000 would give 60 but is cut to 40.
    const Case cases[] = { { 1000, 20, 0 }, { 2000, 2000, 40 }, { 500, 300, 9 }, { 100, 1000, 3 } };

    for (const auto& c : cases)
        EXPECT_EQ (EdgeFadeFilter::getEdgeWidth (c.w, c.h, 0.03f), c.edge) << c.w << "x" << c.h;
}

TEST (EdgeFadeFilter, FadesTheBorderAndKeepsTheCentre)
{
    EdgeFadeFilter filter;
    juce::Image source (juce::Image::ARGB, 400, 400, true);
    // Opaque white, so the alpha found in the result comes from the fade alone.
    source.clear (source.getBounds(), juce::Colours::white);

    juce::Image out (juce::Image::ARGB, 400, 400, true);
    {
        juce::Graphics g (out);
        filter.applyEffect (source, g, 1.0f, 1.0f);
    }

    EXPECT_LT (out.getPixelAt (0, 0).getAlpha(), 20);
    EXPECT_LT (out.getPixelAt (200, 0).getAlpha(), 40);
    EXPECT_EQ (out.getPixelAt (200, 200).getAlpha(), 255);
    EXPECT_EQ (out.getPixelAt (200, 200), juce::Colours::white);
    // Between the border and the centre the fade has to rise inward, so row 6 is more opaque than
    // row 1.
    EXPECT_GT (out.getPixelAt (200, 6).getAlpha(), out.getPixelAt (200, 1).getAlpha());

    // The mask is kept for the same size and rebuilt for another.
    const auto* maskData = filter.getMask().getPixelData();
    {
        juce::Graphics g (out);
        filter.applyEffect (source, g, 1.0f, 1.0f);
    }
    // The same pixel data address means the mask was reused and not built again with equal
    // contents.
    EXPECT_EQ (filter.getMask().getPixelData(), maskData);

    juce::Image smaller (juce::Image::ARGB, 200, 100, true);
    {
        juce::Graphics g (out);
        // The target is still 400 wide, so a mask width of 200 shows that the mask follows the
        // source image.
        filter.applyEffect (smaller, g, 1.0f, 1.0f);
    }
    EXPECT_EQ (filter.getMask().getWidth(), 200);
}

//==============================================================================
TEST (SyncRepaintComponent, ThrottlesAndStopsWhileDisabled)
{
    SyncRepaintComponent component;
    component.onFrame (1.0);
    EXPECT_EQ (component.lastRepaintTime, 1.0);
    component.onFrame (1.02); // within 25 ms
    EXPECT_EQ (component.lastRepaintTime, 1.0);
    // Only 6 ms after the skipped frame but 26 ms after the last repaint. A skipped frame must not
    // restart the wait, or a fast display would never repaint.
    component.onFrame (1.026);
    EXPECT_EQ (component.lastRepaintTime, 1.026);

    component.setEnabled (false);
    component.onFrame (2.0);
    EXPECT_EQ (component.lastRepaintTime, 1.026);
    component.setEnabled (true);
    // The same time as the frame ignored while disabled. It is accepted now because the ignored
    // frame left lastRepaintTime alone.
    component.onFrame (2.0);
    EXPECT_EQ (component.lastRepaintTime, 2.0);
}

TEST (SyncRepaintProxy, StopsWithNoGraphPainting)
{
    auto shared = getSharedData();

    struct Proxied : juce::Component, SyncRepaintProxy
    {
        // Component is listed first and so is already constructed when its pointer is handed to
        // the proxy.
        Proxied() : SyncRepaintProxy (this) {}
    } proxied;

    proxied.onFrame (1.0);
    EXPECT_EQ (proxied.lastRepaintTime, 1.0);

    shared->debug.noGraphPainting = true;
    // A full second later, so the throttle would let it through and only the flag can hold it
    // back.
    proxied.onFrame (2.0);
    EXPECT_EQ (proxied.lastRepaintTime, 1.0);

    // The panel variant keeps repainting.
    SyncRepaintComponent component;
    component.onFrame (2.0);
    EXPECT_EQ (component.lastRepaintTime, 2.0);

    // Clears the shared flag, both to show that the proxy resumes and to leave it off for tests
    // that run later.
    shared->debug.noGraphPainting = false;
    proxied.onFrame (2.0);
    EXPECT_EQ (proxied.lastRepaintTime, 2.0);
}
