/*
 * Paints the framework's widgets in the theme's colours and supplies the panel-painting functions
 * declared after the class. Colours are read at paint time, mostly by colour id from the widget or
 * the look-and-feel, so no colour is cached here. Text and drawable buttons share one body
 * painter; the linear slider paints its track, then hands its thumb method a position it has
 * worked out itself; the tooltip is measured and drawn from the same attributed text, so the two
 * must stay in step. Three paint methods also write to the widget they paint: the combo box's
 * justification, the linear slider's alpha and the knob's text box style.
 */
#include "ui/look/StyleSheet.h"

// The look-and-feel's drawing of framework widgets, and the drawing helpers
// the program's panels share.

namespace
{
using namespace juce;

// The component's colour: its own, else its look-and-feel's.
Colour colourOf (const Component& c, int colourId)
{
    return c.findColour (colourId, false);
}

// The result is a fraction of a full hue turn. With both weights 1, a widget at (300, 150) in its
// parent gives 450 / 15000 = 0.03, about 11 degrees.
float positionHueAmount (const Component& c, float xWeight, float yWeight)
{
    return ((float) c.getX() * xWeight + (float) c.getY() * yWeight) / StyleSheet::positionHueDivisor;
}

// The shared body of text and drawable buttons.
void drawButtonBody (Graphics& g, Button& button, bool highlighted, bool down)
{
    const int w = button.getWidth(), h = button.getHeight();

    // From 10 pixels up the integer corner radius h / 3 - 2 used below is at least 1; a button 5
    // high would get -1.
    if (w < 10 || h < 10)
        return;

    auto c = button.getToggleState() ? colourOf (button, TextButton::buttonOnColourId)
                                     : colourOf (button, TextButton::buttonColourId);

    // An untoggled button is held to a third of full saturation, so a toggled one stands out even
    // where both colour ids hold similar colours.
    if (! button.getToggleState())
        c = c.withSaturation (jmin (c.getSaturation(), 0.33f));

    // Only the property's presence counts, not its value: setting it to false still gives the on
    // colour. This comes after the saturation cap, so the on colour keeps its full strength.
    if (button.getProperties().contains ("alwaysOn"))
        c = colourOf (button, TextButton::buttonOnColourId);

    if (highlighted || down)
        c = c.brighter (0.2f);

    // A disabled button with an opaque colour ends at alpha 0.33, which is below the cap further
    // down and so passes it unchanged.
    if (! button.isEnabled())
        c = c.withMultipliedSaturation (0.33f).withMultipliedAlpha (0.33f).withMultipliedBrightness (0.25f);

    c = withPositionHue (c, button, 1.0f, 1.0f);

    // The body stays translucent so that the parent shows through. Colours already fainter than
    // 0.45 keep their own alpha.
    if (c.getFloatAlpha() > 0.45f)
        c = c.withAlpha (0.45f);

    // The fade runs downwards and ends at the larger of the height and half the width. A 100 x 20
    // button would reach zero only at y = 50, so its lower edge still has 60 % of the starting
    // alpha, while a button taller than half its width fades out completely.
    g.setGradientFill (ColourGradient (c, (float) (w / 2), 0.0f,
                                       c.withAlpha (0.0f), (float) (w / 2), (float) jmax (h, w / 2), false));

    // Unlike "alwaysOn", this property is read as a bool, so a stored false keeps the rounded
    // shape.
    if ((bool) button.getProperties().getWithDefault ("square", false))
        g.fillRect (1, 1, w - 2, h - 2);
    else
        g.fillRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), (float) (h / 3 - 2));
}
} // namespace

//==============================================================================
Colour withPositionHue (Colour c, const Component& component, float xWeight, float yWeight)
{
    // Hues wrap around, so a large or negative position is still valid input.
    return c.withRotatedHue (positionHueAmount (component, xWeight, yWeight));
}

void drawComboBoxBackground (Graphics& g, const Component& component)
{
    const int w = component.getWidth(), h = component.getHeight();
    g.setColour (colourOf (component, StyleSheet::shadeColourId).withAlpha (0.25f));
    g.fillRect (0, 0, w, h);

    const auto control = colourOf (component, StyleSheet::controlColourId);
    // The one-pixel outline is invisible along the top edge and strengthens to 90 % at the bottom,
    // so the sides fade in downwards.
    g.setGradientFill (ColourGradient (control.withAlpha (0.0f), 0.0f, 0.0f,
                                       control.withAlpha (0.9f), 0.0f, (float) h, false));
    g.drawRect (0, 0, w, h, 1);
}

