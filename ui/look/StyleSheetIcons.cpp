/*
 * Builds the icon table: buildIconPaths walks the icon numbers, asks makeIcon for a path with its
 * paints and thickness, and writes them into the entry of the same number. The small helpers
 * append to a Path passed by reference, so one path can gather several shapes before line,
 * gradientLine, solid or filledLine pairs it with its paints. An icon therefore has one fill and
 * one stroke, however many shapes it holds. Palette colours are read while building, so a changed
 * palette needs another build to show. getIconPath hands out the bare outline.
 */
#include "ui/look/StyleSheet.h"

// The icon set: line art in a 20 x 20 box, coloured from the palette and a
// few fixed colours. Buttons, menus and selectors copy them.

namespace
{
using namespace juce;

constexpr float pi = MathConstants<float>::pi;
constexpr float twoPi = MathConstants<float>::twoPi;

// What makeIcon returns for one icon. A transparent paint stands for "not drawn", so the receiver
// can copy all four values without asking which kind of icon it has.
struct Icon
{
    Path path;
    FillType fill { Colours::transparentBlack };
    FillType stroke { Colours::transparentBlack };
    float thickness = 0.0f;
};

// The fill is transparent, so closed shapes such as rectangles and ellipses stay hollow.
Icon line (Path p, Colour c, float thickness)
{
    return { std::move (p), FillType (Colours::transparentBlack), FillType (c), thickness };
}

// The stroke's colour runs in a straight line from the top left to the bottom right corner of the
// path's own bounds, not of the 20 x 20 box. The knob of case 1 spans 2 to 18, so its gradient
// goes from (2, 2) to (18, 18).
Icon gradientLine (Path p, Colour top, Colour bottom, float thickness)
{
    // The bounds must be read before the return: the braces are evaluated from left to right, and
    // the first of them moves p away.
    const auto b = p.getBounds();
    return { std::move (p), FillType (Colours::transparentBlack),
             FillType (ColourGradient (top, b.getX(), b.getY(), bottom, b.getRight(), b.getBottom(), false)), thickness };
}

Icon solid (Path p, Colour c)
{
    return { std::move (p), FillType (c), FillType (Colours::transparentBlack), 0.0f };
}

// Fill and stroke share the path, so a detail drawn inside the shape takes the same stroke colour
// as its outline.
Icon filledLine (Path p, Colour fill, Colour stroke, float thickness)
{
    return { std::move (p), FillType (fill), FillType (stroke), thickness };
}

// Starts a sub-path of its own, so no line joins the segment to whatever the path already holds.
void seg (Path& p, float x1, float y1, float x2, float y2)
{
    p.startNewSubPath (x1, y1);
    p.lineTo (x2, y2);
}

// Takes x, y pairs and needs at least one pair, as the first is read unconditionally. Eight
// numbers give a start point and three lines (i = 2, 4, 6). The loop's test on i + 1 drops an odd
// number left at the end.
void poly (Path& p, std::initializer_list<float> xy, bool closed = false)
{
    auto it = xy.begin();
    p.startNewSubPath (it[0], it[1]);

    for (size_t i = 2; i + 1 < xy.size(); i += 2)
        p.lineTo (it[i], it[i + 1]);

    if (closed)
        p.closeSubPath();
}

// Angles are radians, clockwise from the top: angle a lies at (cx + r sin a, cy - r cos a). From
// -pi / 2 to pi / 2 is thus the upper half, from left over the top to right. The last argument
// starts a new sub-path; without it a line would join the arc to the shape before it.
void arc (Path& p, float cx, float cy, float r, float from, float to)
{
    p.addCentredArc (cx, cy, r, r, 0.0f, from, to, true);
}

// (x, y) is the tip and angle the direction it points in: 0 up, pi / 2 right, pi down. The two
// barbs run back from the tip, half a radian to either side of the opposite direction. A tip at
// (17, 10) with angle pi / 2 and size 7 has its barbs near (10.9, 13.4) and (10.9, 6.6).
void arrowHead (Path& p, float x, float y, float angle, float size = 4.0f)
{
    const auto a = Point<float> (x, y);
    const auto l = a.getPointOnCircumference (size, angle + pi - 0.5f);
    const auto r = a.getPointOnCircumference (size, angle + pi + 0.5f);
    poly (p, { l.x, l.y, a.x, a.y, r.x, r.y });
}

// A curve through y = f(x) over 0..20, as a polyline.
template <typename Fn>
Path curve (Fn f, float from = 0.0f, float to = 20.0f)
{
    Path p;
    // The start point is not limited as the later ones are, so f (from) must itself lie in the
    // box.
    p.startNewSubPath (from, f (from));

    // Forty equal steps, half a unit each over the default range. The division is done in float;
    // in int it would give 0 until the last step.
    for (int i = 1; i <= 40; ++i)
    {
        const float x = from + (to - from) * (float) i / 40.0f;
        p.lineTo (x, jlimit (0.0f, 20.0f, f (x)));
    }

    return p;
}

// A bell curve: 1 at the centre, about 0.37 one width away from it, and close to 0 beyond two
// widths. The width must not be 0.
float bump (float x, float centre, float width)
{
    const float d = (x - centre) / width;
    return std::exp (-d * d);
}

// In these curves y grows downwards, so subtracting lifts the line. This one runs level at 7,
// rises to 4.5 at x = 11 and then drops by 1.4 per unit to 19.6 at the right edge. The slope's
// term is 0 at x = 11, so the two parts meet without a jump.
float lowPass (float x)  { return 7.0f - 2.5f * bump (x, 11.0f, 1.5f) + (x > 11.0f ? (x - 11.0f) * 1.4f : 0.0f); }
// Mirrored about x = 10, so a change to lowPass shows here as well; highShelf follows lowShelf in
// the same way.
float highPass (float x) { return lowPass (20.0f - x); }
// Near the bottom at 18 on both sides, with its top at y = 5 in the middle.
float bandPass (float x) { return 18.0f - 13.0f * bump (x, 10.0f, 3.5f); }
// The reverse of a bump: level at 6, dipping to 18 at x = 10.
float notch (float x)    { return 6.0f + 12.0f * bump (x, 10.0f, 1.6f); }
// A smooth step from about 5 at the left to about 10 at the right, half way (7.5) at x = 9. The
// factor 0.9 sets how steep it is.
float lowShelf (float x) { return 10.0f - 5.0f / (1.0f + std::exp ((x - 9.0f) * 0.9f)); }
float highShelf (float x){ return lowShelf (20.0f - x); }
// Level at 12, lifted to 4 at x = 10.
float peak (float x)     { return 12.0f - 8.0f * bump (x, 10.0f, 2.5f); }

// Ends at x = 10, which leaves the right half of the box free for the sound waves of case 30 and
// the cross of case 32.
Path speaker()
{
    Path p;
    poly (p, { 1.0f, 7.0f, 5.0f, 7.0f, 10.0f, 2.0f, 10.0f, 18.0f, 5.0f, 13.0f, 1.0f, 13.0f }, true);
    return p;
}

// The lids' control points lie at y = 1 and 19, but a quadratic curve gets half way to its control
// point, so the eye spans 5.5 to 14.5. The iris, 7 to 13, fits between them.
Path eye()
{
    Path p;
    p.startNewSubPath (1.0f, 10.0f);
    p.quadraticTo (10.0f, 1.0f, 19.0f, 10.0f);
    p.quadraticTo (10.0f, 19.0f, 1.0f, 10.0f);
    p.closeSubPath();
    p.addEllipse (7.0f, 7.0f, 6.0f, 6.0f);
    return p;
}

// The tab is part of the closed outline; the line at y = 8 is a separate segment that marks the
// front edge.
Path folder()
{
    Path p;
    poly (p, { 1.0f, 4.0f, 7.0f, 4.0f, 9.0f, 6.0f, 19.0f, 6.0f, 19.0f, 17.0f, 1.0f, 17.0f }, true);
    seg (p, 1.0f, 8.0f, 19.0f, 8.0f);
    return p;
}

Path power()
{
    Path p;
    // Leaves out 0.6 radians on each side of the top, so the upright bar at x = 10 passes through
    // a gap in the ring.
    arc (p, 10.0f, 11.0f, 8.0f, 0.6f, twoPi - 0.6f);
    seg (p, 10.0f, 1.0f, 10.0f, 10.0f);
    return p;
}

Path magnifier (float scale = 1.0f)
{
    Path p;
    p.addEllipse (1.0f, 1.0f, 12.0f, 12.0f);
    // The handle starts just outside the lens: a circle of radius 6 around (7, 7) crosses the
    // diagonal near 11.24.
    seg (p, 11.5f, 11.5f, 19.0f, 19.0f);
    // Scales about the origin, so a smaller glass stays in the top left corner instead of the
    // middle of the box.
    p.applyTransform (AffineTransform::scale (scale));
    return p;
}

// The two links overlap between x = 9 and 11, which makes them read as joined. Case 37 leaves a
// gap there to show a broken link.
Path chainLink()
{
    Path p;
    p.addRoundedRectangle (1.0f, 6.0f, 10.0f, 8.0f, 4.0f);
    p.addRoundedRectangle (9.0f, 6.0f, 10.0f, 8.0f, 4.0f);
    return p.createPathWithRoundedCorners (0.0f);
}

// Two arcs, each 0.3 radians short of the half circle at both ends, leave gaps at the top and
// bottom for the arrow heads.
Path cycleArrows()
{
    Path p;
    arc (p, 10.0f, 10.0f, 8.0f, 0.3f, pi - 0.3f);
    // The tip sits on the arc's end, found with the same sine and cosine as the arc itself. Its
    // direction is the end angle plus a quarter turn, the way a clockwise arc is heading: pi - 0.3
    // becomes 1.5 pi - 0.3. Changing the 0.3 means changing it in all of these places.
    arrowHead (p, 10.0f + 8.0f * std::sin (pi - 0.3f), 10.0f - 8.0f * std::cos (pi - 0.3f), pi * 1.5f - 0.3f, 3.5f);
    arc (p, 10.0f, 10.0f, 8.0f, pi + 0.3f, twoPi - 0.3f);
    arrowHead (p, 10.0f + 8.0f * std::sin (twoPi - 0.3f), 10.0f - 8.0f * std::cos (twoPi - 0.3f), pi * 0.5f - 0.3f, 3.5f);
    return p;
}

// The case numbers are the indices into the icon table, so renumbering a case changes the picture
// wherever that index is used. Each case returns its own icon. Of the palette just the text colour
// is used, and of random just case 67 draws numbers; the other colours are fixed and do not follow
// the theme.
Icon makeIcon (int n, const StyleSheet::Palette& pal, Random& random)
{
    const Colour white (0xffffffff), lightBlue (0xffadd8e6), green (0xff2e8b57), grey (0xff808080),
        gold (0xffffd700), lightGrey (0xffd3d3d3), goldenrod (0xffdaa520), yellowGreen (0xff9acd32),
        darkRed (0xff8b0000), lightGreen (0xff90ee90);
    const auto text = pal.text;
    // Empty at the start of whichever case runs. Cases that assign a ready-made path to it must do
    // so before they add shapes, or the assignment would discard them.
    Path p;

    switch (n)
    {
        case 0: return line (power(), text, 2.0f);                                     // enable
        case 1:                                                                         // macro knob
            p.addEllipse (2.0f, 2.0f, 16.0f, 16.0f);
            seg (p, 10.0f, 10.0f, 5.5f, 5.5f);
            return gradientLine (p, white, lightBlue, 1.5f);
        case 2:                                                                         // enable, alternative: a ringed switch
            p = power();
            // Shrinks about the box's centre, so the symbol stays in the middle of the ring: its
            // lowest point moves from y = 19 to 16.3, well inside the ring's 19.5.
            p.applyTransform (AffineTransform::scale (0.7f, 0.7f, 10.0f, 10.0f));
            p.addEllipse (0.5f, 0.5f, 19.0f, 19.0f);
            return line (p, lightGreen, 1.5f);
        case 3: poly (p, { 4.0f, 2.0f, 18.0f, 10.0f, 4.0f, 18.0f }, true); return solid (p, white);
        case 4: p.addRectangle (4.0f, 4.0f, 12.0f, 12.0f); return solid (p, white);
        case 5: p.addRectangle (4.0f, 3.0f, 4.0f, 14.0f); p.addRectangle (12.0f, 3.0f, 4.0f, 14.0f); return solid (p, white);
        case 6: p.addEllipse (3.0f, 3.0f, 14.0f, 14.0f); return filledLine (p, darkRed, white, 1.0f);
        case 7: seg (p, 10.0f, 2.0f, 10.0f, 18.0f); seg (p, 2.0f, 10.0f, 18.0f, 10.0f); return line (p, text, 3.0f);
        case 8:                                                                         // preset
            poly (p, { 4.0f, 1.0f, 12.0f, 1.0f, 17.0f, 6.0f, 17.0f, 19.0f, 4.0f, 19.0f }, true);
            // Follows the inner side of the cut corner, so that it looks like a folded page.
            poly (p, { 12.0f, 1.0f, 12.0f, 6.0f, 17.0f, 6.0f });
            seg (p, 7.0f, 10.0f, 14.0f, 10.0f);
            seg (p, 7.0f, 14.0f, 14.0f, 14.0f);
            return line (p, lightGrey, 1.0f);
        case 9: seg (p, 2.0f, 10.0f, 18.0f, 10.0f); return line (p, text, 3.0f);
        case 10: seg (p, 3.0f, 3.0f, 17.0f, 17.0f); seg (p, 17.0f, 3.0f, 3.0f, 17.0f); return line (p, text, 3.0f);
        case 11: poly (p, { 2.0f, 11.0f, 8.0f, 17.0f, 18.0f, 3.0f }); return line (p, lightGreen, 3.0f);
        // The shaft ends at the arrow's tip, so both take the same coordinates. Cases 12, 13, 15
        // and 16 differ in direction: -pi / 2, pi / 2, 0 and pi for left, right, up and down.
        case 12: seg (p, 18.0f, 10.0f, 3.0f, 10.0f); arrowHead (p, 3.0f, 10.0f, -pi / 2.0f, 7.0f); return line (p, text, 2.0f);
        case 13: seg (p, 2.0f, 10.0f, 17.0f, 10.0f); arrowHead (p, 17.0f, 10.0f, pi / 2.0f, 7.0f); return line (p, text, 2.0f);
        case 14: return line (eye(), white, 1.0f);                                     // view
        case 15: seg (p, 10.0f, 18.0f, 10.0f, 3.0f); arrowHead (p, 10.0f, 3.0f, 0.0f, 7.0f); return line (p, text, 2.0f);
        case 16: seg (p, 10.0f, 2.0f, 10.0f, 17.0f); arrowHead (p, 10.0f, 17.0f, pi, 7.0f); return line (p, text, 2.0f);
        case 17:
            p.addRoundedRectangle (3.0f, 9.0f, 14.0f, 10.0f, 2.0f);
            // Centred on the body's top edge at y = 9, so the half circle's ends, at x = 5 and 15,
            // stand on the body.
            arc (p, 10.0f, 9.0f, 5.0f, -pi / 2.0f, pi / 2.0f);
            return line (p, lightGrey, 1.5f);
        // The star's top point reaches 9.5 above its centre, the lower points about 7.7 below it.
        // The centre at 10.5 instead of 10 makes up for part of that: the star runs from 1 to
        // about 18.2.
        case 18: p.addStar ({ 10.0f, 10.5f }, 5, 4.0f, 9.5f); return filledLine (p, gold.withAlpha (0.3f), gold, 1.0f);
        case 19:                                                                        // download
            seg (p, 10.0f, 1.0f, 10.0f, 13.0f);
            arrowHead (p, 10.0f, 13.0f, pi, 6.0f);
            // An open tray whose sides start at y = 14, just below the arrow's tip. Case 82 uses
            // the same tray with the arrow turned upwards, so the two should change together.
            poly (p, { 2.0f, 14.0f, 2.0f, 19.0f, 18.0f, 19.0f, 18.0f, 14.0f });
            return line (p, lightGreen, 2.0f);
        case 20:                                                                        // save
            poly (p, { 2.0f, 2.0f, 15.0f, 2.0f, 18.0f, 5.0f, 18.0f, 18.0f, 2.0f, 18.0f }, true);
            p.addRectangle (6.0f, 2.0f, 8.0f, 5.0f);
            p.addRectangle (5.0f, 11.0f, 10.0f, 7.0f);
            return line (p, text, 1.5f);
        case 21: arc (p, 10.0f, 11.0f, 7.0f, -pi * 0.6f, pi * 0.6f); arrowHead (p, 3.3f, 8.8f, pi * 1.1f, 5.0f); return line (p, text, 2.0f);
        case 22: arc (p, 10.0f, 11.0f, 7.0f, -pi * 0.6f, pi * 0.6f); arrowHead (p, 16.7f, 8.8f, pi * 0.9f, 5.0f); return line (p, text, 2.0f);
        case 23: p.addRectangle (2.0f, 2.0f, 11.0f, 12.0f); p.addRectangle (7.0f, 6.0f, 11.0f, 12.0f); return line (p, lightGrey, 1.0f);
        case 24:
            p.addRoundedRectangle (3.0f, 3.0f, 14.0f, 16.0f, 1.5f);
            p.addRectangle (7.0f, 1.0f, 6.0f, 4.0f);
            return line (p, lightGrey, 1.0f);
        case 25:
            poly (p, { 4.0f, 5.0f, 5.0f, 19.0f, 15.0f, 19.0f, 16.0f, 5.0f });
            seg (p, 2.0f, 5.0f, 18.0f, 5.0f);
            poly (p, { 8.0f, 5.0f, 8.0f, 2.0f, 12.0f, 2.0f, 12.0f, 5.0f });
            seg (p, 8.0f, 8.0f, 8.5f, 16.0f);
            seg (p, 12.0f, 8.0f, 11.5f, 16.0f);
            return line (p, lightGrey, 1.2f);
        case 26:
            p.startNewSubPath (10.0f, 18.0f);
            p.cubicTo (-4.0f, 8.0f, 5.0f, -2.0f, 10.0f, 5.0f);
            p.cubicTo (15.0f, -2.0f, 24.0f, 8.0f, 10.0f, 18.0f);
            p.closeSubPath();
            // The curves' control points lie outside the box, at x = -4 and 24. This brings the
            // heart into the 18 x 16 area at (1, 2) with its proportions kept.
            p.scaleToFit (1.0f, 2.0f, 18.0f, 16.0f, true);
            return filledLine (p, darkRed, Colour (0xffff4500), 1.0f);
        case 27:                                                                        // live
            p.addEllipse (7.5f, 7.5f, 5.0f, 5.0f);
            // Each pair of arcs covers a quarter circle centred on the left and one centred on the
            // right, leaving the top and bottom open. The outer radius of 9.5 stays half a unit
            // inside the box.
            arc (p, 10.0f, 10.0f, 6.0f, -pi * 0.75f, -pi * 0.25f);
            arc (p, 10.0f, 10.0f, 6.0f, pi * 0.25f, pi * 0.75f);
            arc (p, 10.0f, 10.0f, 9.5f, -pi * 0.75f, -pi * 0.25f);
            arc (p, 10.0f, 10.0f, 9.5f, pi * 0.25f, pi * 0.75f);
            return gradientLine (p, Colour (0xffff4500), gold, 1.5f);
        // The arrow head sits at the arc's start, at 0.5 radians, and points a quarter turn back
        // from there, so the icon reads as an anticlockwise turn. The gap at the top is 0.8
        // radians wide.
        case 28: arc (p, 10.0f, 10.0f, 8.0f, 0.5f, twoPi - 0.3f); arrowHead (p, 10.0f + 8.0f * std::sin (0.5f), 10.0f - 8.0f * std::cos (0.5f), 0.5f - pi / 2.0f); return line (p, text, 2.0f);
        case 29:
            // Each curve ends at the height where the other began, so they cross. The last control
            // point has the same y as the end point, which makes the curve arrive level and fit a
            // head that points right.
            p.startNewSubPath (1.0f, 5.0f); p.cubicTo (8.0f, 5.0f, 10.0f, 15.0f, 18.0f, 15.0f);
            p.startNewSubPath (1.0f, 15.0f); p.cubicTo (8.0f, 15.0f, 10.0f, 5.0f, 18.0f, 5.0f);
            arrowHead (p, 18.0f, 15.0f, pi / 2.0f); arrowHead (p, 18.0f, 5.0f, pi / 2.0f);
            return line (p, text, 1.5f);
        case 30:
            p = speaker();
            // Both arcs are centred on the speaker's mouth and span 45 degrees above and below the
            // horizontal.
            arc (p, 10.0f, 10.0f, 4.0f, pi * 0.25f, pi * 0.75f);
            arc (p, 10.0f, 10.0f, 8.0f, pi * 0.25f, pi * 0.75f);
            return line (p, text, 1.5f);
        case 31:
            // The band comes down at x = 2 and 18 at y = 11, exactly where the tops of the two ear
            // pads begin.
            arc (p, 10.0f, 11.0f, 8.0f, -pi / 2.0f, pi / 2.0f);
            p.addRoundedRectangle (1.0f, 11.0f, 4.0f, 7.0f, 1.5f);
            p.addRoundedRectangle (15.0f, 11.0f, 4.0f, 7.0f, 1.5f);
            return line (p, text, 1.5f);
        case 32:                                                                        // mute
            p = speaker();
            seg (p, 12.0f, 7.0f, 18.0f, 13.0f);
            seg (p, 18.0f, 7.0f, 12.0f, 13.0f);
            return line (p, Colour (0xffff4500), 1.5f);
        case 33:
            p.addRoundedRectangle (7.0f, 1.0f, 6.0f, 11.0f, 3.0f);
            // From pi / 2 to 1.5 pi the arc passes through the bottom, giving a cup under the
            // microphone. Its lowest point is (10, 14), where the stem starts.
            arc (p, 10.0f, 8.0f, 6.0f, pi / 2.0f, pi * 1.5f);
            seg (p, 10.0f, 14.0f, 10.0f, 19.0f);
            return line (p, text, 1.5f);
        case 34:                                                                        // gear
            // One tooth every 45 degrees, from radius 6 to 9; k = 2 gives the one from (16, 10) to
            // (19, 10). The ring has radius 5.5, and the stroke of 2 closes the half unit between
            // it and the teeth.
            for (int k = 0; k < 8; ++k)
            {
                const float a = (float) k * twoPi / 8.0f;
                seg (p, 10.0f + 6.0f * std::sin (a), 10.0f - 6.0f * std::cos (a), 10.0f + 9.0f * std::sin (a), 10.0f - 9.0f * std::cos (a));
            }
            p.addEllipse (4.5f, 4.5f, 11.0f, 11.0f);
            p.addEllipse (8.0f, 8.0f, 4.0f, 4.0f);
            return line (p, lightGrey, 2.0f);
        case 35:                                                                        // MIDI learn: a DIN socket
            p.addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
            for (int k = 0; k < 5; ++k)
            {
                // Comes to (k - 2) * 0.75, so the five pins run from -1.5 to 1.5 radians, evenly
                // about the top. The pin for k = 2 is centred on (10, 4.5); the 1 taken off x and
                // y turns a centre into the corner that addEllipse wants.
                const float a = -pi / 2.0f + (float) (k - 2) * 0.75f + pi / 2.0f;
                p.addEllipse (10.0f + 5.5f * std::sin (a) - 1.0f, 10.0f - 5.5f * std::cos (a) - 1.0f, 2.0f, 2.0f);
            }
            seg (p, 8.0f, 16.0f, 12.0f, 16.0f);
            return line (p, lightBlue, 1.33f);
        case 36: return line (chainLink(), lightBlue, 1.5f);
        case 37:
            p.addRoundedRectangle (0.5f, 6.0f, 8.0f, 8.0f, 3.0f);
            p.addRoundedRectangle (11.5f, 6.0f, 8.0f, 8.0f, 3.0f);
            seg (p, 10.0f, 2.0f, 10.0f, 5.0f); seg (p, 10.0f, 15.0f, 10.0f, 18.0f);
            return line (p, grey, 1.5f);
        case 38:                                                                        // pin
        // Shares the shape with case 38 and differs in the fill alone: a strong orange-red against
        // a faint grey. The test on n below tells them apart.
        case 69:
            p.addEllipse (6.0f, 1.0f, 8.0f, 8.0f);
            seg (p, 10.0f, 9.0f, 10.0f, 19.0f);
            return filledLine (p, n == 69 ? Colour (0xffff4500).withAlpha (0.6f) : lightGrey.withAlpha (0.3f), lightGrey, 1.5f);
        case 39:
            p.startNewSubPath (3.0f, 15.0f);
            // The two curves mirror each other about x = 10 (control points 6 and 14, 3 and 17),
            // so an edit to one needs the matching edit to the other.
            p.cubicTo (6.0f, 12.0f, 3.0f, 2.0f, 10.0f, 2.0f);
            p.cubicTo (17.0f, 2.0f, 14.0f, 12.0f, 17.0f, 15.0f);
            p.closeSubPath();
            seg (p, 8.0f, 18.0f, 12.0f, 18.0f);
            return line (p, gold, 1.5f);
        case 40:                                                                        // desktop
            p.addRoundedRectangle (1.0f, 2.0f, 18.0f, 12.0f, 1.0f);
            seg (p, 10.0f, 14.0f, 10.0f, 18.0f);
            seg (p, 5.0f, 18.0f, 15.0f, 18.0f);
            return line (p, white, 1.5f);
        case 41: return line (eye(), grey, 1.0f);                                      // view off
        case 42: p = eye(); p.addEllipse (8.5f, 8.5f, 3.0f, 3.0f); return filledLine (p, gold.withAlpha (0.25f), gold, 1.0f);
        // The dot is a segment half a unit long; the stroke's thickness of 2 gives it its visible
        // size. Case 44 makes its dot the same way.
        case 43: p.addEllipse (1.0f, 1.0f, 18.0f, 18.0f); seg (p, 10.0f, 8.0f, 10.0f, 15.0f); seg (p, 10.0f, 5.0f, 10.0f, 5.5f); return line (p, lightBlue, 2.0f);
        case 44:
            p.addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
            arc (p, 10.0f, 8.0f, 3.0f, -pi / 2.0f, pi * 0.75f);
            seg (p, 10.0f, 11.0f, 10.0f, 12.5f); seg (p, 10.0f, 15.0f, 10.0f, 15.5f);
            return line (p, lightBlue, 2.0f);
        case 45:                                                                        // menu
            seg (p, 2.0f, 4.0f, 18.0f, 4.0f); seg (p, 2.0f, 10.0f, 18.0f, 10.0f); seg (p, 2.0f, 16.0f, 18.0f, 16.0f);
            return line (p, text, 2.0f);
        case 46: return filledLine (folder(), goldenrod.withAlpha (0.25f), goldenrod, 1.5f); // pack
        // Tiles of 5 at steps of 6.5 start at 1, 7.5 and 14, so the grid ends at 19 with an equal
        // margin all round.
        case 47: for (int i = 0; i < 3; ++i) for (int j = 0; j < 3; ++j) p.addRectangle (1.0f + 6.5f * (float) i, 1.0f + 6.5f * (float) j, 5.0f, 5.0f); return solid (p, lightGrey);
        // Each bullet is 2 high and starts 1 above its line, so the line meets its middle: at y =
        // 3, 8, 13 and 18.
        case 48: for (int i = 0; i < 4; ++i) { p.addRectangle (1.0f, 2.0f + 5.0f * (float) i, 2.0f, 2.0f); seg (p, 6.0f, 3.0f + 5.0f * (float) i, 19.0f, 3.0f + 5.0f * (float) i); } return line (p, lightGrey, 1.0f);
        case 49: p = magnifier(); seg (p, 4.0f, 7.0f, 10.0f, 7.0f); seg (p, 7.0f, 4.0f, 7.0f, 10.0f); return line (p, text, 1.5f);
        case 50: p = magnifier(); seg (p, 4.0f, 7.0f, 10.0f, 7.0f); return line (p, text, 1.5f);
        case 51:
            poly (p, { 1.0f, 7.0f, 1.0f, 1.0f, 7.0f, 1.0f }); poly (p, { 13.0f, 1.0f, 19.0f, 1.0f, 19.0f, 7.0f });
            poly (p, { 19.0f, 13.0f, 19.0f, 19.0f, 13.0f, 19.0f }); poly (p, { 7.0f, 19.0f, 1.0f, 19.0f, 1.0f, 13.0f });
            return line (p, text, 2.0f);
        // The corner pieces have the same end points as in case 51, but their elbows lie at 7 and
        // 13 instead of the box's corners, so they face inwards.
        case 52:
            poly (p, { 1.0f, 7.0f, 7.0f, 7.0f, 7.0f, 1.0f }); poly (p, { 13.0f, 1.0f, 13.0f, 7.0f, 19.0f, 7.0f });
            poly (p, { 19.0f, 13.0f, 13.0f, 13.0f, 13.0f, 19.0f }); poly (p, { 7.0f, 19.0f, 7.0f, 13.0f, 1.0f, 13.0f });
            return line (p, text, 2.0f);
        case 53:                                                                        // account
            p.addEllipse (6.0f, 1.0f, 8.0f, 8.0f);
            p.startNewSubPath (2.0f, 19.0f);
            p.cubicTo (2.0f, 10.0f, 18.0f, 10.0f, 18.0f, 19.0f);
            return line (p, text, 1.5f);
        case 54:                                                                        // local: a drive
            p.addRoundedRectangle (1.0f, 5.0f, 18.0f, 10.0f, 2.0f);
            p.addEllipse (14.0f, 9.0f, 2.0f, 2.0f);
            seg (p, 4.0f, 10.0f, 10.0f, 10.0f);
            return line (p, lightBlue, 1.5f);
        case 55:                                                                        // online: a cloud
            p.startNewSubPath (5.0f, 16.0f);
            // Control points at x = -1 and 21 are outside the box, but the curve does not reach
            // them: the right-hand bulge goes as far as 19.5.
            p.cubicTo (-1.0f, 16.0f, 0.0f, 8.0f, 5.5f, 9.0f);
            p.cubicTo (6.0f, 2.0f, 15.0f, 2.0f, 15.0f, 8.0f);
            p.cubicTo (21.0f, 8.0f, 21.0f, 16.0f, 15.0f, 16.0f);
            p.closeSubPath();
            return gradientLine (p, white, lightBlue, 1.5f);
        case 56:                                                                        // globe
            p.addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
            p.addEllipse (6.0f, 1.0f, 8.0f, 18.0f);
            seg (p, 1.0f, 10.0f, 19.0f, 10.0f);
            // At these heights the circle is about 15 wide, so lines from 3 to 17 end just inside
            // it.
            seg (p, 3.0f, 5.0f, 17.0f, 5.0f); seg (p, 3.0f, 15.0f, 17.0f, 15.0f);
            return gradientLine (p, lightBlue, lightGreen, 1.0f);
        case 57: poly (p, { 1.0f, 10.0f, 10.0f, 2.0f, 19.0f, 10.0f }); poly (p, { 4.0f, 8.0f, 4.0f, 18.0f, 16.0f, 18.0f, 16.0f, 8.0f }); return line (p, text, 1.5f);
        case 58:                                                                        // quantise: steps
            // Neighbouring points share either x or y, which keeps the edges horizontal or
            // vertical.
            poly (p, { 1.0f, 19.0f, 1.0f, 15.0f, 6.0f, 15.0f, 6.0f, 10.0f, 11.0f, 10.0f, 11.0f, 5.0f, 16.0f, 5.0f, 16.0f, 1.0f, 19.0f, 1.0f });
            return gradientLine (p, lightBlue, gold, 1.5f);
        case 59:                                                                        // audio
            poly (p, { 0.0f, 10.0f, 2.0f, 10.0f, 3.5f, 4.0f, 5.0f, 15.0f, 7.0f, 1.0f, 9.0f, 19.0f, 11.0f, 6.0f,
                       13.0f, 13.0f, 15.0f, 8.0f, 16.5f, 11.0f, 18.0f, 10.0f, 20.0f, 10.0f });
            return gradientLine (p, lightGreen, lightBlue, 1.2f);
        case 60:                                                                        // parameter window: sliders
            for (int i = 0; i < 3; ++i)
            {
                // The factor (i * 2) % 3 gives 0, 2, 1, so the knobs sit at x = 5, 15 and 10 on
                // the rows y = 4, 10 and 16, and look like sliders at different settings.
                const float y = 4.0f + 6.0f * (float) i, x = (float) (5 + 5 * ((i * 2) % 3));
                seg (p, 1.0f, y, 19.0f, y);
                p.addEllipse (x - 2.0f, y - 2.0f, 4.0f, 4.0f);
            }
            return line (p, lightGrey, 1.0f);
        case 61:                                                                        // empty slot
            // Eight dashes: each takes an eighth of the circle, about 0.79 radians, less 0.15 at
            // both ends, which leaves gaps of 0.3.
            for (int k = 0; k < 8; ++k)
                arc (p, 10.0f, 10.0f, 8.0f, (float) k * twoPi / 8.0f + 0.15f, (float) (k + 1) * twoPi / 8.0f - 0.15f);
            seg (p, 10.0f, 6.0f, 10.0f, 14.0f); seg (p, 6.0f, 10.0f, 14.0f, 10.0f);
            return line (p, grey, 1.5f);
        case 62:                                                                        // dice
            p.addRoundedRectangle (2.0f, 2.0f, 16.0f, 16.0f, 3.0f);
            for (const auto d : { Point<float> (6.0f, 6.0f), Point<float> (10.0f, 10.0f), Point<float> (14.0f, 14.0f), Point<float> (14.0f, 6.0f), Point<float> (6.0f, 14.0f) })
                p.addEllipse (d.x - 1.0f, d.y - 1.0f, 2.0f, 2.0f);
            return line (p, white, 1.5f);
        case 63: p.addRectangle (1.0f, 4.0f, 18.0f, 12.0f); poly (p, { 1.0f, 4.0f, 10.0f, 11.0f, 19.0f, 4.0f }); return line (p, lightGrey, 1.0f);
        case 64:                                                                        // pack with local content
            // The folder of case 46 with a tick on its front. Tick and outline are one path, so
            // both turn light green, and the fill alone keeps the folder's colour.
            p = folder();
            poly (p, { 6.0f, 12.0f, 9.0f, 15.0f, 14.0f, 9.5f });
            return filledLine (p, goldenrod.withAlpha (0.2f), lightGreen, 1.5f);
        // Three arcs around one low centre; their tops are at y = 13, 8 and 3.
        case 65: arc (p, 10.0f, 17.0f, 4.0f, -0.8f, 0.8f); arc (p, 10.0f, 17.0f, 9.0f, -0.8f, 0.8f); arc (p, 10.0f, 17.0f, 14.0f, -0.8f, 0.8f); return line (p, text, 2.0f);
        case 66:                                                                        // sync: a clock
            p.addEllipse (1.0f, 1.0f, 18.0f, 18.0f);
            // Both hands are one polyline that bends at the centre, (10, 10).
            poly (p, { 10.0f, 4.0f, 10.0f, 10.0f, 14.0f, 13.0f });
            return line (p, lightBlue, 1.5f);
        case 67:                                                                        // random ticks
            for (int k = 1; k <= 4; ++k)
            {
                const float x = 5.0f * (float) k;
                // nextFloat is at least 0 and below 1, so y stays between 2 and 18. The four
                // values come from the caller's generator, so another build can place the marks
                // elsewhere.
                const float y = 2.0f + random.nextFloat() * 16.0f;
                seg (p, x, 0.0f, x, 20.0f);
                seg (p, x - 2.0f, y, x + 2.0f, y);
            }
            return gradientLine (p, lightBlue, text, 1.0f);
        case 68: poly (p, { 12.0f, 1.0f, 4.0f, 11.0f, 10.0f, 11.0f, 8.0f, 19.0f, 16.0f, 8.0f, 10.0f, 8.0f }, true); return filledLine (p, gold.withAlpha (0.4f), gold, 1.0f);
        case 70:                                                                        // velocity
            poly (p, { 1.0f, 19.0f, 19.0f, 19.0f, 19.0f, 3.0f }, true);
            return filledLine (p, lightBlue.withAlpha (0.3f), lightBlue, 1.0f);
        case 71:                                                                        // aftertouch
            p.addRectangle (2.0f, 15.0f, 16.0f, 4.0f);
            seg (p, 10.0f, 1.0f, 10.0f, 12.0f);
            arrowHead (p, 10.0f, 12.0f, pi, 4.0f);
            return line (p, lightBlue, 1.5f);
        case 72:                                                                        // MPE X
            seg (p, 1.0f, 10.0f, 19.0f, 10.0f);
            arrowHead (p, 1.0f, 10.0f, -pi / 2.0f); arrowHead (p, 19.0f, 10.0f, pi / 2.0f);
            return line (p, lightGreen, 2.0f);
        case 73:                                                                        // MPE Y
            seg (p, 10.0f, 1.0f, 10.0f, 19.0f);
            arrowHead (p, 10.0f, 1.0f, 0.0f); arrowHead (p, 10.0f, 19.0f, pi);
            return line (p, lightGreen, 2.0f);
        case 74:                                                                        // note
            p.addEllipse (3.0f, 13.0f, 7.0f, 5.0f);
            // The stem starts at the right edge of the note's head, x = 3 + 7, at half its height,
            // y = 13 + 2.5.
            seg (p, 10.0f, 15.5f, 10.0f, 2.0f);
            p.startNewSubPath (10.0f, 2.0f); p.quadraticTo (16.0f, 4.0f, 15.0f, 9.0f);
            return line (p, white, 1.5f);
        // The bar of case 71 with the arrow pointing away from it; the direction is what separates
        // the two pictures.
        case 75:                                                                        // release
            p.addRectangle (2.0f, 15.0f, 16.0f, 4.0f);
            seg (p, 10.0f, 12.0f, 10.0f, 1.0f);
            arrowHead (p, 10.0f, 1.0f, 0.0f, 4.0f);
            return line (p, lightBlue, 1.5f);
        // 76 is left out of this switch because its picture needs a typeface, which makeIcon is
        // not given; buildIconPaths draws it itself.
        case 77:
            p.addRectangle (1.0f, 3.0f, 18.0f, 16.0f); seg (p, 1.0f, 7.0f, 19.0f, 7.0f);
            seg (p, 5.0f, 1.0f, 5.0f, 5.0f); seg (p, 15.0f, 1.0f, 15.0f, 5.0f);
            return line (p, lightGrey, 1.0f);
        case 78: return line (magnifier(), text, 2.0f);                                // search
        case 79: poly (p, { 1.0f, 2.0f, 19.0f, 2.0f, 12.0f, 10.0f, 12.0f, 18.0f, 8.0f, 15.0f, 8.0f, 10.0f }, true); return line (p, lightGrey, 1.0f);
        case 80: poly (p, { 1.0f, 1.0f, 10.0f, 1.0f, 19.0f, 10.0f, 10.0f, 19.0f, 1.0f, 10.0f }, true); p.addEllipse (4.0f, 4.0f, 3.0f, 3.0f); return line (p, yellowGreen, 1.0f);
        case 81:
            p.addEllipse (13.0f, 1.0f, 5.0f, 5.0f); p.addEllipse (2.0f, 7.5f, 5.0f, 5.0f); p.addEllipse (13.0f, 14.0f, 5.0f, 5.0f);
            seg (p, 6.5f, 9.0f, 13.5f, 4.5f); seg (p, 6.5f, 11.0f, 13.5f, 15.5f);
            return line (p, text, 1.0f);
        case 82:
            seg (p, 10.0f, 13.0f, 10.0f, 1.0f);
            arrowHead (p, 10.0f, 1.0f, 0.0f, 6.0f);
            poly (p, { 2.0f, 14.0f, 2.0f, 19.0f, 18.0f, 19.0f, 18.0f, 14.0f });
            return line (p, lightBlue, 2.0f);
        case 83: poly (p, { 3.0f, 17.0f, 4.0f, 13.0f, 15.0f, 2.0f, 18.0f, 5.0f, 7.0f, 16.0f }, true); return line (p, gold, 1.0f);
        case 84:                                                                        // ADSR
            // From left to right: the rise to the top at x = 4, the fall to y = 9, the level
            // stretch from x = 9 to 15 and the drop back to the base line.
            poly (p, { 0.0f, 19.0f, 4.0f, 2.0f, 9.0f, 9.0f, 15.0f, 9.0f, 20.0f, 19.0f });
            return gradientLine (p, lightGreen, lightBlue, 1.5f);
        case 85:                                                                        // admin: a shield
            p.startNewSubPath (10.0f, 1.0f);
            p.lineTo (18.0f, 4.0f);
            p.quadraticTo (18.0f, 15.0f, 10.0f, 19.0f);
            p.quadraticTo (2.0f, 15.0f, 2.0f, 4.0f);
            p.closeSubPath();
            seg (p, 10.0f, 5.0f, 10.0f, 15.0f);
            return filledLine (p, darkRed.withAlpha (0.5f), gold, 1.5f);
        case 86:                                                                        // sample and hold
            // Each value is held level until an upright jump to the next, so points come in pairs
            // with a common x or y.
            poly (p, { 0.0f, 12.0f, 3.0f, 12.0f, 3.0f, 4.0f, 7.0f, 4.0f, 7.0f, 16.0f, 10.0f, 16.0f, 10.0f, 8.0f,
                       14.0f, 8.0f, 14.0f, 18.0f, 17.0f, 18.0f, 17.0f, 2.0f, 20.0f, 2.0f });
            return line (p, lightGrey, 1.5f);
        case 87:                                                                        // wave generator: a sine
            // One full period over the box. The sine is subtracted because y grows downwards: the
            // curve is at its highest, y = 2, at x = 5 and at its lowest, y = 18, at x = 15.
            return gradientLine (curve ([] (float x) { return 10.0f - 8.0f * std::sin (x / 20.0f * twoPi); }), lightBlue, white, 1.5f);
        case 88:                                                                        // colours
        {
            Path wheel;
            const Colour hues[] = { Colour (0xffff4040), Colour (0xffffd040), Colour (0xff40ff60), Colour (0xff40c0ff), Colour (0xffb040ff) };
            // Five segments of 72 degrees, each cut short by 0.15 radians to leave a gap. The last
            // argument cuts out the middle, so the wheel is a ring.
            for (int k = 0; k < 5; ++k)
                wheel.addPieSegment (1.0f, 1.0f, 18.0f, 18.0f, (float) k * twoPi / 5.0f, (float) (k + 1) * twoPi / 5.0f - 0.15f, 0.45f);
            // The segments form one path and so share one fill; a gradient across the box brings
            // in the five hues. hues[3] is the end colour, so hues[4] comes before it, at 0.8.
            ColourGradient gradient (hues[0], 1.0f, 1.0f, hues[3], 19.0f, 19.0f, false);
            gradient.addColour (0.3, hues[1]);
            gradient.addColour (0.5, hues[2]);
            gradient.addColour (0.8, hues[4]);
            // Built by hand because solid takes a plain colour, not a gradient.
            return { wheel, FillType (gradient), FillType (Colours::transparentBlack), 0.0f };
        }
        case 89:                                                                        // audio & MIDI: keys
            p.addRectangle (1.0f, 3.0f, 18.0f, 14.0f);
            // The lines between the white keys fall at x = 5.5, 10 and 14.5. The black keys below
            // start 1 to the left of those and are 2 wide, so each is centred on its line and ends
            // at y = 10, where the line begins.
            for (int k = 1; k < 4; ++k)
                seg (p, 1.0f + 4.5f * (float) k, 10.0f, 1.0f + 4.5f * (float) k, 17.0f);
            for (int k = 0; k < 3; ++k)
                p.addRectangle (4.5f + 4.5f * (float) k, 3.0f, 2.0f, 7.0f);
            return line (p, text, 1.0f);
        case 90:                                                                        // show links
            p = chainLink();
            // Scales about the origin and then moves up by 3, so the chain ends at y = 6.8 and
            // leaves the lower right free for the eye.
            p.applyTransform (AffineTransform::scale (0.7f).translated (0.0f, -3.0f));
            p.addEllipse (11.0f, 12.0f, 7.0f, 7.0f);
            p.addEllipse (13.5f, 14.5f, 2.0f, 2.0f);
            return gradientLine (p, lightBlue, gold, 1.2f);
        case 91: return line (cycleArrows(), text, 1.5f);                             // refresh
        case 92:                                                                        // step sequencer
        {
            const float heights[] = { 12.0f, 6.0f, 16.0f, 9.0f };
            for (int k = 0; k < 4; ++k)
                p.addRectangle (1.0f + 5.0f * (float) k, 19.0f - heights[k], 3.5f, heights[k]);
            return filledLine (p, lightBlue.withAlpha (0.35f), lightBlue, 1.0f);
        }
        case 93:                                                                        // follower and drawn curve
            // At every joint the control points on both sides have the joint's own y, so the
            // pieces meet level and without a kink.
            p.startNewSubPath (0.0f, 18.0f);
            p.cubicTo (4.0f, 18.0f, 4.0f, 3.0f, 8.0f, 3.0f);
            p.cubicTo (12.0f, 3.0f, 12.0f, 12.0f, 15.0f, 12.0f);
            p.cubicTo (18.0f, 12.0f, 18.0f, 18.0f, 20.0f, 18.0f);
            return gradientLine (p, gold, lightGreen, 1.5f);
        case 94:                                                                        // modulation
            // One and a half periods put the curve at its lowest, y = 18, at x = 10, well clear of
            // the arrow that comes down to y = 5 there.
            p = curve ([] (float x) { return 13.0f - 5.0f * std::sin (x / 20.0f * twoPi * 1.5f); });
            seg (p, 10.0f, 0.0f, 10.0f, 5.0f);
            arrowHead (p, 10.0f, 5.0f, pi, 3.0f);
            return gradientLine (p, lightBlue, Colour (0xffff4500), 1.5f);
        // Cases 95 to 101 share one look, so the shape of the response is what tells the filters
        // apart.
        case 95: return gradientLine (curve (lowPass), lightBlue, white, 1.5f);
        case 96: return gradientLine (curve (highPass), lightBlue, white, 1.5f);
        case 97: return gradientLine (curve (bandPass), lightBlue, white, 1.5f);
        case 98: return gradientLine (curve (notch), lightBlue, white, 1.5f);
        case 99: return gradientLine (curve (lowShelf), lightBlue, white, 1.5f);
        case 100: return gradientLine (curve (highShelf), lightBlue, white, 1.5f);
        case 101: return gradientLine (curve (peak), lightBlue, white, 1.5f);
        // The three curves become sub-paths of one path, so a single gradient spans their joint
        // bounds. Cases 103 and 104 do the same with other curves.
        case 102:
            p = curve (lowPass); p.addPath (curve (bandPass)); p.addPath (curve (highPass));
            return gradientLine (p, lightBlue, gold, 1.0f);
        case 103:
            p = curve (lowPass); p.addPath (curve (notch)); p.addPath (curve (highPass));
            return gradientLine (p, lightBlue, gold, 1.0f);
        case 104:
            p = curve (lowShelf); p.addPath (curve (peak)); p.addPath (curve (highShelf));
            return gradientLine (p, lightBlue, gold, 1.0f);
        default: break;
    }

    // Reached for a number without a case. The path is still empty, so the icon is blank rather
    // than an error; raising numIcons without adding a case gives this result.
    return line (p, text, 1.0f);
}
} // namespace

