/*
 * Builds a floating window of link sliders for either one parameter or one modulator, and which of
 * the two was given decides the layout, the menu and the rows. The rows are a snapshot made by the
 * build methods, so adding a link from a menu ends in rebuild, while a slider drag changes the
 * modulator directly. Each viewer is listed in openViewers from construction to destruction, which
 * is how closeAll finds it. Mouse, focus and timer events decide when it goes, and deferred
 * callbacks hold a SafePointer because another path may delete it first.
 */
#include "ui/mods/ModLinkViewer.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "ui/controls/ParamLinkableComponent.h"
#include "ui/look/StyleSheet.h"
#include "ui/mods/ModLinks.h"
#include "ui/mods/ModUIBase.h"

namespace
{
constexpr int addIcon = 7;

juce::Array<ModLinkViewer*>& openViewers()
{
    // Raw pointers without ownership: setUpCommon adds a viewer and the destructor takes it out.
    static juce::Array<ModLinkViewer*> viewers;
    return viewers;
}

const ParameterValueObject* valueOf (const MidiParam* p)
{
    return p != nullptr ? p->getValueObject() : nullptr;
}

// The depth of mod's first link to a value object; false when it has none.
bool findDepth (const AutoMod& mod, const ParameterValueObject* vo, float& depth)
{
    // Links are compared by value object, not by parameter, so a link made through another
    // parameter with the same value object also counts. A null vo matches nothing, and depth is
    // left untouched when no link is found.
    for (const auto& link : mod.getLinks())
        if (auto* p = link.param.get(); p != nullptr && vo != nullptr && p->getValueObject() == vo)
        {
            depth = link.depth;
            return true;
        }

    return false;
}

// Every modulator of the processor's three lists, read under their locks.
juce::Array<AutoMod::Ptr> allMods (InternalPlugin& processor)
{
    // The result holds counted pointers, so the modulators stay alive after the locks are
    // released. The fixed order of the lists also fixes the order of the add menu.
    juce::Array<AutoMod::Ptr> result;
    auto& host = processor.getModulation();

    for (auto* list : { &host.mods, &host.metaMods, &host.midiMods })
    {
        // Each list is locked only while it is being read, so no two of these locks are held
        // together.
        const juce::ScopedLock sl (list->getLock());

        for (int i = 0; i < list->size(); ++i)
            if (auto m = AutoMod::Ptr ((*list)[i]); m != nullptr && m->getModType() != AutoMod::emptyType)
                result.add (m);
    }

    return result;
}
} // namespace

//==============================================================================
ModSlider::ModSlider (AutoMod::Ptr m)
    : juce::Slider (juce::Slider::LinearVertical, juce::Slider::NoTextBox), SyncRepaintProxy (this), mod (std::move (m))
{
    setName ("depth");
    setRange (-100.0, 100.0, 0.0);
    setTextBoxStyle (juce::Slider::NoTextBox, false, 100, 20);
    setNumDecimalPlacesToDisplay (0);
    setTextValueSuffix (" %");
    setDoubleClickReturnValue (true, 0.0);
}

void ModSlider::paint (juce::Graphics& g)
{
    float x = 0.0f;
    auto m = juce::Colours::white;

    if (mod != nullptr)
    {
        m = mod->getColour();

        // Without a state or any output x stays 0 and no bar is drawn. The block length is raised
        // to at least 1 before it is used to find the last output.
        if (auto state = mod->getCurrentState(); state != nullptr && ! state->output.empty())
            x = juce::jlimit (-1.0f, 1.0f, state->getLastOutput (juce::jmax (1, state->blockLength)));
    }

    const float h = (float) getHeight(), w = (float) getWidth();
    // The bar runs from the middle: with h = 100, an output of 1 ends at 0, and one of -0.5 ends
    // at 75.
    const float y0 = h * 0.5f, y1 = (1.0f - x) * h * 0.5f;

    // At zero output the gradient would have no length, so both bars are skipped.
    if (y0 != y1)
    {
        g.setGradientFill (juce::ColourGradient::vertical (m.withAlpha (0.1f), y0, m.withAlpha (0.66f), y1));
        g.drawLine (3.0f, y0, 3.0f, y1, 4.0f);
        g.drawLine (w - 3.0f, y0, w - 3.0f, y1, 4.0f);
    }

    // Drawn last, so that the slider lies over the bars.
    juce::Slider::paint (g);
}

