/*
 * Turns one seed colour into a whole theme and supplies the embedded typefaces. setSeedColour
 * stores the result of computePalette, writes the sheet's own colour ids from it, then lets
 * applyJuceColourIds spread the same palette over the framework's widget ids. That order matters,
 * because the last step reads the stored palette and the link colour. The typefaces are shared
 * between sheets through acquireTypefaces, and getTypefaceForFont picks one of them for each font
 * the framework asks about.
 */
#include "ui/look/StyleSheet.h"

#include "PixelgrindBinaryData.h"

#include <iostream>

namespace
{
// Returns null for missing data, a size of zero or less, or a face without a name, so callers need
// only one null test.
juce::Typeface::Ptr loadTypeface (const char* data, int size)
{
    if (data == nullptr || size <= 0)
        return nullptr;

    auto typeface = juce::Typeface::createSystemTypefaceFor (data, (size_t) size);

    // FreeType leaves the name empty when it cannot read the data.
    if (typeface == nullptr || typeface->getName().isEmpty())
        return nullptr;

    return typeface;
}

// The style name counts as well as the italic flag, in any letter case, so a font made with the
// style "SemiBold Italic" gets the italic face.
bool namesItalicStyle (const juce::Font& font)
{
    const auto style = font.getTypefaceStyle();
    return font.isItalic() || style.containsIgnoreCase ("Italic") || style.containsIgnoreCase ("Oblique");
}
} // namespace

//==============================================================================
juce::Font fontWithKerning (const juce::Font& font, float kerningFactor)
{
    // The factor is relative to the font height: 0.05 at height 20 adds about one pixel per
    // character. The font passed in is left unchanged.
    return font.withExtraKerningFactor (kerningFactor);
}

juce::Font fontWithKerning (float height, int styleFlags, float kerningFactor)
{
    return juce::Font (height, styleFlags).withExtraKerningFactor (kerningFactor);
}

//==============================================================================
StyleSheet::StyleSheet()
    : typefaces (acquireTypefaces())
{
    buildIconPaths();

    std::cout << " ::::::: StyleSheet()" << std::endl;

    // Gives the palette and the colour ids their values, so a new sheet can be used before anyone
    // picks a seed.
    setSeedColour (getDefaultSeedColour());

    buildIconPaths();

    if (typefaces->regular != nullptr)
        setDefaultSansSerifTypeface (typefaces->regular);
}

StyleSheet::~StyleSheet() = default;

juce::Colour StyleSheet::getDefaultSeedColour()
{
    // Keeps the hue of the sky blue but cuts its brightness to 0.1, so the default theme takes the
    // dark branch of computePalette.
    return juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);
}

StyleSheet* StyleSheet::getDefaultStyleSheet()
{
    // Null while the default look-and-feel is of another class, so callers must check the result.
    return dynamic_cast<StyleSheet*> (&juce::LookAndFeel::getDefaultLookAndFeel());
}

