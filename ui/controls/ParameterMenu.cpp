/*
 * Builds a slider's right-click menu and carries out the chosen item. Just the item id passes
 * between the two halves: createParameterMenu adds a scale's mask, a rhythm's index, a key or a
 * trigger's index to the base of an id block, and onParameterMenuResult finds the block and, for
 * the first three, subtracts the base again. A new item therefore needs an id outside these blocks
 * and the learner's own ids, plus a branch in the handler.
 */
#include "ui/controls/ParameterMenu.h"

#include "core/MidiParam.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/ParamLinkableComponent.h"
#include "ui/controls/ParameterEditor.h"
#include "ui/combo/CustomMenuItem.h"
#include "ui/look/IconPaths.h"
#include "ui/look/StyleSheet.h"
#include "ui/windows/Screen.h"
#include "ui/windows/SettingsWindow.h"

namespace
{
namespace Ids = ParameterMenuIds;

// The first two go through makeIconPath; the last two index the sheet's icons directly and must
// stay below StyleSheet::numIcons, or the row loses its icon.
constexpr int learnIcon = 58;
constexpr int quantisationIcon = 60;
constexpr int mixModsIcon = 94;
constexpr int invertIcon = 35;

// The mask is at once the stored quantisation index, the tick test and the id offset, so masks
// must be distinct and stay below 10000, where the rhythm ids begin. Major is 2741 = 2048 + 512 +
// 128 + 32 + 16 + 4 + 1, the semitones 0, 2, 4, 5, 7, 9 and 11.
struct Scale
{
    const char* name;
    int mask;
};

// Bit i keeps the pitch class i semitones above the base key.
constexpr Scale scales[] = {
    { "none", 1 },           { "semis", 4095 },      { "major", 2741 },    { "minor", 1453 },
    { "maj pent", 661 },     { "min pent", 1193 },   { "maj blue", 669 },  { "min blue", 1257 },
    { "spanish", 1459 },     { "gypsy", 2483 },      { "mixolydian", 1717 }, { "dorian", 1709 },
    { "phrygian", 1451 },    { "locrian", 2773 },    { "whole tone", 1365 }, { "diminished", 2925 },
    { "half Dim", 1755 },    { "Mel Minor Asc", 2733 },
};

struct Rhythm
{
    const char* name;
    int index;
};

// The index is what the parameter stores, not the row. No row has index 1, so a current index of 1
// ticks nothing.
constexpr Rhythm rhythms[] = {
    { "none", 0 }, { "dotted", 2 }, { "straight", 3 }, { "triplets", 4 }, { "common", 5 }, { "all ints", 6 },
};

// Ordered by semitone from C, as the position is the key number handed to setBaseKey.
const char* const keyNames[] = { "C ", "C#", "D ", "Eb", "E ", "F ", "F#", "G ", "Ab", "A ", "Bb", "B " };

// Draws the icon as an outline without a fill. Null without a style sheet or for an empty path,
// and the menu row then has no image.
std::unique_ptr<juce::Drawable> iconDrawable (int index)
{
    auto* sheet = StyleSheet::getDefaultStyleSheet();

    if (sheet == nullptr)
        return {};

    auto path = makeIconPath (index, *sheet);

    if (path.isEmpty())
        return {};

    auto drawable = std::make_unique<juce::DrawablePath>();
    drawable->setPath (path);
    drawable->setFill (juce::Colours::transparentBlack);
    drawable->setStrokeFill (sheet->getPalette().text);
    drawable->setStrokeThickness (1.0f);
    return drawable;
}

// A row with the theme's icon and a text; title names it for accessibility.
void addIconRow (juce::PopupMenu& menu, int id, const juce::String& title, const juce::String& text, int icon, bool ticked)
{
    // Stays empty without a style sheet or with an index out of range; the row is still added with
    // its text.
    juce::DrawablePath drawable;

    if (auto* sheet = StyleSheet::getDefaultStyleSheet(); sheet != nullptr && juce::isPositiveAndBelow (icon, StyleSheet::numIcons))
    {
        const auto& themed = sheet->icons[(size_t) icon];
        drawable.setPath (themed.getPath());
        drawable.setFill (themed.getFill());
        drawable.setStrokeFill (themed.getStrokeFill());
    }

    menu.addCustomItem (id, std::make_unique<CustomMenuItem> (drawable, text, ticked), nullptr, title);
}

void addSubMenuWithIcon (juce::PopupMenu& menu, const juce::String& name, juce::PopupMenu sub, int icon)
{
    juce::PopupMenu::Item item (name);
    item.subMenu = std::make_unique<juce::PopupMenu> (std::move (sub));
    item.image = iconDrawable (icon);
    menu.addItem (std::move (item));
}

juce::String idText (const MidiParam& p)
{
    return p.getParameterID().isEmpty() ? juce::String ("invalid") : p.getParameterID();
}

// The learner's items, with the mapped triggers' ids moved out of the way
// of the menu's own (they are the trigger's index + 3 there).
juce::PopupMenu buildLearnMenu (const MidiParam& p)
{
    juce::PopupMenu source;
    p.addMidiMenuItems (source);

    const int numMappings = p.getMappings().size();
    juce::PopupMenu learn;

    for (juce::PopupMenu::MenuItemIterator it (source); it.next();)
    {
        auto item = it.getItem();
        // The ninth trigger has index 8 and so the learner's id 11, which is also mixMods; moved,
        // it becomes 70008. Items outside the trigger ids keep theirs, as onParameterMenuResult
        // tests for the learner's ids first.
        const int index = item.itemID - MidiLearner::firstTriggerItemId;

        if (! item.isSectionHeader && ! item.isSeparator && item.subMenu == nullptr && juce::isPositiveAndBelow (index, numMappings))
            item.itemID = Ids::firstMapping + index;

        learn.addItem (item);
    }

    return learn;
}

void openParameterWindow (MidiParam& p)
{
    ParameterEditor::openWindow (p);
}
} // namespace

