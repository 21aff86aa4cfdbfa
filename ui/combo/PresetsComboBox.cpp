/*
 * Listens to the processor and the plugin, and rebuilds the menu on their change notices.
 * buildMenu first updates the shown text, then, if the plugin's lock is free, merges the pack
 * presets into the plugin's list and fills the menu and rowNames from that one list. A click
 * rebuilds again before the popup opens, and menuResult turns the chosen id into a name and the
 * name into its present index.
 */
#include "ui/combo/PresetsComboBox.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "library/LibraryManager.h"
#include "ui/look/StyleSheet.h"

// Both pointers refer to the same object. plugin stays null for a processor of another type, and
// buildMenu and menuResult then do nothing.
PresetsComboBox::PresetsComboBox (juce::AudioProcessor* p)
    : processor (p), plugin (dynamic_cast<InternalPlugin*> (p))
{
    if (processor != nullptr)
        processor->addListener (this);

    if (plugin != nullptr)
        plugin->addChangeListener (this);

    rebuildMenu();
}

PresetsComboBox::~PresetsComboBox()
{
    if (plugin != nullptr)
        plugin->removeChangeListener (this);

    if (processor != nullptr)
        processor->removeListener (this);

    // Comes after the listeners are removed, since a notice arriving later could post another
    // update to a box that is being destroyed.
    cancelPendingUpdate();
}

void PresetsComboBox::rebuildMenu()
{
    if (processor == nullptr || getTopLevelComponent() == nullptr || ! isReadyToRender (this))
        return;

    buildMenu();
}

bool PresetsComboBox::buildMenu()
{
    if (plugin == nullptr)
        return false;

    auto name = plugin->getLoadedPresetName();

    if (! plugin->getStateTree().isEquivalentTo (plugin->getSavedState()))
        name = "*" + name + "*";

    shownText = name;
    menu.clear();
    rowNames.clear();
    setEnabled (true);

    // The text is already up to date here, so a busy lock costs only the rows. menu and rowNames
    // were cleared together, which keeps old ids from being matched with new names.
    const juce::ScopedTryLock tryLock (plugin->mainLock);

    if (! tryLock.isLocked())
    {
        repaint();
        return false;
    }

    if (sharedData != nullptr && sharedData->debug.showDebug.load())
        shownText += " - " + plugin->getPresetMeta().getProperty ("product_version").toString();

    // The packs and their presets first: presets found only in a pack folder
    // join the list, which is sorted once, before any row takes its id.
    const auto product = plugin->getName();
    const auto packs = LibraryManager::listPackFolders (product);
    juce::Array<juce::StringArray> packPresets;
    auto names = plugin->getPresetNames();
    bool added = false;

    for (const auto& pack : packs)
    {
        // Filled in the order of packs, so packPresets[i] belongs to packs[i] in the loop further
        // down.
        packPresets.add (LibraryManager::listPresetNames (product, pack));

        for (const auto& preset : packPresets.getReference (packPresets.size() - 1))
        {
            // Case is ignored, so a pack's "Lead" is not added beside an existing "lead".
            if (! names.contains (preset, true))
            {
                names.add (preset);
                added = true;
            }
        }
    }

    if (added)
    {
        // The plugin's list is sorted and written back only when a pack brought in a new name;
        // otherwise its order stays as it was.
        names.sort (false);
        plugin->setPresetNames (names);
    }

    rowNames = names;
    const int current = names.indexOf (shownText);

    // Adds a row under the preset's position in the whole list: index 2 gets id 3 in whichever
    // submenu it lands. A preset found in two packs therefore has two rows with the same id. The
    // return value lets the caller count the rows really added.
    const auto addRow = [&] (juce::PopupMenu& target, const juce::String& preset, juce::Colour colour)
    {
        const int w = names.indexOf (preset, true);

        if (w < 0)
            return false;

        target.addColouredItem (w + 1, preset, colour, true, w == current);
        return true;
    };

    juce::DrawablePath packDrawable;

    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
    {
        packDrawable.setPath (sheet->icons[(size_t) packIcon].getPath());
        packDrawable.setFill (sheet->icons[(size_t) packIcon].getFill());
        packDrawable.setStrokeFill (sheet->icons[(size_t) packIcon].getStrokeFill());
        packDrawable.setStrokeThickness (sheet->icons[(size_t) packIcon].getStrokeType().getStrokeThickness());
    }

    const juce::Colour rowColour (0xffadd8e6);

    if (packs.isEmpty())
    {
        // No pack folders: every preset in one list.
        for (const auto& preset : names)
            addRow (menu, preset, rowColour);
    }
    else
    {
        juce::StringArray inPacks;

        // Runs once more than there are packs. The extra pass collects the presets that no pack
        // holds and must be last, because the earlier passes fill inPacks.
        for (int i = 0; i <= packs.size(); ++i)
        {
            const bool noPack = i == packs.size();
            // Each group's hue moves by 0.002 of the colour circle, so the group at i = 5 is
            // shifted by 0.01.
            const auto colour = rowColour.withRotatedHue ((float) i / 500.0f);
            juce::PopupMenu sub;
            int rows = 0;

            if (noPack)
            {
                for (const auto& preset : names)
                    if (! inPacks.contains (preset, true) && addRow (sub, preset, colour))
                        ++rows;
            }
            else
            {
                for (const auto& preset : packPresets.getReference (i))
                {
                    inPacks.add (preset);

                    if (addRow (sub, preset, colour))
                        ++rows;
                }
            }

            // A group without rows gets no submenu. The icon is copied because each submenu takes
            // ownership of its own drawable.
            if (rows > 0)
                menu.addSubMenu (noPack ? juce::String (noPackLabel) : packs[i], sub, true,
                                 packDrawable.createCopy(), false);
        }
    }

    repaint();
    return true;
}