//==============================================================================
ModLinkViewer::ModLinkViewer (InternalPlugin* p, MidiParam* prm)
    : processor (p), param (prm)
{
    setUpCommon();
    label.setFont (juce::Font (11.0f, juce::Font::italic));
    addButton.onClick = [this] { showAddModMenu(); };
    buildParamCentric();
}

ModLinkViewer::ModLinkViewer (InternalPlugin* p, AutoMod::Ptr m)
    : processor (p), mod (std::move (m))
{
    setUpCommon();
    label.setFont (juce::Font (11.0f, juce::Font::bold));
    addButton.onClick = [this] { showAddParamMenu(); };
    buildModCentric();
}

ModLinkViewer::~ModLinkViewer()
{
    // Leaves the list first, so closeAll and getNumOpen no longer see a viewer that is being
    // destroyed.
    openViewers().removeAllInstancesOf (this);
    masterReference.clear();
    stopTimer();
    // False cancels the animation where it stands instead of moving the window to its final
    // bounds.
    juce::Desktop::getInstance().getAnimator().cancelAnimation (this, false);
    depthSliders.clear();
    iconButtons.clear();
    paramSliders.clear();
}

void ModLinkViewer::setUpCommon()
{
    setName ("linkViewer");
    openViewers().add (this);
    setAlwaysOnTop (true);
    // Needed for focusLost, which closes the viewer once focus has moved elsewhere.
    setWantsKeyboardFocus (true);
    setMouseCursor (juce::MouseCursor::DraggingHandCursor);
    label.setJustificationType (juce::Justification::centred);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    // Lets presses through to the window, so it can also be dragged by its title.
    label.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (label);

    auto icon = makeIconDrawable (getLookAndFeel(), addIcon);
    addButton.setImages (&icon, nullptr, nullptr, nullptr, &icon);
    addButton.setTooltip ("Add\nAdd another mod to this chain");
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff808080));
    addButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xff808080));
    addAndMakeVisible (addButton);
}

void ModLinkViewer::installAsLinkView()
{
    if (! LinkViewer::hasFactory())
        LinkViewer::setFactory ([] (InternalPlugin& processor, MidiParam& param) -> juce::Component*
        {
            return new ModLinkViewer (&processor, &param);
        });
}

void ModLinkViewer::closeAll()
{
    // Works on a copy, because each delete removes an entry from the real list.
    auto viewers = openViewers();

    for (auto* v : viewers)
        delete v;
}

int ModLinkViewer::getNumOpen()
{
    return openViewers().size();
}

MidiParam* ModLinkViewer::target() const
{
    // Null once the parameter has gone; otherwise the parameter that links are really attached to,
    // so rows, menu and edits agree.
    auto* p = param.get();
    return p != nullptr ? linkTargetFor (p) : nullptr;
}

void ModLinkViewer::rebuild()
{
    // Deletes the sliders along with their callbacks, so this must not be called from within a
    // depth slider's onValueChange.
    depthSliders.clear();
    iconButtons.clear();
    paramSliders.clear();

    // When the parameter of a parameter viewer has gone, mod is null too, and the layout shows
    // just the add button.
    if (param != nullptr)
        buildParamCentric();
    else if (mod != nullptr)
        buildModCentric();
    else
        resized();
}

