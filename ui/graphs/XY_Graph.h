#pragma once

#include <JuceHeader.h>

#include <array>
#include <memory>

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "ui/look/ColorShiftingComponent.h"

// A framework image of the given format and size (software pixels; this
// platform has no other backing to switch off).
juce::Image makeUnbackedImage (juce::Image::PixelFormat format, int width, int height, bool clearImage,
                               const juce::ImageType& type = juce::SoftwareImageType());

// Text colour for drawing over a background: light over dark and mid-grey
// backgrounds, dark over lighter ones, keeping the text colour's hue.
juce::Colour legibleInk (juce::Colour text, juce::Colour background);

// The base of the program's animated graphs: a picture rendered by the
// subclass into one of two images, shown by a child canvas that repaints from
// the display's vertical blank, and an XY pad over two parameters of a
// processor (horizontal position: xParam, vertical: yParam) whose marker
// shows their values, their recent modulation and the modulated position.
//
// The images have the graph's size (at most 1280 x 720) times the physical
// pixel scale the canvas is painted at (1 or 2), so a 2x screen gets a sharp
// picture. Subclasses draw in component coordinates through
// getImageTransform.
//
// Threads: message thread only. The audio thread writes the parameters'
// values, modulation and history; they are read here without locks.
class XY_Graph : public ColorShiftingComponent
{
public:
    XY_Graph (InternalPlugin* plugin, int xIndex, int yIndex);
    ~XY_Graph() override;

    //==============================================================================
    void mouseDown (const juce::MouseEvent&) override;
    void mouseDrag (const juce::MouseEvent&) override;
    void mouseUp (const juce::MouseEvent&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    // Draws one frame into the back image (the one getFrontIndex does not select).
    virtual void renderGraph() = 0;
    // False while disabled, while the processor's "Enabled" is 0, or (with
    // both parameters bound) while either is neither held nor in a gesture.
    virtual bool isGraphActive();
    // Drawn over the picture by the canvas when the grid is on.
    virtual void drawGrid (juce::Graphics&) {}
    // Positions (component coordinates) and normalised values.
    virtual float xToValue (float x) const;
    virtual float yToValue (float y) const;
    virtual float valueToX (float v) const;
    virtual float valueToY (float v) const;

    //==============================================================================
    // Binds the two parameters of a processor (indices into its parameter
    // array; -1 or an index past the array binds nothing) or two given ones.
    void bindParameters (InternalPlugin* processor, int xIndex, int yIndex);
    void setParameters (MidiParam* x, MidiParam* y);
    MidiParam* getXParam() const noexcept { return xParam.get(); }
    MidiParam* getYParam() const noexcept { return yParam.get(); }
    InternalPlugin* getPlugin() const noexcept { return plugin.get(); }
    // True between a press that began gestures and its release.
    bool isDragging() const noexcept { return gestureX != nullptr || gestureY != nullptr; }

    // What the canvas does in one displayed frame: once canRender holds,
    // renders when active (or when nothing was rendered yet) and swaps the
    // images. Tests and snapshots call it directly.
    void renderFrame (float pixelScale = 1.0f);

    // True when the subclass may render: the graph is on screen and the
    // editor is ready, or renderOffscreen is set.
    bool canRender();
    // Snapshots and tests render without a window.
    bool renderOffscreen = false;

    juce::Image& getBackImage() noexcept { return images[frontIndex ? 0 : 1]; }
    const juce::Image& getFrontImage() const noexcept { return images[frontIndex ? 1 : 0]; }
    bool getFrontIndex() const noexcept { return frontIndex; }
    bool hasRenderedFrame() const noexcept { return hasRendered; }
    // Component coordinates to image pixels.
    juce::AffineTransform getImageTransform() const;

    // Draws the marker of the bound parameters (the canvas calls it).
    void drawValueMarker (juce::Graphics& g);
    static void drawMarkerDot (juce::Graphics& g, const juce::Component& graph, juce::Point<float> p, juce::Colour c);

    static constexpr int maxImageWidth = 1280, maxImageHeight = 720;

    //==============================================================================
    // The child that shows the picture; repaints at most 40 times a second.
    class GraphCanvas : public SyncRepaintComponent
    {
    public:
        explicit GraphCanvas (XY_Graph& owner);
        ~GraphCanvas() override;
        void paint (juce::Graphics&) override;

    private:
        XY_Graph& owner;
    };

    bool showMarker = true;
    bool showGrid = true;
    juce::TextButton gridButton { "i" };

protected:
    // Replaces both images by cleared ones of the graph's size at the scale.
    void makeImages (float pixelScale);
    void paintCanvas (juce::Graphics& g, juce::Component& canvasComponent);

    juce::WeakReference<InternalPlugin> plugin;
    juce::WeakReference<MidiParam> xParam, yParam;
    std::array<juce::Image, 2> images;
    bool frontIndex = false;
    bool hasRendered = false;
    float imageScale = 1.0f;
    std::unique_ptr<GraphCanvas> canvas;

private:
    // The parameters a mouse press began gestures on: the release ends
    // exactly those, even when the binding changed in between.
    juce::WeakReference<MidiParam> gestureX, gestureY;
    double lastFpsTime = 0.0;
    float fps = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (XY_Graph)
};
