#include "ui/look/IconPaths.h"

#include "core/IconIds.h"
#include "ui/look/StyleSheet.h"

namespace
{
// An axis from zero up with a plus above it: output 0..1.
juce::Path unipolarIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.lineTo (16.0f, 20.0f);
    p.startNewSubPath (6.0f, 8.0f);
    p.lineTo (14.0f, 8.0f);
    p.startNewSubPath (10.0f, 4.0f);
    p.lineTo (10.0f, 12.0f);
    return p;
}

// An axis through the middle with plus above and minus below: output -1..1.
juce::Path bipolarIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 0.0f);
    p.lineTo (0.0f, 20.0f);
    p.startNewSubPath (0.0f, 10.0f);
    p.lineTo (16.0f, 10.0f);
    p.startNewSubPath (7.0f, 3.0f);
    p.lineTo (13.0f, 3.0f);
    p.startNewSubPath (10.0f, 0.0f);
    p.lineTo (10.0f, 6.0f);
    p.startNewSubPath (6.0f, 16.0f);
    p.lineTo (14.0f, 16.0f);
    return p;
}

// A circle with an arrow head: the curve repeats.
juce::Path loopIcon()
{
    juce::Path p;
    p.addCentredArc (10.0f, 10.0f, 8.0f, 8.0f, 0.0f, 0.5f, juce::MathConstants<float>::twoPi - 0.3f, true);
    p.startNewSubPath (14.0f, 0.0f);
    p.lineTo (10.0f, 2.0f);
    p.lineTo (14.0f, 5.0f);
    return p;
}

// A rising line with a stop bar: the curve runs once.
juce::Path oneShotIcon()
{
    juce::Path p;
    p.startNewSubPath (0.0f, 20.0f);
    p.lineTo (16.0f, 4.0f);
    p.startNewSubPath (18.0f, 0.0f);
    p.lineTo (18.0f, 20.0f);
    return p;
}
} // namespace

juce::Path makeIconPath (int iconId, const StyleSheet& sheet)
{
    switch (iconId)
    {
        case IconIds::unipolar: return unipolarIcon();
        case IconIds::bipolar:  return bipolarIcon();
        case IconIds::loop:     return loopIcon();
        case IconIds::oneShot:  return oneShotIcon();
        default:                return sheet.getIconPath (iconId);
    }
}