// Current is a mask for pitch and an index for rhythm, where 0 and any negative value both tick
// "none". Minor gets the id 40000 + 1453 = 41453.
juce::PopupMenu buildScaleMenu (int current, bool pitch)
{
    juce::PopupMenu menu;

    if (pitch)
    {
        for (const auto& s : scales)
            menu.addItem (Ids::firstScale + s.mask, s.name, true, current == s.mask);
    }
    else
    {
        for (const auto& r : rhythms)
            menu.addItem (Ids::firstRhythm + r.index, r.name, true, r.index == 0 ? current <= 0 : current == r.index);
    }

    return menu;
}

juce::PopupMenu createParameterMenu (MidiParam& p, bool developer)
{
    juce::PopupMenu menu;
    // May be null: the quantisation rows are then left out and the debug mark shows unticked.
    auto* vo = p.getValueObject();

    if (developer)
    {
        const auto& current = p.getCurrentRange();
        const auto& full = p.getMaxRange();

        // These lines just show state: apart from the debug mark, onParameterMenuResult has no
        // branch for their ids.
        menu.addItem (Ids::developerName, p.getName().substring (0, 10) + "(" + idText (p) + ")");
        menu.addItem (Ids::developerRange, "range: [" + juce::String (current.start) + " " + juce::String (current.end) + "] / ["
                                               + juce::String (full.start) + " " + juce::String (full.end) + "]");
        menu.addItem (Ids::developerUnits, "units: " + p.getUnits());
        menu.addItem (Ids::developerSkew, "skew: " + juce::String (p.getNormalisableRange().skew));
        menu.addItem (Ids::developerValue, "val: " + juce::String (p.getCurrentValue()) + " Prop: " + juce::String (p.getValue()));

        if (auto* master = p.getSharingParam(); master != nullptr && master != &p)
            menu.addItem (Ids::developerMaster, "master: " + idText (*master));

        menu.addItem (Ids::developerDebugMark, "DEBUG Param", true, vo != nullptr && vo->debugMark);
        menu.addSeparator();
    }

    addSubMenuWithIcon (menu, "Learn", buildLearnMenu (p), learnIcon);

    if (vo != nullptr)
    {
        // Range set 1 decides on the beat submenu and 2 on the pitch submenu; the longer titles
        // appear when both are enabled, to tell the two apart.
        const bool beat = vo->getRangeSet (1).enabled;
        const bool pitch = vo->getRangeSet (2).enabled;

        if (beat)
            addSubMenuWithIcon (menu, pitch ? "Beat Quantization" : "Quantization",
                                buildScaleMenu (vo->beatQuantIndex.load(), false), quantisationIcon);

        if (pitch)
        {
            addSubMenuWithIcon (menu, beat ? "Pitch Quantization" : "Quantization",
                                buildScaleMenu (vo->pitchQuantIndex.load(), true), quantisationIcon);

            if (vo->getRangeSet (2).showBaseKey)
            {
                juce::PopupMenu keys;
                const int baseKey = vo->getRangeSet (2).baseKey;

                for (int k = 0; k < 12; ++k)
                    keys.addColouredItem (Ids::firstBaseKey + k, keyNames[k],
                                          juce::Colour (StyleSheet::lightBlueArgb).withRotatedHue ((float) k * 0.02f), true, k == baseKey);

                menu.addSubMenu ("Base Key", keys);
            }
        }
    }

    addIconRow (menu, Ids::mixMods, "Mods", "Mix Mods", mixModsIcon, false);

    // Cut to ten characters, a longer name such as "Crossfader" still differs from the nine
    // letters tested, so the whole name must match, letter case aside.
    if (p.getName().substring (0, 10).equalsIgnoreCase ("Crossfade"))
        menu.addItem (Ids::invert, "Hamster Style (inverted)", true, p.isOrientationInverted());
    else
        addIconRow (menu, Ids::invert, "Invert", "Invert", invertIcon, p.isOrientationInverted());

    menu.addItem (Ids::parameterWindow, "Parameter...");
    return menu;
}

