/*
 * Builds the pictures of sliders, value texts, buttons, the parameter menu and the parameter
 * editor. Each maker creates a ControlsPage, adds parameters to it and sets them up, then adds the
 * components that show them; controlPages lists the makers with the size of each picture. States
 * that normally take time to build up, such as a modulation trail, are reached by calling timer
 * callbacks by hand.
 */
#include "Gallery.h"

#include <cmath>

#include "core/IconIds.h"
#include "core/MidiParam.h"
#include "ui/controls/ML_Button.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/ParameterEditor.h"
#include "ui/controls/ParameterMenu.h"
#include "ui/look/StyleSheet.h"

namespace
{
// A page that owns the parameters its controls show and paints the theme's
// background behind them.
class ControlsPage : public juce::Component
{
public:
    MidiParam& param (const juce::String& name, juce::NormalisableRange<float> range, float plain)
    {
        auto* p = params.add (new MidiParam (name, range));
        // Held by default; the disabled slider in makeSliders turns this off again.
        p->setHeld (true);
        // The plain value is stored in normalised form, through the mapping in force now. A maker
        // that changes the mapping later has to set the value again, as the cutoff examples do
        // with setPlain.
        p->setNormalisedValue (p->plainToHostNormalised (plain), false);
        return *p;
    }

    ML_Slider& slider (MidiParam& p, juce::Rectangle<int> bounds)
    {
        auto* s = sliders.add (new ML_Slider (&p));
        addAndMakeVisible (s);
        s->setBounds (bounds);
        return *s;
    }

    ML_Button& button (MidiParam& p, juce::Rectangle<int> bounds)
    {
        auto* b = buttons.add (new ML_Button (&p));
        addAndMakeVisible (b);
        b->setBounds (bounds);
        return *b;
    }

    void caption (const juce::String& text, juce::Rectangle<int> bounds)
    {
        captions.push_back ({ text, bounds });
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
        auto text = findColour (StyleSheet::textColourId);

        // A seed colour of brightness 0.5 or more is taken as a light theme, so the caption text
        // is darkened to stand out from it.
        if (findColour (StyleSheet::seedColourId).getBrightness() >= 0.5f)
            text = text.withBrightness (0.2f);

        g.setColour (text.withMultipliedAlpha (0.6f));
        g.setFont (fontWithKerning (11.0f, juce::Font::italic, StyleSheet::smallFontKerning));

        for (const auto& c : captions)
            g.drawText (c.first, c.second, juce::Justification::centredTop, true);
    }

    static void setPlain (MidiParam& p, float plain)
    {
        p.setNormalisedValue (p.plainToHostNormalised (plain), false);
    }

    // Lets the set-up's change messages arrive, then shows the names again.
    void showNames()
    {
        // Call this once the page is set up: only messages already sent, or sent within these 10
        // ms, are dealt with before the labels are refreshed.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        for (auto* s : sliders)
            s->getLabel().timerCallback();
    }

    // Feeds the sliders' displays: modulation for a while, optionally stopped.
    static void modulate (ML_Slider& s, int ticks, bool stopAfter)
    {
        auto* vo = s.getParam()->getValueObject();

        for (int i = 0; i < ticks; ++i)
        {
            // Swings between -0.18 and 0.18, with one full wave about every 16 ticks (2 pi / 0.4),
            // so 30 ticks cover nearly two waves and 48 about three.
            vo->displayModulation = 0.18f * std::sin ((float) i * 0.4f);
            // Called at every step, so that the slider sees the whole movement and not just its
            // last value.
            s.timerCallback();
        }

        if (stopAfter)
        {
            // A last tick at zero tells the display that modulation has ended while the steps
            // before it are still recent.
            vo->displayModulation = 0.0f;
            s.timerCallback();
        }
    }

    // Shown on the page, owned by it.
    template <typename ComponentType>
    ComponentType& own (std::unique_ptr<ComponentType> c, juce::Point<int> at)
    {
        // Taken before release, which leaves the pointer empty and hands the component to extras.
        auto& ref = *c;
        addAndMakeVisible (ref);
        // Only the position is set, so the component must bring its own size, as MenuPicture does
        // from its constructor.
        ref.setTopLeftPosition (at);
        extras.add (c.release());
        return ref;
    }

