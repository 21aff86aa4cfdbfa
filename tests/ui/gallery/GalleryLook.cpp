/*
 * Lays out the pages that show the theme itself: icons, buttons, sliders, combo boxes, the top
 * bar, windows and direct look-and-feel drawings. Most makers create a Page and hand it finished
 * widgets through add(), which places, owns and captions them. Widgets that would open a window of
 * their own, such as popup menus and tooltips, are drawn by calling the look-and-feel directly.
 * Colours and icons come from the default style sheet, so a theme must be installed before a page
 * is built or painted. lookPages() pairs each maker with the size its fixed coordinates were laid
 * out for.
 */
#include "Gallery.h"

#include "modulation/WaveGenerator.h"
#include "ui/combo/CustomMenuItem.h"
#include "ui/combo/ML_ComboBox.h"
#include "ui/combo/ML_IconComboBox.h"
#include "ui/combo/PresetsComboBox.h"
#include "ui/combo/WaveformComboBox.h"
#include "ui/look/ColorShiftingComponent.h"
#include "ui/look/StyleSheet.h"
#include "ui/topbar/ColorShifter.h"
#include "ui/topbar/PresetQuickLaunch.h"
#include "ui/windows/SettingsWindow.h"

namespace
{
// Every icon in this document section is fetched through here, so a default style sheet has to
// exist before the first call.
StyleSheet& sheet()
{
    auto* s = StyleSheet::getDefaultStyleSheet();
    jassert (s != nullptr);
    return *s;
}

// A page: the theme's background, children placed by the maker, small captions.
class Page : public juce::Component
{
public:
    // JUCE paints a component before its children, so the background and captions lie beneath the
    // widgets.
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.6f));
        g.setFont (fontWithKerning (11.0f, juce::Font::plain, StyleSheet::smallFontKerning));

        for (const auto& [text, area] : captions)
            g.drawText (text, area, juce::Justification::centredLeft, true);
    }

    // Takes ownership of the component and returns a reference that stays valid for the life of
    // the page, so a caller can go on configuring the widget after handing it over.
    template <typename ComponentType>
    ComponentType& add (std::unique_ptr<ComponentType> c, juce::Rectangle<int> bounds, const juce::String& caption = {})
    {
        // Taken before the move below empties the pointer.
        auto& ref = *c;
        c->setBounds (bounds);

        // The gallery reports blank children by name. A name the maker has already given is kept,
        // and the caption only fills the gap.
        if (c->getName().isEmpty())
            c->setName (caption);

        addAndMakeVisible (*c);
        owned.push_back (std::move (c));

        // The caption starts 2 pixels below the widget and is at least 80 wide, so that narrow
        // widgets still get readable text. The fader at 400, 10 with size 40 x 120 gets its
        // caption at 400, 132 with a width of 80.
        if (caption.isNotEmpty())
            captions.push_back ({ caption, { bounds.getX(), bounds.getBottom() + 2, juce::jmax (80, bounds.getWidth()), 14 } });

        return ref;
    }

    void caption (const juce::String& text, juce::Rectangle<int> area) { captions.push_back ({ text, area }); }

private:
    std::vector<std::unique_ptr<juce::Component>> owned;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

// The copy belongs to the caller, so nothing done to it changes the sheet's own icon. The number
// is not range-checked and must be below StyleSheet::numIcons.
std::unique_ptr<juce::Drawable> iconCopy (int n)
{
    return sheet().icons[(size_t) n].createCopy();
}

// Every icon on a tile with its number.
class IconSheet : public juce::Component
{
public:
    // lookPages() derives the width of the icon page from these two values, so changing them
    // resizes the page too. Its row count is fixed separately.
    static constexpr int columns = 15, cell = 48;

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        g.setFont (fontWithKerning (10.0f, juce::Font::plain, StyleSheet::smallFontKerning));