//==============================================================================
StyleSheet::Palette StyleSheet::computePalette (juce::Colour seedColour)
{
    // Works from the argument alone and touches no member, which lets DisplayWindow ask for
    // default colours when no sheet is installed.
    Palette p;
    // The seed's alpha is dropped: a translucent seed gives the same palette as an opaque one.
    p.seed = seedColour.withAlpha (1.0f);

    const double b = p.seed.getBrightness();
    const float s = p.seed.getSaturation();

    if (b >= 0.5)
    {
        // Light seeds are squeezed into background brightness 0.5 to 0.665: 0.9 becomes 0.4 * 0.33
        // + 0.5 = 0.632. Panel, control and edge then each get darker than the one before.
        p.background = p.seed.withBrightness ((float) ((b - 0.5) * 0.33 + 0.5));
        p.shade = p.background.withMultipliedBrightness (0.3f);
        p.panel = p.background.darker (0.1f);
        p.control = p.panel.darker (0.25f);
        p.edge = p.control.darker (0.4f);
    }
    else
    {
        // Dark seeds land between 0.1 and 0.25: the default 0.1 becomes 0.13. Here panel, control
        // and edge get brighter step by step, while shade still goes darker. A seed crossing 0.5
        // makes the background jump from just under 0.25 to 0.5.
        p.background = p.seed.withBrightness ((float) (b * 0.3 + 0.1));
        p.shade = p.background.darker (0.25f);
        p.panel = p.background.brighter (0.1f);
        p.control = p.panel.brighter (0.25f);
        p.edge = p.control.brighter (0.1f);
    }

    // Text follows the control colour before the saturation step below.
    p.text = p.control.withLightness (0.95f).withAlpha (0.9f);
    p.secondaryText = p.text;

    // Done after the chain above, since each colour there derives from an earlier one and the
    // changes would otherwise add up. Saturation is replaced by a share of the seed's, not
    // multiplied: with s = 0.25, edge gets 0.25, control and panel 0.2, background and shade 0.15.
    // A hue turn of 0.02 is 7.2 degrees.
    p.edge = p.edge.withSaturation (s);
    p.control = p.control.withSaturation (0.8f * s).withRotatedHue (0.02f);
    p.panel = p.panel.withSaturation (0.8f * s).withRotatedHue (0.02f);
    p.background = p.background.withSaturation (0.6f * s).withRotatedHue (0.04f);
    p.shade = p.shade.withSaturation (0.6f * s).withRotatedHue (0.04f);

    // Starts from the hue opposite the seed. The lower limit of 0.5 on saturation keeps the accent
    // colourful even for a grey seed, and the last step mixes in 15 percent of a fixed gold.
    p.accent = p.seed.withRotatedHue (0.5f)
                   .withSaturation (juce::jlimit (0.5f, 1.0f, s))
                   .withBrightness (0.8f)
                   .interpolatedWith (juce::Colour (0xffdaa520), 0.15f);

    // The number in each name is the percentage of accent in the mix, so the first one is still
    // three quarters text colour.
    p.textAccent25 = p.text.interpolatedWith (p.accent, 0.25f);
    p.textAccent50 = p.text.interpolatedWith (p.accent, 0.5f);
    p.textAccent75 = p.text.interpolatedWith (p.accent, 0.75f);

    return p;
}

void StyleSheet::setSeedColour (juce::Colour seedColour)
{
    // Stored first because applyJuceColourIds reads the member. Setting colours on a look-and-feel
    // repaints nothing by itself; components show the new ones when they are next painted.
    palette = computePalette (seedColour);
    const auto& p = palette;

    setColour (backgroundColourId, p.background);
    setColour (panelColourId, p.panel);
    setColour (edgeColourId, p.edge);
    setColour (accentColourId, p.accent);
    setColour (textColourId, p.text);
    setColour (secondaryTextColourId, p.secondaryText);
    setColour (textAccent25ColourId, p.textAccent25);
    setColour (textAccent50ColourId, p.textAccent50);
    setColour (textAccent75ColourId, p.textAccent75);
    setColour (panelShadowColourId, p.panel.darker (0.4f));
    setColour (controlColourId, p.control);
    // Panels recompute their shifted colours when their parent's seed colour moves, so a seed that
    // differs only in alpha changes nothing for them.
    setColour (seedColourId, p.seed);
    setColour (linkColourId, juce::Colour (0xffaaaaee).interpolatedWith (p.text, 0.3f));
    // The plain named colours are fixed and do not follow the seed.
    setColour (redColourId, juce::Colour (0xffff0000));
    setColour (greenColourId, juce::Colour (0xff008000));
    setColour (blueColourId, juce::Colour (0xff0000ff));
    setColour (greyColourId, juce::Colour (0xff808080));
    setColour (yellowColourId, juce::Colour (yellowArgb));
    setColour (lightBlueColourId, juce::Colour (lightBlueArgb));
    setColour (orangeRedColourId, juce::Colour (0xffff4500));
    setColour (accentWashColourId, p.textAccent25.withAlpha (0.15f));
    setColour (paleAccentColourId, p.textAccent50.withLightness (0.9f));
    setColour (whiteColourId, juce::Colour (0xffffffff));
    setColour (shadeColourId, p.shade);

    // Only these scheme entries change; the framework ids derived from the
    // scheme keep their dark-scheme values unless applyJuceColourIds sets them.
    auto& scheme = getCurrentColourScheme();
    // Writes through the reference instead of calling setColourScheme, which would reset the
    // framework's colour ids from the scheme.
    scheme.setUIColour (ColourScheme::windowBackground, p.background);
    scheme.setUIColour (ColourScheme::widgetBackground, p.background);
    scheme.setUIColour (ColourScheme::menuText, p.text);
    scheme.setUIColour (ColourScheme::defaultText, juce::Colour (0xffffff00));
    scheme.setUIColour (ColourScheme::defaultFill, juce::Colour (0xff008000));
    scheme.setUIColour (ColourScheme::menuBackground, juce::Colour (0xff008000));

    buildIconPaths();

    // Must come after the ids above, because it looks up linkColourId.
    applyJuceColourIds();
}

