#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <vector>

#include "core/HandOver.h"

// A breakpoint curve over positions 0..1 with values 0..1: points joined by
// straight or bent segments. A new curve runs straight from (0, 0) to (1, 1).
// A curve without points has the value 0 everywhere.
//
// Record ("curve" child of the curve modulator's record): "numPts",
// "windowLength" and one child "pt<i>" per point with "x", "y", "active",
// "curve_x", "curve_y" and "curveType".
//
// Threads: the points are edited on the message thread (or read from a
// record on the loading thread) under the curve's lock; every change
// publishes a sorted copy of them, and every edit ends with rebuildPath,
// which sorts the points themselves. The audio thread never waits for the
// lock: refreshAudioCopy takes the newest copy when there is one and the
// lock is free (no edit in progress), and getAudioValueAt reads it. One
// audio thread reads a given curve at a time.
class Curve : public juce::ChangeBroadcaster
{
public:
    struct Point
    {
        bool active = false;
        float x = 0.5f, y = 0.5f;
        float curve_x = 0.5f;   // horizontal position of the bend handle (editor only)
        float curve_y = 0.5f;   // bend of the segment that starts here (0.5 straight)
        int curveType = 1;      // 0 straight, 1 bent
    };

    // The most points a curve holds.
    static constexpr int maxPoints = 256;
    static constexpr int pathResolution = 500;

    Curve();
    ~Curve() override;

    // The value at position x, under the lock (message thread).
    float getValueAt (float x) const;
    // Sorts the points by x, rebuilds the drawn line over start..end,
    // publishes the points to the audio thread and sends a change message.
    void rebuildPath (float start, float end);

    void readFromValueTree (juce::ValueTree tree);
    void writeToValueTree (juce::ValueTree tree) const;

    // Editing (message thread); end every edit with rebuildPath.
    const juce::CriticalSection& getLock() const noexcept { return lock; }
    int getNumPoints() const;
    Point getPoint (int index) const;
    juce::Array<Point> getPoints() const;
    void setPoint (int index, const Point& point);
    // Returns the new point's index; -1 when the curve is full.
    int addPoint (const Point& point);
    void removePoint (int index);
    void setPoints (const juce::Array<Point>& newPoints);
    juce::Path getPath() const;

    // Audio thread: takes the published points when they changed and the
    // lock is free (otherwise keeps the last copy).
    void refreshAudioCopy() noexcept;
    // Audio thread: the value at x from the copy.
    float getAudioValueAt (float x) const noexcept;
    // Audio thread: true when the copy holds no point.
    bool isAudioCopyEmpty() const noexcept;

    // The value of sorted points at x (0 without points).
    static float evaluate (const Point* points, int numPoints, float x) noexcept;

    std::atomic<float> playPosition { 0.0f };
    std::atomic<float> windowLength { 1.0f };
    std::atomic<float> visibleRange { 1.0f };

private:
    using PointList = std::vector<Point>;

    void sortPoints();
    // Under the lock: hands the audio thread a sorted copy of the points.
    void publishPoints();
    static Point sanitised (Point p) noexcept;

    mutable juce::CriticalSection lock;
    std::vector<Point> points;  // under lock
    juce::Path line;            // under lock

    // The published copies and the one the audio thread reads.
    HandOver<PointList> publishedPoints;
    HandOver<PointList>::Holder audioPoints { publishedPoints };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Curve)
};