void drawCanvasSheen (Graphics& g, const Component& component)
{
    const int w = component.getWidth(), h = component.getHeight();

    if (w <= 0 || h <= 0)
        return;

    const auto c = colourOf (component, StyleSheet::controlColourId).interpolatedWith (Colours::white, 0.33f);

    // Without a screen position (off screen, no display) the sheen sits on top.
    float angle = MathConstants<float>::pi;

    if (component.isShowing())
    {
        const auto centre = component.getScreenBounds().getCentre().toFloat();
        // Starting from the component's own centre makes the horizontal offset zero when no
        // display is found, which puts the highlight straight above the middle.
        float dx = centre.x;

        if (auto* display = Desktop::getInstance().getDisplays().getDisplayForPoint (centre.roundToInt()))
            dx = (float) display->userArea.getCentreX();

        // Aims the highlight from the component's centre at the point on the screen with y = 0 in
        // the middle of the display's width. A component centred there gets atan2 (0, -500) + pi,
        // a full turn, so the highlight lies straight up; one that is 500 right and 500 down gets
        // 7/4 pi, up and to the left. Moving the window therefore shifts the light the opposite
        // way.
        angle = std::atan2 (centre.x - dx, -centre.y) + MathConstants<float>::pi;
    }

    // The distance is larger than half the shorter side, so the highlight's centre can lie outside
    // the component. At 400 x 200, r is 125, and a highlight straight above the middle sits 25
    // pixels over the top edge.
    const float r = 1.25f * (float) jmin (h / 2, w / 2);
    const float bigR = 0.9f * (float) jmax (h / 2, w / 2);
    const Point<float> p ((float) w / 2.0f + std::sin (angle) * r, (float) h / 2.0f - std::cos (angle) * r);

    // A radial gradient whose radius is the distance between its two points, bigR times the square
    // root of 2. It goes from a light tint at 5 % to black at 5 %.
    ColourGradient gradient (c.withAlpha (0.05f), p.x, p.y,
                             c.withBrightness (0.0f).withAlpha (0.05f).withRotatedHue (0.2f), p.x + bigR, p.y + bigR, true);
    // These two stops are fully transparent, so the ring between 40 % and 60 % of the radius
    // leaves the component as it was and separates the light centre from the dark rim.
    gradient.addColour (0.4, c.withAlpha (0.0f).withRotatedHue (0.1f));
    gradient.addColour (0.6, c.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (gradient);
    g.fillRect (0, 0, w, h);
}

void drawRaisedPanel (Graphics& g, float x, float y, float w, float h, Colour c)
{
    // Negative sizes become zero here, and the later insets are clamped again because subtracting
    // 2 or 3 pixels from a small panel would turn negative once more.
    w = jmax (0.0f, w);
    h = jmax (0.0f, h);

    g.setColour (c);
    g.fillRoundedRectangle (x + 1.0f, y + 1.0f, jmax (0.0f, w - 2.0f), jmax (0.0f, h - 2.0f), 4.0f);

    g.setGradientFill (ColourGradient (c.withMultipliedBrightness (1.35f).withRotatedHue (x / StyleSheet::positionHueDivisor),
                                       0.2f * w, 0.2f * h,
                                       c.withMultipliedBrightness (0.75f).withRotatedHue ((x + w) / StyleSheet::positionHueDivisor),
                                       0.9f * w, 0.9f * h, true));
    // Two strokes 1.5 wide, inset by 1.5 and 0.75, overlap into a rim covering the outer 2.25
    // pixels, with the overlap painted twice.
    g.drawRoundedRectangle (x + 1.5f, y + 1.5f, jmax (0.0f, w - 3.0f), jmax (0.0f, h - 3.0f), 4.0f, 1.5f);
    g.drawRoundedRectangle (x + 0.75f, y + 0.75f, jmax (0.0f, w - 1.5f), jmax (0.0f, h - 1.5f), 4.0f, 1.5f);
}

void drawGlowingPath (Graphics& g, const Component& component, Path path, float baseline)
{
    const int w = component.getWidth(), h = component.getHeight();
    const auto bounds = path.getBounds();

    // A flat horizontal or vertical line still has one non-zero extent and is drawn; only a path
    // that is empty or a single point is skipped. The minimum height also keeps the division by h
    // below well defined.
    if (w < 20 || h < 10 || (bounds.getWidth() == 0.0f && bounds.getHeight() == 0.0f))
        return;

    const auto shade = colourOf (component, StyleSheet::shadeColourId);
    // Moves the brightness half the scale away and wraps it into 0 to 1, so the glow contrasts
    // with the shade on dark and light themes alike: 0.1 becomes 0.6, and 0.8 becomes 1.3 and then
    // 0.3.
    float brightness = shade.getBrightness() + 0.5f;
    brightness -= std::floor (brightness);
    const auto glow = shade.withBrightness (brightness);

    // The first sub-path, closed down to the baseline.
    Path area;
    area.startNewSubPath (bounds.getX(), baseline);
    {
        Path::Iterator it (path);
        bool started = false;

        while (it.next())
        {
            if (it.elementType == Path::Iterator::startNewSubPath)
            {
                // A second sub-path ends the fill outline, though the stroke at the end still
                // draws the whole path. The left and right ends of the fill come from the bounds
                // of the whole path, not of the first sub-path alone.
                if (started)
                    break;

                started = true;
                // The curve's start is joined with a line instead of a new sub-path, so that the
                // area stays one closed shape standing on the baseline.
                area.lineTo (it.x1, it.y1);
            }
            else if (it.elementType == Path::Iterator::lineTo)
                area.lineTo (it.x1, it.y1);
            else if (it.elementType == Path::Iterator::quadraticTo)
                area.quadraticTo (it.x1, it.y1, it.x2, it.y2);
            else if (it.elementType == Path::Iterator::cubicTo)
                area.cubicTo (it.x1, it.y1, it.x2, it.y2, it.x3, it.y3);
        }
    }
    area.lineTo (bounds.getRight(), baseline);
    area.closeSubPath();

    const auto fillColour = glow.withAlpha (0.4f).withRotatedHue (0.1f);
    auto top = fillColour, bottom = fillColour;

    // The fill has to vanish at the baseline. With the baseline at the top or bottom edge, that
    // end of the vertical gradient becomes transparent; otherwise both ends keep 40 % and a clear
    // stop is put between them.
    if (baseline <= 1.0f)
        top = top.withAlpha (0.0f);
    else if (baseline >= (float) h - 1.0f)
        bottom = bottom.withAlpha (0.0f);

    ColourGradient fill (top, 0.0f, 0.0f, bottom, 0.0f, (float) h, false);

    // With h = 200 and a baseline at 100 the clear stop is at 0.5, so the fill grows stronger both
    // upwards and downwards from there. The limits keep the stop strictly between the two end
    // colours: a baseline of 2 in a height of 1000 gives 0.002, raised to 0.01.
    if (baseline > 1.0f && baseline < (float) h - 1.0f)
        fill.addColour (jlimit (0.01, 0.99, (double) baseline / (double) h), glow.withAlpha (0.0f));

    g.setGradientFill (fill);
    g.fillPath (area);

    // The stroke's gradient is radial, from the component's centre to its top-left corner, so the
    // line is strongest in the middle and falls to 20 % with a turned hue towards the corners.
    ColourGradient stroke (glow, (float) w / 2.0f, (float) h / 2.0f,
                           glow.withRotatedHue (0.2f).withAlpha (0.2f), 0.0f, 0.0f, true);
    stroke.addColour (0.7, glow.withAlpha (0.8f));
    g.setGradientFill (stroke);
    g.strokePath (path, PathStrokeType (1.5f));
}

//==============================================================================
void StyleSheet::drawScrollbar (Graphics& g, ScrollBar& bar, int x, int y, int width, int height,
                                bool vertical, int thumbStart, int thumbSize, bool, bool)
{
    g.setColour (bar.findColour (ScrollBar::backgroundColourId));
    g.fillRect (x, y, width, height);

    Path slot, thumb;
    const float fx = (float) x, fy = (float) y, fw = (float) width, fh = (float) height;

    if (vertical)
    {
        // A corner radius of half the inner width gives fully round ends. At a width of 10 the
        // slot is 8 wide with radius 4, and the thumb inside it is 6 wide with radius 3.
        slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (fw - 2.0f) * 0.5f);

        // With no thumb to show, the path stays empty and the fills and stroke below draw nothing.
        // The thumb's start is used as a coordinate in the component, so y is not added to it.
        if (thumbSize > 0)
            thumb.addRoundedRectangle (fx + 2.0f, (float) thumbStart + 2.0f, fw - 4.0f, (float) thumbSize - 4.0f, (fw - 4.0f) * 0.5f);
    }
    else
    {
        slot.addRoundedRectangle (fx + 1.0f, fy + 1.0f, fw - 2.0f, fh - 2.0f, (fh - 2.0f) * 0.5f);

        if (thumbSize > 0)
            thumb.addRoundedRectangle ((float) thumbStart + 2.0f, fy + 2.0f, (float) thumbSize - 4.0f, fh - 4.0f, (fh - 4.0f) * 0.5f);
    }

    const auto track = bar.findColour (ScrollBar::trackColourId);
    // Builds a gradient across the bar's short side, with both ends given as fractions of it. For
    // a vertical bar 10 wide at x = 0, the range 0.6 to 1.0 runs from x = 6 to x = 10, and outside
    // that range the nearest end colour continues.
    const auto across = [&] (Colour a, Colour b, float from, float to)
    {
        return vertical ? ColourGradient (a, fx + fw * from, 0.0f, b, fx + fw * to, 0.0f, false)
                        : ColourGradient (a, 0.0f, fy + fh * from, b, 0.0f, fy + fh * to, false);
    };

    g.setGradientFill (across (track, track.darker (0.1f), 0.0f, 1.0f));
    g.fillPath (slot);
    // Darkens the slot towards its far edge, while the matching pass on the thumb darkens the near
    // half and fades out towards the far edge.
    g.setGradientFill (across (Colours::transparentBlack, Colour (0x19000000), 0.6f, 1.0f));
    g.fillPath (slot);

    g.setColour (bar.findColour (ScrollBar::thumbColourId));
    g.fillPath (thumb);
    g.setGradientFill (across (Colour (0x10000000), Colours::transparentBlack, 0.5f, 1.0f));
    g.fillPath (thumb);
    g.setColour (Colour (0x4c000000));
    g.strokePath (thumb, PathStrokeType (0.4f));
}

