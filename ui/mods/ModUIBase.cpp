/*
 * Builds the editor that fits a modulator and supplies the drawing, icon and meter helpers that
 * editors share. The factory goes by the modulator's type and returns a new component, with
 * BlankModUI standing in for an empty slot. A click on one of its buttons climbs the parent chain
 * to the rack, finds the modulator in the processor's list and asks the processor to change that
 * slot's type. The edge mask is shared state: the first enableEdgeFade call that finds it missing
 * draws it, and later calls reuse it.
 */
#include "ui/mods/ModUIBase.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "modulation/ADSRMod.h"
#include "modulation/AudioMod.h"
#include "modulation/CurveMod.h"
#include "modulation/EnvFollMod.h"
#include "modulation/SeqMod.h"
#include "modulation/WaveGenMod.h"
#include "ui/look/StyleSheet.h"
#include "ui/mods/ADSRModUI.h"
#include "ui/mods/AudioModUI.h"
#include "ui/mods/EnvFollModUI.h"
#include "ui/mods/ModRow.h"
#include "ui/mods/SeqModUI.h"
#include "ui/mods/WaveCurveModUI.h"

#include <cmath>

juce::Component* createModEditor (AutoMod& mod)
{
    // The type picks the case and the cast then confirms the class, so an object that does not
    // match its type yields null instead of an editor bound to the wrong class. Callers must
    // handle null.
    switch (mod.getModType())
    {
        case AutoMod::emptyType:
            return new BlankModUI (&mod);
        case AutoMod::waveType:
            if (auto* m = dynamic_cast<WaveGenMod*> (&mod)) return new WaveGenModUI (m);
            break;
        case AutoMod::envFollowerType:
            if (auto* m = dynamic_cast<EnvFollMod*> (&mod)) return new EnvFollModUI (m);
            break;
        case AutoMod::adsrType:
            if (auto* m = dynamic_cast<ADSRMod*> (&mod)) return new ADSRModUI (m);
            break;
        case AutoMod::sequencerType:
            if (auto* m = dynamic_cast<SeqMod*> (&mod)) return new SeqModUI (m);
            break;
        case AutoMod::curveType:
            if (auto* m = dynamic_cast<CurveMod*> (&mod)) return new CurveModUI (m);
            break;
        case AutoMod::audioType:
            if (auto* m = dynamic_cast<AudioMod*> (&mod)) return new AudioModUI (m);
            break;
        default:
            break;
    }

    return nullptr;
}

//==============================================================================
void drawAmbientLight (juce::Graphics& g, juce::Component& c)
{
    const auto base = c.findColour (StyleSheet::controlColourId).interpolatedWith (juce::Colours::white, 0.33f);
    const auto s = c.getScreenBounds();
    const auto m = c.getParentMonitorArea();
    const float dx = ((float) s.getX() + (float) s.getWidth() * 0.5f) - (float) (m.getX() + m.getWidth() / 2);
    const float dy = -((float) s.getY() + (float) s.getHeight() * 0.5f);
    // Clockwise from straight up, pointing from the component towards the top middle of its
    // monitor. With dx = 0 and dy = -500 this is pi + pi, a full turn, so the light sits straight
    // above; with dx = 500 it is 315 degrees, up and to the left.
    const float angle = std::atan2 (dx, dy) + juce::MathConstants<float>::pi;

    const int w = c.getWidth(), h = c.getHeight();
    const float cx = (float) (w / 2), cy = (float) (h / 2);
    // Uses the shorter half side: a 200 x 100 component lit from straight above gets r1 = 62.5,
    // which puts the light's centre at (100, -12.5), just outside the top edge.
    const float r1 = 1.25f * (float) juce::jmin (h / 2, w / 2);
    const juce::Point<float> p (cx + std::sin (angle) * r1, cy - std::cos (angle) * r1);
    const float r2 = 0.9f * (float) juce::jmax (h / 2, w / 2);

    juce::ColourGradient grad (base.withAlpha (0.05f), p,
                               base.withAlpha (0.05f).withBrightness (0.0f).withRotatedHue (0.2f),
                               { p.x + r2, p.y + r2 }, true);
    // Both middle stops have zero alpha, so the tint is gone by 40 percent of the radius and faint
    // black sets in only after 60 percent, on the side away from the light.
    grad.addColour (0.4, base.withAlpha (0.0f).withRotatedHue (0.1f));
    grad.addColour (0.6, base.withAlpha (0.0f).withRotatedHue (0.15f));
    g.setGradientFill (grad);
    g.fillAll();
}

