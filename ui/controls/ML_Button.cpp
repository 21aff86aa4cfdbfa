/*
 * Turns mouse presses into parameter changes and draws the result. bind makes the button a
 * listener of the parameter, and a change message runs refreshLook, which sets the glow and the
 * two colours that paint reads later. mouseDown opens a gesture and keeps its parameter in
 * gestureParam, so mouseUp, the next press or the destructor can close exactly that one. The
 * parameter is held weakly, so it is fetched anew and checked before use.
 */
#include "ui/controls/ML_Button.h"

#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "ui/look/IconPaths.h"
#include "ui/look/StyleSheet.h"

namespace
{
constexpr int momentaryMode = 2;
const juce::Colour learnMappedColour (0xffffa500);
const juce::Colour learnNewColour (0xff008000);
} // namespace

ML_Button::ML_Button (MidiParam* param)
{
    // paint asks whether the mouse is over the button, so entering and leaving must repaint.
    setRepaintsOnMouseActivity (true);
    bind (param);
}

ML_Button::~ML_Button()
{
    // Gesture and listener go while an owned parameter still exists; it is destroyed with the
    // members afterwards. The effect is cleared because the component keeps just a pointer to
    // glow, which is a member too.
    endOwnGesture();
    bind (nullptr);
    setComponentEffect (nullptr);
}

// The old parameter may already be gone, which the weak reference shows as null. Binding null
// detaches and leaves tooltip, name and colours as they were.
void ML_Button::bind (MidiParam* param)
{
    if (auto* old = parameter.get())
        old->removeChangeListener (this);

    parameter = param;

    if (param == nullptr)
        return;

    setTooltip (param->getName().substring (0, 10));

    if (param->getValueObject() != nullptr)
        setName (param->getName());

    param->addChangeListener (this);
    refreshLook();
}

MidiParam* ML_Button::getParam() const
{
    return parameter.get();
}

MidiParam* ML_Button::getOrCreateParam()
{
    if (auto* p = parameter.get())
        return p;

    // Kept in ownedParam because the reference that bind stores is weak and would not keep the
    // parameter alive.
    ownedParam = std::make_unique<MidiParam> ("button", juce::NormalisableRange<float> (0.0f, 1.0f, 0.0f, 1.0f));
    bind (ownedParam.get());
    return ownedParam.get();
}

void ML_Button::refreshLook()
{
    auto* p = getParam();

    if (p == nullptr || p->getValueObject() == nullptr)
        return;

    // Learning comes before modulation, so a modulated parameter that waits for MIDI shows a learn
    // colour.
    if (p->isWaitingForMidi())
    {
        glow.setGlowProperties (3.0f, p->isMapped() ? learnMappedColour : learnNewColour);
        setComponentEffect (&glow);
    }
    else if (p->isModulated())
    {
        glow.setGlowProperties (3.0f, findColour (StyleSheet::edgeColourId).interpolatedWith (juce::Colours::blue, 0.5f));
        setComponentEffect (&glow);
    }
    else
    {
        setComponentEffect (nullptr);
    }

    const auto colour = p->getValueObject()->getColour();
    // A brightness of 1 gives 0.66 for on and 0.33 for off; black gives 0.1 and 0.05, so the two
    // states still differ.
    const float b = juce::jlimit (0.1f, 0.66f, colour.getBrightness());
    setColour (juce::TextButton::buttonOnColourId, colour.withBrightness (b));
    setColour (juce::TextButton::buttonColourId, colour.withBrightness (b * 0.5f));
    repaint();
}

//==============================================================================
void ML_Button::endOwnGesture()
{
    // Without an open gesture this does nothing, so callers need not check first.
    if (auto* p = gestureParam.get())
        p->endGesture();

    gestureParam = nullptr;
}

void ML_Button::showLearnMenu (MidiParam& p)
{
    juce::PopupMenu menu;
    p.addMidiMenuItems (menu);

    // The menu outlives this call, so the callback holds the parameter weakly and does not touch
    // the button, which may be gone by then.
    juce::WeakReference<MidiParam> weakParam (&p);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (this), [weakParam] (int result)
    {
        if (auto* param = weakParam.get())
            param->handleMidiMenuResult (result);
    });
}

void ML_Button::mouseDown (const juce::MouseEvent& e)
{
    auto* p = getParam();

    if (! isEnabled() || p == nullptr || p->getValueObject() == nullptr)
        return;

    // Comes before lastTouchedParam and the gesture, so opening the menu affects neither.
    if (e.mods.isRightButtonDown())
    {
        showLearnMenu (*p);
        return;
    }

    if (sharedData != nullptr)
        sharedData->lastTouchedParam = p;

    // A press closes a gesture a lost release left open.
    endOwnGesture();

    float value;

    // A momentary parameter at 0 goes to 1; one that is not at 0 is toggled like any other.
    if (p->getKeyMode() == momentaryMode && p->getCurrentValue() == 0.0f)
        value = 1.0f;
    else
        value = p->getValue() == 0.0f ? 1.0f : 0.0f;

    // The gesture opens before the value changes, and onClick runs while it is still open.
    p->beginGesture();
    gestureParam = p;
    p->setNormalisedValue (value, true);

    if (onClick)
        onClick();

    repaint();
}

void ML_Button::mouseUp (const juce::MouseEvent& e)
{
    if (e.mods.isRightButtonDown())
        return;

    auto* p = getParam();

    // Lets go only of the parameter this press acted on. If the press itself set it to 0, nothing
    // is left to release.
    if (p != nullptr && p->getValueObject() != nullptr && gestureParam.get() == p
        && p->getKeyMode() == momentaryMode && p->getCurrentValue() != 0.0f)
        p->setNormalisedValue (0.0f, true);

    // Every press's gesture ends here, whichever way it went.
    endOwnGesture();
    repaint();
}

