#pragma once

#include <JuceHeader.h>

#include "modulation/Curve.h"
#include "ui/look/ColorShiftingComponent.h"

// Draws and edits a Curve: double-click adds or deletes a point, dragging
// moves the selected points or bends the segment under the press, a drag on
// empty space draws a rubber band that selects, ctrl+C / ctrl+V copy and
// paste the selected points at the last press, Delete and Backspace delete
// them.
//
// The editor holds no pointer into the curve's points: the selection is a
// list of point indices in curve order, and each edit works on a copy of the
// points that it sorts along with the selection before handing it back to the
// curve. When the curve changes by other means (a preset or state load), the
// selection and the press state are dropped.
//
// Threads: message thread only. The curve's owner keeps it alive while the
// editor shows it. Drawing works on a copy of the points and the line taken
// under the curve's lock for a moment each, never holding the lock while
// painting; the audio thread reads the curve's published copy and never
// waits (see Curve).
class CurveEditor : public SyncRepaintComponent,
                    public juce::ChangeListener,
                    public juce::KeyListener
{
public:
    explicit CurveEditor (Curve* curve);
    ~CurveEditor() override;

    // Shows another curve (nothing for null or the same one).
    void setCurve (Curve* newCurve);
    Curve* getCurve() const noexcept { return curve; }

    // The first point within 10 pixels both ways, or -1.
    int findPointAt (juce::Point<float> p) const;
    // The first segment whose line passes within 12 pixels, or -1.
    int findSegmentAt (juce::Point<float> p) const;

    // Selected point indices, in selection order.
    const juce::Array<int>& getSelection() const noexcept { return selection; }
    juce::Point<float> getLastPress() const noexcept { return lastPress; }
    bool isBandActive() const noexcept { return bandActive; }

    // Pixel position of a curve position and back (without the drawing margin).
    juce::Point<float> toPixels (float x, float y) const noexcept;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseDoubleClick (const juce::MouseEvent& e) override;
    bool keyPressed (const juce::KeyPress& key, juce::Component*) override;
    using juce::Component::keyPressed;

    void paint (juce::Graphics& g) override;
    virtual void drawCurve (juce::Graphics& g);

    void changeListenerCallback (juce::ChangeBroadcaster*) override;

private:
    using Points = juce::Array<Curve::Point>;

    Points readPoints() const;
    // Sorts points by x (stable), carrying the selection along, hands them to
    // the curve and keeps them as the editor's own last edit.
    void commit (Points points);
    void dropStaleState();

    Curve* curve = nullptr;
    juce::Array<int> selection;
    juce::Array<juce::Point<float>> dragStart; // parallel to selection
    int pressedPoint = -1;
    juce::Point<float> lastPress { -1.0f, -1.0f };
    juce::Rectangle<int> band;
    bool bandActive = false;
    Points clipboard;
    Points lastCommitted;
    bool hasCommitted = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CurveEditor)
};