    juce::OwnedArray<ML_Slider> sliders;
    juce::OwnedArray<ML_Button> buttons;
    juce::OwnedArray<juce::Component> extras;

private:
    // Declared first, destroyed last: the controls let go of them first.
    juce::OwnedArray<MidiParam> params;
    std::vector<std::pair<juce::String, juce::Rectangle<int>>> captions;
};

std::unique_ptr<juce::Component> makeSliders()
{
    auto page = std::make_unique<ControlsPage>();

    auto& cutoff = page->param ("Cutoff", { 20.0f, 20000.0f }, 2500.0f);
    cutoff.setSkewForCentre (1000.0f);
    cutoff.setUnits ("Hz");
    // The skew changes the mapping after param stored 2500, so the value goes in again through the
    // new one.
    ControlsPage::setPlain (cutoff, 2500.0f);
    page->slider (cutoff, { 10, 24, 64, 74 });
    page->caption ("knob", { 10, 4, 64, 16 });

    auto& drive = page->param ("Drive", { 0.0f, 100.0f }, 62.0f);
    drive.setUnits ("%");
    drive.getValueObject()->setColour (juce::Colour (0xffe0a030), false);
    auto& modulated = page->slider (drive, { 84, 24, 64, 74 });
    ControlsPage::modulate (modulated, 30, false);
    // The wave stopped at 0.18 * sin (29 * 0.4), about -0.15. The offset is then pinned to the top
    // of the swing, so the picture does not depend on where the ticks ended.
    drive.getValueObject()->displayModulation = 0.18f;
    page->caption ("modulated", { 84, 4, 64, 16 });

    auto& depth = page->param ("Depth", { 0.0f, 1.0f }, 0.35f);
    depth.getValueObject()->setColour (juce::Colour (0xff40c0a0), false);
    auto& trailing = page->slider (depth, { 158, 24, 64, 74 });
    ControlsPage::modulate (trailing, 48, true);
    page->caption ("trail", { 158, 4, 64, 16 });

    auto& level = page->param ("Level", { -60.0f, 12.0f }, -6.0f);
    level.setUnits ("dB");
    // Narrows the parameter's -60 to 12 down to -24 to 6; the value of -6 lies inside both.
    level.setRange (-24.0f, 6.0f);
    page->slider (level, { 232, 24, 64, 74 });
    page->caption ("range", { 232, 4, 64, 16 });

    auto& off = page->param ("Off", { 0.0f, 1.0f }, 0.7f);
    off.setHeld (false);
    page->slider (off, { 306, 24, 64, 74 });
    page->caption ("disabled", { 306, 4, 64, 16 });

    auto& learning = page->param ("Learn", { 0.0f, 1.0f }, 0.5f);
    learning.startWaitingForMidi();
    page->slider (learning, { 380, 24, 64, 74 });
    page->caption ("learning", { 380, 4, 64, 16 });

    auto& mix = page->param ("Mix", { 0.0f, 100.0f }, 40.0f);
    mix.setUnits ("%");
    // No style is chosen for the bar, the vertical slider or the knobs: what sets them apart here
    // is their bounds, 220 x 28, 30 x 120 and 64 x 74.
    page->slider (mix, { 10, 130, 220, 28 });
    page->caption ("bar", { 10, 110, 220, 16 });

    auto& spread = page->param ("Spread", { 0.0f, 1.0f }, 0.55f);
    spread.getValueObject()->setColour (juce::Colour (0xff9070e0), false);
    auto& modBar = page->slider (spread, { 10, 190, 220, 28 });
    ControlsPage::modulate (modBar, 20, false);
    // Replaces the wave's last step, about 0.17, with a negative offset, the opposite direction to
    // the Drive knob.
    spread.getValueObject()->displayModulation = -0.2f;
    page->caption ("modulated bar", { 10, 170, 220, 16 });

    auto& gain = page->param ("Gain", { 0.0f, 1.0f }, 0.65f);
    page->slider (gain, { 250, 110, 30, 120 });
    page->caption ("vertical", { 236, 232, 60, 16 });

    auto& sync = page->param ("Sync", { 0.0f, 1.0f }, 1.0f);
    // Sync and Loop get the same beat index and the same square bounds, one at 1 and the other at
    // 0, to show both ends of a switch.
    sync.setBeatQuantIndex (6);
    sync.getValueObject()->setIcon (IconIds::sync);
    sync.getValueObject()->setColour (juce::Colour (0xff50b0f0), false);
    page->slider (sync, { 310, 130, 50, 50 });
    page->caption ("switch on", { 300, 110, 70, 16 });

    auto& loop = page->param ("Loop", { 0.0f, 1.0f }, 0.0f);
    loop.setBeatQuantIndex (6);
    loop.getValueObject()->setIcon (IconIds::loop);
    loop.getValueObject()->setAltIcon (IconIds::oneShot);
    page->slider (loop, { 380, 130, 50, 50 });
    page->caption ("switch off", { 370, 110, 70, 16 });

    auto& rate = page->param ("Rate", { 0.0f, 20.0f }, 4.5f);
    rate.setUnits ("Hz");
    auto& compact = page->slider (rate, { 310, 200, 120, 20 });
    compact.labelOnly = true;
    // labelOnly is a plain field set after the bounds, so nothing lays the slider out again unless
    // resized is called.
    compact.resized();
    page->caption ("label only", { 310, 226, 120, 16 });

    page->showNames();
    return page;
}

std::unique_ptr<juce::Component> makeValueTexts()
{
    auto page = std::make_unique<ControlsPage>();

    struct Example
    {
        const char* name;
        juce::NormalisableRange<float> range;
        float plain;
        const char* units;
        const char* prefix;
        int beatIndex;
    };

    const Example examples[] = {
        { "Freq", { 20.0f, 20000.0f }, 2500.0f, "Hz", "", 0 },
        { "Time", { 0.0f, 2000.0f }, 1000.0f, "ms", "", 0 },
        { "Attack", { 0.0f, 10.0f }, 0.005f, "ms", "", 0 },
        { "Trim", { -12.0f, 12.0f }, -0.25f, "dB", "", 0 },
        { "Length", { 0.015625f, 4.0f }, 1.0f / 12.0f, "meas", "", 4 },
        { "Delay", { 0.015625f, 4.0f }, 0.375f, "meas", "", 2 },
        { "Ratio", { 0.0f, 0.95f }, 0.75f, "", ":1", 0 },
        { "Note", { 0.0f, 127.0f }, 51.0f, "semis", "", 0 },
    };

    int x = 10;

    for (const auto& e : examples)
    {
        auto& p = page->param (e.name, e.range, e.plain);
        p.setUnits (e.units);
        p.displayPrefix = e.prefix;

        if (e.beatIndex != 0)
        {
            p.setRangeSet (1, e.range);
            p.setBeatQuantIndex (e.beatIndex);
            // Stored again because the range set and beat index were changed after param had set
            // the value.
            p.setNormalisedValue (p.plainToHostNormalised (e.plain), false);
        }

        // Compared as a juce::String, because == on two char pointers would compare addresses and
        // not text.
        if (juce::String (e.units) == "semis")
        {
            p.setRangeSet (2, e.range);
            p.setPitchQuantIndex (4095);
            p.setNormalisedValue (p.plainToHostNormalised (e.plain), false);
        }

        auto& s = page->slider (p, { x, 10, 64, 74 });
        // Keeps the label on the value. This maker therefore leaves out showNames, which is there
        // to bring the names back.
        s.getLabel().showValueFor (60000);
        // The eighth column starts at 10 + 7 * 72 = 514 and ends at 578, inside the page's width
        // of 596.
        x += 72;
    }

    return page;
}

std::unique_ptr<juce::Component> makeButtons()
{
    auto page = std::make_unique<ControlsPage>();

    struct Example
    {
        const char* name;
        float value;
        int icon, altIcon;
        juce::uint32 colour;
        const char* property;
        bool held, learning;
    };

    const Example examples[] = {
        { "Power", 0.0f, IconIds::enable, IconIds::enableAlt, 0xffffd700, "", true, false },
        { "Power", 1.0f, IconIds::enable, IconIds::enableAlt, 0xffffd700, "", true, false },
        { "Live", 1.0f, IconIds::live, IconIds::none, 0xff40d0ff, "", true, false },
        { "Mute", 0.0f, IconIds::mute, IconIds::none, 0xffff5050, "alwaysOn", true, false },
        { "Solo", 1.0f, IconIds::none, IconIds::none, 0xff60e060, "square", true, false },
        { "Bypass", 0.0f, IconIds::none, IconIds::none, 0xffc080ff, "", true, false },
        { "Hold", 1.0f, IconIds::none, IconIds::none, 0xffff9040, "", true, true },
        { "Freeze", 1.0f, IconIds::none, IconIds::none, 0xff80c0ff, "", false, false },
    };

    // Matched to the examples by index, so both lists must keep the same order and length.
    const char* captions[] = { "off", "on", "icon", "always on", "square", "text off", "learning", "disabled" };
    int x = 10;

    for (size_t i = 0; i < std::size (examples); ++i)
    {
        const auto& e = examples[i];
        auto& p = page->param (e.name, { 0.0f, 1.0f }, e.value);
        p.getValueObject()->integerOnly = true;
        p.getValueObject()->setIcon (e.icon);
        p.getValueObject()->setAltIcon (e.altIcon);
        p.getValueObject()->setColour (juce::Colour (e.colour), false);

        if (e.learning)
            p.startWaitingForMidi();

        auto& b = page->button (p, { x + 6, 30, 52, 28 });

        if (juce::String (e.property).isNotEmpty())
            b.getProperties().set (e.property, true);

        // Disables the button alone; its parameter stays held, unlike the disabled slider in
        // makeSliders.
        b.setEnabled (e.held);
        // Comes last because the property and the enabled state were changed after the button was
        // made.
        b.refreshLook();
        page->caption (captions[i], { x, 8, 64, 16 });
        x += 70;
    }

    return page;
}

// An open popup menu, drawn the way the framework draws one: background,
// items, section headers, separators and submenu arrows.
class MenuPicture : public juce::Component
{
public:
    explicit MenuPicture (juce::PopupMenu m) : menu (std::move (m))
    {
        // The size is worked out once, here. Rows adding up to 100 give a height of 4 + 100 + 4 =
        // 108, and paint starts them at y = 2. There is no parent yet, so getLookAndFeel returns
        // the default look.
        int h = 4, w = 120;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            int iw = 0, ih = 0;
            itemSize (it.getItem(), iw, ih);
            w = juce::jmax (w, iw + 30);
            h += ih;
        }