        for (int n = 0; n < StyleSheet::numIcons; ++n)
        {
            // Rows are 60 apart, 48 for the tile and 12 for the number. Icon 17 falls in column 2
            // of row 1, which puts its tile at x = 96, y = 60.
            const int x = (n % columns) * cell, y = (n / columns) * (cell + 12);
            g.setColour (findColour (StyleSheet::panelColourId));
            g.fillRoundedRectangle ((float) x + 2.0f, (float) y + 2.0f, (float) cell - 4.0f, (float) cell - 4.0f, 4.0f);
            sheet().icons[(size_t) n].drawWithin (g, juce::Rectangle<float> ((float) x + 10.0f, (float) y + 10.0f, 28.0f, 28.0f),
                                                  juce::RectanglePlacement::centred, 1.0f);
            g.setColour (findColour (StyleSheet::textColourId).withAlpha (0.7f));
            // The number starts 2 pixels above the tile's lower edge and fills the strip before
            // the next row.
            g.drawText (juce::String (n), x, y + cell - 2, cell, 12, juce::Justification::centred);
        }
    }
};

std::unique_ptr<juce::Component> makeButtons()
{
    auto page = std::make_unique<Page>();

    const char* texts[] = { "Off", "On", "Always on", "Disabled", "Square" };

    for (int i = 0; i < 5; ++i)
    {
        auto b = std::make_unique<juce::TextButton> (texts[i]);
        b->setToggleState (i == 1, juce::dontSendNotification);

        // Component properties are free-form values that TextButton itself does not act on; they
        // are there for a look-and-feel to read while drawing.
        if (i == 2) b->getProperties().set ("alwaysOn", true);
        if (i == 3) b->setEnabled (false);
        if (i == 4) b->getProperties().set ("square", true);

        // A step of 90 leaves 10 pixels between buttons and ends the fifth at x = 450, inside the
        // 470-wide page.
        page->add (std::move (b), { 10 + i * 90, 10, 80, 28 });
    }

    // Icon buttons of the top bar and the windows.
    const std::pair<int, const char*> iconButtons[] = { { 0, "enable" }, { 27, "live" }, { 45, "menu" }, { 20, "save" },
                                                        { 78, "browse" }, { 91, "refresh" }, { 94, "mods" }, { 40, "desktop" } };
    int x = 10;

    for (const auto& [icon, name] : iconButtons)
    {
        auto b = std::make_unique<juce::DrawableButton> (name, juce::DrawableButton::ImageFitted);
        // DrawableButton makes its own copies of the images it is given, so the temporary icon may
        // be destroyed at the end of this line.
        b->setImages (iconCopy (icon).get());
        b->setClickingTogglesState (true);
        // Two buttons start switched on, so the row shows both toggle states side by side.
        b->setToggleState (icon == 0 || icon == 27, juce::dontSendNotification);
        page->add (std::move (b), { x, 60, 24, 24 }, name);
        // The last of the eight starts at 10 + 7 x 56 = 402 and ends at 426. A ninth would reach x
        // = 482, past the page's edge at 470.
        x += 56;
    }

    for (int i = 0; i < 2; ++i)
    {
        auto t = std::make_unique<juce::ToggleButton> (i == 0 ? "Toggle on" : "Toggle off");
        t->setToggleState (i == 0, juce::dontSendNotification);
        page->add (std::move (t), { 10 + i * 110, 108, 100, 24 });
    }

    return page;
}

std::unique_ptr<juce::Component> makeBars()
{
    auto page = std::make_unique<Page>();

    // The helper returns a pointer to a slider that the page already owns. The pointer must not be
    // deleted, and it is good for as long as the page lives.
    const auto slider = [&] (juce::Slider::SliderStyle style, double min, double max, double value,
                             juce::Rectangle<int> bounds, const juce::String& name, bool enabled = true)
    {
        auto s = std::make_unique<juce::Slider> (style, juce::Slider::NoTextBox);
        s->setName (name);
        s->setRange (min, max, 0.01);
        s->setValue (value);
        s->setEnabled (enabled);
        return &page->add (std::move (s), bounds, name);
    };

    slider (juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 1.0, 0.65, { 10, 10, 70, 70 }, "Cutoff");
    slider (juce::Slider::RotaryHorizontalVerticalDrag, 0.0, 1.0, 0.3, { 90, 10, 70, 70 }, "Disabled", false);
    // This range crosses zero and the one in the next slider starts at it; otherwise the two share
    // style and size, which lets the drawings be compared directly.
    slider (juce::Slider::LinearHorizontal, -1.0, 1.0, 0.5, { 180, 10, 200, 24 }, "Bipolar bar");
    slider (juce::Slider::LinearHorizontal, 0.0, 1.0, 0.3, { 180, 56, 200, 24 }, "Unipolar bar");
    slider (juce::Slider::LinearBar, 0.0, 1.0, 0.7, { 180, 102, 200, 20 }, "Bar");
    slider (juce::Slider::LinearVertical, 0.0, 1.0, 0.6, { 400, 10, 40, 120 }, "Fader");
    auto* twoValue = slider (juce::Slider::TwoValueHorizontal, 0.0, 1.0, 0.5, { 10, 140, 200, 24 }, "Range");
    twoValue->setMinAndMaxValues (0.2, 0.7);

    auto scroll = std::make_unique<juce::ScrollBar> (true);
    scroll->setRangeLimits (0.0, 100.0);
    // The second argument is a length and not an end point, so the thumb covers 30 to 55 of the 0
    // to 100 range.
    scroll->setCurrentRange (30.0, 25.0);
    page->add (std::move (scroll), { 460, 10, 10, 120 }, "Scroll");

    return page;
}