void enableEdgeFade (SyncRepaintComponent& c)
{
    c.setOpaque (false);
    c.setComponentEffect (&c.edgeFade);

    auto shared = getSharedData();

    if (shared != nullptr && ! shared->edgeMaskImage.isValid())
    {
        juce::Image mask (juce::Image::SingleChannel, 128, 128, true);
        juce::Graphics g (mask);
        g.setColour (juce::Colours::white);

        // Ten nested rounded rectangles, each 1.5 pixels further in, build the soft border.
        // Opacity rises as a square, from 0.01 for the outermost to 1.0 for the last, which makes
        // everything inside 13.5 pixels fully opaque.
        for (int i = 0; i < 10; ++i)
        {
            const float o = (float) (i + 1) / 10.0f;
            g.setOpacity (o * o);
            g.fillRoundedRectangle (1.5f * (float) i, 1.5f * (float) i, 128.0f - 3.0f * (float) i,
                                    128.0f - 3.0f * (float) i, 24.0f - (float) i);
        }

        shared->edgeMaskImage = mask;
    }
}

juce::DrawablePath makeIconDrawable (juce::LookAndFeel& lf, int iconIndex)
{
    juce::DrawablePath drawable;
    auto* sheet = dynamic_cast<StyleSheet*> (&lf);

    // A look-and-feel that is not a StyleSheet falls back to the default sheet. Without a sheet,
    // or with an index out of range, the drawable stays empty.
    if (sheet == nullptr)
        sheet = StyleSheet::getDefaultStyleSheet();

    if (sheet != nullptr && juce::isPositiveAndBelow (iconIndex, StyleSheet::numIcons))
    {
        const auto& themed = sheet->icons[(size_t) iconIndex];
        drawable.setPath (themed.getPath());
        drawable.setFill (themed.getFill());
        drawable.setStrokeFill (themed.getStrokeFill());
        drawable.setStrokeType (themed.getStrokeType());
    }

    return drawable;
}

void setToggleButtonIcon (juce::DrawableButton& button, const juce::DrawablePath& icon, float width,
                          juce::Colour c1, juce::Colour c2)
{
    juce::DrawablePath off, on;
    off.setPath (icon.getPath());
    off.setFill (juce::Colours::transparentBlack);
    off.setStrokeFill (c1);
    off.setStrokeThickness (width);
    on.setPath (icon.getPath());
    on.setFill (juce::Colours::transparentBlack);
    on.setStrokeFill (c2);
    on.setStrokeThickness (width + 0.2f);
    // The button copies the images it is given, so the two locals may go out of scope. The null
    // entries (over, down, disabled) fall back to the normal or the on image.
    button.setImages (&off, nullptr, nullptr, nullptr, &on, nullptr, nullptr, nullptr);
}

float levelToDecibels (float x) noexcept
{
    // Written as a negated comparison so that NaN is caught along with zero and negative levels
    // before the logarithm.
    if (! (x > 0.0f))
        return -100.0f;

    return juce::jmax (-100.0f, 20.0f * std::log10 (x));
}

float meterScale (float x) noexcept
{
    // A level of 0.1 is -20 dB and gives 40 / 60 = 0.67; 0.001 gives 0, and levels above 1 stay at
    // 1.
    return juce::jlimit (0.0f, 1.0f, (levelToDecibels (x) + 60.0f) / 60.0f);
}

ModRow* findModRow (juce::Component* c)
{
    // The search starts at the parent, so the result is null until the component has been placed
    // inside a rack.
    return c != nullptr ? c->findParentComponentOfClass<ModRow>() : nullptr;
}

//==============================================================================
const std::array<BlankModUI::Kind, 6> BlankModUI::kinds { {
    { "adsr", AutoMod::adsrType },
    { "lfo", AutoMod::waveType },
    { "Audio", AutoMod::audioType },
    { "env fol", AutoMod::envFollowerType },
    { "Seq", AutoMod::sequencerType },
    { "Curve", AutoMod::curveType },
} };