//==============================================================================
void StyleSheet::drawButtonBackground (Graphics& g, Button& button, const Colour&, bool highlighted, bool down)
{
    // The colour passed in by the framework is not used; the body takes its colour from the
    // button's colour ids, toggle state and properties.
    drawButtonBody (g, button, highlighted, down);
}

void StyleSheet::drawDrawableButton (Graphics& g, DrawableButton& button, bool highlighted, bool down)
{
    drawButtonBody (g, button, highlighted, down);
}

void StyleSheet::drawButtonText (Graphics& g, TextButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();

    if (w < 12 || h < 12)
        return;

    g.setFont (getTextButtonFont (button, h));

    // Light text on dark themes; on light ones (a background that looks at
    // least half bright) dark text, which stays legible there. An untoggled
    // button dims its text by brightness only over a dark background.
    const float background = colourOf (button, backgroundColourId).getPerceivedBrightness();
    // The on colour gives the tint whether or not the button is toggled. Setting the lightness
    // last overrides the lightness that brighter produced, so legibility does not depend on how
    // light the on colour is.
    auto c = colourOf (button, TextButton::buttonOnColourId).brighter (0.3f).withLightness (background >= 0.5f ? 0.18f : 0.86f);
    c = withPositionHue (c, button, 1.0f, 1.0f);

    if (! button.isEnabled())
        c = c.withAlpha (0.33f);

    // The alpha is multiplied here, not set, so it adds to the disabled fade above: a disabled,
    // untoggled button on a light background ends at 0.33 x 0.75, about 0.25. Between 0.25 and 0.5
    // background brightness the text is light but is still dimmed by alpha.
    if (! button.getToggleState())
        c = background < 0.25f ? c.withMultipliedBrightness (0.66f) : c.withMultipliedAlpha (0.75f);

    g.setColour (c);
    g.drawFittedText (button.getButtonText(), 4, 4, w - 8, h - 8, Justification::centred, 2);
}

