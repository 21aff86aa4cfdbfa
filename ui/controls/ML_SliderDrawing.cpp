// ML_Slider's drawing: the knob, the bars, the switch and the link overlay.
#include "ui/controls/ML_Slider.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/AutoMod.h"
#include "ui/controls/PanelText.h"
#include "ui/look/IconPaths.h"
#include "ui/look/StyleSheet.h"

#include <cmath>

namespace
{
// While a parameter waits for MIDI, paint mixes one of these two colours into the control: this
// one if it is already mapped, the next if it isn't.
const juce::Colour learnMappedColour (0xffffa500);
const juce::Colour learnNewColour (0xff008000);
// Used both to mark a narrowed range on a knob and, in drawLinkOverlay, as the one modulation
// colour that isn't mixed into the tint.
const juce::Colour yellow (0xffffff00);

juce::Colour brighter13 (juce::Colour c)
{
    return c.withMultipliedBrightness (1.3f);
}

float angleOf (float v)
{
    return SharedKnobCache::angleForValue (juce::jlimit (0.0f, 1.0f, v));
}

// The last argument is the size of the hole as a share of the radius, so 0.8 leaves a ring in the
// outer fifth and a smaller number a deeper wedge.
juce::Path pieSegment (juce::Rectangle<float> bounds, float from, float to, float inner)
{
    juce::Path p;
    p.addPieSegment (bounds, from, to, inner);
    return p;
}
} // namespace

// A sharing parameter's colour wins over this parameter's own, and the text colour is used when
// neither value object has one. Without a sharing parameter both checks look at the same object.
juce::Colour ML_Slider::getDisplayColour (const MidiParam& p) const
{
    const MidiParam* source = p.getSharingParam() != nullptr ? p.getSharingParam() : &p;

    if (auto* vo = source->getValueObject(); vo != nullptr && vo->hasColour())
        return vo->getColour();

    if (auto* vo = p.getValueObject(); vo != nullptr && vo->hasColour())
        return vo->getColour();

    return findColour (StyleSheet::textColourId);
}

// Derives mainColour, midColour and darkColour afresh on each full paint; drawKnob and drawBar
// read them, so they rely on this having run first. It also changes the label's visibility, so
// painting isn't free of side effects.
void ML_Slider::paint (juce::Graphics& g)
{
    auto* p = getParam();

    if (p == nullptr)
    {
        g.fillAll (findColour (StyleSheet::shadeColourId).withAlpha (0.75f));
        return;
    }

    // Done before isEnabled is read below, so a change made here already counts in this paint.
    syncEnablement();
    updateColours();
    copyColoursToLabel();

    const int w = getWidth(), h = getHeight();

    // Comes after the colours are copied, because with labelOnly the label does all the drawing
    // and still needs them.
    if (w < 5 || h < 5 || labelOnly)
        return;

    const bool over = isEnabled() && isMouseOverOrDragging (true);
    auto* vo = p->getValueObject();

    if (vo == nullptr)
    {
        g.setColour (findColour (StyleSheet::shadeColourId).withAlpha (0.5f));
        g.fillRect (2, 2, w - 4, h - 4);
        return;
    }

    const auto base = vo->hasColour() ? vo->getColour() : findColour (StyleSheet::controlColourId).withAlpha (1.0f);
    // Fixing the brightness puts parameters of any colour on the same level: 0.75 here, then 0.375
    // for midColour and 0.1875 for darkColour. The pointer over the control raises them to about
    // 0.98, 0.49 and 0.24.
    mainColour = base.withBrightness (0.75f);

    if (! isEnabled())
        mainColour = mainColour.withMultipliedSaturation (0.5f);

    midColour = mainColour.withMultipliedBrightness (0.5f);
    darkColour = mainColour.withMultipliedBrightness (0.25f);

    if (over)
    {
        mainColour = brighter13 (mainColour);
        midColour = brighter13 (midColour);
        darkColour = brighter13 (darkColour);
    }

    // Mixed in after the hover brightening, so the learn colour has the same 30 percent share
    // whether or not the pointer is over the control.
    if (p->isWaitingForMidi())
    {
        const auto target = p->isMapped() ? learnMappedColour : learnNewColour;
        mainColour = mainColour.interpolatedWith (target, 0.3f);
        midColour = midColour.interpolatedWith (target, 0.3f);
        darkColour = darkColour.interpolatedWith (target, 0.3f);
    }

    const auto layout = getLayout();

    // drawSwitch hides the label, so it has to be brought back here once the slider is no longer a
    // toggle. labelShown keeps a label that was switched off from reappearing.
    if (layout != Layout::toggle && labelShown && isVisible() && ! label.isVisible())
        label.setVisible (true);

    switch (layout)
    {
        case Layout::toggle:
            drawSwitch (g, *p);
            break;

        case Layout::bar:
            drawBar (g, *p, (float) w, (float) h);
            break;

        case Layout::verticalBar:
        {
            // drawBar only knows a bar that grows to the right. Turning it a quarter anticlockwise
            // and moving it down by the height puts its zero end at the bottom and its full end at
            // the top, with length and thickness swapped. The saved state undoes the transform
            // before the link overlay is drawn.
            const juce::Graphics::ScopedSaveState state (g);
            g.addTransform (juce::AffineTransform::rotation (-juce::MathConstants<float>::halfPi).translated (0.0f, (float) h));
            drawBar (g, *p, (float) h, (float) w);
            break;
        }

        case Layout::knob:
            drawKnob (g, *p, over);
            break;
    }

    if (sharedData != nullptr && sharedData->linkMode)
        drawLinkOverlay (g, *p, over);
}