void ML_Button::enablementChanged()
{
    setAlpha (isEnabled() ? 1.0f : 0.5f);
}

//==============================================================================
juce::Colour ML_Button::getBackgroundColour (bool on, bool highlighted) const
{
    auto c = on || getProperties().contains ("alwaysOn")
                 ? findColour (juce::TextButton::buttonOnColourId)
                 : findColour (juce::TextButton::buttonColourId);

    if (! on && ! getProperties().contains ("alwaysOn"))
        c = c.withSaturation (juce::jmin (c.getSaturation(), 0.33f));

    if (highlighted)
        c = c.brighter (0.2f);

    if (! isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    // The hue shifts with the position: at x 300, y 150 by 450 / 15000 = 0.03 of a full turn.
    c = c.withRotatedHue ((float) (getX() + getY()) / 15000.0f);
    return c.withAlpha (juce::jmin (c.getFloatAlpha(), 0.45f));
}

juce::Colour ML_Button::foregroundColour (bool on, bool hasIcon, juce::Colour iconStroke) const
{
    auto f = findColour (StyleSheet::textColourId);

    if (hasIcon)
        f = iconStroke;

    // The parameter's own colour wins over the icon stroke, which wins over the text colour.
    if (auto* p = getParam(); p != nullptr && p->getValueObject() != nullptr && p->getValueObject()->hasColour())
        f = p->getValueObject()->getColour();

    const bool lightTheme = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
    // Keeps contrast with the theme: a brightness of 0.5 becomes 0.25 on a light theme and 0.75 on
    // a dark one.
    f = lightTheme ? f.withBrightness (juce::jlimit (0.0f, 0.25f, f.getBrightness()))
                   : f.withBrightness (juce::jlimit (0.75f, 1.0f, f.getBrightness()));

    if (! hasIcon && f.getSaturation() > 0.33f)
        f = f.withSaturation (0.33f);

    if (! on)
        f = f.withMultipliedSaturation (0.3f);

    return f;
}

void ML_Button::paint (juce::Graphics& g)
{
    auto* p = getParam();
    auto* vo = p != nullptr ? p->getValueObject() : nullptr;

    if (vo == nullptr)
        return;

    const int w = getWidth(), h = getHeight();
    const bool on = p->getCurrentValue() > 0.0f;

    if (w < 10 || h < 10)
        return;

    updateColours();

    // Before the first change message the colours come from the parameter here.
    if (! isColourSpecified (juce::TextButton::buttonOnColourId))
        refreshLook();

    const auto c = getBackgroundColour (on, isMouseOverOrDragging());
    // Fades to nothing at the larger of the height and half the width: at 100 x 20 that is 50
    // pixels down, so the bottom edge still has 60 % of the top's alpha.
    g.setGradientFill (juce::ColourGradient (c, (float) w * 0.5f, 0.0f, c.withAlpha (0.0f), (float) w * 0.5f,
                                             (float) juce::jmax (h, w / 2), false));

    const juce::Rectangle<float> back (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f);

    if ((bool) getProperties().getWithDefault ("square", false))
        g.fillRect (back);
    else
        g.fillRoundedRectangle (back, juce::jmax (0.0f, (float) h / 3.0f - 2.0f));

    // The icon of the state: the second icon when on and there is one.
    const bool useAlt = on && vo->altIconId != IconIds::none;
    const int iconId = useAlt ? vo->altIconId : vo->iconId;
    // fills holds the two fill colours first, then the two stroke colours; the second of each pair
    // belongs to the second icon.
    const auto iconFill = useAlt ? vo->fills[1].colour : vo->fills[0].colour;
    const auto iconStroke = useAlt ? vo->fills[3].colour : vo->fills[2].colour;
    juce::Path icon;

    // With another look and feel the path stays empty and the name is drawn instead.
    if (auto* sheet = dynamic_cast<StyleSheet*> (&getLookAndFeel()))
        icon = makeIconPath (iconId, *sheet);

    const bool hasIcon = ! icon.isEmpty();
    const auto f = foregroundColour (on, hasIcon, iconStroke);
    const int m = juce::jmin (h / 5, w / 5);

    if (hasIcon)
    {
        auto stroke = f.interpolatedWith (iconStroke, 0.5f);
        stroke = stroke.withLightness (juce::jmin (stroke.getLightness(), 0.66f));
        // A transparent fill is left alone, since blending it with f would make it visible.
        const auto fill = iconFill.isTransparent() ? iconFill : f.interpolatedWith (iconFill, 0.5f);
        const juce::Rectangle<float> area ((float) m, (float) m, (float) (w - 2 * m), (float) (h - 2 * m));
        const auto placed = juce::RectanglePlacement (juce::RectanglePlacement::centred).getTransformToFit (icon.getBounds(), area);

        g.setColour (fill);
        g.fillPath (icon, placed);
        g.setColour (stroke);
        g.strokePath (icon, juce::PathStrokeType (1.0f, juce::PathStrokeType::curved), placed);
    }
    else
    {
        // Light text on a dark theme, dark text on a light one.
        const bool lightTheme = findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f;
        g.setColour (f.withLightness (lightTheme ? 0.2f : findColour (StyleSheet::textColourId).getBrightness()));
        // The text height follows the button up to 14: a height of 16 gives 10.
        g.setFont (fontWithKerning ((float) juce::jmin (h - 6, 14), juce::Font::plain, StyleSheet::smallFontKerning));
        g.drawText (p->getName(), m / 2, m / 2, w - m, h - m, juce::Justification::centred, true);
    }
}
