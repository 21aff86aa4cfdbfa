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
    // Drawing (StyleSheetDrawing.cpp). A "position hue" turns a colour by the
    // component's position in its parent / 15000, so a row of like widgets
    // shows a slight rainbow.
    static constexpr float positionHueDivisor = 15000.0f;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override { return 10; }

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool shouldDrawButtonAsHighlighted,
                         bool shouldDrawButtonAsDown) override;
    void drawToggleButton (juce::Graphics&, juce::ToggleButton&, bool shouldDrawButtonAsHighlighted,
                           bool shouldDrawButtonAsDown) override;
    void drawDrawableButton (juce::Graphics&, juce::DrawableButton&, bool shouldDrawButtonAsHighlighted,
                             bool shouldDrawButtonAsDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;

    void drawPopupMenuBackground (juce::Graphics&, int width, int height) override;
    void drawPopupMenuSectionHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                     const juce::String& sectionName) override;

    void drawComboBox (juce::Graphics&, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox&) override;

    void drawLabel (juce::Graphics&, juce::Label&) override;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                           float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                     float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height, float sliderPos,
                                float minSliderPos, float maxSliderPos, juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height, float sliderPosProportional,
                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider&) override;

    void drawCornerResizer (juce::Graphics&, int w, int h, bool isMouseOver, bool isMouseDragging) override;
    void drawResizableFrame (juce::Graphics&, int w, int h, const juce::BorderSize<int>&) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    int getTabButtonBestWidth (juce::TabBarButton&, int tabDepth) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;
    void drawTableHeaderColumn (juce::Graphics&, juce::TableHeaderComponent&, const juce::String& columnName,
                                int columnId, int width, int height, bool isMouseOver, bool isMouseDown,
                                int columnFlags) override;

    // The tooltip's text as laid out: a bold title line before the first
    // line break, the rest below it; one plain line without a break.
    static juce::AttributedString makeTooltipText (const juce::String& tipText);

    // The label text drawLabel shows: one "*" per character for labels whose
    // name contains "password", unless the text itself does (a placeholder).
    static juce::String getShownLabelText (const juce::Label& label);

    //==============================================================================
    // Icons, numbered 0 to 104 (StyleSheetIcons.cpp). Users copy the path or clone the drawable;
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
    juce::Random iconRandom; // the random ticks of icon 67

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StyleSheet)
};

//==============================================================================
// Drawing shared by the program's panels. A colour "of the component" is its
// own colour id, else its look-and-feel's, without asking its parent.

// A curve with a soft fill down (or up) to baseline y, stroked with a glow.
void drawGlowingPath (juce::Graphics& g, const juce::Component& component, juce::Path path, float baseline);

// The background and outline of the program's selector boxes.
void drawComboBoxBackground (juce::Graphics& g, const juce::Component& component);

// A faint sheen over the component that drifts as its window moves on screen.
void drawCanvasSheen (juce::Graphics& g, const juce::Component& component);

// A raised rounded panel in colour c.
void drawRaisedPanel (juce::Graphics& g, float x, float y, float w, float h, juce::Colour c);

// c turned by the component's position hue: (x * xWeight + y * yWeight) / 15000.
juce::Colour withPositionHue (juce::Colour c, const juce::Component& component, float xWeight, float yWeight);

// The font with the given extra kerning factor.
juce::Font fontWithKerning (const juce::Font& font, float kerningFactor);

// A font of that height and style (juce::Font::FontStyleFlags) with the given
// extra kerning factor.
juce::Font fontWithKerning (float height, int styleFlags, float kerningFactor);