void ML_Slider::drawKnob (juce::Graphics& g, MidiParam& p, bool)
{
    const int w = getWidth(), h = getHeight();

    if (labelOnly || h <= 25 || w <= 25)
        return;

    auto* vo = p.getValueObject();
    const float v = p.getValue();

    // A value that isn't finite would pass through the angles into the paths, so nothing is drawn
    // for it. Modulation that isn't finite merely counts as none.
    if (vo == nullptr || ! std::isfinite (v))
        return;

    const float modulation = p.getModulationValue();
    // The value after modulation, held to the range. With v at 1.0 and positive modulation it
    // equals v, and the wedge further down is left out.
    const float e = juce::jlimit (0.0f, 1.0f, v + (std::isfinite (modulation) ? modulation : 0.0f));
    const float angle = angleOf (v);
    // Brightness follows the value, from 0.35 at 0 to 1.0 at 1.
    const auto knobColour = mainColour.withBrightness (v * 0.65f + 0.35f);

    // Leaves 18 pixels of height, 4 above and 14 below for the name. A 60 by 60 slider gets a 42
    // pixel knob at x = 9; one 26 high would get 8 pixels and is skipped by the next check.
    const float size = (float) juce::jmin (h - 18, w - 8);

    if (size < 10.0f)
        return;

    const juce::Rectangle<float> bounds ((float) (w / 2) - size * 0.5f, 4.0f, size, size);
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    const KnobLayers::Colours colours { mainColour, darkColour, findColour (StyleSheet::shadeColourId) };

    layers.drawTrack (g, bounds, colours, scale);

    // The value arc
    if (angle != arcAngle || bounds != arcBounds)
    {
        // Comparing floats exactly is enough here, since an unchanged value and size give the same
        // numbers again. Both keys must be stored with the path, or a stale arc would be drawn.
        arcAngle = angle;
        arcBounds = bounds;
        valueArc.clear();
        valueArc.addPieSegment (bounds, SharedKnobCache::startAngle, angle, 0.8f);
    }

    g.setColour (vo->highlighted.load() ? juce::Colours::red.withAlpha (0.5f) : knobColour);
    g.fillPath (valueArc);

    // The narrowed range
    const auto& current = p.getCurrentRange();
    const auto& full = p.getMaxRange();

    // An empty full range is ruled out first because convertTo0to1 divides by its length. The
    // current ends are clamped into the full range for the same conversion; in a linear 0 to 100,
    // a current range of 20 to 80 marks 0.2 to 0.8.
    if (full.end > full.start && (current.start != full.start || current.end != full.end))
    {
        g.setColour (yellow.withAlpha (0.3f));
        g.fillPath (pieSegment (bounds, angleOf (full.convertTo0to1 (juce::jlimit (full.start, full.end, current.start))),
                                angleOf (full.convertTo0to1 (juce::jlimit (full.start, full.end, current.end))), 0.8f));
    }

    // The recent modulation, older entries fainter
    const auto trailColour = vo->modulationColour.get();

    // The stored entries are offsets, not positions, so the whole trail moves along when the knob
    // is turned.
    trail.forEachEntry (0.05f, [&] (float upper, float lower, float alpha)
    {
        if (upper == 0.0f && lower == 0.0f)
            return;

        // With v = 0.8 and offsets of 0.3 and -0.1 the segment runs from 0.7 to 1.0, cut off at
        // the end of the range.
        const float lo = juce::jmax (v + lower, 0.0f), hi = juce::jmin (v + upper, 1.0f);

        if (lo < hi)
        {
            g.setColour (trailColour.withAlpha (alpha));
            g.fillPath (pieSegment (bounds, angleOf (lo), angleOf (hi), 0.7f));
        }
    });

    // Where modulation moves the value now
    if (e != v)
    {
        const auto m = getDisplayColour (p);
        // Sorted so that downward modulation also gives a segment from the smaller to the larger
        // angle: v = 0.6 with -0.2 spans 0.4 to 0.6.
        const float a = juce::jmin (angle, angleOf (e)), b = juce::jmax (angle, angleOf (e));
        g.setColour (m.withAlpha (0.5f));
        g.fillPath (pieSegment (bounds, a, b, 0.45f));
        g.setColour (m);
        g.strokePath (pieSegment (bounds, a, b, 0.8f), juce::PathStrokeType (1.0f));
    }

    // The body has three quarters of the ring's diameter and goes on last, over the inner parts of
    // the trail and the modulation wedge. The value arc, from 0.8 of the radius outward, stays
    // clear of it.
    const auto inner = bounds.reduced (size / 8.0f);
    layers.drawBody (g, inner, angle, lightAngle, colours, scale);
}