void StyleSheet::drawToggleButton (Graphics& g, ToggleButton& button, bool, bool)
{
    const int w = button.getWidth(), h = button.getHeight();
    // There is no tick box: the state shows only in the colour of the outline and text. The
    // toggled colour is fixed and does not follow the seed.
    const auto c = button.getToggleState() ? Colour (0xffffd700)
                                           : colourOf (button, textColourId).withAlpha (0.33f).withMultipliedSaturation (0.5f);

    g.setColour (c);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) (w - 2), (float) (h - 2), 5.0f, 0.7f);
    // Small buttons scale their text, 14 high giving 10.5, and from a height of 16 upwards the
    // font stays at 12.
    g.setFont (Font (jmin (0.75f * (float) h, 12.0f)));
    g.drawFittedText (button.getButtonText(), 0, 0, w, h, Justification::centred, 10);
}

//==============================================================================
void StyleSheet::fillTextEditorBackground (Graphics& g, int width, int height, TextEditor& editor)
{
    g.setColour (editor.isEnabled() ? colourOf (editor, TextEditor::backgroundColourId)
                                    : colourOf (editor, panelColourId));
    g.fillRect (0, 0, width, height);
}

void StyleSheet::drawTextEditorOutline (Graphics& g, int width, int height, TextEditor& editor)
{
    auto c = colourOf (editor, TextEditor::outlineColourId);

    // Disabled is tested first, so it wins over focus. A read-only editor that holds the focus
    // keeps its ordinary outline, because typing would have no effect.
    if (! editor.isEnabled())
        c = c.withAlpha (0.5f);
    else if (editor.hasKeyboardFocus (true) && ! editor.isReadOnly())
        c = colourOf (editor, TextEditor::focusedOutlineColourId);

    g.setColour (c);
    g.drawRect (0, 0, width, height, 1);
}

//==============================================================================
void StyleSheet::drawTreeviewPlusMinusBox (Graphics& g, const Rectangle<float>& area, Colour background,
                                           bool isOpen, bool isMouseOver)
{
    Path p;

    // The triangle is made in a unit square, pointing down when open and right when closed, and is
    // then scaled to the box with its proportions kept.
    if (isOpen)
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 1.0f);
    else
        p.addTriangle (0.0f, 0.0f, 1.0f, 0.5f, 0.0f, 1.0f);

    // The box is 4 pixels narrower than the area and half as high, around the same centre. An area
    // of 16 x 20 gives 12 x 10, in which the triangle becomes 10 x 10.
    const auto box = area.reduced (2.0f, 0.0f).withSizeKeepingCentre (area.getWidth() - 4.0f, area.getHeight() * 0.5f);
    g.setColour (background.contrasting().withAlpha (isMouseOver ? 0.8f : 0.5f).withBrightness (0.5f));
    g.fillPath (p, p.getTransformToScaleToFit (box, true));
}

//==============================================================================
void StyleSheet::drawPopupMenuBackground (Graphics& g, int width, int height)
{
    const float w = (float) width, h = (float) height;
    // The hue shift grows with the menu's size: 200 x 300 gives 500 x 1.1 / 15000, about 0.037 of
    // a turn.
    const float d = (w + h) * 1.1f / positionHueDivisor;

    // The radial gradient starts in the top-left corner and reaches its end colour exactly in the
    // opposite one. No component is passed in, so the colours are the look-and-feel's own.
    g.setGradientFill (ColourGradient (findColour (panelColourId), 0.0f, 0.0f,
                                       findColour (backgroundColourId).darker (0.4f).withRotatedHue (d), w, h, true));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 4.0f);

    const auto edge = findColour (edgeColourId);
    g.setGradientFill (ColourGradient (edge, 0.0f, 0.0f, edge.withRotatedHue (d), w, h, true));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 4.0f, 1.0f);
}