        setSize (w, h + 4);
    }

    void paint (juce::Graphics& g) override
    {
        auto& lf = getLookAndFeel();
        lf.drawPopupMenuBackgroundWithOptions (g, getWidth(), getHeight(), juce::PopupMenu::Options());
        int y = 2;

        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        {
            const auto& item = it.getItem();
            int iw = 0, ih = 0;
            // The same helper as in the constructor, so the rows fill the height reserved there as
            // long as both see the same look.
            itemSize (item, iw, ih);
            const juce::Rectangle<int> area (0, y, getWidth(), ih);

            if (auto* custom = item.customComponent.get())
            {
                if (item.itemID == highlighted)
                {
                    g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
                    g.fillRect (area);
                }

                // The custom component is not a child of this one, so it is given its row's size
                // and painted by hand. Moving the origin puts its top left corner at the row's,
                // and the saved state moves it back for the next row.
                custom->setSize (area.getWidth(), area.getHeight());
                const juce::Graphics::ScopedSaveState state (g);
                g.setOrigin (area.getPosition());
                custom->paintEntireComponent (g, true);
            }
            else if (item.isSectionHeader)
                lf.drawPopupMenuSectionHeaderWithOptions (g, area, item.text, juce::PopupMenu::Options());
            else
                lf.drawPopupMenuItemWithOptions (g, area, item.itemID == highlighted, item, juce::PopupMenu::Options());

            y += ih;
        }
    }