void ModLinkViewer::buildParamCentric()
{
    label.setText ("MODS", juce::dontSendNotification);
    auto* t = target();

    if (processor != nullptr && t != nullptr)
    {
        const auto* vo = valueOf (t);

        // A modulator gets a single row here even if several of its links reach the same value,
        // and the row shows the first one's depth.
        for (auto& m : allMods (*processor))
        {
            float depth = 0.0f;

            if (! findDepth (*m, vo, depth))
                continue;

            auto* s = depthSliders.add (new ModSlider (m));
            addAndMakeVisible (s);
            // Depths are stored as fractions and shown in percent, so 0.5 becomes 50. No
            // notification is sent, as showing a link must not change it.
            s->setValue (depth * 100.0, juce::dontSendNotification);
            juce::WeakReference<MidiParam> weakTarget (t);
            s->onValueChange = [s, weakTarget]
            {
                auto* tp = weakTarget.get();

                if (tp == nullptr || s->mod == nullptr)
                    return;

                const float d = (float) s->getValue() / 100.0f;
                // Looked up on each change, since indices shift when links are removed. If the
                // link has gone in the meantime, moving the slider adds it again at the new depth.
                const int index = s->mod->findLink (tp);

                if (index >= 0)
                    s->mod->setLinkDepth (index, d);
                else
                    s->mod->addLink (tp, d);
            };

            auto drawable = makeIconDrawable (getLookAndFeel(), AutoMod::getIconIndex (m->getModType()));
            drawable.setFill (m->getColour().withAlpha (0.1f));
            drawable.setStrokeFill (m->getColour());
            drawable.setStrokeThickness (1.0f);
            auto* icon = iconButtons.add (new juce::DrawableButton ("icon", juce::DrawableButton::ImageFitted));
            icon->setImages (&drawable);
            icon->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
            icon->setTooltip (m->getName());
            addAndMakeVisible (icon);
        }
    }

    resized();
    repaint();
}

void ModLinkViewer::buildModCentric()
{
    label.setText ("MODS", juce::dontSendNotification);

    if (mod == nullptr)
        return;

    // A copy, so the loop is not disturbed by later changes to the modulator's links.
    const auto links = mod->getLinks();

    for (int i = 0; i < links.size(); ++i)
    {
        auto* p = links.getReference (i).param.get();

        // Links whose parameter has gone get no row, so row numbers and link indices can differ:
        // if link 0 is dead, row 0 stands for link 1.
        if (p == nullptr)
            continue;

        auto* control = paramSliders.add (new ML_Slider (p));
        control->labelShown = false;
        control->setTooltip (p->getName (256));
        addAndMakeVisible (control);

        // Both arrays grow together, because resized pairs the parameter control and the depth
        // slider by index.
        auto* s = depthSliders.add (new ModSlider (mod));
        addAndMakeVisible (s);
        s->setValue (links.getReference (i).depth * 100.0, juce::dontSendNotification);
        juce::WeakReference<MidiParam> weakParam (p);
        const int linkIndex = i;
        s->onValueChange = [s, weakParam, linkIndex]
        {
            auto* tp = weakParam.get();

            if (tp == nullptr || s->mod == nullptr)
                return;

            const float d = (float) s->getValue() / 100.0f;
            const auto current = s->mod->getLinks();

            // The remembered index is tried first, as it tells apart several links to one
            // parameter. It counts only if it still leads to the same parameter; otherwise the
            // link is searched for, and added if there is none.
            if (juce::isPositiveAndBelow (linkIndex, current.size()) && current[linkIndex].param.get() == tp)
                s->mod->setLinkDepth (linkIndex, d);
            else if (const int index = s->mod->findLink (tp); index >= 0)
                s->mod->setLinkDepth (index, d);
            else
                s->mod->addLink (tp, d);
        };
    }

    resized();
    repaint();
}

//==============================================================================
juce::Array<AutoMod::Ptr> ModLinkViewer::addableMods() const
{
    juce::Array<AutoMod::Ptr> result;
    auto* t = target();

    if (processor == nullptr || t == nullptr)
        return result;

    const auto* vo = valueOf (t);

    // Modulators of audioType are offered only when the target's value object has
    // perSampleModulation set.
    for (auto& m : allMods (*processor))
        if (m->getModType() != AutoMod::audioType || (vo != nullptr && vo->perSampleModulation.load()))
            result.add (m);

    return result;
}

