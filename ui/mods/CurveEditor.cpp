/*
 * Turns mouse and key gestures into edits of a curve and draws the result. A press settles the
 * selection and records where the selected points start, a drag works out new positions or bends
 * from that, and the release ends the gesture. Edits are made on a copy of the points and reach
 * the curve through commit, which sorts them and renumbers the selection. commit also remembers
 * what the curve then holds, so that a change message can be told apart as the editor's own or as
 * one that makes the held indices stale.
 */
#include "ui/mods/CurveEditor.h"

#include "ui/look/StyleSheet.h"
#include "ui/mods/ModUIBase.h"

#include <algorithm>
#include <numeric>
#include <vector>

namespace
{
// Exact float comparison is enough, because the remembered points were read back from the curve
// itself and not worked out a second time.
bool samePoint (const Curve::Point& a, const Curve::Point& b) noexcept
{
    return a.active == b.active && a.x == b.x && a.y == b.y && a.curve_x == b.curve_x
           && a.curve_y == b.curve_y && a.curveType == b.curveType;
}

// Order counts: the same points in another order are a difference, since the selection refers to
// them by index.
bool samePoints (const juce::Array<Curve::Point>& a, const juce::Array<Curve::Point>& b) noexcept
{
    if (a.size() != b.size())
        return false;

    for (int i = 0; i < a.size(); ++i)
        if (! samePoint (a.getReference (i), b.getReference (i)))
            return false;

    return true;
}

float distanceToSegment (juce::Point<float> p, juce::Point<float> a, juce::Point<float> b) noexcept
{
    const auto ab = b - a;
    const float len2 = ab.x * ab.x + ab.y * ab.y;

    if (len2 > 0.0f)
    {
        const float t = ((p - a).x * ab.x + (p - a).y * ab.y) / len2;

        if (t >= 0.0f && t <= 1.0f)
            return p.getDistanceFrom (a + ab * t);
    }

    return juce::jmin (p.getDistanceFrom (a), p.getDistanceFrom (b));
}
} // namespace

//==============================================================================
CurveEditor::CurveEditor (Curve* c)
    : curve (c)
{
    setName ("curveEditor");
    setWantsKeyboardFocus (true);
    // Keys arrive through the KeyListener interface, which needs both the registration and the
    // keyboard focus asked for above.
    addKeyListener (this);
    enableEdgeFade (*this);

    if (curve != nullptr)
        curve->addChangeListener (this);
}

CurveEditor::~CurveEditor()
{
    // Both registrations hold plain pointers to this editor, so they must be undone here. The
    // curve has to be still alive at this point.
    removeKeyListener (this);

    if (curve != nullptr)
        curve->removeChangeListener (this);
}

void CurveEditor::setCurve (Curve* newCurve)
{
    if (newCurve == nullptr || newCurve == curve)
        return;

    if (curve != nullptr)
        curve->removeChangeListener (this);

    // Indices and press position belong to the old curve and are reset. The clipboard is left
    // alone, so points copied from one curve can be pasted into another.
    curve = newCurve;
    selection.clear();
    dragStart.clear();
    pressedPoint = -1;
    lastPress = { -1.0f, -1.0f };
    hasCommitted = false;
    curve->rebuildPath (0.0f, 1.0f);
    curve->addChangeListener (this);
    repaint();
}

void CurveEditor::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // A change that is not this editor's last edit (a load): the indices
    // held may point at other points now.
    if (curve == nullptr)
        return;

    // The message that follows an own edit finds equal points and keeps the selection, which lets
    // a drag go on through its many commits.
    if (! hasCommitted || ! samePoints (curve->getPoints(), lastCommitted))
        dropStaleState();
}

void CurveEditor::dropStaleState()
{
    // lastPress survives, being a pixel position and not an index. With hasCommitted cleared, each
    // further message drops the state again until the next commit.
    selection.clear();
    dragStart.clear();
    pressedPoint = -1;
    bandActive = false;
    hasCommitted = false;
    repaint();
}

//==============================================================================
juce::Point<float> CurveEditor::toPixels (float x, float y) const noexcept
{
    // y is flipped, as curve values grow upwards and pixels downwards: at 200 by 100 and a range
    // of 1, (0.5, 0.25) lands on (100, 75). A range of zero or less is read as 1.
    const float r = curve != nullptr ? curve->visibleRange.load() : 1.0f;
    return { x * (r > 0.0f ? r : 1.0f) * (float) getWidth(), (1.0f - y) * (float) getHeight() };
}

