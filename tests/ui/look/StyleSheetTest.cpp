/*
 * Checks the parts of StyleSheet that need no painting: the palette computed from a seed, the
 * colour ids filled from it, the shared typefaces, the font helpers and the size of the icon set.
 * computePalette() is a static function tested alone, and its result then serves as the reference
 * for what setSeedColour() puts into a sheet. Expected values are worked out here from the
 * palette's rules. Since colours are stored in 8-bit channels, comparisons through brightness or
 * saturation need a tolerance, while colours derived by the same steps must match exactly.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/StyleSheet.h"

#include <cmath>
#include <memory>

namespace
{
// One step of an 8-bit channel, the smallest change a stored colour can show.
constexpr float level = 1.0f / 255.0f;

::testing::AssertionResult coloursClose (juce::Colour actual, juce::Colour expected, int tolerance)
{
    // The tolerance holds for each channel by itself, alpha included; differences aren't added up.
    const auto near = [tolerance] (int a, int b) { return std::abs (a - b) <= tolerance; };

    if (near (actual.getAlpha(), expected.getAlpha()) && near (actual.getRed(), expected.getRed())
        && near (actual.getGreen(), expected.getGreen()) && near (actual.getBlue(), expected.getBlue()))
        return ::testing::AssertionSuccess();

    return ::testing::AssertionFailure() << actual.toDisplayString (true) << " is not within " << tolerance
                                         << " of " << expected.toDisplayString (true);
}

float hueDistance (float a, float b)
{
    const float d = std::fmod (std::abs (a - b), 1.0f);
    return juce::jmin (d, 1.0f - d);
}

// Restores the previous default look-and-feel before the test's own one dies.
struct ScopedDefaultLookAndFeel
{
    explicit ScopedDefaultLookAndFeel (juce::LookAndFeel& lf)
        : previous (&juce::LookAndFeel::getDefaultLookAndFeel())
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lf);
    }

    ~ScopedDefaultLookAndFeel() { juce::LookAndFeel::setDefaultLookAndFeel (previous); }

    juce::LookAndFeel* previous;
};

// A seed with the branch it must take and the background brightness that branch gives.
struct PaletteCase
{
    const char* name;
    juce::uint32 seed;
    bool light;
    float backgroundBrightness;
};

// Brightness is the largest channel over 255. From one half up the background gets (b - 0.5) *
// 0.33 + 0.5, below it b * 0.3 + 0.1. So 192 gives about 0.58 and 96 about 0.21. The boundary rows
// show the jump: 128 is just above one half and gives 0.5007, 127 just below and gives 0.2494. The
// red rows repeat this with one channel, as an average of the channels would put them elsewhere.
const PaletteCase paletteCases[] = {
    { "light orange", 0xffc08040, true, (float) ((192.0 / 255.0 - 0.5) * 0.33 + 0.5) },
    { "dark blue", 0xff204060, false, (float) (96.0 / 255.0 * 0.3 + 0.1) },
    { "black", 0xff000000, false, 0.1f },
    { "white", 0xffffffff, true, 0.665f },
    { "grey 128 (light boundary)", 0xff808080, true, 0.5007f },
    { "grey 127 (dark boundary)", 0xff7f7f7f, false, 0.2494f },
    { "red 128 (light boundary)", 0xff800000, true, 0.5007f },
    { "red 127 (dark boundary)", 0xff7f0000, false, 0.2494f },
    { "semi-transparent orange", 0x40c08040, true, (float) ((192.0 / 255.0 - 0.5) * 0.33 + 0.5) },
    { "pale green", 0xffa0d0a8, true, (float) ((208.0 / 255.0 - 0.5) * 0.33 + 0.5) },
};
} // namespace

//==============================================================================
TEST (StyleSheet, PaletteFollowsSeedBrightnessAndSaturation)
{
    const juce::Colour goldenrod (0xffdaa520);

    for (const auto& c : paletteCases)
    {
        SCOPED_TRACE (c.name);
        const juce::Colour seed (c.seed);
        const auto p = StyleSheet::computePalette (seed);
        const float s = seed.getSaturation();

        // The palette keeps the seed itself but drops its alpha, which the semi-transparent row
        // depends on.
        EXPECT_EQ (p.seed, seed.withAlpha (1.0f));
        EXPECT_NEAR (p.background.getBrightness(), c.backgroundBrightness, level + 1.0e-4f);

        if (c.light)
        {
            // In a light theme panel, control and edge get darker step by step; in a dark one they
            // get brighter. The shade is darker than the background in both.
            EXPECT_NEAR (p.shade.getBrightness(), 0.3f * p.background.getBrightness(), 2 * level);
            EXPECT_LT (p.panel.getBrightness(), p.background.getBrightness());
            EXPECT_LT (p.control.getBrightness(), p.panel.getBrightness());
            EXPECT_LT (p.edge.getBrightness(), p.control.getBrightness());
        }
        else
        {
            EXPECT_LT (p.shade.getBrightness(), p.background.getBrightness());
            EXPECT_GT (p.panel.getBrightness(), p.background.getBrightness());
            EXPECT_GT (p.control.getBrightness(), p.panel.getBrightness());
            EXPECT_GT (p.edge.getBrightness(), p.control.getBrightness());
        }

        // The seed's saturation, scaled per step (coarse at low brightness).
        const float tolerance = 2.0f / (255.0f * juce::jmax (0.05f, p.background.getBrightness()));
        EXPECT_NEAR (p.edge.getSaturation(), s, tolerance);
        EXPECT_NEAR (p.control.getSaturation(), 0.8f * s, tolerance);
        EXPECT_NEAR (p.panel.getSaturation(), 0.8f * s, tolerance);
        EXPECT_NEAR (p.background.getSaturation(), 0.6f * s, tolerance);
        EXPECT_NEAR (p.shade.getSaturation(), 0.6f * s, tolerance);

        if (s == 0.0f)
        {
            // Scaling a saturation of zero leaves zero, so a grey seed must give exact greys
            // without a tolerance.
            for (auto colour : { p.background, p.shade, p.panel, p.control, p.edge })
                EXPECT_EQ (colour.getSaturation(), 0.0f);
        }
        else if (s > 0.3f && p.control.getBrightness() > 0.2f)
        {
            // The control's hue lies about 0.02 past the seed's. This is tested only for colours
            // saturated and bright enough, because in dark or greyish ones rounding to 8 bits
            // blurs the hue too much.
            EXPECT_LT (hueDistance (p.control.getHue(), seed.getHue() + 0.02f), 0.02f);
        }

        // Text: near-white, 90 % opaque.
        EXPECT_NEAR (p.text.getFloatAlpha(), 0.9f, level);
        EXPECT_NEAR (p.text.getLightness(), 0.95f, 2 * level);
        EXPECT_EQ (p.secondaryText, p.text);

        // Accent: complementary hue, saturation clamped to 0.5 ... 1, brightness 0.8, 15 % gold.
        // A grey seed has no hue (red, after the saturation is raised); pure
        // black has no saturation either, so its accent stays grey.
        const float accentHue = s > 0.0f ? seed.getHue() + 0.5f : 0.0f;
        // For the light orange seed the hue is 0.083 and the saturation 0.67, so the accent starts
        // as a blue of hue 0.583 with the saturation unchanged. Black is the exception to the
        // lower limit of 0.5.
        const float accentSaturation = seed.getBrightness() > 0.0f ? juce::jlimit (0.5f, 1.0f, s) : 0.0f;
        const auto accent = juce::Colour::fromHSV (accentHue, accentSaturation, 0.8f, 1.0f)
                                .interpolatedWith (goldenrod, 0.15f);
        // Up to 3 per channel, since the palette may round at other points on the way than this
        // calculation does.
        EXPECT_TRUE (coloursClose (p.accent, accent, 3));

        // These mix two colours that are already rounded, so the result must match exactly.
        EXPECT_TRUE (coloursClose (p.textAccent25, p.text.interpolatedWith (p.accent, 0.25f), 0));
        EXPECT_TRUE (coloursClose (p.textAccent50, p.text.interpolatedWith (p.accent, 0.5f), 0));
        EXPECT_TRUE (coloursClose (p.textAccent75, p.text.interpolatedWith (p.accent, 0.75f), 0));
    }
}

TEST (StyleSheet, PaletteIgnoresSeedAlpha)
{
    // Even a fully transparent seed keeps its red, green and blue, so it must give the same
    // palette as the opaque one.
    for (auto alpha : { 0.0f, 0.25f, 0.5f, 0.99f })
    {
        const juce::Colour opaque (0xff3070c0);
        const auto a = StyleSheet::computePalette (opaque);
        const auto b = StyleSheet::computePalette (opaque.withAlpha (alpha));

        EXPECT_EQ (a.seed, b.seed);
        EXPECT_EQ (a.background, b.background);
        EXPECT_EQ (a.shade, b.shade);
        EXPECT_EQ (a.panel, b.panel);
        EXPECT_EQ (a.control, b.control);
        EXPECT_EQ (a.edge, b.edge);
        EXPECT_EQ (a.accent, b.accent);
        EXPECT_EQ (a.text, b.text);
        EXPECT_EQ (a.textAccent75, b.textAccent75);
    }

    StyleSheet sheet;
    // The same rule through the setter: half-transparent going in, opaque when read back.
    sheet.setSeedColour (juce::Colour (0x803070c0));
    EXPECT_EQ (sheet.findColour (StyleSheet::seedColourId), juce::Colour (0xff3070c0));
}

TEST (StyleSheet, TextComesFromControlBeforeSaturationStep)
{
    // Same hue and brightness, different saturation: the saturation step
    // changes control, and text follows control as it was before that step.
    for (auto seed : { juce::Colour (0xff204060), juce::Colour (0xffc08040), juce::Colour (0xff0a0a40) })
    {
        const auto p = StyleSheet::computePalette (seed);
        const double b = seed.getBrightness();

        // Repeats the palette's own steps: set the brightness, move by 0.1 to the panel, then by
        // 0.25 to the control. The steps go darker for light seeds and brighter for dark ones. No
        // saturation is touched here, which is the point of the comparison.
        const auto controlBeforeSaturation = b >= 0.5
            ? seed.withBrightness ((float) ((b - 0.5) * 0.33 + 0.5)).darker (0.1f).darker (0.25f)
            : seed.withBrightness ((float) (b * 0.3 + 0.1)).brighter (0.1f).brighter (0.25f);

        EXPECT_EQ (p.text, controlBeforeSaturation.withLightness (0.95f).withAlpha (0.9f));
        // Text made from the finished control would differ, so this shows that the chosen seeds
        // can tell the two orders apart.
        EXPECT_NE (p.text.withAlpha (1.0f), p.control.withLightness (0.95f));
    }
}

TEST (StyleSheet, AccentSaturationIsClamped)
{
    struct Case { juce::Colour seed; float accentSaturation; };

    // 0.1 is raised to 0.5, 0.75 passes through unchanged, and 1 sits on the upper limit.
    const Case cases[] = {
        { juce::Colour::fromHSV (0.6f, 0.1f, 0.7f, 1.0f), 0.5f },
        { juce::Colour::fromHSV (0.6f, 0.75f, 0.7f, 1.0f), 0.75f },
        { juce::Colour::fromHSV (0.6f, 1.0f, 0.3f, 1.0f), 1.0f },
    };

    for (const auto& c : cases)
    {
        // 0.6 + 0.5 is 1.1; fromHSV() uses only the fraction, so the hue is 0.1.
        const auto expected = juce::Colour::fromHSV (c.seed.getHue() + 0.5f, c.accentSaturation, 0.8f, 1.0f)
                                  .interpolatedWith (juce::Colour (0xffdaa520), 0.15f);
        EXPECT_TRUE (coloursClose (StyleSheet::computePalette (c.seed).accent, expected, 3));
    }
}

//==============================================================================
TEST (StyleSheet, ProgramColourIdsFollowTheSeed)
{
    // One sheet serves both seeds, first a dark one and then a light one, so a colour left over
    // from the first theme would fail in the second round.
    StyleSheet sheet;

    for (auto seed : { juce::Colour (0xff204060), juce::Colour (0xffe0d0a0) })
    {
        sheet.setSeedColour (seed);
        const auto p = StyleSheet::computePalette (seed);
        EXPECT_EQ (sheet.getPalette().control, p.control);

        // Rows with a literal colour hold under every seed, except for the link colour, which
        // mixes its literal with the text. All the others are taken or derived from the palette.
        const std::pair<int, juce::Colour> expected[] = {
            { StyleSheet::backgroundColourId, p.background },
            { StyleSheet::panelColourId, p.panel },
            { StyleSheet::edgeColourId, p.edge },
            { StyleSheet::accentColourId, p.accent },
            { StyleSheet::textColourId, p.text },
            { StyleSheet::secondaryTextColourId, p.text },
            { StyleSheet::textAccent25ColourId, p.textAccent25 },
            { StyleSheet::textAccent50ColourId, p.textAccent50 },
            { StyleSheet::textAccent75ColourId, p.textAccent75 },
            { StyleSheet::panelShadowColourId, p.panel.darker (0.4f) },
            { StyleSheet::controlColourId, p.control },
            { StyleSheet::seedColourId, seed },
            { StyleSheet::linkColourId, juce::Colour (0xffaaaaee).interpolatedWith (p.text, 0.3f) },
            { StyleSheet::redColourId, juce::Colour (0xffff0000) },
            { StyleSheet::greenColourId, juce::Colour (0xff008000) },
            { StyleSheet::blueColourId, juce::Colour (0xff0000ff) },
            { StyleSheet::greyColourId, juce::Colour (0xff808080) },
            { StyleSheet::yellowColourId, juce::Colour (0xffffff00) },
            { StyleSheet::lightBlueColourId, juce::Colour (0xffadd8e6) },
            { StyleSheet::orangeRedColourId, juce::Colour (0xffff4500) },
            { StyleSheet::accentWashColourId, p.textAccent25.withAlpha (0.15f) },
            { StyleSheet::paleAccentColourId, p.textAccent50.withLightness (0.9f) },
            { StyleSheet::whiteColourId, juce::Colour (0xffffffff) },
            { StyleSheet::shadeColourId, p.shade },
        };

        // Collects the ids checked below, to find those in the range that the table doesn't list.
        juce::Array<int> ids;

        for (const auto& [id, colour] : expected)
        {
            SCOPED_TRACE (id);
            ids.add (id);
            EXPECT_TRUE (sheet.isColourSpecified (id));
            EXPECT_EQ (sheet.findColour (id), colour);
        }

        // An id of this range that isn't in the table must not be set. A colour added to the sheet
        // with such an id therefore needs a row in the table too. isColourSpecified() is used
        // because findColour() expects an id that has a colour.
        for (int id = 10000; id <= 10034; ++id)
        {
            if (! ids.contains (id))
            {
                EXPECT_FALSE (sheet.isColourSpecified (id)) << id;
            }
        }
    }
}

TEST (StyleSheet, StartsWithTheDefaultSeed)
{
    StyleSheet sheet;
    // Brightness is set before saturation and the comparison is exact, so the order matters: each
    // call rounds to 8 bits.
    const auto seed = juce::Colour (0xff87ceeb).withBrightness (0.1f).withSaturation (0.25f);

    EXPECT_EQ (StyleSheet::getDefaultSeedColour(), seed);
    EXPECT_EQ (sheet.findColour (StyleSheet::seedColourId), seed);
    EXPECT_EQ (sheet.findColour (StyleSheet::backgroundColourId), StyleSheet::computePalette (seed).background);
    // Both values start at zero in a new sheet, whatever its seed.
    EXPECT_EQ (sheet.contrast, 0.0f);
    EXPECT_EQ (sheet.sat, 0.0f);
}

TEST (StyleSheet, FrameworkColourIdsFollowThePalette)
{
    StyleSheet sheet;
    const juce::Colour seed (0xffc08040);
    sheet.setSeedColour (seed);
    const auto p = StyleSheet::computePalette (seed);
    // Transparent black. Colours are compared with all four channels, so transparent white
    // wouldn't pass as equal.
    const juce::Colour transparent (0x00000000);

    // Covers ids used as they are in the palette and ids derived from it, by alpha, brightness or
    // a turned hue. The expected values repeat each derivation on the same palette colour, so they
    // must match to the bit.
    const std::pair<int, juce::Colour> expected[] = {
        { juce::ResizableWindow::backgroundColourId, p.control },
        { juce::TreeView::backgroundColourId, p.panel },
        { juce::TreeView::evenItemsColourId, p.panel.withRotatedHue (-0.02f) },
        { juce::ListBox::backgroundColourId, p.shade },
        { juce::TextEditor::highlightColourId, p.text.withAlpha (0.4f) },
        { juce::TextEditor::focusedOutlineColourId, p.edge },
        { juce::ScrollBar::backgroundColourId, transparent },
        { juce::ScrollBar::trackColourId, transparent },
        { juce::ComboBox::backgroundColourId, p.shade.withAlpha (0.75f) },
        { juce::ComboBox::textColourId, p.text.withBrightness (0.8f) },
        { juce::TabbedButtonBar::frontTextColourId, p.accent },
        { juce::Label::outlineColourId, transparent },
        { juce::PopupMenu::backgroundColourId, p.shade.withAlpha (0.99f) },
        { juce::PopupMenu::highlightedTextColourId, p.text.brighter (0.4f) },
        { juce::Slider::thumbColourId, p.background.withBrightness (0.8f) },
        { juce::Slider::textBoxBackgroundColourId, p.background.darker (0.4f).withAlpha (0.85f) },
        { juce::TextButton::buttonColourId, p.control.withAlpha (0.5f) },
        { juce::TextButton::textColourOnId, p.text.withMultipliedBrightness (1.3f) },
        { juce::MidiKeyboardComponent::keyDownOverlayColourId, p.accent.withAlpha (0.7f) },
        { juce::KeyboardComponentBase::upDownButtonArrowColourId, p.text },
        { juce::TooltipWindow::outlineColourId, p.control },
        { juce::HyperlinkButton::textColourId, sheet.findColour (StyleSheet::linkColourId) },
    };

    for (const auto& [id, colour] : expected)
    {
        EXPECT_EQ (sheet.findColour (id), colour) << juce::String::toHexString (id);
    }

    // Ids outside the table keep the framework's dark-scheme values.
    juce::LookAndFeel_V4 stock;

    // The casts give these ids one common type; each comes from an enum of its own class, and the
    // list couldn't be deduced otherwise.
    for (int id : { (int) juce::ToggleButton::textColourId, (int) juce::ToggleButton::tickColourId,
                    (int) juce::GroupComponent::outlineColourId, (int) juce::ProgressBar::foregroundColourId,
                    (int) juce::BubbleComponent::backgroundColourId })
    {
        EXPECT_EQ (sheet.findColour (id), stock.findColour (id)) << juce::String::toHexString (id);
    }

    // The inherited colour scheme carries the seed's background and text.
    auto& scheme = sheet.getCurrentColourScheme();
    using UI = juce::LookAndFeel_V4::ColourScheme;
    // Widgets that read the scheme instead of a colour id get the theme this way. Window and
    // widget background share one colour.
    EXPECT_EQ (scheme.getUIColour (UI::windowBackground), p.background);
    EXPECT_EQ (scheme.getUIColour (UI::widgetBackground), p.background);
    EXPECT_EQ (scheme.getUIColour (UI::menuText), p.text);
    // The outline isn't replaced and keeps the value of JUCE's dark scheme.
    EXPECT_EQ (scheme.getUIColour (UI::outline), juce::LookAndFeel_V4::getDarkColourScheme().getUIColour (UI::outline));
}

TEST (StyleSheet, WritesItsNameWhenConstructed)
{
    ::testing::internal::CaptureStdout();
    {
        // Has to be constructed while the capture is running, as the line is written by the
        // constructor.
        StyleSheet sheet;
    }
    const auto out = ::testing::internal::GetCapturedStdout();
    // Searches for the line instead of comparing the whole output, so other text written during
    // construction does no harm.
    EXPECT_NE (out.find (" ::::::: StyleSheet()\n"), std::string::npos) << out;
}

//==============================================================================
TEST (StyleSheet, LookAndFeelsShareOneTypefacesObject)
{
    // A weak pointer watches the typefaces without keeping them alive; a shared one would make the
    // check for expiry below pointless.
    std::weak_ptr<StyleSheet::Typefaces> first;

    {
        auto a = std::make_unique<StyleSheet>();
        auto b = std::make_unique<StyleSheet>();

        ASSERT_NE (a->getTypefaces(), nullptr);
        // Both sheets and the static accessor must hand out the same object, not equal copies.
        EXPECT_EQ (a->getTypefaces(), b->getTypefaces());
        EXPECT_EQ (StyleSheet::acquireTypefaces(), a->getTypefaces());
        first = a->getTypefaces();
    }

    // Both sheets are gone by now. If the object still lives, something else in the process owns
    // it, and building it anew can't be tested.
    if (! first.expired())
        GTEST_SKIP() << "another look-and-feel of this process still holds the typefaces";

    // Comes after the last owner has gone, so the typefaces must be created again rather than
    // found missing.
    StyleSheet third;
    ASSERT_NE (third.getTypefaces(), nullptr);
    EXPECT_NE (third.getTypefaces()->regular, nullptr);
    EXPECT_NE (third.getTypefaces()->italic, nullptr);
}

TEST (StyleSheet, TypefacesComeFromTheEmbeddedFonts)
{
    auto faces = StyleSheet::acquireTypefaces();
    ASSERT_NE (faces->regular, nullptr);
    ASSERT_NE (faces->italic, nullptr);

    EXPECT_EQ (faces->regular->getName(), "Poppins");
    EXPECT_EQ (faces->regular->getStyle(), "SemiBold");
    EXPECT_EQ (faces->italic->getName(), "Poppins");
    EXPECT_EQ (faces->italic->getStyle(), "SemiBold Italic");

    juce::GlyphArrangement glyphs;
    // Names and styles alone wouldn't prove that the font data can be used, so a word is laid out
    // as well. At a height of 20 its ten letters must take up more than 10 pixels.
    glyphs.addLineOfText (juce::Font (faces->regular).withHeight (20.0f), "Pixelgrind", 0.0f, 0.0f);
    EXPECT_GT (glyphs.getBoundingBox (0, -1, true).getWidth(), 10.0f);
}

TEST (StyleSheet, EveryFontGetsPoppins)
{
    StyleSheet sheet;
    const auto faces = sheet.getTypefaces();

    struct Case { juce::Font font; bool italic; };

    // The family asked for and its weight don't matter; bold gets the regular face too. Only the
    // slant counts, whether it is given as a style flag or as the word "Oblique" or "Italic" in a
    // style name.
    const Case cases[] = {
        { juce::Font (14.0f), false },
        { juce::Font ("Arial", 14.0f, juce::Font::plain), false },
        { juce::Font ("DejaVu Serif", 14.0f, juce::Font::bold), false },
        { juce::Font ("No Such Face", "Regular", 14.0f), false },
        { juce::Font (14.0f, juce::Font::italic), true },
        { juce::Font ("Arial", 14.0f, juce::Font::bold | juce::Font::italic), true },
        { juce::Font ("No Such Face", "Oblique", 14.0f), true },
        { juce::Font ("No Such Face", "Bold Oblique", 14.0f), true },
        { juce::Font ("No Such Face", "Light Italic", 14.0f), true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ((c.font.getTypefaceName() + " " + c.font.getTypefaceStyle()).toStdString());
        // Compares pointers, so the sheet must return the shared typefaces and not newly made
        // ones.
        EXPECT_EQ (sheet.getTypefaceForFont (c.font), c.italic ? faces->italic : faces->regular);
    }
}

TEST (StyleSheet, DefaultLookAndFeelRendersEveryFaceInPoppins)
{
    StyleSheet sheet;
    // Declared after the sheet and so destroyed before it, which puts the old default back while
    // the sheet still exists.
    const ScopedDefaultLookAndFeel scoped (sheet);

    EXPECT_EQ (StyleSheet::getDefaultStyleSheet(), &sheet);

    // Names not used elsewhere, so no cached typeface answers for them.
    const juce::Font plain ("Face Not Installed A", 16.0f, juce::Font::plain);
    const juce::Font oblique ("Face Not Installed B", "Oblique", 16.0f);

    // Asserted first, since the lines below would otherwise go through a null pointer.
    ASSERT_NE (plain.getTypefacePtr(), nullptr);
    ASSERT_NE (oblique.getTypefacePtr(), nullptr);
    EXPECT_EQ (plain.getTypefacePtr()->getName(), "Poppins");
    EXPECT_EQ (plain.getTypefacePtr()->getStyle(), "SemiBold");
    EXPECT_EQ (oblique.getTypefacePtr()->getStyle(), "SemiBold Italic");
}

TEST (StyleSheet, FontHelpers)
{
    StyleSheet sheet;
    juce::TextButton button;
    juce::ComboBox box;
    juce::Label label;

    struct Case { int buttonHeight; float fontHeight; };

    // The font is 0.7 of the button's height, up to 16: 10 gives 7 and 20 gives 14, but 40 would
    // give 28 and is cut to 16.
    for (const auto& c : { Case { 10, 7.0f }, Case { 20, 14.0f }, Case { 40, 16.0f } })
    {
        const auto font = sheet.getTextButtonFont (button, c.buttonHeight);
        EXPECT_FLOAT_EQ (font.getHeight(), c.fontHeight);
        EXPECT_FALSE (font.isBold() || font.isItalic());
    }

    // Menus, combo boxes and labels share one height and one letter spacing.
    for (const auto& font : { sheet.getPopupMenuFont(), sheet.getComboBoxFont (box), sheet.getLabelFont (label) })
    {
        EXPECT_FLOAT_EQ (font.getHeight(), 12.0f);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.075f);
    }

    // This form changes only the spacing and keeps the height and style of the font it is given.
    const auto kerned = fontWithKerning (juce::Font (20.0f, juce::Font::italic), 0.2f);
    EXPECT_FLOAT_EQ (kerned.getHeight(), 20.0f);
    EXPECT_TRUE (kerned.isItalic());
    EXPECT_FLOAT_EQ (kerned.getExtraKerningFactor(), 0.2f);

    // This form builds the font from a height and style flags.
    const auto made = fontWithKerning (13.0f, juce::Font::bold, 0.075f);
    EXPECT_FLOAT_EQ (made.getHeight(), 13.0f);
    EXPECT_TRUE (made.isBold());
    EXPECT_FLOAT_EQ (made.getExtraKerningFactor(), 0.075f);
}

//==============================================================================
TEST (StyleSheet, HasTheFullIconSet)
{
    StyleSheet sheet;
    // The number is written out, so a change to the size of the set shows here even if numIcons
    // changes with it.
    EXPECT_EQ (sheet.icons.size(), 105u);
    // An index just outside either end gives an empty path instead of reading beyond the array.
    EXPECT_TRUE (sheet.getIconPath (-1).isEmpty());
    EXPECT_TRUE (sheet.getIconPath (StyleSheet::numIcons).isEmpty());

    // Goes through every index, so an accessor that is off by one shows up wherever neighbouring
    // icons differ in their bounds.
    for (int i = 0; i < StyleSheet::numIcons; ++i)
        EXPECT_EQ (sheet.getIconPath (i).getBounds(), sheet.icons[(size_t) i].getPath().getBounds());
}