void onParameterMenuResult (int result, ML_Slider* slider)
{
    if (result <= 0 || slider == nullptr)
        return;

    // Read when the result arrives, so the choice applies to the parameter the slider holds by
    // then.
    auto* p = slider->getParam();

    if (p == nullptr)
        return;

    if (result == MidiLearner::addMidiTriggerId || result == MidiLearner::clearTriggersId || result == MidiLearner::addKeyboardTriggerId)
    {
        p->handleMidiMenuResult (result);
    }
    else if (result >= Ids::firstScale && result < Ids::firstRhythm)
    {
        p->setPitchQuantIndex (result - Ids::firstScale);
        slider->refreshFromParam();
    }
    else if (result >= Ids::firstRhythm && result < Ids::firstBaseKey)
    {
        p->setBeatQuantIndex (result - Ids::firstRhythm);
        slider->refreshFromParam();
    }
    else if (result >= Ids::firstBaseKey && result < Ids::firstMapping)
    {
        // The block is 10000 ids wide; the remainder keeps each of them within keys 0 to 11.
        p->setBaseKey ((result - Ids::firstBaseKey) % 12);
    }
    else if (result == Ids::mixMods)
    {
        // The return value is dropped: with no viewer factory or processor the choice does
        // nothing.
        LinkViewer::openUnder (*slider, *p);
    }
    else if (result == Ids::invert)
    {
        p->setInverted (! p->isInverted());
        slider->repaint();
    }
    else if (result == Ids::parameterWindow || (result >= Ids::firstMapping && result <= Ids::lastMapping))
    {
        openParameterWindow (*p);
    }
    else if (result == Ids::developerDebugMark)
    {
        if (auto* vo = p->getValueObject())
            vo->debugMark = ! vo->debugMark;
    }
}
