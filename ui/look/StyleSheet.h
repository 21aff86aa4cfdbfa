#pragma once

#include <JuceHeader.h>

#include <array>
#include <memory>

// The program's look-and-feel. All colours derive from one seed colour
// (setSeedColour); all text is drawn in the embedded Poppins SemiBold and
// its italic, shared by every StyleSheet of the process.
//
// Threading: construct anywhere (the typefaces holder is locked); use and
// re-colour on the message thread.
class StyleSheet : public juce::LookAndFeel_V4, public juce::DeletedAtShutdown
{
public:
    enum ColourIds
    {
        backgroundColourId = 10000,
        panelColourId = 10001,
        edgeColourId = 10002,
        accentColourId = 10005,
        textColourId = 10006,
        secondaryTextColourId = 10007,
        textAccent25ColourId = 10008,
        textAccent50ColourId = 10009,
        textAccent75ColourId = 10010,
        panelShadowColourId = 10017,
        controlColourId = 10020,
        seedColourId = 10021,
        linkColourId = 10023,
        redColourId = 10024,
        greenColourId = 10025,
        blueColourId = 10026,
        greyColourId = 10027,
        yellowColourId = 10028,
        lightBlueColourId = 10029,
        orangeRedColourId = 10030,
        accentWashColourId = 10031,
        paleAccentColourId = 10032,
        whiteColourId = 10033,
        shadeColourId = 10034
    };

    // The colours derived from one seed.
    struct Palette
    {
        juce::Colour seed;          // the seed, opaque
        juce::Colour background;    // panel background
        juce::Colour shade;         // darker than background: grid lines, glows, washes
        juce::Colour panel;         // one step away from background
        juce::Colour control;       // two steps away
        juce::Colour edge;          // three steps away: outlines, focus
        juce::Colour accent;        // complementary hue pulled toward gold
        juce::Colour text;          // near-white, 90 % opaque
        juce::Colour secondaryText; // equal to text
        juce::Colour textAccent25, textAccent50, textAccent75;
    };

    // The embedded typefaces, one object per process while any StyleSheet lives.
    struct Typefaces
    {
        juce::Typeface::Ptr regular; // Poppins SemiBold
        juce::Typeface::Ptr italic;  // Poppins SemiBold Italic
    };

    static constexpr int numIcons = 105;

    // The program's small text: menus, labels, combo boxes, browser items.
    static constexpr float smallFontHeight = 12.0f;
    static constexpr float smallFontKerning = 0.075f;

    StyleSheet();
    ~StyleSheet() override;

    //==============================================================================
    // Colours
    // Recomputes the palette, the program's colour ids, the colour-scheme
    // entries, the icons and the framework colour ids from the seed. Repaints
    // nothing: components pick the colours up when they next paint.
    void setSeedColour (juce::Colour seed);

    // The palette of a seed; a pure function (the seed's alpha is ignored).
    static Palette computePalette (juce::Colour seed);

    // The colours of yellowColourId and lightBlueColourId, which no seed changes.
    static constexpr juce::uint32 yellowArgb = 0xffffff00;
    static constexpr juce::uint32 lightBlueArgb = 0xffadd8e6;

    // Sets the framework widgets' colour ids from the current palette.
    void applyJuceColourIds();

    const Palette& getPalette() const noexcept { return palette; }

    // The seed every StyleSheet starts with.
    static juce::Colour getDefaultSeedColour();

    // Kept for the editor's settings ("contrast", "sat"); no colour depends on them.
    float contrast = 0.0f;
    float sat = 0.0f;

    //==============================================================================
    // Typefaces and fonts
    // The process-wide typefaces, created on first request and again after the
    // last holder has released them. Callable from any thread.
    static std::shared_ptr<Typefaces> acquireTypefaces();

    std::shared_ptr<Typefaces> getTypefaces() const noexcept { return typefaces; }

    // The italic typeface for fonts whose style names "Italic" or "Oblique",
    // the regular one for every other font, whatever face it asks for.
    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
    juce::Font getTextButtonFont (juce::TextButton& button, int buttonHeight) override;
    juce::Font getPopupMenuFont() override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    juce::Font getLabelFont (juce::Label& label) override;

    //==============================================================================
    // Icons, numbered 0 to 104. Users copy the path or clone the drawable;
    // they never keep a pointer across a theme change.
    std::array<juce::DrawablePath, numIcons> icons;

    // Rebuilds every icon from the current palette.
    void buildIconPaths();

    // A copy of icon n's path; empty when n is out of range.
    juce::Path getIconPath (int index) const;

    // The framework's default look-and-feel when it is a StyleSheet, else null.
    // Message thread.
    static StyleSheet* getDefaultStyleSheet();

private:
    std::shared_ptr<Typefaces> typefaces;
    Palette palette;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

// The font with the given extra kerning factor.
juce::Font fontWithKerning (const juce::Font& font, float kerningFactor);

// A font of that height and style (juce::Font::FontStyleFlags) with the given
// extra kerning factor.
juce::Font fontWithKerning (float height, int styleFlags, float kerningFactor);