void StyleSheet::drawPopupMenuSectionHeader (Graphics& g, const Rectangle<int>& area, const String& sectionName)
{
    const float u = ((float) area.getX() / 2.0f + (float) area.getY() / 2.0f) / positionHueDivisor;

    g.setColour (findColour (panelColourId).withRotatedHue (u));
    g.fillRect (area);

    g.setFont (getPopupMenuFont().boldened());
    g.setColour (findColour (PopupMenu::headerTextColourId).withRotatedHue (u));
    // The text box covers only the top 80 % of the area, which lifts the bottom-aligned header off
    // the lower edge: 24 of 30 pixels.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16,
                      (int) ((float) area.getHeight() * 0.8f), Justification::bottomLeft, 1);
}

//==============================================================================
void StyleSheet::drawComboBox (Graphics& g, int width, int height, bool, int, int, int, int, ComboBox& box)
{
    drawComboBoxBackground (g, box);

    // This writes to the box itself, so a justification chosen by its owner is replaced the first
    // time the box paints.
    if (box.getJustificationType() != Justification::centred)
        box.setJustificationType (Justification::centred);

    // The arrow is sized by the shorter side and placed from the right edge. A box of 120 x 24
    // gets a base from x = 103.2 to 112.8 at y = 10.8 and its tip at (108, 15.6).
    const float m = (float) jmin (width, height);
    const float w = (float) width;
    Path arrow;
    arrow.addTriangle (w - m / 2.0f, 0.65f * m, w - 0.3f * m, 0.45f * m, w - 0.7f * m, 0.45f * m);

    auto alpha = 0.15f;

    if (! box.isEnabled())
        alpha *= 0.3f;

    g.setColour (colourOf (box, textColourId).withAlpha (alpha));
    g.fillPath (arrow);
}

//==============================================================================
String StyleSheet::getShownLabelText (const Label& label)
{
    // Only the returned string is masked. The label keeps its real text, so getText still returns
    // what was entered, and empty text gives an empty result.
    const auto text = label.getText();

    if (label.getName().contains ("password") && ! text.contains ("password"))
        return String::repeatedString ("*", text.length());

    return text;
}

void StyleSheet::drawLabel (Graphics& g, Label& label)
{
    g.fillAll (label.findColour (Label::backgroundColourId));

    const int w = label.getWidth(), h = label.getHeight();

    // While the label is edited its text editor shows the text, and drawing it here as well would
    // show it twice. The background and outline are painted in either case.
    if (w >= 10 && h >= 10 && ! label.isBeingEdited())
    {
        auto c = label.findColour (Label::textColourId);

        if (! label.isEnabled())
            c = c.withMultipliedAlpha (0.25f);

        g.setColour (c);
        g.setFont (label.getFont());
        // The line limit is one per pixel of height, so in practice the available height decides
        // how many lines fit.
        g.drawFittedText (getShownLabelText (label), 3, 3, w - 6, h - 6, label.getJustificationType(),
                          jmax (1, h - 6), label.getMinimumHorizontalScale());
    }

    const auto outline = label.findColour (Label::outlineColourId);

    if (! outline.isTransparent())
    {
        g.setGradientFill (ColourGradient (outline.withAlpha (0.0f), 0.0f, 0.0f,
                                           outline.withAlpha (0.5f), 0.0f, (float) h, false));
        g.drawRect (0, 0, w, h, 1);
    }
}