juce::Array<MidiParam*> ModLinkViewer::addableParams() const
{
    juce::Array<MidiParam*> result;

    if (processor == nullptr || mod == nullptr)
        return result;

    // A processor with a parent offers the parent's parameters instead of its own.
    InternalPlugin* source = processor->getParentPlugin() != nullptr ? processor->getParentPlugin() : processor.get();

    for (int j = 0; j < source->getNumParams(); ++j)
        if (auto* p = source->getParam (j))
            if (mod->getModType() != AutoMod::audioType || (p->getValueObject() != nullptr && p->getValueObject()->perSampleModulation.load()))
                result.add (p);

    return result;
}

void ModLinkViewer::showAddModMenu()
{
    if (processor == nullptr || target() == nullptr)
        return;

    // The mouse leaves the window to use the menu, and the running timer would count that as time
    // outside. The next mouseEnter starts it again.
    stopTimer();
    juce::PopupMenu menu;
    const auto* vo = valueOf (target());
    int id = 1;

    for (auto& m : addableMods())
    {
        float depth = 0.0f;
        // Ids start at 1 because 0 reports a dismissed menu. Modulators already linked are ticked.
        menu.addItem (id++, m->getName(), true, findDepth (*m, vo, depth));
    }

    if (menu.getNumItems() == 0)
        return;

    juce::Component::SafePointer<ModLinkViewer> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe] (int n)
    {
        if (safe != nullptr)
            safe->addModMenuResult (n);
    });
}

void ModLinkViewer::addModMenuResult (int n)
{
    // The list is built again, so n only fits if addableMods gives the same order as when the menu
    // was shown. The check below rejects a dismissal and an n beyond the end.
    const auto mods = addableMods();

    if (n <= 0 || n > mods.size())
        return;

    // Picking a ticked entry without a modifier key resets its depth to 0.5; it does not unlink
    // it.
    toggleModLink (target(), mods[n - 1]);
    rebuild();
}

void ModLinkViewer::showAddParamMenu()
{
    if (processor == nullptr || mod == nullptr)
        return;

    stopTimer();
    juce::PopupMenu menu;
    int id = 1, j = 0;

    for (auto* p : addableParams())
    {
        auto name = p->getName (256);
        // A parameter without a name is called by its place in this list from 0, so the third
        // becomes "Param 2".
        menu.addItem (id++, name.isNotEmpty() ? name : "Param " + juce::String (j), true, mod->findLink (p) >= 0);
        ++j;
    }

    if (menu.getNumItems() == 0)
        return;

    juce::Component::SafePointer<ModLinkViewer> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options(), [safe] (int n)
    {
        if (safe != nullptr)
            safe->addParamMenuResult (n);
    });
}

void ModLinkViewer::addParamMenuResult (int n)
{
    const auto params = addableParams();

    if (n <= 0 || n > params.size())
        return;

    toggleModLink (params[n - 1], mod);
    rebuild();
}