// A menu as it looks open: background, a section header, program rows and
// framework rows.
class OpenMenu : public juce::Component
{
public:
    OpenMenu()
    {
        const std::pair<int, const char*> rows[] = { { 53, "My Account" }, { 89, "Audio & Midi" }, { 88, "Colors" }, { 94, "Mods" } };

        for (int i = 0; i < 4; ++i)
        {
            auto item = std::make_unique<CustomMenuItem> (sheet().icons[(size_t) rows[i].first], rows[i].second, i == 2);
            addAndMakeVisible (*item);
            items.push_back (std::move (item));
        }
    }

    void resized() override
    {
        // The four rows start at 28, 53, 78 and 103 and end at 128. paint() draws the section
        // header above them and starts its own rows at 132, so a change to the row count or height
        // here has to be matched there.
        for (size_t i = 0; i < items.size(); ++i)
            items[i]->setBounds (4, 28 + (int) i * 25, getWidth() - 8, 25);
    }

    void paint (juce::Graphics& g) override
    {
        // A real PopupMenu opens in a window of its own, which a picture of this component would
        // not contain. Calling the look-and-feel functions draws the same parts in place.
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackground (g, getWidth(), getHeight());
        lf.drawPopupMenuSectionHeader (g, { 4, 4, getWidth() - 8, 22 }, "Main menu");

        const char* texts[] = { "Learn MIDI", "Quantise", "Invert" };

        // The first row is drawn highlighted, the second has a shortcut and the third a tick. They
        // end at 132 + 3 x 22 = 198, within the 204 pixels makeCombos() gives the menu.
        for (int i = 0; i < 3; ++i)
            lf.drawPopupMenuItem (g, { 4, 132 + i * 22, getWidth() - 8, 22 }, false, true, i == 0, i == 2, false,
                                  texts[i], i == 1 ? "Ctrl+Q" : "", nullptr, nullptr);
    }

private:
    std::vector<std::unique_ptr<CustomMenuItem>> items;
};

std::unique_ptr<juce::Component> makeCombos()
{
    auto page = std::make_unique<Page>();

    auto combo = std::make_unique<ML_ComboBox> ("Topology");
    // IDs count up from 1, so the ID 2 selected next is "State variable".
    combo->addItemList ({ "Ladder", "State variable", "Comb" }, 1);
    combo->setSelectedId (2, juce::dontSendNotification);
    page->add (std::move (combo), { 10, 10, 160, 24 }, "ML_ComboBox");

    auto modes = std::make_unique<ML_IconComboBox> ("Mode");
    const char* modeNames[] = { "LP", "HP", "BP", "Notch", "LShelf", "HShelf", "Peak", "LP-BP-HP", "LP-Notch-HP", "LS-Peak-HS" };

    // Icons 95 to 104 are paired with the names by position, so the order of modeNames matters and
    // the loop bound has to match its length.
    for (int i = 0; i < 10; ++i)
        modes->addItem (sheet().icons[(size_t) (95 + i)], -1, modeNames[i]);

    modes->setSelectedId (2);
    page->add (std::move (modes), { 190, 10, 120, 24 }, "Icon chooser");

    auto iconOnly = std::make_unique<ML_IconComboBox> ("Source");
    iconOnly->addItem (sheet().icons[59], -1, {});
    page->add (std::move (iconOnly), { 330, 10, 34, 24 }, "Icon only");

    auto waves = std::make_unique<WaveformComboBox> ("Shape");
    // add() sets the bounds only later, so the size is given here first and the wave is not handed
    // to a component without an area. Both places use 120 x 40.
    waves->setSize (120, 40);
    waves->setWavetable (std::make_shared<WaveGenerator>());
    page->add (std::move (waves), { 10, 56, 120, 40 }, "Waveform");

    auto presets = std::make_unique<PresetsComboBox> (nullptr);
    page->add (std::move (presets), { 150, 56, 160, 24 }, "Presets");

    auto menu = std::make_unique<OpenMenu>();
    page->add (std::move (menu), { 10, 124, 200, 204 }, "Open menu");

    return page;
}