//==============================================================================
void StyleSheet::drawLinearSlider (Graphics& g, int x, int y, int width, int height, float sliderPos,
                                   float minSliderPos, float maxSliderPos, Slider::SliderStyle style, Slider& slider)
{
    const float wantedAlpha = slider.isEnabled() ? 1.0f : 0.5f;

    // The alpha belongs to the whole component, so the fade also covers a text box inside it. Any
    // alpha set elsewhere is replaced at the next paint, and re-enabling the slider restores 1.
    if (slider.getAlpha() != wantedAlpha)
        slider.setAlpha (wantedAlpha);

    // These are the size of the whole component, not of the area passed in, and the track, the
    // value and the thumb are all laid out on them.
    const float w = (float) slider.getWidth(), h = (float) slider.getHeight();

    if (style == Slider::TwoValueHorizontal || style == Slider::TwoValueVertical)
    {
        const bool enabled = slider.isEnabled();
        const float dim = enabled ? 1.0f : 0.5f;
        const auto text = colourOf (slider, textColourId);

        g.setColour (findColour (shadeColourId).withAlpha (0.5f * dim));
        g.fillRoundedRectangle ((float) x, (float) y + h / 4.0f, w, h / 2.0f, 4.0f);

        g.setColour (text.withAlpha (0.5f * dim));

        // On a vertical slider the maximum has the smaller y, so the bar starts there: a minimum
        // at 80 and a maximum at 20 give a bar from 20, 60 high.
        if (style == Slider::TwoValueHorizontal)
            g.fillRoundedRectangle (minSliderPos, (float) y + h / 4.0f, maxSliderPos - minSliderPos, h / 2.0f, 4.0f);
        else
            g.fillRoundedRectangle ((float) x + w / 4.0f, maxSliderPos, w / 2.0f, minSliderPos - maxSliderPos, 4.0f);

        g.setColour (enabled ? text : text.withMultipliedBrightness (0.5f));

        for (const float pos : { minSliderPos, maxSliderPos })
        {
            if (style == Slider::TwoValueHorizontal)
                g.drawLine (pos, 0.0f, pos, h, 3.0f);
            else
                g.drawLine (0.0f, pos, w, pos, 3.0f);
        }

        return;
    }

    const bool horizontal = slider.isHorizontal();
    const auto range = slider.getRange();
    const float v = (float) slider.valueToProportionOfLength (slider.getValue());
    // When the range has values on both sides of zero, the bar grows from zero instead of from the
    // start. For -10 to 10 without skew, a value of 5 gives z = 0.5 and v = 0.75, so only the
    // quarter right of the middle is filled. A range that merely touches zero fills from its
    // start.
    const float z = (range.getStart() < 0.0 && range.getEnd() > 0.0) ? (float) slider.valueToProportionOfLength (0.0) : 0.0f;
    const float lo = jmin (z, v), hi = jmax (z, v);

    if (horizontal)
    {
        g.setColour (colourOf (slider, Slider::backgroundColourId));
        g.fillRect (0.0f, h / 4.0f, w, h / 2.0f);
        g.setColour (colourOf (slider, Slider::trackColourId));
        g.fillRect (w * lo, h / 4.0f, w * (hi - lo), h / 2.0f);
    }
    else
    {
        g.setColour (colourOf (slider, Slider::backgroundColourId));
        g.fillRect (w / 4.0f, 0.0f, w / 2.0f, h);
        g.setColour (colourOf (slider, Slider::trackColourId));
        // The y axis points down, so the top of the bar belongs to the larger proportion. With h =
        // 200, lo = 0.5 and hi = 0.75 the bar starts at 50 and is 50 high.
        g.fillRect (w / 4.0f, h - h * hi, w / 2.0f, h * (hi - lo));
    }

    ignoreUnused (sliderPos, width, height);
    // The framework's position refers to its own slider area, so one measured on the full
    // component is passed instead, to match the end of the bar. For vertical styles it counts from
    // the bottom, which the thumb method relies on.
    drawLinearSliderThumb (g, x, y, slider.getWidth(), slider.getHeight(), (horizontal ? w : h) * v,
                           minSliderPos, maxSliderPos, style, slider);
}

void StyleSheet::drawLinearSliderBackground (Graphics& g, int x, int y, int width, int height, float, float, float,
                                             Slider::SliderStyle, Slider&)
{
    g.setColour (Colour (0xff008000));
    g.fillRect (x, y, width, height);
}

void StyleSheet::drawLinearSliderThumb (Graphics& g, int, int y, int width, int height, float sliderPos,
                                        float, float, Slider::SliderStyle style, Slider& slider)
{
    const float w = (float) width, h = (float) height;

    // Bars show their value as a line: a cap would sit across the bar.
    if (style == Slider::LinearBar || style == Slider::LinearBarVertical)
    {
        g.setColour (Colours::white.withAlpha (0.66f));

        // A vertical bar's position counts from the bottom and is flipped here: 25 in a height of
        // 100 is drawn at y = 75.
        if (style == Slider::LinearBar)
            g.drawLine (sliderPos, (float) y + 2.0f, sliderPos, h - 2.0f);
        else
            g.drawLine (2.0f, h - sliderPos, w - 2.0f, h - sliderPos);

        return;
    }

    // Only x turns the hue, so sliders stacked in a column share their colours while those in a
    // row differ: x = 300 gives 330 / 15000 = 0.022.
    const auto turn = [&] (int id) { return withPositionHue (colourOf (slider, id), slider, 1.1f, 0.0f); };
    const auto background = turn (backgroundColourId), control = turn (controlColourId);
    const auto panel = turn (panelColourId), text = turn (textColourId);

    if (style == Slider::LinearHorizontal)
    {
        // Keeps the whole cap, h / 2 wide, inside the component: at 200 x 24 its centre stays
        // between 6 and 194. The inner maximum keeps the upper limit from falling below the lower
        // one when the slider is narrower than the cap.
        const float t = jlimit (h / 4.0f, jmax (h / 4.0f, w - h / 4.0f), sliderPos);
        ColourGradient body (control, 0.0f, 0.0f, panel, 0.0f, h, false);
        body.addColour (0.3, background);
        body.addColour (0.6, background);
        g.setGradientFill (body);
        g.fillRoundedRectangle (t - h / 4.0f, 0.0f, h / 2.0f, h, 6.0f);

        g.setGradientFill (ColourGradient (background, 0.0f, 0.0f, control, 0.0f, h, false));
        const int ti = (int) t, hi = (int) h;

        // Five grip lines around the centre, placed by integer arithmetic so that they are whole
        // pixels apart: a height of 24 gives offsets of -4, -2, 0, 2 and 4.
        for (int k = -2; k <= 2; ++k)
        {
            const float gx = (float) (ti + k * hi / 12);
            g.drawLine (gx, 4.0f, gx, h - 4.0f, 0.7f);
        }

        g.setGradientFill (ColourGradient (text, t + h / 4.0f, 0.0f, background, t + h / 4.0f + h / 2.0f, h, true));
        g.drawRoundedRectangle (t - h / 4.0f, 1.0f, h / 2.0f, h - 2.0f, 6.0f, 0.5f);
        return;
    }

    // A fader cap.
    const float m = jmin (30.0f, w), q = m / 4.0f;

    // The cap is 2q high, so a slider no taller than that gets none. This also guarantees ordered
    // limits for the clamp below.
    if (q >= h - q)
        return;

    const float v = (float) slider.valueToProportionOfLength (slider.getValue());
    // The cap's centre comes from the slider's value, not from the position passed in, and is
    // inverted because y grows downwards. With h = 200 and v = 0.75 it is at 50; at v = 1 the
    // clamp holds it at q, so the cap is not cut off.
    const float p = jlimit (q, h - q, (1.0f - v) * h);
    const float left = w / 2.0f - m / 2.0f;

    g.setGradientFill (ColourGradient (text, 0.0f, p - q, background, 0.0f, p, false));
    g.fillRoundedRectangle (left, p - q, m, q, 4.0f);
    g.setGradientFill (ColourGradient (background, 0.0f, p, panel, 0.0f, p + q, false));
    g.fillRoundedRectangle (left, p, m, q, 4.0f);
    g.setColour (background);
    g.drawRoundedRectangle (left + 3.0f, p - q / 2.0f, m - 6.0f, q, 4.0f, 1.0f);
}

