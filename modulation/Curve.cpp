/*
 * Turns a sorted list of breakpoints into a continuous curve, and keeps the editable points, the
 * drawn line and the audio thread's copy in step. Edits change the points under the lock, and
 * rebuildPath then sorts them, publishes a copy, redraws the line and notifies listeners. The
 * audio side picks that copy up through refreshAudioCopy and reads it with getAudioValueAt, which
 * shares evaluate with the locked getValueAt. Points set by an edit or read from a record pass
 * through sanitised, so sorting and interpolation meet only finite coordinates.
 */
#include "modulation/Curve.h"

#include "modulation/ModRecord.h"

#include <algorithm>
#include <cmath>

namespace
{
// Writer and reader share these keys, so changing a string makes values saved under the old one
// unreadable.
const juce::Identifier numPtsId ("numPts");
const juce::Identifier windowLengthId ("windowLength");
const juce::Identifier xId ("x");
const juce::Identifier yId ("y");
const juce::Identifier activeId ("active");
const juce::Identifier curveXId ("curve_x");
const juce::Identifier curveYId ("curve_y");
const juce::Identifier curveTypeId ("curveType");

bool byX (const Curve::Point& a, const Curve::Point& b) noexcept
{
    return a.x < b.x;
}
} // namespace

//==============================================================================
Curve::Curve()
{
    // Reserving the full limit up front means that adding points later does not reallocate the
    // vector.
    points.reserve ((size_t) maxPoints);

    Point first, last;
    first.x = 0.0f;
    first.y = 0.0f;
    last.x = 1.0f;
    last.y = 1.0f;
    points.push_back (first);
    points.push_back (last);

    rebuildPath (0.0f, 1.0f);
}

Curve::~Curve() = default;

// Limits the four coordinates to 0..1 and replaces NaN or infinity with 0.5, the default of a new
// point. The active flag and curveType pass through unchanged.
Curve::Point Curve::sanitised (Point p) noexcept
{
    const auto unit = [] (float v, float fallback) noexcept
    {
        return std::isfinite (v) ? juce::jlimit (0.0f, 1.0f, v) : fallback;
    };

    p.x = unit (p.x, 0.5f);
    p.y = unit (p.y, 0.5f);
    p.curve_x = unit (p.curve_x, 0.5f);
    p.curve_y = unit (p.curve_y, 0.5f);
    return p;
}

//==============================================================================
float Curve::evaluate (const Point* pts, int n, float x) noexcept
{
    // Needs points sorted by x. Positions outside the points hold the nearest end's value, and a
    // non-finite x gives the first point's.
    if (n <= 0 || pts == nullptr)
        return 0.0f;

    if (! std::isfinite (x) || x <= pts[0].x)
        return pts[0].y;

    // Together with the test above, this leaves x strictly inside the points, so the search below
    // finds neither the first point nor the end and both neighbours exist. Where points share an
    // x, the last of them starts the segment, which makes a vertical step.
    if (x >= pts[n - 1].x)
        return pts[n - 1].y;

    // The last point at or before x, and the one after it.
    const auto* next = std::upper_bound (pts, pts + n, x, [] (float v, const Point& p) { return v < p.x; });
    const auto& q = *next;
    const auto& p = *(next - 1);
    const float span = q.x - p.x;
    const float c = span > 0.0f ? (x - p.x) / span : 0.0f;

    switch (p.curveType)
    {
        case 0:
            return p.y + c * (q.y - p.y);
        case 1:
        {
            // A quadratic bend that meets both end points. With curve_y 0.5 the factor reduces to
            // h, a straight line; halfway along, curve_y 1 gives 0.75 of the rise and curve_y 0
            // gives 0.25.
            const float h = juce::jlimit (0.0f, 1.0f, c);
            return p.y + (2.0f * p.curve_y * (h - h * h) + h * h) * (q.y - p.y);
        }
        default:
            return 1.0f;
    }
}

float Curve::getValueAt (float x) const
{
    // Positions are scaled by the visible range: with a range of 0.5, x 0.25 reads the curve at
    // 0.5. A range of 0 or less leaves x unscaled, which also avoids dividing by zero.
    const float range = visibleRange.load (std::memory_order_relaxed);
    const juce::ScopedLock sl (lock);
    return evaluate (points.data(), (int) points.size(), range > 0.0f ? x / range : x);
}

float Curve::getAudioValueAt (float x) const noexcept
{
    const float range = visibleRange.load (std::memory_order_relaxed);
    // Without a copy, evaluate receives a null list and returns 0.
    const auto* copy = audioPoints.get();
    return evaluate (copy != nullptr ? copy->data() : nullptr, copy != nullptr ? (int) copy->size() : 0,
                     range > 0.0f ? x / range : x);
}

bool Curve::isAudioCopyEmpty() const noexcept
{
    const auto* copy = audioPoints.get();
    return copy == nullptr || copy->empty();
}

void Curve::refreshAudioCopy() noexcept
{
    // A held lock means an edit is in progress: the last copy stays.
    if (audioPoints.holdsNewest() || ! lock.tryEnter())
        return;

    // The lock was taken by tryEnter, so it has to be released by hand.
    audioPoints.acquireNewest();
    lock.exit();
}

void Curve::publishPoints()
{
    auto copy = std::make_unique<PointList> (points.begin(), points.begin() + juce::jmin ((int) points.size(), maxPoints));

    // An editor may have moved a point without sorting yet.
    std::sort (copy->begin(), copy->end(), byX);
    publishedPoints.publish (std::move (copy));
}

//==============================================================================
void Curve::sortPoints()
{
    // Stable, so points with equal x keep their order and a vertical step keeps its direction.
    std::stable_sort (points.begin(), points.end(), byX);
}