// The quick-launch strip and the colour picker, owned here (the picker
// deletes itself when it loses the focus).
class TopBarPage : public Page
{
public:
    TopBarPage()
    {
        auto strip = std::make_unique<PresetQuickLaunch> (nullptr);
        strip->getButton (0).presetName = "Warm Crunch";
        // A name too long for its button shows how the strip deals with text that does not fit.
        strip->getButton (1).presetName = "A preset with a very long name";
        add (std::move (strip), { 10, 10, 620, 35 }, "Quick launch");

        // Not passed to add(), because the page would then hold a unique_ptr to a component that
        // can delete itself, and would delete it a second time.
        picker = new ColorShifter (StyleSheet::getDefaultSeedColour());
        picker->setName ("Colour picker");
        picker->setBounds (10, 70, ColorShifter::size, ColorShifter::size);
        addAndMakeVisible (picker);
        safePicker = picker;
    }

    // The safe pointer turns null if the picker has already deleted itself, so it is deleted here
    // only when it still exists.
    ~TopBarPage() override
    {
        if (safePicker != nullptr)
            delete safePicker.getComponent();
    }

private:
    // Used only while the constructor runs. Afterwards the picker may be gone, so later code has
    // to go through safePicker.
    ColorShifter* picker = nullptr;
    juce::Component::SafePointer<ColorShifter> safePicker;
};

// A page inside its settings window, with framework widgets in it.
class SettingsPage : public juce::Component
{
public:
    SettingsPage()
    {
        label.setText ("Name", juce::dontSendNotification);
        password.setText ("secret", juce::dontSendNotification);
        editor.setText ("Typed text");
        addAndMakeVisible (label);
        addAndMakeVisible (password);
        addAndMakeVisible (editor);
        // Comes after the children are added, because the change of size calls resized(), which
        // places them. It also gives the content a size before makeWindows() wraps it in a window.
        setSize (240, 110);
    }

    void resized() override
    {
        label.setBounds (10, 10, 100, 24);
        password.setBounds (10, 40, 100, 24);
        editor.setBounds (10, 74, 200, 24);
    }

    juce::Label label { "name" }, password { "password" };
    juce::TextEditor editor;
};

// Panels nested three deep: each turns the colours of the one it sits in.
class NestedPanels : public ColorShiftingComponent
{
public:
    // Each level creates the next with one less, and depth 0 ends the chain. A depth of 3 gives
    // four panels in all, the outermost and three inside it.
    explicit NestedPanels (int depth)
    {
        if (depth > 0)
        {
            inner = std::make_unique<NestedPanels> (depth - 1);
            addAndMakeVisible (*inner);
        }
    }

    void resized() override
    {
        // Every level loses 14 pixels on each side: 160 x 140 becomes 132 x 112, then 104 x 84,
        // then 76 x 56.
        if (inner != nullptr)
            inner->setBounds (getLocalBounds().reduced (14));
    }

    void paint (juce::Graphics& g) override
    {
        // Runs before the colour lookup below so that the panel is drawn in its updated colour.
        // Parents paint before their children, so an outer panel has updated by the time the inner
        // one does.
        updateColours();
        drawRaisedPanel (g, 0.0f, 0.0f, (float) getWidth(), (float) getHeight(), findColour (StyleSheet::panelColourId));
    }

private:
    std::unique_ptr<NestedPanels> inner;
};

