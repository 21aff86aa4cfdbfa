#pragma once

// The icons that parameters and modulators name; the user interface draws
// them (ui/look/IconPaths). Ids 0 to 104 are the theme's icon set; from
// firstDrawn on they are line drawings of their own.
namespace IconIds
{
constexpr int none = -1;

// From the theme's set
constexpr int enable = 0;
constexpr int enableAlt = 2;
constexpr int live = 27;
constexpr int mute = 32;
constexpr int sync = 66;

// Line drawings
constexpr int firstDrawn = 1000;
constexpr int unipolar = firstDrawn;     // "Range" below one half
constexpr int bipolar = firstDrawn + 1;  // "Range" at or above one half
constexpr int loop = firstDrawn + 2;     // the curve repeats
constexpr int oneShot = firstDrawn + 3;  // the curve runs once
constexpr int lastDrawn = oneShot;
} // namespace IconIds