    int highlighted = 0;

private:
    void itemSize (const juce::PopupMenu::Item& item, int& w, int& h)
    {
        // A custom item states its own size; the look measures the others, with 24 as the standard
        // row height.
        if (auto* custom = item.customComponent.get())
            custom->getIdealSize (w, h);
        else
            getLookAndFeel().getIdealPopupMenuItemSize (item.text, item.isSeparator, 24, w, h);
    }

    juce::PopupMenu menu;
};

std::unique_ptr<juce::Component> makeParameterMenu()
{
    auto page = std::make_unique<ControlsPage>();
    auto& rate = page->param ("Rate", { 0.0f, 48.0f }, 12.0f);
    rate.setRangeSet (1, { 0.015625f, 4.0f });
    rate.setRangeSet (2, { 0.0f, 48.0f }, 0, true);
    rate.setPitchQuantIndex (1257);
    rate.setInverted (true);
    rate.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), {}));
    rate.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), {}));

    page->slider (rate, { 10, 10, 64, 74 });

    // Created after the parameter is fully set up, so that the menu can reflect its mappings,
    // inversion and scale.
    const auto menu = createParameterMenu (rate, true);
    auto& main = page->own (std::make_unique<MenuPicture> (menu), { 84, 10 });
    main.highlighted = ParameterMenuIds::invert;

    // Two of its submenus beside it, as they open.
    juce::PopupMenu learn, scales;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();

        // The submenus are found by their visible text and copied out. If a title changes, its
        // menu stays empty and the picture shrinks to 120 x 8 with no rows.
        if (item.text == "Learn" && item.subMenu != nullptr)
            learn = *item.subMenu;
        else if (item.text == "Pitch Quantization" && item.subMenu != nullptr)
            scales = *item.subMenu;
    }

    // Each picture is placed from the right edge of the one before it, which works because
    // MenuPicture sets its width when made.
    auto& learnPicture = page->own (std::make_unique<MenuPicture> (learn), { main.getRight() + 4, 10 });
    auto& scalePicture = page->own (std::make_unique<MenuPicture> (scales), { learnPicture.getRight() + 4, 10 });
    // Repeats the index given to setPitchQuantIndex above, so that the highlighted row is the
    // chosen scale; change both together.
    scalePicture.highlighted = ParameterMenuIds::firstScale + 1257;
    page->showNames();
    return page;
}