CurveEditor::Points CurveEditor::readPoints() const
{
    return curve != nullptr ? curve->getPoints() : Points();
}

int CurveEditor::findPointAt (juce::Point<float> p) const
{
    const auto pts = readPoints();

    // The hit area is a square, not a circle, and where two overlap the point earlier in the curve
    // wins.
    for (int i = 0; i < pts.size(); ++i)
    {
        const auto q = toPixels (pts[i].x, pts[i].y);

        if (std::abs (q.x - p.x) <= 10.0f && std::abs (q.y - p.y) <= 10.0f)
            return i;
    }

    return -1;
}

int CurveEditor::findSegmentAt (juce::Point<float> p) const
{
    const auto pts = readPoints();

    // Distance is taken to the straight line between the two points, not to the bent line on
    // screen. With fewer than two points the loop doesn't run and the result is -1.
    for (int i = 0; i + 1 < pts.size(); ++i)
        if (distanceToSegment (p, toPixels (pts[i].x, pts[i].y), toPixels (pts[i + 1].x, pts[i + 1].y)) <= 12.0f)
            return i;

    return -1;
}

// Callers must bring the selection in line with the indices of the points they pass before
// calling, since it is renumbered from those to the sorted order.
void CurveEditor::commit (Points pts)
{
    if (curve == nullptr)
        return;

    // order lists old indices by new place, and newIndex is its inverse. For x values 0.5, 0.9,
    // 0.1, order is 2, 0, 1 and newIndex is 1, 2, 0, so a selected 0 becomes 1. The stable sort
    // keeps points with equal x from swapping places.
    std::vector<int> order ((size_t) pts.size());
    std::iota (order.begin(), order.end(), 0);
    std::stable_sort (order.begin(), order.end(), [&pts] (int a, int b) { return pts[a].x < pts[b].x; });

    std::vector<int> newIndex (order.size());
    Points sorted;

    for (size_t k = 0; k < order.size(); ++k)
    {
        newIndex[(size_t) order[k]] = (int) k;
        sorted.add (pts[order[k]]);
    }

    // Entries keep their place in the list even when invalid, becoming -1, because dragStart is
    // matched to the selection by place. The next press or key removes them.
    for (auto& s : selection)
        s = juce::isPositiveAndBelow (s, (int) newIndex.size()) ? newIndex[(size_t) s] : -1;

    if (juce::isPositiveAndBelow (pressedPoint, (int) newIndex.size()))
        pressedPoint = newIndex[(size_t) pressedPoint];

    curve->setPoints (sorted);
    // Read back after setPoints and not copied from sorted, so the later comparison is with what
    // the curve really holds.
    lastCommitted = curve->getPoints();
    hasCommitted = true;
    repaint();
}

//==============================================================================
void CurveEditor::mouseDown (const juce::MouseEvent& e)
{
    // Indices that no longer fit are removed first; the loop below that records the start
    // positions relies on it.
    const int n = readPoints().size();
    selection.removeIf ([n] (int s) { return ! juce::isPositiveAndBelow (s, n); });

    bandActive = false;
    lastPress = e.position;
    pressedPoint = findPointAt (e.position);
    const int s = findSegmentAt (lastPress);

    if (pressedPoint >= 0)
    {
        // Shift toggles the pressed point. Without it, a press on an unselected point selects that
        // one alone, while a press on a selected point keeps the group so that it can be dragged.
        if (e.mods.isShiftDown())
        {
            if (selection.contains (pressedPoint))
                selection.removeAllInstancesOf (pressedPoint);
            else
                selection.add (pressedPoint);
        }
        else if (! selection.contains (pressedPoint))
        {
            selection = { pressedPoint };
        }
    }
    else if (selection.size() < 2 || s == -1)
    {
        // Not reached when two or more points are selected and the press is on a segment: that
        // drag moves the group. With fewer, clearing the selection is what makes mouseDrag bend
        // the segment.
        selection.clear();
    }

    const auto pts = readPoints();
    dragStart.clear();

    for (auto i : selection)
        dragStart.add ({ pts[i].x, pts[i].y });

    repaint();
}