void StyleSheet::drawRotarySlider (Graphics& g, int, int, int width, int height, float proportion,
                                   float startAngle, float endAngle, Slider& slider)
{
    // The value is drawn in the middle of the knob, so a separate text box is removed. The width
    // and height of this call were worked out before that change.
    if (slider.getTextBoxPosition() != Slider::NoTextBox)
        slider.setTextBoxStyle (Slider::NoTextBox, true, 0, 0);

    const float w = (float) width, h = (float) height;
    const float cx = w / 2.0f, cy = h / 2.0f;
    // The radii leave 3 pixels on each side, half of the 6-pixel stroke, so the ring just touches
    // the edge: a width of 60 gives a radius of 27 and a stroke from 24 to 30.
    const float rx = (w - 6.0f) / 2.0f, ry = (h - 6.0f) / 2.0f;

    // Disabled knobs fade like disabled bars.
    const float alpha = slider.isEnabled() ? 1.0f : 0.5f;

    Path track;
    track.addCentredArc (cx, cy, rx, ry, 0.0f, startAngle, endAngle, true);
    g.setColour (colourOf (slider, shadeColourId).withMultipliedAlpha (alpha));
    g.strokePath (track, PathStrokeType (6.0f));

    Path value;
    // The arc covers the proportion of the sweep, not of a full circle: from 4 to 9 radians, a
    // proportion of 0.5 ends at 6.5.
    value.addCentredArc (cx, cy, rx, ry, 0.0f, startAngle, startAngle + (endAngle - startAngle) * proportion, true);
    g.setColour (colourOf (slider, controlColourId).withMultipliedAlpha (alpha));
    g.strokePath (value, PathStrokeType (6.0f));

    const auto text = colourOf (slider, textColourId).withMultipliedAlpha (alpha);
    g.setFont (fontWithKerning (smallFontHeight, Font::plain, smallFontKerning));
    g.setColour (text.withAlpha (0.6f));
    // The name is centred in the upper half and the value in the full height, which puts the name
    // above the value without overlap at usual knob sizes.
    g.drawText (slider.getName(), 0, 0, width, height / 2, Justification::centred, true);
    g.setColour (text);
    g.drawText (slider.getTextFromValue (slider.getValue()), 0, 0, width, height, Justification::centred, true);
}

//==============================================================================
void StyleSheet::drawCornerResizer (Graphics& g, int w, int h, bool, bool)
{
    Path p;
    p.addTriangle (0.0f, (float) (h - 2), (float) (w - 2), (float) (h - 2), (float) (w - 2), 0.0f);
    g.setColour (findColour (textColourId).withAlpha (0.15f));
    g.fillPath (p);
}

void StyleSheet::drawResizableFrame (Graphics& g, int w, int h, const BorderSize<int>& border)
{
    if (border.isEmpty())
        return;

    const Rectangle<int> content (border.getLeft(), border.getTop(),
                                  w - border.getLeftAndRight(), h - border.getTopAndBottom());
    Graphics::ScopedSaveState save (g);
    // Excluding the content keeps the frame from painting over it, and the saved state above
    // restores the clip region on return. With a border of 4 in a 100 x 80 window, the line runs
    // just outside the content, starting at (3, 3).
    g.excludeClipRegion (content);
    g.setColour (findColour (backgroundColourId));
    g.drawRect (content.expanded (1), 1);
}

//==============================================================================
AttributedString StyleSheet::makeTooltipText (const String& tipText)
{
    AttributedString s;
    s.setJustification (Justification::topLeft);

    const int lineBreak = tipText.indexOf ("\n");

    // A break at position 0 still counts and gives an empty title. The break itself belongs to
    // neither substring and is appended separately; later breaks stay in the body text.
    if (lineBreak >= 0)
    {
        s.append (tipText.substring (0, lineBreak), fontWithKerning (14.0f, Font::bold, smallFontKerning), Colours::white);
        s.append ("\n", fontWithKerning (12.0f, Font::plain, smallFontKerning), Colours::white);
        s.append (tipText.substring (lineBreak + 1), fontWithKerning (12.0f, Font::plain, smallFontKerning), Colour (0xffd3d3d3));
    }
    else
    {
        s.append (tipText, fontWithKerning (12.0f, Font::plain, smallFontKerning), Colours::white);
    }

    return s;
}