//==============================================================================
void ModLinkViewer::resized()
{
    const int n = depthSliders.size();
    const bool paramCentric = mod == nullptr;
    // Counts slots of 28 pixels, the add button included. Three links need 4 slots and a width of
    // 142 for a parameter, or 7 slots and 226 for a modulator.
    const int rows = paramCentric ? n + 1 : 2 * n + 1;
    const int minW = juce::jmax (80, 28 * rows + 30), minH = paramCentric ? 156 : 132;

    if (getWidth() < minW)
    {
        // A changed size calls resized again, and that nested call does the layout. The window
        // only grows here; it does not shrink when rows disappear.
        setSize (minW, minH);
        return;
    }

    if (getHeight() < minH)
    {
        setSize (getWidth(), minH);
        return;
    }

    label.setBounds (0, 2, getWidth(), 22);
    // At the minimum heights both kinds end up with sliders 90 pixels high: 156 - 66 and 132 - 42.
    // The parameter kind keeps extra room for the icons below.
    const int h = getHeight() - (paramCentric ? 66 : 42);
    int x = 10;

    if (paramCentric)
    {
        for (int i = 0; i < n; ++i)
        {
            depthSliders[i]->setBounds (10 + 28 * i, 32, 25, h);

            if (auto* icon = iconButtons[i])
                icon->setBounds (10 + 28 * i, h + 34, 25, 20);
        }

        for (int i = n; i < iconButtons.size(); ++i)
            iconButtons[i]->setVisible (false);

        x = 10 + 28 * n;
    }
    else
    {
        for (int i = 0; i < n; ++i)
        {
            if (auto* control = paramSliders[i])
                control->setBounds (x, 32, 14, h);

            depthSliders[i]->setBounds (x + 14, 32, 25, h);
            // One pair takes 42 pixels: 14 for the control, 25 for the depth slider and a gap of
            // 3.
            x += 42;
        }
    }

    // With no links the button sits alone in the middle. Otherwise it follows the last row,
    // centred on the sliders: with h = 90 they span 32 to 122 and the button 63 to 91.
    if (rows < 2)
        addButton.setBounds (getLocalBounds().withSizeKeepingCentre (28, 28));
    else
        addButton.setBounds (x + 2, h / 2 + 18, 28, 28);

    addButton.setVisible (true);
}

void ModLinkViewer::paint (juce::Graphics& g)
{
    auto background = findColour (StyleSheet::panelColourId);
    auto outline = findColour (StyleSheet::edgeColourId);

    if (isMouseOverOrDragging (true))
    {
        background = background.withMultipliedBrightness (1.3f);
        outline = outline.withMultipliedBrightness (1.3f);
    }

    if (isOnDesktop())
    {
        background = background.withMultipliedBrightness (1.5f);
        outline = outline.withMultipliedBrightness (1.5f);
    }

    g.setColour (background);
    g.fillRoundedRectangle (getLocalBounds().toFloat(), 4.0f);
    g.setColour (outline);
    g.drawRoundedRectangle (1.0f, 1.0f, (float) getWidth() - 2.0f, (float) getHeight() - 2.0f, 4.0f, 1.0f);
}

void ModLinkViewer::mouseDown (const juce::MouseEvent& e)
{
    dragger.startDraggingComponent (this, e);
}

void ModLinkViewer::mouseDrag (const juce::MouseEvent& e)
{
    dragger.dragComponent (this, e, nullptr);
}

void ModLinkViewer::focusLost (FocusChangeType)
{
    // Focus on a child still counts as inside. Once closing is set, closeSoon has already arranged
    // the deletion.
    if (hasKeyboardFocus (true) || closing)
        return;

    // Deleted after the focus change has been delivered.
    juce::Component::SafePointer<ModLinkViewer> safe (this);
    juce::MessageManager::callAsync ([safe]
    {
        // Tested again because focus may have come back before this message ran.
        if (safe != nullptr && ! safe->hasKeyboardFocus (true))
            delete safe.getComponent();
    });
}

void ModLinkViewer::closeSoon()
{
    if (closing)
        return;

    // Stops a second close, and keeps focusLost from cutting the animation short.
    closing = true;
    auto target = getScreenBounds().expanded (7);
    juce::Desktop::getInstance().getAnimator().animateComponent (this, target, 0.0f, 333, false, 1.0, 0.5);
    juce::Component::SafePointer<ModLinkViewer> safe (this);
    // Slightly longer than the 333 ms animation, so the window has faded out before it is deleted.
    juce::Timer::callAfterDelay (350, [safe]
    {
        if (safe != nullptr)
            delete safe.getComponent();
    });
}

void ModLinkViewer::timerCallback()
{
    // The timer is started only by mouseEnter, so a viewer the mouse has never entered does not
    // time out.
    if (getScreenBounds().contains (juce::Desktop::getMousePosition()) || isMouseOver (true))
    {
        ticksOutside = 0;
        return;
    }

    // Ticks come every 100 ms and the count is raised after this test, so closing starts on the
    // 32nd tick in a row outside, after about 3.2 seconds.
    if (! closing && ticksOutside > 30)
        closeSoon();

    ++ticksOutside;
}