void Curve::rebuildPath (float start, float end)
{
    {
        // Held across sorting, publishing and drawing; getValueAt and publishPoints run inside it,
        // and getValueAt takes it again, which works because the lock is re-entrant.
        const juce::ScopedLock sl (lock);
        line.clear();
        sortPoints();
        publishPoints();

        if (! points.empty())
        {
            if (! std::isfinite (start)) start = 0.0f;
            if (! std::isfinite (end)) end = 1.0f;

            for (int k = 0; k < pathResolution; ++k)
            {
                // Samples run from start up to one step short of end: over 0..1 the last is
                // 499/500 = 0.998. The value is flipped below because y grows downwards on screen.
                const float x = (float) k / (float) pathResolution * (end - start) + start;
                const float y = 1.0f - getValueAt (x);

                if (k == 0)
                    line.startNewSubPath (x, y);
                else
                    line.lineTo (x, y);
            }
        }
    }

    sendChangeMessage();
}

juce::Path Curve::getPath() const
{
    const juce::ScopedLock sl (lock);
    return line;
}

//==============================================================================
int Curve::getNumPoints() const
{
    const juce::ScopedLock sl (lock);
    return (int) points.size();
}

Curve::Point Curve::getPoint (int index) const
{
    const juce::ScopedLock sl (lock);
    return juce::isPositiveAndBelow (index, (int) points.size()) ? points[(size_t) index] : Point();
}

juce::Array<Curve::Point> Curve::getPoints() const
{
    const juce::ScopedLock sl (lock);
    return juce::Array<Point> (points.data(), (int) points.size());
}

void Curve::setPoint (int index, const Point& point)
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (index, (int) points.size()))
    {
        // The point stays at its index even if its x passes a neighbour, so an index held during a
        // drag remains good until rebuildPath sorts.
        points[(size_t) index] = sanitised (point);
        publishPoints();
    }
}

int Curve::addPoint (const Point& point)
{
    const juce::ScopedLock sl (lock);

    if ((int) points.size() >= maxPoints)
        return -1;

    points.push_back (sanitised (point));
    publishPoints();
    // Valid only until the next sort, which may move the point.
    return (int) points.size() - 1;
}

void Curve::removePoint (int index)
{
    const juce::ScopedLock sl (lock);

    if (juce::isPositiveAndBelow (index, (int) points.size()))
    {
        points.erase (points.begin() + index);
        publishPoints();
    }
}

void Curve::setPoints (const juce::Array<Point>& newPoints)
{
    {
        const juce::ScopedLock sl (lock);
        points.clear();

        // Points beyond maxPoints are dropped. Nothing is published until rebuildPath, so the
        // audio thread keeps its previous copy meanwhile.
        for (int i = 0; i < juce::jmin (newPoints.size(), maxPoints); ++i)
            points.push_back (sanitised (newPoints.getReference (i)));
    }

    rebuildPath (0.0f, 1.0f);
}

//==============================================================================
void Curve::writeToValueTree (juce::ValueTree tree) const
{
    if (! tree.isValid())
        return;

    // Clears children left by an earlier save, so a shorter curve leaves no surplus points behind.
    // The tree refers to shared data, so the caller's record is changed although it is passed by
    // value.
    tree.removeAllChildren (nullptr);

    const juce::ScopedLock sl (lock);
    tree.setProperty (numPtsId, (int) points.size(), nullptr);
    tree.setProperty (windowLengthId, windowLength.load(), nullptr);

    for (size_t i = 0; i < points.size(); ++i)
    {
        const auto& p = points[i];
        auto child = tree.getOrCreateChildWithName ("pt" + juce::String ((int) i), nullptr);
        child.setProperty (xId, p.x, nullptr);
        child.setProperty (yId, p.y, nullptr);
        child.setProperty (activeId, p.active, nullptr);
        child.setProperty (curveXId, p.curve_x, nullptr);
        child.setProperty (curveYId, p.curve_y, nullptr);
        child.setProperty (curveTypeId, p.curveType, nullptr);
    }
}

void Curve::readFromValueTree (juce::ValueTree tree)
{
    if (! tree.isValid())
        return;

    {
        const juce::ScopedLock sl (lock);

        const float w = ModRecord::getFloat (tree, windowLengthId, 1.0f);
        windowLength.store (w > 0.0f ? w : 1.0f);

        // A missing or negative count keeps the current number of points, 0 empties the curve, and
        // 300 is cut to 256.
        int n = ModRecord::getInt (tree, numPtsId, (int) points.size());

        if (n < 0)
            n = (int) points.size();

        n = juce::jmin (n, maxPoints);

        while ((int) points.size() < n)
            points.push_back (Point());

        if (n < (int) points.size())
            points.resize ((size_t) n);

        for (int i = 0; i < n; ++i)
        {
            const auto child = tree.getChildWithName ("pt" + juce::String (i));

            // A point without a child keeps its current values, or the defaults if it was just
            // appended.
            if (! child.isValid())
                continue;

            auto& p = points[(size_t) i];
            Point read;
            read.x = ModRecord::getFloat (child, xId, p.x);
            read.y = ModRecord::getFloat (child, yId, p.y);
            read.active = ModRecord::getInt (child, activeId, p.active ? 1 : 0) != 0;
            read.curve_x = ModRecord::getFloat (child, curveXId, p.curve_x);
            read.curve_y = ModRecord::getFloat (child, curveYId, p.curve_y);
            read.curveType = ModRecord::getInt (child, curveTypeId, p.curveType);
            p = sanitised (read);
        }
    }

    rebuildPath (0.0f, 1.0f);
}