Rectangle<int> StyleSheet::getTooltipBounds (const String& tipText, Point<int> screenPos, Rectangle<int> parentArea)
{
    TextLayout layout;
    layout.createLayout (makeTooltipText (tipText), 400.0f);

    // Rounding up before adding the margins keeps a fractional text width from being cut: 100.2
    // becomes 101, then 117.
    const int w = (int) std::ceil (layout.getWidth()) + 16;
    const int h = (int) std::ceil (layout.getHeight()) + 12;

    // The tip is offset from the pointer so that it is not hidden under it, shrunk to the parent
    // area if larger, and then moved inside it.
    return Rectangle<int> (screenPos.x + 12, screenPos.y + 20, w, h)
        .withSize (jmin (w, parentArea.getWidth()), jmin (h, parentArea.getHeight()))
        .constrainedWithin (parentArea);
}

void StyleSheet::drawTooltip (Graphics& g, const String& text, int width, int height)
{
    const float w = (float) width, h = (float) height;
    const auto background = findColour (TooltipWindow::backgroundColourId);
    const auto outline = findColour (TooltipWindow::outlineColourId);

    g.setGradientFill (ColourGradient (background, 0.0f, 0.0f,
                                       background.withMultipliedBrightness (0.66f), 0.0f, h, false));
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 5.0f);

    g.setGradientFill (ColourGradient (outline, 0.0f, 0.0f, outline.brighter (0.3f), 0.0f, h, false));
    g.drawRoundedRectangle (0.5f, 0.5f, w - 1.0f, h - 1.0f, 5.0f, 1.0f);

    TextLayout layout;
    // The wrap width is 4 pixels more than getTooltipBounds allowed for the text, so lines that
    // fitted when measured do not wrap again. If the tip was shrunk to its parent area, the text
    // wraps to the narrower width.
    layout.createLayout (makeTooltipText (text), jmax (1.0f, w - 12.0f));
    layout.draw (g, { 8.0f, 8.0f, jmax (0.0f, w - 16.0f), jmax (0.0f, h - 16.0f) });
}

//==============================================================================
int StyleSheet::getTabButtonBestWidth (TabBarButton& button, int tabDepth)
{
    const Font font ((float) tabDepth * 0.6f);
    const int overlap = button.getTabbedButtonBar().getLookAndFeel().getTabButtonOverlap (tabDepth);
    const int width = font.getStringWidth (button.getButtonText().trim()) + overlap * 2;
    // The limits apply before the final 20 pixels are added, so a tab 30 deep is between 80 and
    // 260 wide.
    return jlimit (tabDepth * 2, tabDepth * 8, width) + 20;
}

//==============================================================================
void StyleSheet::drawTableHeaderBackground (Graphics& g, TableHeaderComponent& header)
{
    const float h = (float) header.getHeight();
    g.setGradientFill (ColourGradient (findColour (panelColourId), 0.0f, 0.0f, findColour (controlColourId), 0.0f, h, false));
    g.fillRect (header.getLocalBounds());
    g.setColour (findColour (panelColourId));
    g.fillRect (0, header.getHeight() - 1, header.getWidth(), 1);
}

void StyleSheet::drawTableHeaderColumn (Graphics& g, TableHeaderComponent&, const String& columnName, int,
                                        int width, int height, bool, bool, int columnFlags)
{
    auto name = columnName.substring (0, 1).toUpperCase() + columnName.substring (1);

    // Compared after the first letter is raised, so "user_Name" matches too, while "user_name"
    // does not.
    if (name == "User_Name")
        name = "User";

    // The name and the sort arrow take their colours straight from the palette, so overriding the
    // text or accent colour id does not change them.
    g.setColour (palette.text.withMultipliedAlpha (0.5f));
    g.setFont (Font (13.0f, Font::italic));
    g.drawText (name, 4, 4, width - 8, height - 8, Justification::centredLeft, false);

    const bool forwards = (columnFlags & TableHeaderComponent::sortedForwards) != 0;
    const bool backwards = (columnFlags & TableHeaderComponent::sortedBackwards) != 0;

    if (forwards || backwards)
    {
        const float w = (float) width, h = (float) height;
        // As y grows downwards, a smaller apex than base makes the arrow point up for a forward
        // sort. In a column of 100 x 20 the arrow spans x = 80 to 100, with its apex at (90, 7)
        // and its base at y = 13.
        const float apex = forwards ? 0.35f * h : 0.65f * h;
        const float base = forwards ? 0.65f * h : 0.35f * h;
        Path p;
        p.addTriangle (w - h, base, w - h / 2.0f, apex, w, base);
        g.setColour (palette.accent);
        g.fillPath (p);
    }

    g.setColour (findColour (panelColourId));
    // The separator is the column's last pixel column and stops 3 pixels short of the top and
    // bottom.
    g.drawVerticalLine (width - 1, 3.0f, (float) height - 3.0f);
}