void CurveEditor::mouseDrag (const juce::MouseEvent& e)
{
    const float w = (float) juce::jmax (1, getWidth()), h = (float) juce::jmax (1, getHeight());
    const auto press = e.mouseDownPosition;
    auto pts = readPoints();

    if (! selection.isEmpty())
    {
        // Positions come from the recorded start plus the whole offset, so a point held at an edge
        // returns properly. At a width of 200, a start of 0.9 dragged by 40 pixels stops at 1, and
        // back at 10 pixels it reads 0.95.
        const float dx = (e.position.x - press.x) / w;
        const float dy = (press.y - e.position.y) / h;

        for (int k = 0; k < selection.size(); ++k)
        {
            const int i = selection[k];

            if (! juce::isPositiveAndBelow (i, pts.size()))
                continue;

            const auto start = juce::isPositiveAndBelow (k, dragStart.size()) ? dragStart[k] : juce::Point<float>();
            pts.getReference (i).x = juce::jlimit (0.0f, 1.0f, start.x + dx);
            pts.getReference (i).y = juce::jlimit (0.0f, 1.0f, start.y + dy);
        }

        // With the button down, drawCurve looks for the segment at lastPress; -1 lies left of the
        // points, so no bend handle is drawn during the drag.
        lastPress = { -1.0f, -1.0f };
        commit (pts);
        return;
    }

    // pressedPoint can be set with nothing selected when a shift press has just deselected the
    // last point.
    if (pressedPoint >= 0 || findSegmentAt (press) != -1)
    {
        bool bent = false;

        for (int i = 0; i + 1 < pts.size(); ++i)
        {
            const auto a = toPixels (pts[i].x, pts[i].y);
            const auto b = toPixels (pts[i + 1].x, pts[i + 1].y);

            // The press picks the segment, not the current position, so the mouse may leave the
            // column without bending a neighbour. Both ends are included, so a press exactly on a
            // shared x bends both segments.
            if (press.x < a.x || press.x > b.x)
                continue;

            // The left point carries the bend of its segment as shares of the way to the right
            // one. Between (40, 80) and (140, 20), a mouse at (65, 50) gives 0.25 and 0.5.
            auto& p = pts.getReference (i);

            // Ends on one pixel column or row leave that share as it is.
            if (b.x != a.x)
                p.curve_x = juce::jlimit (0.0f, 1.0f, (e.position.x - a.x) / (b.x - a.x));

            if (b.y != a.y)
                p.curve_y = juce::jlimit (0.0f, 1.0f, (e.position.y - a.y) / (b.y - a.y));

            bent = true;
        }

        if (bent)
        {
            lastPress = { -1.0f, -1.0f };
            commit (pts);
        }

        return;
    }

    bandActive = true;
    const auto a = press.toInt(), b = e.position.toInt();
    // Taking minimum and absolute difference gives a valid rectangle whichever way the band is
    // drawn.
    band = { juce::jmin (a.x, b.x), juce::jmin (a.y, b.y), std::abs (a.x - b.x), std::abs (a.y - b.y) };
    repaint();
}

void CurveEditor::mouseUp (const juce::MouseEvent& e)
{
    if (bandActive)
    {
        bandActive = false;
        selection.clear();
        const auto pts = readPoints();

        for (int i = 0; i < pts.size(); ++i)
        {
            const auto q = toPixels (pts[i].x, pts[i].y);

            if (q.x >= (float) band.getX() && q.x < (float) band.getRight()
                && q.y >= (float) band.getY() && q.y < (float) band.getBottom())
                selection.add (i);
        }

        repaint();
    }
    else if (! e.mouseWasDraggedSinceMouseDown() && pressedPoint >= 0 && ! e.mods.isShiftDown() && selection.size() > 1)
    {
        // A plain click on one of several selected points narrows the selection to it. This waits
        // for the release because at the press it could still have become a group drag.
        selection = { pressedPoint };
        repaint();
    }

    dragStart.clear();
    pressedPoint = -1;
}