// Works in the bar's own coordinates, with the value along length and thickness across it, so one
// routine serves both bar layouts. It must not ask for the component's width or height, which are
// swapped for a vertical bar.
void ML_Slider::drawBar (juce::Graphics& g, MidiParam& p, float length, float thickness)
{
    auto* vo = p.getValueObject();

    if (vo == nullptr)
        return;

    g.setColour (findColour (StyleSheet::shadeColourId));
    g.fillRect (0.0f, 0.0f, length, thickness);

    // Unlike a knob, a bar with a value that isn't finite is still drawn, as empty.
    const float v = juce::jlimit (0.0f, 1.0f, std::isfinite (p.getValue()) ? p.getValue() : 0.0f);
    const float m = std::isfinite (p.getModulationValue()) ? p.getModulationValue() : 0.0f;
    const auto barColour = midColour.withMultipliedBrightness (v * 0.4f + 0.5f);
    const float inner = juce::jmax (thickness - 3.0f, 0.0f);

    g.setColour (barColour);
    g.fillRect (1.5f, 1.5f, juce::jmax (v * (length - 3.0f), 0.0f), inner);

    const auto trailColour = vo->modulationColour.get();

    // Half the knob's step, so the newest of 48 entries reaches an alpha of about 0.03 here
    // against about 0.054 there.
    trail.forEachEntry (0.025f, [&] (float upper, float lower, float alpha)
    {
        const float lo = juce::jmax ((v + lower) * length, 0.0f), hi = juce::jmin ((v + upper) * length, length);

        if (lo < hi)
        {
            g.setColour (trailColour.withAlpha (alpha));
            g.fillRect (lo, 0.0f, hi - lo, thickness);
        }
    });

    // The highlight takes the place of the modulation span; the two are not drawn together.
    if (vo->highlighted.load())
    {
        g.setColour (juce::Colours::red.withAlpha (0.5f));
        g.fillRect (1.5f, 1.5f, juce::jmax ((length - 8.0f) * v, 0.0f), inner);
    }
    else if (m != 0.0f)
    {
        // The far end is clamped, so v = 0.9 with modulation 0.3 on a bar 100 long spans 90 to
        // 100.
        const float x0 = v * length, x1 = juce::jlimit (0.0f, 1.0f, v + m) * length;
        const auto d = getDisplayColour (p);
        const juce::Rectangle<float> span (juce::jmin (x0, x1), 1.5f, std::abs (x1 - x0), inner);
        // The gradient runs from the value to the modulated end whatever the sign, so the stronger
        // side shows which way modulation pulls. Only the rectangle needs its ends sorted.
        g.setGradientFill (juce::ColourGradient (d.withAlpha (0.0f), x0, 0.0f, d.withAlpha (0.33f), x1, 0.0f, false));
        g.fillRect (span);
        g.drawRect (span, 2.0f);
    }

    g.setGradientFill (juce::ColourGradient (barColour.withBrightness (0.0f).withAlpha (0.2f), 0.0f, 0.0f,
                                             barColour.withBrightness (0.8f).withAlpha (0.2f), 0.0f, thickness, false));
    // Starts half a pixel outside the bar, so that the one pixel line straddles its edge.
    g.drawRect (juce::Rectangle<float> (-0.5f, -0.5f, juce::jmax (length + 1.0f, 0.0f), juce::jmax (thickness + 1.0f, 0.0f)), 1.0f);
}

