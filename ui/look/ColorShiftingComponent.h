#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <memory>

class MySharedData;

// The base of the program's panels. At paint time (updateColours) a panel
// takes its parent's colours and shifts them a little in hue, saturation and
// brightness, so nested panels stand apart while all follow the one seed
// colour of the look-and-feel. The shift accumulates with depth.
//
// Threading: message thread only. Holds the process's MySharedData for its
// lifetime (debug switches, the editor-painted flag, the edge template).
class ColorShiftingComponent : public juce::Component
{
public:
    ColorShiftingComponent();
    ~ColorShiftingComponent() override;

    // Takes the parent's colours, shifted, when the parent's seed colour moved
    // since the last call; returns after one comparison otherwise. Panels call
    // it at the start of their paint.
    void updateColours();

    // Sets the framework widgets' colour ids on this component from the
    // parent's text and base colours, shifted. Called by updateColours.
    void applyJuceColourIds();

    // The brightness factor stays as it is.
    void setColourShift (float newHueShift, float newSaturationFactor);

    // S(c): c with the hue turned, the saturation and brightness multiplied (clamped).
    juce::Colour shift (juce::Colour c) const;

    // True when component can be drawn by a background renderer: it is on
    // the desktop through a peer with a native window, at least 500 ms have
    // passed since the editor started (markEditorStarted), the editor has
    // painted since its last re-parenting, and it has a size.
    static bool isReadyToRender (juce::Component* component);

    // The editor calls this when it is created: the readiness delay counts
    // from here (the framework's millisecond counter counts from boot). Until
    // the first call it counts from the first panel's construction.
    static void markEditorStarted();
    static constexpr juce::uint32 readinessDelayMs = 500;

    // The colour ids updateColours shifts, in the order it sets them.
    static const std::array<int, 8> shiftedColourIds;

    float hueShift = 0.02f;
    float saturationFactor = 1.01f;
    float brightnessFactor = 0.95f;

protected:
    std::shared_ptr<MySharedData> sharedData;

private:
    // The parent's colour for id: its own, else its look-and-feel's.
    juce::Colour parentColour (int colourId) const;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ColorShiftingComponent)
};

//==============================================================================
// Softens the edges of a component's picture: its alpha fades to zero over a
// border of fade x the picture's size (at most 40 pixels), shaped by a nine-
// slice template. The mask is kept until the picture's size changes.
class EdgeFadeFilter : public juce::ImageEffectFilter
{
public:
    EdgeFadeFilter();
    ~EdgeFadeFilter() override;

    void applyEffect (juce::Image& sourceImage, juce::Graphics& destContext,
                      float scaleFactor, float alpha) override;

    // The border width in pixels for a picture of w x h.
    static int getEdgeWidth (int w, int h, float fade);

    // The mask made for the last picture (single channel).
    const juce::Image& getMask() const noexcept { return mask; }

    // The 128 x 128 template: MySharedData's when it has one, else one made here.
    static juce::Image makeEdgeTemplate();

    float fade = 0.03f;

private:
    juce::Image mask;
    int maskWidth = 0, maskHeight = 0;
    float maskFade = 0.0f;
    std::shared_ptr<MySharedData> sharedData;
};

//==============================================================================
// A panel that repaints itself from the display's vertical-blank callback at
// most framesPerSecond times a second, while it is enabled. Subclasses that
// want faded edges install edgeFade as their component effect.
class SyncRepaintComponent : public ColorShiftingComponent
{
public:
    SyncRepaintComponent();
    ~SyncRepaintComponent() override;

    // The vertical-blank step, with the clock in seconds; public for tests.
    void onFrame (double nowSeconds);

    EdgeFadeFilter edgeFade;
    double lastRepaintTime = 0.0;
    float framesPerSecond = 40.0f;

private:
    juce::VBlankAttachment vblank;
};

//==============================================================================
// Gives any component the same throttled repaint; the component derives from
// it and passes itself. Stops while "No Graph Painting" is set.
class SyncRepaintProxy
{
public:
    explicit SyncRepaintProxy (juce::Component* target);
    virtual ~SyncRepaintProxy();

    // The vertical-blank step, with the frame time in seconds; public for tests.
    void onFrame (double timestampSeconds);

    double lastRepaintTime = 0.0;
    float framesPerSecond = 40.0f;

private:
    juce::Component* target;
    std::shared_ptr<MySharedData> sharedData;
    juce::VBlankAttachment vblank;

    JUCE_DECLARE_NON_COPYABLE (SyncRepaintProxy)
};