// Reads palette, iconRandom and typefaces, so they must hold their values before the call. Running
// it again overwrites every entry, which is how new palette colours get into the table. The table
// must have room for numIcons entries.
void StyleSheet::buildIconPaths()
{
    for (int n = 0; n < numIcons; ++n)
    {
        auto& icon = icons[(size_t) n];

        if (n == 76)
        {
            // The dollar sign, as a glyph outline of the regular typeface.
            juce::Path glyph;
            juce::GlyphArrangement glyphs;
            // Both pointers are tested, the outer one first, before the typeface is used. Without
            // one, JUCE's default font at the same height stands in, so the icon is drawn either
            // way.
            glyphs.addLineOfText (juce::Font (typefaces != nullptr && typefaces->regular != nullptr
                                                  ? juce::Font (typefaces->regular).withHeight (20.0f)
                                                  : juce::Font (20.0f)),
                                  "$", 0.0f, 0.0f);
            glyphs.createPath (glyph);
            // The text was laid out with its base line at y = 0, so the glyph lies mostly above
            // the box. This moves and scales it to fit between x = 3 and 17 and y = 0 and 20,
            // whichever font supplied it, with its proportions kept.
            glyph.scaleToFit (3.0f, 0.0f, 14.0f, 20.0f, true);
            icon.setPath (glyph);
            icon.setFill (juce::Colour (0xffdaa520));
            icon.setStrokeFill (juce::Colours::transparentBlack);
            icon.setStrokeThickness (0.0f);
            // Skips makeIcon, whose blank result for 76 would otherwise replace the glyph.
            continue;
        }

        auto made = makeIcon (n, palette, iconRandom);
        // All four properties are set, the transparent paints included, so nothing from an earlier
        // build stays behind in the entry.
        icon.setPath (made.path);
        icon.setFill (made.fill);
        icon.setStrokeFill (made.stroke);
        icon.setStrokeThickness (made.thickness);
    }
}

// Gives the shape alone; a caller has to choose paint and thickness itself.
juce::Path StyleSheet::getIconPath (int index) const
{
    // The range is checked before the cast, since a negative index would turn into a huge unsigned
    // one. An index outside the table gives an empty path.
    if (index < 0 || index >= numIcons)
        return {};

    return icons[(size_t) index].getPath();
}