void ML_Slider::drawSwitch (juce::Graphics& g, MidiParam& p)
{
    auto* vo = p.getValueObject();

    if (vo == nullptr)
        return;

    // The name is drawn below as part of the switch, so a visible label would show it a second
    // time.
    if (label.isVisible())
        label.setVisible (false);

    auto area = getLocalBounds().toFloat();
    const auto text = panelTextColour (*this, findColour (StyleSheet::textColourId));

    // From 25 pixels up, the name takes the top 10 and the icon starts at 12. A lower switch gives
    // all its height to the icon.
    if (getHeight() >= 25)
    {
        g.setColour (text.withMultipliedAlpha (0.7f));
        g.setFont (fontWithKerning (10.0f, juce::Font::plain, StyleSheet::smallFontKerning));
        g.drawText (getName(), juce::Rectangle<float> (0.0f, 0.0f, (float) getWidth(), 10.0f), juce::Justification::centred, true);
        area.removeFromTop ((float) juce::jmin (getHeight(), 12));
    }

    area = area.reduced (2.0f);

    if (area.isEmpty())
        return;

    const bool on = p.getValue() >= 1.0f;
    // The alternative icon only replaces the normal one while the switch is on and one is set.
    const int iconId = on && vo->altIconId != IconIds::none ? vo->altIconId : vo->iconId;
    juce::Path icon;

    // With any other look and feel the path stays empty, and the ring below is drawn instead.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        icon = makeIconPath (iconId, *sheet);

    // On: the parameter's colour; off: the text colour, dimmed.
    const auto stroke = on ? vo->fills[3].colour : text.withMultipliedAlpha (0.45f);
    const auto fill = on ? vo->fills[1].colour : juce::Colours::transparentBlack;

    if (icon.isEmpty())
    {
        // Without artwork: a ring that fills when on.
        const float d = juce::jmin (area.getWidth(), area.getHeight()) - 2.0f;
        icon.addEllipse (area.withSizeKeepingCentre (d, d));
        g.setColour (on ? stroke.withMultipliedAlpha (0.6f) : fill);
        g.fillPath (icon);
        g.setColour (stroke);
        g.strokePath (icon, juce::PathStrokeType (1.75f));
        return;
    }

    // A large icon is shrunk to fit while a small one keeps its size, centred. Fill and stroke
    // need the same transform to stay aligned; it applies to the path before stroking, so the line
    // stays 1.75 wide at any scale.
    const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize)
                            .getTransformToFit (icon.getBounds(), area);
    g.setColour (fill);
    g.fillPath (icon, placed);
    g.setColour (stroke);
    g.strokePath (icon, juce::PathStrokeType (1.75f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded), placed);
}

// Washes over the finished control in link mode. An unsuitable source is checked first, so such a
// control stays dark even under the pointer; after that the pointer outranks the tint for existing
// modulation, and a faint white marks the rest.
void ML_Slider::drawLinkOverlay (juce::Graphics& g, MidiParam& p, bool over)
{
    auto* vo = p.getValueObject();

    if (vo == nullptr || sharedData == nullptr)
        return;

    // An audio rate source needs a parameter that is modulated per sample; others are dimmed.
    if (auto* source = sharedData->selectedModSource.get();
        source != nullptr && source->isAudioRate() && ! vo->perSampleModulation.load())
    {
        g.fillAll (juce::Colours::black.withAlpha (0.5f));
        return;
    }

    const auto link = sharedData->linkColour;

    if (over)
    {
        g.fillAll (link.withAlpha (0.3f));
        g.setColour (link.withAlpha (1.0f));
        g.drawRect (getLocalBounds(), 1);
    }
    else if (vo->hasModulationSources())
    {
        auto c = getDisplayColour (p);
        const auto modColour = vo->modulationColour.get();

        if (modColour != yellow)
            c = c.interpolatedWith (modColour, 0.3f);

        g.fillAll (c.withAlpha (0.3f));
    }
    else
    {
        g.fillAll (juce::Colours::white.withAlpha (0.125f));
    }
}