void StyleSheet::applyJuceColourIds()
{
    using namespace juce;
    // Everything here comes from the stored palette and linkColourId, so calling it again restores
    // the same framework colours.
    const auto& p = palette;
    const auto transparent = Colour (0x00000000);

    setColour (ResizableWindow::backgroundColourId, p.control);
    setColour (DocumentWindow::textColourId, p.text);

    setColour (AlertWindow::backgroundColourId, p.background);
    setColour (AlertWindow::textColourId, p.text);
    setColour (AlertWindow::outlineColourId, p.control);

    setColour (ProgressBar::backgroundColourId, p.background);
    setColour (CaretComponent::caretColourId, p.text);

    setColour (TextEditor::backgroundColourId, p.background);
    setColour (TextEditor::textColourId, p.text);
    setColour (TextEditor::highlightColourId, p.text.withAlpha (0.4f));
    setColour (TextEditor::highlightedTextColourId, p.text);
    setColour (TextEditor::outlineColourId, p.control);
    setColour (TextEditor::focusedOutlineColourId, p.edge);

    setColour (ListBox::backgroundColourId, p.shade);
    setColour (ListBox::outlineColourId, p.edge);
    setColour (ListBox::textColourId, p.text);

    setColour (FileChooserDialogBox::titleTextColourId, p.text);
    setColour (FileSearchPathListComponent::backgroundColourId, p.control);
    setColour (DirectoryContentsDisplayComponent::highlightColourId, p.panel);
    setColour (DirectoryContentsDisplayComponent::textColourId, p.text.withBrightness (0.8f));

    setColour (TreeView::backgroundColourId, p.panel);
    // Odd and even rows turn the hue 7.2 degrees in opposite directions, so they differ in tint
    // rather than brightness; with a grey seed they look the same.
    setColour (TreeView::oddItemsColourId, p.panel.withRotatedHue (0.02f));
    setColour (TreeView::evenItemsColourId, p.panel.withRotatedHue (-0.02f));
    setColour (TreeView::selectedItemBackgroundColourId, p.control);

    setColour (ScrollBar::backgroundColourId, transparent);
    setColour (ScrollBar::thumbColourId, p.control);
    setColour (ScrollBar::trackColourId, transparent);

    setColour (ComboBox::backgroundColourId, p.shade.withAlpha (0.75f));
    setColour (ComboBox::textColourId, p.text.withBrightness (0.8f));
    setColour (ComboBox::outlineColourId, p.edge);
    setColour (ComboBox::buttonColourId, p.edge);
    setColour (ComboBox::arrowColourId, p.control);

    setColour (TabbedButtonBar::tabOutlineColourId, p.panel);
    setColour (TabbedButtonBar::tabTextColourId, p.text);
    setColour (TabbedButtonBar::frontOutlineColourId, p.panel.withMultipliedBrightness (1.3f));
    setColour (TabbedButtonBar::frontTextColourId, p.accent);
    setColour (TabbedComponent::backgroundColourId, transparent);
    setColour (TabbedComponent::outlineColourId, transparent);

    setColour (Label::backgroundColourId, transparent);
    setColour (Label::textColourId, p.text);
    setColour (Label::outlineColourId, transparent);

    setColour (PopupMenu::backgroundColourId, p.shade.withAlpha (0.99f));
    setColour (PopupMenu::textColourId, p.text);
    setColour (PopupMenu::headerTextColourId, p.text.brighter (0.4f));
    setColour (PopupMenu::highlightedBackgroundColourId, p.edge.withAlpha (0.5f));
    setColour (PopupMenu::highlightedTextColourId, p.text.brighter (0.4f));

    setColour (Slider::backgroundColourId, p.shade);
    // Thumb and track get absolute brightness values, so the thumb stays lighter than the track
    // whatever the seed.
    setColour (Slider::thumbColourId, p.background.withBrightness (0.8f));
    setColour (Slider::trackColourId, p.background.withBrightness (0.66f));
    setColour (Slider::rotarySliderFillColourId, p.panel.brighter (0.4f));
    setColour (Slider::rotarySliderOutlineColourId, p.panel.brighter (0.4f));
    // withAlpha replaces the alpha, so the text's own 0.9 becomes 0.85 here, not a product of the
    // two.
    setColour (Slider::textBoxTextColourId, p.text.darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxBackgroundColourId, p.background.darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxHighlightColourId, p.text.darker (0.4f).withAlpha (0.85f));
    setColour (Slider::textBoxOutlineColourId, p.control.darker (0.4f).withAlpha (0.85f));

    // Off is the control colour at half opacity, on is the same colour opaque, so the toggle state
    // shows without a second hue.
    setColour (TextButton::buttonColourId, p.control.withAlpha (0.5f));
    setColour (TextButton::buttonOnColourId, p.control);
    setColour (TextButton::textColourOffId, p.text);
    setColour (TextButton::textColourOnId, p.text.withMultipliedBrightness (1.3f));

    // Fixed brightness values keep white and black keys apart for light and dark seeds alike.
    setColour (MidiKeyboardComponent::whiteNoteColourId, p.control.withBrightness (0.75f));
    setColour (MidiKeyboardComponent::blackNoteColourId, p.control.withBrightness (0.1f));
    setColour (MidiKeyboardComponent::keySeparatorLineColourId, p.shade.withAlpha (0.5f));
    // The overlays are painted on top of the key colour, so they stay translucent; a pressed key
    // is tinted more strongly than a hovered one.
    setColour (MidiKeyboardComponent::mouseOverKeyOverlayColourId, p.accent.withAlpha (0.4f));
    setColour (MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha (0.7f));
    setColour (MidiKeyboardComponent::shadowColourId, p.shade.withAlpha (0.5f));
    setColour (KeyboardComponentBase::upDownButtonBackgroundColourId, p.panel);
    setColour (KeyboardComponentBase::upDownButtonArrowColourId, p.text);

    setColour (TooltipWindow::backgroundColourId, p.background);
    setColour (TooltipWindow::textColourId, p.text);
    setColour (TooltipWindow::outlineColourId, p.control);

    setColour (HyperlinkButton::textColourId, findColour (linkColourId));
}