void CurveEditor::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (curve == nullptr)
        return;

    auto pts = readPoints();
    const int hit = findPointAt (e.position);

    if (hit >= 0)
    {
        // The selection is renumbered for the shorter list before commit sees it: deleting point 1
        // from a selection of 1 and 3 leaves 3, which becomes 2.
        selection.removeAllInstancesOf (hit);

        for (auto& s : selection)
            if (s > hit)
                --s;

        pts.remove (hit);
        commit (pts);
        return;
    }

    if (pts.size() >= Curve::maxPoints)
        return;

    Curve::Point p;
    p.active = false;
    p.x = juce::jlimit (0.0f, 1.0f, e.position.x / (float) juce::jmax (1, getWidth()));
    p.y = juce::jlimit (0.0f, 1.0f, 1.0f - e.position.y / (float) juce::jmax (1, getHeight()));
    p.curve_x = 0.5f;
    p.curve_y = 0.5f;
    p.curveType = 1;
    pts.add (p);
    // The new point is last in the copy for now; commit moves this index to its sorted place. Its
    // bend of 0.5 both ways puts the handle midway to the next point.
    selection = { pts.size() - 1 };
    lastPress = { -1.0f, -1.0f };
    commit (pts);
}

bool CurveEditor::keyPressed (const juce::KeyPress& key, juce::Component*)
{
    const auto code = key.getKeyCode();
    const bool ctrl = key.getModifiers().isCtrlDown() || key.getModifiers().isCommandDown();
    auto pts = readPoints();
    selection.removeIf ([&pts] (int s) { return ! juce::isPositiveAndBelow (s, pts.size()); });

    if (ctrl && (code == 'c' || code == 'C'))
    {
        clipboard.clear();

        for (auto i : selection)
            clipboard.add (pts[i]);
    }
    else if (ctrl && (code == 'v' || code == 'V'))
    {
        if (clipboard.isEmpty())
            return true;

        // Pasting starts at the last press and replaces what lies in the span. Copied x values 0.2
        // and 0.5 pasted at 0.5 clear 0.5 to 0.8 and land on its ends. After a drag lastPress is
        // -1, so the start falls just below 0 and the first point is held at 0.
        const float p = getWidth() > 0 ? lastPress.x / (float) getWidth() : 0.0f;
        float lo = clipboard[0].x, hi = clipboard[0].x;

        for (const auto& c : clipboard)
        {
            lo = juce::jmin (lo, c.x);
            hi = juce::jmax (hi, c.x);
        }

        // Runs backwards so that a removal doesn't shift the indices still to be checked.
        for (int i = pts.size(); --i >= 0;)
            if (pts[i].x >= p && pts[i].x <= p + (hi - lo))
                pts.remove (i);

        selection.clear();

        // Works on copies, leaving the clipboard ready for another paste. Points past the right
        // edge are held at 1, and the paste stops at the point limit.
        for (auto c : clipboard)
        {
            if (pts.size() >= Curve::maxPoints)
                break;

            c.x = juce::jlimit (0.0f, 1.0f, c.x - lo + p);
            pts.add (c);
            selection.add (pts.size() - 1);
        }

        commit (pts);
    }
    else if (code == juce::KeyPress::deleteKey || code == juce::KeyPress::backspaceKey)
    {
        if (selection.isEmpty())
            return true;

        // The selection is in click order, so it is sorted and removed from the highest index
        // down; otherwise each removal would shift the indices after it.
        auto doomed = selection;
        doomed.sort();

        for (int k = doomed.size(); --k >= 0;)
            pts.remove (doomed[k]);

        selection.clear();
        commit (pts);
    }

    return true;
}

void CurveEditor::mouseMove (const juce::MouseEvent& e)
{
    // The cursor announces what a press would do, with the same tests as mouseDown: move a point,
    // bend a segment, or drag a group of two or more by a segment.
    if (findPointAt (e.position) >= 0)
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    else if (findSegmentAt (e.position) < 0)
        setMouseCursor (juce::MouseCursor::NormalCursor);
    else if (selection.size() < 2)
        setMouseCursor (juce::MouseCursor::UpDownResizeCursor);
    else
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);

    // The bend handle follows the hovering mouse, so each move needs a new drawing.
    repaint();
}