std::unique_ptr<juce::Component> makeParameterEditor()
{
    auto page = std::make_unique<ControlsPage>();
    auto& cutoff = page->param ("Cutoff", { 20.0f, 20000.0f }, 1200.0f);
    cutoff.setSkewForCentre (1000.0f);
    cutoff.setUnits ("Hz");
    cutoff.setRange (200.0f, 8000.0f);
    // Set after the skew and the limits, so that 1200, which lies between 200 and 8000, is stored
    // through the final mapping.
    ControlsPage::setPlain (cutoff, 1200.0f);
    cutoff.addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 74, 0), {}));
    cutoff.addMapping (MidiMapEntry (juce::MidiMessage::noteOn (2, 48, (juce::uint8) 100), {}));
    // Names the same message as the first mapping, controller 74 on channel 1, so it follows the
    // addMapping that brought it in.
    cutoff.setFine (juce::MidiMessage::controllerEvent (1, 74, 0), true);

    page->own (std::make_unique<ParameterEditor> (&cutoff), { 0, 0 });
    return page;
}
} // namespace

std::vector<GalleryPage> controlPages()
{
    // The sizes go with the fixed coordinates in the makers: the last slider column ends at 380 +
    // 64 = 444, which leaves a margin of 10 in 454. A control placed further out needs a larger
    // size here.
    return {
        { "controls-sliders", 454, 252, makeSliders },
        { "controls-value-texts", 596, 94, makeValueTexts },
        { "controls-buttons", 580, 70, makeButtons },
        { "controls-parameter-menu", 740, 460, makeParameterMenu },
        { "controls-parameter-editor", 420, 400, makeParameterEditor },
    };
}