//==============================================================================
std::shared_ptr<StyleSheet::Typefaces> StyleSheet::acquireTypefaces()
{
    struct Holder
    {
        // Held during the whole call, loading included, so two sheets made at once on different
        // threads cannot both load the fonts.
        juce::SpinLock lock;
        std::weak_ptr<Typefaces> instance;
    };

    static Holder holder;

    const juce::SpinLock::ScopedLockType sl (holder.lock);

    if (auto existing = holder.instance.lock())
        return existing;

    auto created = std::make_shared<Typefaces>();
    created->regular = loadTypeface (PixelgrindBinaryData::PoppinsSemiBold_ttf,
                                     PixelgrindBinaryData::PoppinsSemiBold_ttfSize);
    created->italic = loadTypeface (PixelgrindBinaryData::PoppinsSemiBoldItalic_ttf,
                                    PixelgrindBinaryData::PoppinsSemiBoldItalic_ttfSize);

    // A missing italic falls back to the regular face rather than to a system font.
    if (created->italic == nullptr)
        created->italic = created->regular;

    // Only a weak reference is kept: the faces live as long as some sheet holds them, and the next
    // sheet after that loads them again.
    holder.instance = created;
    return created;
}

juce::Typeface::Ptr StyleSheet::getTypefaceForFont (const juce::Font& font)
{
    // The font's family name and weight are ignored; only italic or not decides, so a bold
    // monospaced font also gets the embedded regular face.
    if (typefaces != nullptr)
    {
        const auto& wanted = namesItalicStyle (font) ? typefaces->italic : typefaces->regular;

        if (wanted != nullptr)
            return wanted;
    }

    // Only reached when the embedded data could not be read.
    return LookAndFeel_V4::getTypefaceForFont (font);
}

juce::Font StyleSheet::getTextButtonFont (juce::TextButton&, int buttonHeight)
{
    // Grows with the button up to a cap: a height of 20 gives 14, while 30 would give 21 and is
    // held at 16.
    return juce::Font (juce::jmin (0.7f * (float) buttonHeight, 16.0f));
}

juce::Font StyleSheet::getPopupMenuFont()
{
    return fontWithKerning (juce::Font (smallFontHeight), smallFontKerning);
}

juce::Font StyleSheet::getComboBoxFont (juce::ComboBox&)
{
    // The size does not depend on the box's height; popup menus, combo boxes and labels share the
    // same two constants, so their text matches.
    return fontWithKerning (juce::Font (smallFontHeight), smallFontKerning);
}

juce::Font StyleSheet::getLabelFont (juce::Label&)
{
    // The label's own font is not consulted, so a size set on a label has no effect on what this
    // returns.
    return fontWithKerning (juce::Font (smallFontHeight), smallFontKerning);
}