// Paints several look-and-feel and style drawings at fixed places, without creating the widgets
// they normally belong to. Each block saves the graphics state and moves the origin, so its
// coordinates count from its own corner and the next block starts from an unchanged state.
class Drawings : public juce::Component
{
public:
    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        auto& lf = getLookAndFeel();

        // Tooltip with a title.
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (10, 10);
            lf.drawTooltip (g, "Cutoff\nThe corner of the noise filter", 230, 54);
        }

        // A glowing curve with its sheen.
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (10, 80);
            // Keeps the glow from spilling over the neighbouring drawings.
            g.reduceClipRegion (0, 0, 230, 80);
            // The canvas is never shown or added as a child; it only supplies a component with the
            // curve's bounds to the two helpers.
            canvas.setBounds (0, 0, 230, 80);
            g.setColour (findColour (StyleSheet::shadeColourId));
            g.fillRect (0, 0, 230, 80);
            juce::Path wave;
            wave.startNewSubPath (0.0f, 40.0f);

            // One and a half periods over 230 pixels, swinging 28 either side of y = 40, so the
            // curve stays between 12 and 68 in the 80-pixel strip.
            for (int x = 1; x <= 230; ++x)
                wave.lineTo ((float) x, 40.0f - 28.0f * std::sin ((float) x / 230.0f * juce::MathConstants<float>::twoPi * 1.5f));

            drawGlowingPath (g, canvas, wave, 40.0f);
            drawCanvasSheen (g, canvas);
        }

        // A sorted table header and the resizer corner.
        juce::TableHeaderComponent header;
        header.addColumn ("preset_name", 1, 120);
        header.addColumn ("User_Name", 2, 110);
        header.setSortColumnId (1, true);
        header.setBounds (0, 0, 230, 24);
        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (10, 176);
            lf.drawTableHeaderBackground (g, header);
            // The column functions draw from the arguments they are passed, so the sort flag is
            // given again here although the header already has its sort column.
            lf.drawTableHeaderColumn (g, header, "preset_name", 1, 120, 24, false, false, juce::TableHeaderComponent::sortedForwards);
            // Origins add up within a saved state, so the second column begins at 10 + 120 = 130,
            // right where the first one ends.
            g.setOrigin (120, 0);
            lf.drawTableHeaderColumn (g, header, "User_Name", 2, 110, 24, false, false, 0);
        }

        {
            juce::Graphics::ScopedSaveState s (g);
            g.setOrigin (250, 176);
            lf.drawCornerResizer (g, 20, 20, false, false);
        }
    }

private:
    juce::Component canvas;
};

std::unique_ptr<juce::Component> makeWindows()
{
    auto page = std::make_unique<Page>();
    auto window = std::make_unique<SettingsWindow> ("Parameter", new SettingsPage(), 1.0f);
    // The window has already chosen its own size. It is read before the move, and add() then
    // changes only the position.
    const auto size = window->getBounds();
    page->add (std::move (window), { 10, 10, size.getWidth(), size.getHeight() }, "Settings window");

    page->add (std::make_unique<NestedPanels> (3), { 280, 10, 160, 140 }, "Nested panels");
    // Added without a caption, so it has no name, and a blank result would be reported by its
    // child index instead.
    page->add (std::make_unique<Drawings>(), { 10, 170, 280, 210 });
    return page;
}
} // namespace

std::vector<GalleryPage> lookPages()
{
    // Page sizes and the coordinates in the makers belong together, since nothing scales to fit.
    // The icon page comes to 720 x 420, and its 7 rows of 15 hold up to 105 icons.
    return {
        { "icons", IconSheet::columns * IconSheet::cell, 7 * (IconSheet::cell + 12), [] { return std::make_unique<IconSheet>(); } },
        { "buttons", 470, 150, makeButtons },
        { "bars-and-knobs", 490, 190, makeBars },
        { "combo-boxes-and-menu", 380, 350, makeCombos },
        { "top-bar", 640, 240, [] { return std::unique_ptr<juce::Component> (new TopBarPage()); } },
        { "windows-and-drawing", 460, 390, makeWindows },
    };
}
