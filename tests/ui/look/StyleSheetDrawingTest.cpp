/*
 * Paints components and icons with a StyleSheet into off-screen images and checks the outcome by
 * pixels, counts of painted pixels or properties changed by painting. Components are wrapped in
 * Styled, which ties them to a sheet local to the test, and paintOf() renders them onto a
 * transparent image. Because the images start transparent, any alpha above zero counts as drawn.
 * The sheet has to be declared before the components that use it, so that it dies after them.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "ui/look/StyleSheet.h"

#include <set>

namespace
{
juce::Image paintOf (juce::Component& c)
{
    // An image can't have a side of zero, so an empty component still gets one pixel.
    juce::Image image (juce::Image::ARGB, juce::jmax (1, c.getWidth()), juce::jmax (1, c.getHeight()), true);
    juce::Graphics g (image);
    // The true makes the component paint as if fully opaque, whatever alpha is set on it.
    c.paintEntireComponent (g, true);
    return image;
}

// Works only on images that began transparent; over a filled background every pixel would count.
int countPainted (const juce::Image& image)
{
    int n = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return n;
}

// A component using a sheet of the test's own.
template <typename ComponentType>
struct Styled : ComponentType
{
    template <typename... Args>
    explicit Styled (StyleSheet& sheet, Args&&... args) : ComponentType (std::forward<Args> (args)...)
    {
        // The base is already constructed here, so the sheet takes effect from the next paint, not
        // while the component is being built.
        this->setLookAndFeel (&sheet);
    }

    // Detaches the sheet before the base class is destroyed, so no component is left pointing at a
    // sheet that is gone.
    ~Styled() override { this->setLookAndFeel (nullptr); }
};
} // namespace

TEST (StyleSheet, PasswordLabelsAreMaskedUnlessShowingAPlaceholder)
{
    struct Case { const char* name; const char* text; const char* shown; };
    // The lower-case word may stand anywhere in the label's name, but "Password" with a capital
    // doesn't count. The mask has one asterisk for each character, so "secret" gives six and "abc"
    // three. A prompt such as "enter password" stays readable.
    const Case cases[] = { { "password", "secret", "******" },
                           { "user password field", "abc", "***" },
                           { "password", "enter password", "enter password" },
                           { "Password", "secret", "secret" },
                           { "name", "secret", "secret" } };

    for (const auto& c : cases)
    {
        juce::Label label (c.name, c.text);
        EXPECT_EQ (StyleSheet::getShownLabelText (label), juce::String (c.shown)) << c.name << " / " << c.text;
    }
}

TEST (StyleSheet, SmallButtonsDrawLess)
{
    StyleSheet sheet;

    struct Case { int width; bool body; };
    // The limit for drawing a body lies above 9 pixels and no higher than 11.
    const Case cases[] = { { 9, false }, { 11, true }, { 60, true } };

    for (const auto& c : cases)
    {
        Styled<juce::TextButton> button (sheet, "Wide text");
        button.setBounds (0, 0, c.width, 24);
        EXPECT_EQ (countPainted (paintOf (button)) > 0, c.body) << c.width;
    }

    // An 11-pixel button shows no text: with and without text it looks the same.
    Styled<juce::TextButton> withText (sheet, "WWW"), withoutText (sheet, "");
    // Paints both buttons anew at each call, so it follows the bounds they have at that time.
    const auto same = [&]
    {
        const auto a = paintOf (withText), b = paintOf (withoutText);

        for (int y = 0; y < a.getHeight(); ++y)
            for (int x = 0; x < a.getWidth(); ++x)
                if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                    return false;

        return true;
    };

    // Both buttons get the same position as well as the same size, since the colour depends on
    // where a button sits and would make them differ.
    withText.setBounds (0, 0, 11, 24);
    withoutText.setBounds (0, 0, 11, 24);
    EXPECT_TRUE (same());

    withText.setBounds (0, 0, 60, 24);
    withoutText.setBounds (0, 0, 60, 24);
    // The counter-check: at 60 pixels the text does show, so the equality above isn't just a
    // comparison that never fails.
    EXPECT_FALSE (same());
}

TEST (StyleSheet, AlwaysOnButtonsUseTheOnColourAndHueFollowsPosition)
{
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xff3070c0));
    Styled<juce::TextButton> off (sheet, ""), alwaysOn (sheet, ""), on (sheet, "");

    for (auto* b : { &off, &alwaysOn, &on })
        b->setBounds (0, 0, 40, 40);

    // The value is 0 and the button still counts as always on, so it is the presence of the
    // property that decides.
    alwaysOn.getProperties().set ("alwaysOn", 0);
    on.setToggleState (true, juce::dontSendNotification);

    // Samples halfway across but only 5 pixels below the top edge of the 40-pixel button.
    const auto centre = [] (juce::Component& c) { return paintOf (c).getPixelAt (20, 5); };
    EXPECT_EQ (centre (alwaysOn), centre (on));
    EXPECT_NE (centre (off), centre (on));

    // A row of like buttons shows a rainbow.
    Styled<juce::TextButton> moved (sheet, "");
    moved.setBounds (0, 0, 40, 40);
    moved.setToggleState (true, juce::dontSendNotification);
    const auto atOrigin = centre (moved);
    // Only x changes, from 0 to 600; size, state and text stay the same, so a new hue can come
    // only from the position.
    moved.setBounds (600, 0, 40, 40);
    EXPECT_NE (centre (moved).getHue(), atOrigin.getHue());
}

TEST (StyleSheet, BipolarBarGrowsFromZero)
{
    StyleSheet sheet;
    Styled<juce::Slider> slider (sheet, juce::Slider::LinearHorizontal, juce::Slider::NoTextBox);
    // Over -1 to 1 on a slider 200 wide, zero lies near x = 100 and the value 0.5 near x = 150.
    // The samples keep clear of both ends, as the exact positions depend on the slider's margins.
    slider.setRange (-1.0, 1.0);
    slider.setValue (0.5);
    slider.setBounds (0, 0, 200, 40);

    const auto image = paintOf (slider);
    const auto track = slider.findColour (juce::Slider::trackColourId);
    const auto background = slider.findColour (juce::Slider::backgroundColourId);

    // Sampled above the thumb's reach: just inside the bar's top edge.
    const int y = 11;
    // A bar growing from the minimum would cover x = 50, so background here shows that it starts
    // at zero. 105 and 130 lie between zero and the value, 190 beyond it.
    EXPECT_EQ (image.getPixelAt (50, y), background);
    EXPECT_EQ (image.getPixelAt (105, y), track);
    EXPECT_EQ (image.getPixelAt (130, y), track);
    EXPECT_EQ (image.getPixelAt (190, y), background);
}

TEST (StyleSheet, RotarySliderDropsItsTextBoxAtFirstPaint)
{
    StyleSheet sheet;
    Styled<juce::Slider> slider (sheet, juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setBounds (0, 0, 60, 60);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::TextBoxBelow);
    // Called for its side effect alone; the image is thrown away. The text box is still below the
    // slider until this first paint.
    paintOf (slider);
    EXPECT_EQ (slider.getTextBoxPosition(), juce::Slider::NoTextBox);
}

TEST (StyleSheet, ComboBoxTextIsCentredOncePainted)
{
    StyleSheet sheet;
    Styled<juce::ComboBox> box (sheet);
    // Set to the left explicitly, so the centring found afterwards must come from the paint.
    box.setJustificationType (juce::Justification::centredLeft);
    box.setBounds (0, 0, 120, 24);
    paintOf (box);
    EXPECT_EQ (box.getJustificationType(), juce::Justification (juce::Justification::centred));
}

TEST (StyleSheet, TooltipTitleIsBoldAndWhite)
{
    // The first line becomes the title, and what follows the line break is the body. The text
    // therefore needs at least two attributes, the first for the title and the last for the body.
    const auto titled = StyleSheet::makeTooltipText ("Cutoff\nThe filter's corner");
    ASSERT_GE (titled.getNumAttributes(), 2);
    EXPECT_TRUE (titled.getAttribute (0).font.isBold());
    EXPECT_EQ (titled.getAttribute (0).font.getHeight(), 14.0f);
    EXPECT_EQ (titled.getAttribute (0).colour, juce::Colours::white);
    const auto& last = titled.getAttribute (titled.getNumAttributes() - 1);
    EXPECT_EQ (last.colour, juce::Colour (0xffd3d3d3));
    EXPECT_EQ (last.font.getHeight(), 12.0f);

    // Without a line break there is no title: the single attribute has the body's height of 12 but
    // is white.
    const auto plain = StyleSheet::makeTooltipText ("Cutoff");
    ASSERT_EQ (plain.getNumAttributes(), 1);
    EXPECT_FALSE (plain.getAttribute (0).font.isBold());
    EXPECT_EQ (plain.getAttribute (0).colour, juce::Colours::white);
    EXPECT_EQ (plain.getAttribute (0).font.getHeight(), 12.0f);

    StyleSheet sheet;
    const juce::Rectangle<int> parent (0, 0, 300, 200);
    const auto bounds = sheet.getTooltipBounds ("A tip", { 100, 50 }, parent);
    // With room to spare the tip sits 12 to the right of the pointer and 20 below it: 100 + 12 and
    // 50 + 20.
    EXPECT_EQ (bounds.getPosition(), juce::Point<int> (112, 70));
    // From 295, 195 the same offsets would give 307, 215, outside the 300 by 200 parent, so the
    // tip has to be moved inside.
    EXPECT_TRUE (parent.contains (sheet.getTooltipBounds ("A tip", { 295, 195 }, parent)));
}

TEST (StyleSheet, GlowingPathFadesToItsBaseline)
{
    StyleSheet sheet;
    Styled<juce::Component> canvas (sheet);
    canvas.setBounds (0, 0, 100, 50);

    juce::Path wave;
    wave.startNewSubPath (0.0f, 25.0f);
    wave.lineTo (50.0f, 5.0f);
    wave.lineTo (100.0f, 25.0f);

    juce::Image image (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (image);
        // The last argument is the height of the baseline, here the bottom edge of the image.
        drawGlowingPath (g, canvas, wave, 50.0f);
    }

    // At x = 50 the wave peaks at y = 5, so 20 lies well inside the glow and 49 just above the
    // baseline, where it must be almost gone.
    EXPECT_GT (image.getPixelAt (50, 20).getAlpha(), image.getPixelAt (50, 49).getAlpha());
    EXPECT_LT (image.getPixelAt (50, 49).getAlpha(), 8);

    // Too small a component draws nothing.
    canvas.setBounds (0, 0, 19, 50);
    juce::Image small (juce::Image::ARGB, 100, 50, true);
    {
        juce::Graphics g (small);
        drawGlowingPath (g, canvas, wave, 50.0f);
    }
    EXPECT_EQ (countPainted (small), 0);
}

//==============================================================================
TEST (StyleSheet, EveryIconIsDrawnInItsBox)
{
    StyleSheet sheet;
    std::set<juce::String> shapes;
    // Icons allowed to repeat an outline already seen. Only the later index of each pair belongs
    // here, as the earlier one is new when the loop reaches it.
    const std::set<int> variants { 41, 69 };

    for (int i = 0; i < StyleSheet::numIcons; ++i)
    {
        const auto& icon = sheet.icons[(size_t) i];
        const auto bounds = icon.getPath().getBounds();
        EXPECT_FALSE (icon.getPath().isEmpty()) << i;
        EXPECT_TRUE (juce::Rectangle<float> (-2.0f, -2.0f, 24.0f, 24.0f).contains (bounds)) << i << " " << bounds.toString();
        // An icon is visible through its fill or through its stroke, and a stroke also needs some
        // thickness.
        EXPECT_TRUE (! icon.getFill().isInvisible() || (! icon.getStrokeFill().isInvisible() && icon.getStrokeType().getStrokeThickness() > 0.0f)) << i;
        if (! shapes.insert (icon.getPath().toString()).second && variants.count (i) == 0)
            ADD_FAILURE() << "icon " << i << " repeats an outline";
    }

    // Variants in other colours share an outline: the pin (38, 69) and the
    // view button's off and plain images (14, 41). All others differ.
    EXPECT_EQ (sheet.getIconPath (38).toString(), sheet.getIconPath (69).toString());
    EXPECT_EQ (sheet.getIconPath (14).toString(), sheet.getIconPath (41).toString());
    // Each of the two pairs adds one outline instead of two, so 105 icons give 103 shapes.
    EXPECT_EQ ((int) shapes.size(), StyleSheet::numIcons - 2);
}

TEST (StyleSheet, RandomTicksMoveAtEveryThemeChange)
{
    StyleSheet sheet;
    // Kept as text, so the comparison doesn't depend on a path the theme change may replace.
    const auto before = sheet.getIconPath (67).toString();
    sheet.setSeedColour (juce::Colour (0xff804020));
    const auto after = sheet.getIconPath (67).toString();
    EXPECT_NE (before, after);
}

TEST (StyleSheet, LineIconsTakeTheTextColour)
{
    StyleSheet sheet;
    sheet.setSeedColour (juce::Colour (0xffe0d0b0));

    for (const int i : { 0, 45, 78 })
        EXPECT_EQ (sheet.icons[(size_t) i].getStrokeFill().colour, sheet.getPalette().text) << i;
}

TEST (StyleSheet, ButtonTextStandsOutUnderEverySeed)
{
    struct Case { juce::uint32 seed; };
    // The first seed takes the dark branch of the palette, with a brightness of 48 / 255; the
    // other three are above one half and take the light one.
    const Case cases[] = { { 0xff1a2630 }, { 0xffe8dcc0 }, { 0xffffffff }, { 0xff3070c0 } };

    for (const auto& c : cases)
    {
        StyleSheet sheet;
        sheet.setSeedColour (juce::Colour (c.seed));
        Styled<juce::TextButton> button (sheet, "WWWW");
        button.setBounds (0, 0, 80, 30);

        // The button over the theme's background, as a panel shows it.
        juce::Image image (juce::Image::ARGB, 80, 30, true);
        {
            juce::Graphics g (image);
            // Button colours can be translucent, so contrast means something only over the
            // background they blend with.
            g.fillAll (sheet.findColour (StyleSheet::backgroundColourId));
            button.paintEntireComponent (g, true);
        }

        const float background = sheet.findColour (StyleSheet::backgroundColourId).getPerceivedBrightness();
        // Takes the largest difference, not the mean, as the strokes of the letters cover only a
        // small part of the button.
        float strongest = 0.0f;

        for (int y = 0; y < 30; ++y)
            for (int x = 0; x < 80; ++x)
                strongest = juce::jmax (strongest, std::abs (image.getPixelAt (x, y).getPerceivedBrightness() - background));

        EXPECT_GT (strongest, 0.3f) << juce::String::toHexString ((int) c.seed);
    }
}