//==============================================================================
void CurveEditor::paint (juce::Graphics& g)
{
    g.fillAll (findColour (StyleSheet::shadeColourId));
    drawCurve (g);

    if (bandActive)
    {
        const auto accent = findColour (StyleSheet::accentColourId);
        g.setColour (accent.withAlpha (0.15f));
        g.fillRect (band);
        g.setColour (accent.withAlpha (0.5f));
        g.drawRect (band, 1);
    }

    drawAmbientLight (g, *this);

    const auto edge = findColour (StyleSheet::controlColourId);
    g.setGradientFill (juce::ColourGradient::vertical (edge, 0.0f, edge.withAlpha (0.0f).withRotatedHue (0.05f),
                                                       (float) (getHeight() / 3)));
    g.drawRect (getLocalBounds().toFloat(), 2.5f);
}

void CurveEditor::drawCurve (juce::Graphics& g)
{
    if (curve == nullptr || getWidth() <= 8 || getHeight() <= 8)
        return;

    // Copies, each taken under the curve's lock for a moment.
    const auto pts = readPoints();
    auto line = curve->getPath();
    const float w = (float) getWidth(), h = (float) getHeight();

    const juce::Graphics::ScopedSaveState save (g);
    // Shrinks the drawing about its centre to leave 4 pixels on each side: at a width of 200, 0
    // goes to 4 and 200 to 196. At 8 pixels or less the factor would be zero or negative, hence
    // the early return. Hit tests ignore this shift, which is well inside their 10 pixel reach.
    g.addTransform (juce::AffineTransform::scale (1.0f - 8.0f / w, 1.0f - 8.0f / h, w * 0.5f, h * 0.5f));

    const auto control = findColour (StyleSheet::controlColourId);
    const auto accent = findColour (StyleSheet::accentColourId);
    const auto lineColour = control.withMultipliedLightness (1.5f).withAlpha (0.75f);
    const float r = curve->visibleRange.load() > 0.0f ? curve->visibleRange.load() : 1.0f;

    // The line in the same mapping as the points.
    line.applyTransform (juce::AffineTransform::scale (r * w, h));
    g.setColour (lineColour);
    g.strokePath (line, juce::PathStrokeType (1.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    for (int i = 0; i < pts.size(); ++i)
    {
        const auto p = toPixels (pts[i].x, pts[i].y);
        const auto c = selection.contains (i) ? accent : lineColour;
        const juce::Rectangle<float> dot (p.x - 3.0f, p.y - 3.0f, 6.0f, 6.0f);
        g.setColour (c.withMultipliedBrightness (0.75f));
        g.fillEllipse (dot);
        g.setColour (c);
        g.drawEllipse (dot, 2.0f);
    }

    // The bend handle of the segment the mouse concerns.
    const bool down = isMouseButtonDown();
    const bool over = isMouseOver();
    const auto mouse = getMouseXYRelative().toFloat();

    for (int i = 0; i + 1 < pts.size(); ++i)
    {
        const auto p = toPixels (pts[i].x, pts[i].y);
        const auto q = toPixels (pts[i + 1].x, pts[i + 1].y);
        // While hovering, the right end is excluded, so at a shared point just one segment shows
        // its handle.
        bool show = false;

        if (down)
            show = p.x <= lastPress.x && lastPress.x <= q.x;
        else if (over)
            show = p.x <= mouse.x && mouse.x < p.x + (float) (int) (q.x - p.x) && mouse.y >= 0.0f && mouse.y < h;

        if (! show)
            continue;

        // The reverse of the bend formula in mouseDrag: a share of 0.25 between 40 and 140 puts
        // the handle back at 65.
        const juce::Point<float> handle (p.x + (q.x - p.x) * pts[i].curve_x, p.y + (q.y - p.y) * pts[i].curve_y);
        const auto k = accent.withMultipliedLightness (1.5f).withAlpha (0.66f);
        g.setColour (k);
        g.drawEllipse (handle.x - 2.0f, handle.y - 2.0f, 4.0f, 4.0f, 1.5f);
        g.setColour (k.withAlpha (0.33f));
        g.drawLine ({ handle, p }, 1.5f);
        g.drawLine ({ handle, q }, 1.5f);
    }

    const float t = curve->playPosition.load();

    // A position of 0 draws no play line; otherwise it is a fraction of the width, so 0.5 at 200
    // pixels centres the line on 100.
    if (t > 0.0f)
    {
        g.setGradientFill (juce::ColourGradient::vertical (accent.withAlpha (0.75f).withMultipliedLightness (1.5f), 0.0f,
                                                           accent.withAlpha (0.33f), h));
        g.fillRect (t * w - 0.5f, 0.0f, 1.0f, h);
    }
}
