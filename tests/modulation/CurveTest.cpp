/*
 * Checks a curve as a function from position to value: its default shape, its segment types, the
 * empty curve, its record and the copy read on the audio side. Edits change the points that
 * getValueAt reads, while getAudioValueAt answers from a separate copy that setPoints alone leaves
 * as it was. The tests therefore call refreshAudioCopy between an edit and an audio read. Records
 * pass through juce::ValueTree, with one "pt" child per point.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "modulation/Curve.h"
#include "tests/modulation/KindTestHelpers.h"

#include <cmath>

using namespace kindtest;

namespace
{
// The defaults give a straight segment: type 1 with a bend of 0.5 mixes its two parabolas equally,
// and they add up to h.
Curve::Point point (float x, float y, int type = 1, float bend = 0.5f)
{
    Curve::Point p;
    p.x = x;
    p.y = y;
    p.curveType = type;
    p.curve_y = bend;
    return p;
}
} // namespace

TEST (Curve, NewCurveMapsEveryPositionToItself)
{
    Curve c;
    ASSERT_EQ (c.getNumPoints(), 2);

    for (float x : { 0.0f, 0.1f, 0.5f, 0.77f, 1.0f })
        EXPECT_NEAR (c.getValueAt (x), x, 1.0e-6f);

    c.refreshAudioCopy();
    EXPECT_NEAR (c.getAudioValueAt (0.3f), 0.3f, 1.0e-6f);

    // Before the first point and after the last: the end values.
    EXPECT_EQ (c.getValueAt (-0.5f), 0.0f);
    EXPECT_EQ (c.getValueAt (1.5f), 1.0f);
    EXPECT_FALSE (c.getPath().isEmpty());
}

TEST (Curve, StraightAndBentSegments)
{
    // Here h is the position within the segment, 0 to 1. Type 1 is bend * h(2 - h) + (1 - bend) *
    // h * h, so a bend of 0.25 at h = 0.5 gives 0.375, and the curve reads 0.4 + 0.375 * 0.4 =
    // 0.55.
    struct Case { int type; float bend; std::function<float (float)> expected; };
    // The first case has a bend of 0.9 to show that type 0 ignores it. Type 7 stands for an
    // unknown type, which yields 1.0 itself, not scaled between the two points.
    const Case cases[] = {
        { 0, 0.9f, [] (float h) { return h; } },
        { 1, 0.5f, [] (float h) { return h; } },
        { 1, 1.0f, [] (float h) { return h * (2.0f - h); } },
        { 1, 0.0f, [] (float h) { return h * h; } },
        { 1, 0.25f, [] (float h) { return 0.5f * (h - h * h) + h * h; } },
        { 7, 0.5f, [] (float) { return 1.0f; } },
    };

    for (const auto& c : cases)
    {
        Curve curve;
        // A segment from (0.2, 0.4) to (0.6, 0.8), flat before and after.
        curve.setPoints ({ point (0.2f, 0.4f, c.type, c.bend), point (0.6f, 0.8f) });
        curve.refreshAudioCopy();

        for (float h : { 0.0f, 0.25f, 0.5f, 0.9f })
        {
            const float x = 0.2f + 0.4f * h;
            // At h = 0 the position is exactly that of the first point, whose own value counts
            // even for type 7.
            const float expected = h == 0.0f ? 0.4f : (c.type == 7 ? 1.0f : 0.4f + c.expected (h) * 0.4f);
            EXPECT_NEAR (curve.getValueAt (x), expected, 1.0e-5f) << c.type << " " << c.bend << " at " << h;
            EXPECT_NEAR (curve.getAudioValueAt (x), expected, 1.0e-5f);
        }

        EXPECT_EQ (curve.getValueAt (0.1f), 0.4f);
        EXPECT_EQ (curve.getValueAt (0.9f), 0.8f);
    }
}

TEST (Curve, ACurveWithoutPointsIsZero)
{
    Curve c;
    c.setPoints ({});
    c.refreshAudioCopy();
    EXPECT_EQ (c.getNumPoints(), 0);

    for (float x : { -1.0f, 0.0f, 0.5f, 1.0f })
    {
        EXPECT_EQ (c.getValueAt (x), 0.0f);
        EXPECT_EQ (c.getAudioValueAt (x), 0.0f);
    }

    EXPECT_TRUE (c.getPath().isEmpty());

    // Read from a record that asks for none.
    Curve d;
    juce::ValueTree record ("curve");
    // A fresh curve has two points, so a count of 0 must remove them, not leave them as they were.
    record.setProperty ("numPts", 0, nullptr);
    d.readFromValueTree (record);
    d.refreshAudioCopy();
    EXPECT_EQ (d.getNumPoints(), 0);
    EXPECT_EQ (d.getAudioValueAt (0.5f), 0.0f);
}

TEST (Curve, RecordRestoresItsPointsSortedByPosition)
{
    juce::ValueTree record ("curve");
    record.setProperty ("numPts", 3, nullptr);
    record.setProperty ("windowLength", 2.0, nullptr);

    // Sorting puts pt1 first, pt2 second and pt0 last. The other fields must move with their
    // point: the active flag set on pt1 is expected at index 0, and the type 0 of pt2 at index 1.
    const float xs[] = { 0.9f, 0.1f, 0.5f };
    const float ys[] = { 0.2f, 0.6f, 1.0f };

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree pt ("pt" + juce::String (i));
        pt.setProperty ("x", xs[i], nullptr);
        pt.setProperty ("y", ys[i], nullptr);
        pt.setProperty ("active", i == 1, nullptr);
        pt.setProperty ("curve_x", 0.3, nullptr);
        pt.setProperty ("curve_y", 0.8, nullptr);
        pt.setProperty ("curveType", i == 2 ? 0 : 1, nullptr);
        record.appendChild (pt, nullptr);
    }

    Curve c;
    c.readFromValueTree (record);
    ASSERT_EQ (c.getNumPoints(), 3);
    EXPECT_EQ (c.windowLength.load(), 2.0f);

    const auto points = c.getPoints();
    EXPECT_EQ (points[0].x, 0.1f);
    EXPECT_EQ (points[1].x, 0.5f);
    EXPECT_EQ (points[2].x, 0.9f);
    EXPECT_TRUE (points[0].active);
    EXPECT_EQ (points[1].curveType, 0);
    EXPECT_NEAR (points[0].curve_y, 0.8f, 1.0e-6f);

    // Written back: the same keys, in point order.
    juce::ValueTree written ("curve");
    // Children left from an earlier write must go, or a reader could meet points that the curve no
    // longer has.
    written.appendChild (juce::ValueTree ("stale"), nullptr);
    c.writeToValueTree (written);
    EXPECT_EQ ((int) written["numPts"], 3);
    EXPECT_FALSE (written.getChildWithName ("stale").isValid());
    // Numbering follows the sorted order now, so pt2 holds the 0.9 that was pt0 in the first
    // record.
    EXPECT_EQ ((float) written.getChildWithName ("pt2")["x"], 0.9f);

    Curve d;
    d.readFromValueTree (written);
    EXPECT_EQ (d.getNumPoints(), 3);

    for (float x : { 0.0f, 0.3f, 0.55f, 0.95f })
        EXPECT_EQ (d.getValueAt (x), c.getValueAt (x));

    // A missing "pt" child keeps that point's values; bad numbers too.
    juce::ValueTree partial ("curve");
    // The curve still has three points at 0.1, 0.5 and 0.9. A count of 2 drops the last, pt0 keeps
    // x = 0.1 but takes y = 0.25, and the absent pt1 stays at 0.5.
    partial.setProperty ("numPts", 2, nullptr);
    juce::ValueTree pt0 ("pt0");
    pt0.setProperty ("x", "nan", nullptr);
    pt0.setProperty ("y", 0.25, nullptr);
    partial.appendChild (pt0, nullptr);
    d.readFromValueTree (partial);
    ASSERT_EQ (d.getNumPoints(), 2);
    EXPECT_EQ (d.getPoint (0).x, 0.1f);
    EXPECT_EQ (d.getPoint (0).y, 0.25f);
    EXPECT_EQ (d.getPoint (1).x, 0.5f);
}

TEST (Curve, TheAudioThreadNeverWaitsForTheCurveLock)
{
    Curve c;
    c.refreshAudioCopy();
    // A flat 0.7 differs from the default 0.5 at the middle, so the value read there tells which
    // points the copy holds.
    c.setPoints ({ point (0.0f, 0.7f), point (1.0f, 0.7f) });

    {
        // The lock has to be held by another thread, because a juce::CriticalSection lets its own
        // thread enter again. A refresh that waited here would hang, as the holder lets go at the
        // end of this block.
        LockHolder holder (c.getLock());
        const auto start = juce::Time::getMillisecondCounterHiRes();
        c.refreshAudioCopy();
        EXPECT_NEAR (c.getAudioValueAt (0.5f), 0.5f, 1.0e-6f); // the last good copy
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 50.0);
    }

    c.refreshAudioCopy();
    EXPECT_NEAR (c.getAudioValueAt (0.5f), 0.7f, 1.0e-6f);

    // Points moved without sorting are sorted in the copy.
    c.setPoint (0, point (0.8f, 0.0f));
    // The two points are now in reverse order by index. Sorted, (0.2, 1.0) comes first, so 0.1
    // reads 1 and 0.9 reads 0.
    c.setPoint (1, point (0.2f, 1.0f));
    c.refreshAudioCopy();
    EXPECT_EQ (c.getAudioValueAt (0.1f), 1.0f);
    EXPECT_EQ (c.getAudioValueAt (0.9f), 0.0f);
}