void PresetsComboBox::menuResult (int result)
{
    if (result < 1 || plugin == nullptr)
        return;

    // The row's own preset, wherever the list has put it since.
    const auto wanted = rowNames[result - 1];
    const int index = plugin->getPresetNames().indexOf (wanted);

    // A name still listed is loaded by its current index, and one that has left the list is loaded
    // by name. rowNames gives an empty string for an id beyond its end, which the second test
    // stops.
    if (index >= 0)
        plugin->loadPresetAtIndex (index);
    else if (wanted.isNotEmpty())
        plugin->loadPreset (wanted, false);

    repaint();
}

void PresetsComboBox::mouseDown (const juce::MouseEvent&)
{
    // Brings the rows up to date before they are shown. If the box is not ready to render, the
    // menu from the last build is used.
    rebuildMenu();

    juce::Component::SafePointer<PresetsComboBox> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options()
                            .withTargetComponent (this)
                            .withMinimumWidth (getWidth())
                            .withMaximumNumColumns (1)
                            .withStandardItemHeight (juce::jlimit (12, 24, getHeight())),
                        [safe] (int result)
                        {
                            if (auto* box = safe.getComponent())
                                box->menuResult (result);
                        });
}

void PresetsComboBox::resized()
{
    // Caps the height at half the width: 100 x 60 becomes 100 x 50. setSize calls resized again,
    // and the test then fails, which ends the recursion.
    if (getHeight() > getWidth() / 2)
        setSize (getWidth(), getWidth() / 2);
}

void PresetsComboBox::paint (juce::Graphics& g)
{
    updateColours();

    const int w = getWidth(), h = getHeight();
    drawComboBoxBackground (g, *this);
    g.setFont (fontWithKerning (StyleSheet::smallFontHeight, juce::Font::plain, StyleSheet::smallFontKerning));

    // This changes the member itself, so getShownText also returns the placeholder after a paint.
    if (shownText.isEmpty())
        shownText = emptyText;

    auto text = findColour (StyleSheet::textColourId);
    g.setColour (shownText.startsWith ("*") ? text.withRotatedHue (0.1f) : text);
    g.drawText (shownText, 4, 3, w - 8, h - 6, juce::Justification::centred, true);

    // The arrow sits in a square at the right end. At 100 x 20, m is 20 and x0 is 80, so the tip
    // is at (90, 13) and the base runs from x = 86 to 94 at y = 9.
    const float m = (float) juce::jmin (w, h), x0 = (float) w - m;
    juce::Path arrow;
    arrow.addTriangle (x0 + 0.5f * m, 0.65f * m, x0 + 0.7f * m, 0.45f * m, x0 + 0.3f * m, 0.45f * m);
    g.setColour (text.withAlpha (isEnabled() ? 0.15f : 0.15f * 0.3f));
    g.fillPath (arrow);
}