BlankModUI::ModTypeSelector::ModTypeSelector (const juce::String& label, int type)
    : juce::TextButton (label), modType (type)
{
    setName (label);
}

void BlankModUI::ModTypeSelector::paintButton (juce::Graphics& g, bool, bool)
{
    const int w = getWidth(), h = getHeight();

    // Below 20 pixels there is no useful room for both the label and the icon box, so nothing is
    // drawn.
    if (w < 20 || h < 20)
        return;

    g.setColour (findColour (StyleSheet::panelColourId));
    g.fillRect (getLocalBounds().reduced (2));

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (12.0f, juce::Font::italic));
    g.drawText (getButtonText(), 0, 0, w, h / 3, juce::Justification::centred, true);

    // The label takes the top third and the icon box the rest: at 60 x 60 the box is 48 x 28,
    // starting at (6, 26).
    const int t = h / 3;
    const juce::Rectangle<float> box (6.0f, (float) t + 6.0f, (float) juce::jmax (w - 12, 0), (float) juce::jmax (h - t - 12, 0));
    g.setColour (juce::Colour (0xff555555));
    g.fillRect (box);
    if (icon != nullptr)
        icon->drawWithin (g, box.reduced (4.0f), juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);

    if (isMouseOver (false))
    {
        g.setColour (findColour (StyleSheet::accentColourId).withAlpha (0.5f));
        g.drawRect (getLocalBounds().toFloat(), 3.0f);
    }
}

BlankModUI::BlankModUI (AutoMod::Ptr m)
    : mod (std::move (m))
{
    setName ("blankModUI");

    for (const auto& k : kinds)
    {
        auto* s = selectors.add (new ModTypeSelector (k.label, k.modType));
        const int type = k.modType;
        // Capturing this is fine because the editor owns the buttons; the type is captured by
        // value.
        s->onClick = [this, type] { chooseKind (type); };
        addAndMakeVisible (s);
    }

    // Called by hand to fill in the icons, and only after the loop because it walks the finished
    // selector list.
    lookAndFeelChanged();
}

BlankModUI::~BlankModUI()
{
    selectors.clear();
    mod = nullptr;
}

void BlankModUI::lookAndFeelChanged()
{
    for (auto* s : selectors)
    {
        s->icon = makeIconDrawable (getLookAndFeel(), AutoMod::getIconIndex (s->modType)).createCopy();
    }
}

void BlankModUI::chooseKind (int modType)
{
    auto* row = findModRow (this);

    if (row == nullptr || mod == nullptr || row->getProcessor() == nullptr)
        return;

    auto* processor = row->getProcessor();
    // Looked up at click time, since the slot's position may have changed since this editor was
    // built. A negative index means the modulator has left the list, and the click does nothing.
    const int index = processor->indexOfMod (mod.get());

    // The rack replaces this editor once the slot changed: nothing of this
    // object may be used after the call.
    if (index >= 0)
        processor->changeModType (index, modType);
}

void BlankModUI::paint (juce::Graphics&)
{
    updateColours();
}

void BlankModUI::resized()
{
    const float w = (float) getWidth(), h = (float) getHeight();
    // The largest square that fits three columns and two rows with 4 pixel gaps. At 250 x 104 that
    // is min(50, 80.7) = 50, and the 158 pixel wide block is centred from x = 46. Tiny sizes make
    // it negative, hence the clamp to 0 below.
    const float c = juce::jmin ((h - 4.0f) * 0.5f, (w - 8.0f) / 3.0f);
    const float x0 = (w - (3.0f * c + 8.0f)) * 0.5f;
    const float y0 = (h - (2.0f * c + 4.0f)) * 0.5f;

    for (int i = 0; i < selectors.size(); ++i)
        selectors[i]->setBounds ((int) (x0 + (float) (i % 3) * (c + 4.0f)), (int) (y0 + (float) (i / 3) * (c + 4.0f)),
                                 (int) juce::jmax (0.0f, c), (int) juce::jmax (0.0f, c));
}
