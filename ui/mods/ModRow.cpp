/*
 * Shows the processor's modulators as a scrolling strip of containers between the meta and MIDI
 * panels, each container holding one modulator's editor and buttons. The processor's list is the
 * source of truth: syncContainers copies it and creates, re-points or deletes containers to match,
 * driven by change messages, one deferred call after construction and a 100 ms timer check.
 * Selection and link mode live in sharedData, which containers, the row and the panels use
 * together. A press on a container selects its modulator, and while link mode is on a press on a
 * parameter slider toggles a link to it.
 */
#include "ui/mods/ModRow.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"
#include "core/MySharedData.h"
#include "modulation/MetaMod.h"
#include "ui/controls/ML_Slider.h"
#include "ui/controls/PanelText.h"
#include "ui/mods/ModLinkViewer.h"
#include "ui/mods/ModLinks.h"
#include "ui/mods/ModPanels.h"
#include "ui/mods/ModUIBase.h"

namespace
{
constexpr int enableIcon = 0, clearIcon = 10, linkIcon = 36, pinIcon = 38, showLinksIcon = 90;

bool modifierHeld()
{
    // Asks for the keyboard state at this moment rather than the state stored with the last event,
    // so a key pressed or released since then is seen.
    const auto m = juce::ModifierKeys::getCurrentModifiersRealtime();
    return m.isShiftDown() || m.isCtrlDown() || m.isAltDown();
}

bool isActive (const AutoMod& m)
{
    // An enabled modulator of the empty type still counts as inactive, so it gets the clear button
    // instead of link, pin and show-links.
    return m.isEnabled() && m.getModType() != AutoMod::emptyType;
}
} // namespace

//==============================================================================
ModRow::ModContainer::ModContainer (AutoMod::Ptr m)
    : mod (std::move (m))
{
    setName ("modContainer");
    // The modulator is dereferenced from here on, so the constructor needs a non-null one;
    // syncContainers skips null entries before creating a container.
    styleSheet.setSeedColour (mod->getColour());
    setLookAndFeel (&styleSheet);

    enableButton.setTooltip ("Enable/Disable Modulator");
    clearButton.setTooltip ("Clear/Remove Modulator");
    linkButton.setTooltip ("Link\nLink this mod to a slider or knob");
    pinButton.setTooltip ("Pin Modulator open");
    showLinksButton.setTooltip ("Show Links\nView all parameters linked to this modulator");

    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton, &showLinksButton })
    {
        b->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        b->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        b->setWantsKeyboardFocus (false);
        addAndMakeVisible (b);
    }

    enableButton.setClickingTogglesState (true);
    linkButton.setClickingTogglesState (true);
    pinButton.setClickingTogglesState (true);
    pinButton.setToggleState (true, juce::dontSendNotification);
    enableButton.onClick = [this] { enableClicked(); };
    clearButton.onClick = [this] { clearClicked(); };
    linkButton.onClick = [this] { linkClicked(); };
    pinButton.onClick = [this] { pinClicked(); };
    showLinksButton.onClick = [this] { showLinksClicked(); };

    // Reports presses on components outside this container as well, which is how globalMouseDown
    // learns that a slider elsewhere was pressed during link mode. The destructor has to
    // unregister it.
    juce::Desktop::getInstance().addGlobalMouseListener (&globalListener);
    // Hovering the editor or a button counts as hovering the container.
    addMouseListener (this, true);
    setMouseClickGrabsKeyboardFocus (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    setColour (StyleSheet::seedColourId, mod->getColour());

    for (auto* b : { &enableButton, &clearButton, &linkButton })
        b->setVisible (false);

    // The show-links button too, so it never covers a collapsed caption.
    for (auto* b : { &enableButton, &clearButton, &linkButton, &pinButton, &showLinksButton })
        b->setAlpha (0.0f);

    // Icons and colours are set from the modulator before it is handed to setMod. The member is
    // then emptied so that setMod treats this as a first assignment, with no earlier listener to
    // remove, and builds the editor and registers the listener in one place.
    applyModColour (mod->getColour());
    auto first = mod;
    mod = nullptr;
    setMod (first);
}

ModRow::ModContainer::~ModContainer()
{
    // The link viewer is a desktop window of its own and not a child of this container, so it has
    // to be deleted explicitly.
    if (openViewer != nullptr)
        delete openViewer.getComponent();

    if (mod != nullptr)
        mod->removeChangeListener (this);

    juce::Desktop::getInstance().removeGlobalMouseListener (&globalListener);
    removeMouseListener (this);
    // The editor goes before the look-and-feel is detached, and the look-and-feel is detached
    // before the styleSheet member it points to is destroyed.
    editor.reset();
    setLookAndFeel (nullptr);
}

void ModRow::ModContainer::setMod (AutoMod::Ptr newMod)
{
    // Null is ignored and the present modulator stays, so after construction the container can use
    // mod without checking it.
    if (newMod == nullptr)
        return;

    // Listening moves with the modulator: the old one is dropped first, so that later changes to
    // it no longer reach this container.
    if (mod != nullptr)
        mod->removeChangeListener (this);

    mod = std::move (newMod);
    mod->addChangeListener (this);

    if (editor != nullptr)
        removeChildComponent (editor.get());

    // A modulator may supply no editor, so the code here and in resized tests for null. The timer
    // treats a missing editor as out of step.
    editor.reset (mod->createEditor());

    if (editor != nullptr)
        addAndMakeVisible (*editor);

    enableButton.setToggleState (isActive (*mod), juce::dontSendNotification);
    clearButton.setToggleState (mod->getModType() != AutoMod::emptyType, juce::dontSendNotification);
    resized();
    repaint();
}

void ModRow::ModContainer::applyModColour (juce::Colour m)
{
    // The seed changes first. Setting a look-and-feel that is already set does nothing, so it is
    // cleared and set again to make this component and its children pick up the new colours.
    styleSheet.setSeedColour (m);
    setLookAndFeel (nullptr);
    setLookAndFeel (&styleSheet);

    // Two icon colours come from the modulator's colour: c1 is a pale version with brightness 0.66
    // and saturation 0.25, and c2 lies 65 percent of the way from c1 back to the full colour.
    const auto c1 = m.withBrightness (0.66f).withSaturation (0.25f);
    const auto c2 = c1.interpolatedWith (m, 0.65f);
    setToggleButtonIcon (enableButton, makeIconDrawable (styleSheet, enableIcon), 1.2f, c1, c2);
    setToggleButtonIcon (linkButton, makeIconDrawable (styleSheet, linkIcon), 2.3f, c1, c2);
    setToggleButtonIcon (pinButton, makeIconDrawable (styleSheet, pinIcon), 1.5f, c1, c2);
    setToggleButtonIcon (showLinksButton, makeIconDrawable (styleSheet, showLinksIcon), 1.5f, c1, c2);

    auto clear = makeIconDrawable (styleSheet, clearIcon);
    clear.setStrokeFill (c2);
    clear.setStrokeThickness (1.5f);
    clearButton.setImages (&clear);
}

bool ModRow::ModContainer::isSelected() const
{
    // A container outside a row is not selected, whatever sharedData holds. The const_cast is
    // there because findModRow is called with a non-const pointer.
    return findModRow (const_cast<ModContainer*> (this)) != nullptr && sharedData != nullptr
           && sharedData->selectedModSource.get() == mod.get();
}

void ModRow::ModContainer::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    // A change message from a modulator this container has since let go of is ignored.
    if (source != mod.get())
        return;

    enableButton.setToggleState (isActive (*mod), juce::dontSendNotification);
    updateButtonVisibility();
    resized();
    repaint();
}

void ModRow::ModContainer::updateButtonVisibility()
{
    auto& animator = juce::Desktop::getInstance().getAnimator();
    juce::Component* buttons[] = { &enableButton, &clearButton, &linkButton, &pinButton, &showLinksButton };

    // The component the mouse was last seen over (not the live pointer,
    // which a press or a move may already have left).
    auto* under = juce::Desktop::getInstance().getMainMouseSource().getComponentUnderMouse();

    // Hovering any child counts too. This branch restores the buttons at once, and the code after
    // it fades them out over half a second.
    if (under == this || isParentOf (under))
    {
        // A fade may still be running from the last time the mouse left. Passing false stops it
        // where it is, and the alpha is put back to 1 below.
        for (auto* b : buttons)
            animator.cancelAnimation (b, false);

        const bool expanded = isExpanded();
        const bool active = isActive (*mod);
        enableButton.setVisible (expanded);
        linkButton.setVisible (active && expanded);
        showLinksButton.setVisible (active && expanded);
        pinButton.setVisible (active && expanded);
        // Clear and link occupy the same spot in resized, so their conditions exclude each other:
        // link needs an active modulator and clear an inactive one that is not pinned.
        clearButton.setVisible (! active && ! mod->isPinned() && expanded);
        clearButton.setToggleState (mod->getModType() != AutoMod::emptyType, juce::dontSendNotification);

        for (auto* b : buttons)
            b->setAlpha (1.0f);

        return;
    }

    animator.fadeOut (&enableButton, 500);
    animator.fadeOut (&clearButton, 500);

    // Another modulator has become the link source, so this toggle is dropped without a
    // notification; a notification would run linkClicked and take the selection back.
    if (linkButton.getToggleState() && sharedData != nullptr && sharedData->selectedModSource.get() != mod.get())
        linkButton.setToggleState (false, juce::dontSendNotification);

    // A link button that is still on stays visible after the mouse leaves, showing which modulator
    // is waiting for a target.
    if (! linkButton.getToggleState() || ! isActive (*mod))
        animator.fadeOut (&linkButton, 500);

    animator.fadeOut (&showLinksButton, 500);
    animator.fadeOut (&pinButton, 500);
}

//==============================================================================
void ModRow::ModContainer::enableClicked()
{
    const bool on = enableButton.getToggleState();

    // Writes to the modulator just when the state differs, so a click that changes nothing makes
    // no call.
    if (on != mod->isEnabled())
        mod->setEnabled (on);

    updateButtonVisibility();
    repaint();
}

void ModRow::ModContainer::clearClicked()
{
    auto* row = findModRow (this);

    if (row == nullptr || row->getProcessor() == nullptr || mod->isPinned())
        return;

    // The modulator is looked up by pointer, since its position shifts when others are added or
    // removed. An index below zero means it has already left the list.
    auto* processor = row->getProcessor();
    const int index = processor->indexOfMod (mod.get());

    if (index < 0)
        return;

    // Clearing takes two clicks. The first turns a typed modulator into the empty type and keeps
    // its place in the rack; the second, on the empty one, removes it from the list.
    if (mod->getModType() != AutoMod::emptyType)
    {
        // The selection is released before the type changes, so sharedData does not go on pointing
        // at the modulator being replaced.
        if (sharedData != nullptr && sharedData->selectedModSource.get() == mod.get())
            sharedData->setSelectedModSource (nullptr);

        processor->changeModType (index, AutoMod::emptyType);
        row->syncContainers();
    }
    else
    {
        // The list-change message syncs the rack, which may delete this container.
        processor->removeMod (index);
    }
}

void ModRow::ModContainer::linkClicked()
{
    if (sharedData != nullptr)
    {
        // Link mode and colour are written before the source is selected, so whatever the
        // selection call sets off reads the new values. Turning the button off also passes through
        // here and leaves the modulator selected.
        sharedData->linkMode = linkButton.getToggleState();
        sharedData->linkColour = mod->getColour();
        sharedData->setSelectedModSource (mod.get());
    }

    updateButtonVisibility();
}

void ModRow::ModContainer::pinClicked()
{
    auto* row = findModRow (this);

    if (row == nullptr)
        return;

    // Unpinning the selected modulator also deselects it; otherwise the selection alone would keep
    // its editor showing. The field is written directly, so the row is laid out again by hand.
    if (! pinButton.getToggleState() && sharedData != nullptr && sharedData->selectedModSource.get() == mod.get())
    {
        sharedData->selectedModSource = nullptr;
        row->resized();
    }
}

void ModRow::ModContainer::showLinksClicked()
{
    auto* row = findModRow (this);

    if (row == nullptr || row->getProcessor() == nullptr)
        return;

    // Each container keeps at most one viewer open, so a second click replaces the first window.
    if (openViewer != nullptr)
        delete openViewer.getComponent();

    auto* viewer = new ModLinkViewer (row->getProcessor(), mod);
    openViewer = viewer;
    viewer->setVisible (true);
    // The window starts 10 pixels up and left of the pointer, which then lies inside it: a click
    // at (300, 200) puts the corner at (290, 190).
    const auto at = juce::Desktop::getMousePosition() - juce::Point<int> (10, 10);
    viewer->setTopLeftPosition (at);
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    viewer->grabKeyboardFocus();
}

//==============================================================================
void ModRow::ModContainer::mouseDown (const juce::MouseEvent&)
{
    // Presses anywhere are seen through the global listener.
}

void ModRow::ModContainer::globalMouseDown (const juce::MouseEvent& e)
{
    auto* pressed = e.originalComponent;

    // Matches a press on the container's own background. Presses on its editor or buttons have a
    // child as their original component and are turned into a selection by ModRow::mouseDown.
    if (pressed == this && findModRow (this) != nullptr && sharedData != nullptr
        && sharedData->selectedModSource.get() != mod.get())
    {
        sharedData->setSelectedModSource (mod.get());
        updateButtonVisibility();
    }

    // The global listener runs in each container for the same press, so this test lets just the
    // link source's container go on to make the link.
    if (sharedData == nullptr || ! sharedData->linkMode || sharedData->selectedModSource.get() != mod.get())
        return;

    auto* slider = dynamic_cast<ML_Slider*> (pressed);

    // The press may land on a child of the slider, such as its text box, so the parents are
    // searched as well.
    if (slider == nullptr && pressed != nullptr)
        slider = pressed->findParentComponentOfClass<ML_Slider>();

    if (slider == nullptr || slider->getParam() == nullptr)
        return;

    toggleModLink (slider->getParam(), mod, e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown() || modifierHeld());

    // A modifier in the event keeps link mode on, so several parameters can be linked in a row.
    // The realtime reading counts for the link call above but not for this test.
    if (! (e.mods.isShiftDown() || e.mods.isCtrlDown() || e.mods.isAltDown()))
    {
        sharedData->linkMode = false;
        sharedData->setSelectedModSource (nullptr);
        // The synchronous notification runs linkClicked, which turns link mode off from the new
        // toggle state and selects this modulator again. The null selection above is therefore
        // temporary when the button was on.
        linkButton.setToggleState (false, juce::sendNotificationSync);
        sharedData->linkMode = false;
        linkButton.repaint();
        updateButtonVisibility();
    }
}

void ModRow::ModContainer::resized()
{
    const int w = getWidth();
    enableButton.setBounds (3, 3, 17, 17);
    pinButton.setBounds (20, 3, 17, 17);
    linkButton.setBounds (w - 20, 3, 17, 17);
    clearButton.setBounds (w - 20, 3, 17, 17);
    showLinksButton.setBounds (w - 37, 3, 17, 17);

    if (editor == nullptr)
        return;

    // The editor shows for a selected or pinned modulator and is hidden otherwise. Alpha is reset
    // as well, because the timer treats an expanded container whose editor is below 0.1 as out of
    // step.
    if ((findModRow (this) != nullptr && isSelected()) || isPinned())
    {
        editor->setVisible (true);
        editor->setAlpha (1.0f);
        editor->repaint();
    }
    else
    {
        editor->setVisible (false);
    }

    // Leaves 22 pixels on top for the button row, which ends at 20, and 2 at the bottom: a height
    // of 100 gives an editor 76 high.
    editor->setBounds (4, 22, w - 8, getHeight() - 24);
}

void ModRow::ModContainer::paint (juce::Graphics& g)
{
    const int w = getWidth(), h = getHeight();

    if (h <= 14 || w < 40)
        return;

    updateColours();
    const bool selected = isSelected();
    const bool active = isActive (*mod);
    auto k = findColour (StyleSheet::controlColourId);
    k = selected ? k.withBrightness (0.4f).withSaturation (0.6f) : k.withBrightness (0.2f).withSaturation (0.3f);

    if (! active)
        k = k.withMultipliedSaturation (0.6f).withMultipliedBrightness (0.6f);

    g.setGradientFill (juce::ColourGradient::vertical (k, 0.0f, k.withBrightness (0.1f), (float) h));
    g.fillRoundedRectangle (1.0f, 1.0f, (float) w - 2.0f, (float) h - 2.0f, 4.0f);

    g.setColour (active ? k.withLightness (0.6f).withAlpha (0.7f) : k.withAlpha (0.33f));
    g.setFont (fontWithKerning (juce::Font (12.0f, juce::Font::italic), 0.075f));
    g.drawText (mod->getName(), 0, 4, w, 12, juce::Justification::centred, true);

    // The history trace is drawn for active, folded containers; elsewhere the editor takes the
    // space or there is no output to show.
    if (selected || ! active || isPinned())
        return;

    mod->readDisplayHistory();
    const auto& ring = mod->getDisplayHistory();
    const int n = ring.size(), start = mod->getDisplayWriteIndex();
    juce::Path trace;
    // These two lone points draw nothing but stretch the path's bounds to cover -1 to 1. A quiet
    // signal then keeps its true height instead of being scaled up to fill the area.
    trace.startNewSubPath (0.0f, 1.0f);
    trace.startNewSubPath (0.0f, -1.0f);

    for (int i = 0; i < n; ++i)
    {
        // Reads the ring from oldest to newest, starting at the write index: with n = 4 and start
        // = 2 the order is 2, 3, 0, 1. The sign flips because y grows downwards.
        const float v = -ring[(start + i) % n];

        if (i == 0)
            trace.startNewSubPath (0.0f, v);
        else
            trace.lineTo ((float) i, v);
    }

    const auto b = trace.getBounds();

    // Fewer than two samples give a path of no width, which cannot be scaled, so nothing is drawn.
    if (b.getWidth() > 0.0f && b.getHeight() > 0.0f)
    {
        // Fits the trace into the lower half: at h = 100 it runs from y = 44 to y = 86.
        trace.applyTransform (trace.getTransformToScaleToFit ({ 4.0f, (float) h * 0.5f - 6.0f, (float) w - 8.0f, (float) h * 0.5f - 8.0f }, false));
        g.setColour (mod->getColour());
        g.strokePath (trace, juce::PathStrokeType (1.33f));
    }
}

//==============================================================================
ModRow::ModRow (InternalPlugin* p)
    : processor (p)
{
    setName ("modulators");
    getProperties().set (darkGroundProperty, true); // the containers paint dark on every theme
    ModLinkViewer::installAsLinkView();
    metaPanel = std::make_unique<MetaModPanel> (processor);
    midiPanel = std::make_unique<MidiModPanel> (processor);
    addAndMakeVisible (*metaPanel);
    addAndMakeVisible (*midiPanel);
    addAndMakeVisible (viewport);
    // False leaves ownership of content with the row, since it is a member and must not be deleted
    // by the viewport.
    viewport.setViewedComponent (&content, false);
    viewport.setScrollBarsShown (false, true, false, false);

    content.addAndMakeVisible (addButton);
    addButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    addButton.getProperties().set ("square", true);
    addButton.getProperties().set ("alwaysOn", true);
    addButton.setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff555555));
    addButton.setColour (juce::TextButton::textColourOnId, juce::Colours::white);
    addButton.setTooltip ("Add a modulator");
    addButton.onClick = [this]
    {
        if (processor == nullptr)
            return;

        processor->addMod (AutoMod::emptyType);
        // The new modulator has no container yet, so refreshContainers skips this index for now;
        // the container appears at the next sync.
        refreshIndex = processor->getNumMods() - 1;
        refreshContainers();
    };

    addMouseListener (this, true);

    juce::WeakReference<ModRow> weakThis (this);
    // The first sync waits for the message loop. The weak reference turns the call into nothing if
    // the row has been deleted by then.
    juce::MessageManager::callAsync ([weakThis]
    {
        if (auto* row = weakThis.get())
            row->syncContainers();
    });

    // Calls resized straight away, which dereferences both panels, so they must have been created
    // above.
    setSize (430, 210);

    if (processor != nullptr)
        processor->getModulation().broadcaster.addChangeListener (this);

    if (sharedData != nullptr)
        sharedData->addChangeListener (this);

    startTimer (100);
    refreshContainers();
}

ModRow::~ModRow()
{
    stopTimer();
    removeMouseListener (this);

    if (processor != nullptr)
        processor->getModulation().broadcaster.removeChangeListener (this);

    if (sharedData != nullptr)
        sharedData->removeChangeListener (this);

    midiPanel.reset();
    metaPanel.reset();
    // The viewport lets go of content before the containers inside it are deleted.
    viewport.setViewedComponent (nullptr, false);
    containers.clear();
    masterReference.clear();
}

void ModRow::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if ((processor != nullptr && source == &processor->getModulation().broadcaster)
        || source == static_cast<juce::ChangeBroadcaster*> (sharedData.get()))
        syncContainers();
}

void ModRow::syncContainers()
{
    if (processor == nullptr)
        return;

    juce::Array<AutoMod::Ptr> snapshot;
    {
        // The lock is held just long enough to copy the pointers. Editors are created after it is
        // released, and the copies keep the modulators alive meanwhile.
        auto& list = processor->getModulation().mods;
        const juce::ScopedLock sl (list.getLock());

        for (int i = 0; i < list.size(); ++i)
            snapshot.add (list[i]);
    }

    for (int j = 0; j < snapshot.size(); ++j)
    {
        auto m = snapshot[j];

        if (m == nullptr || m->getModType() == AutoMod::midiType)
            continue;

        if (j < containers.size())
        {
            // Containers match modulators by position and are reused. If B is removed from A, B,
            // C, the second container is re-pointed to C and the spare third one is deleted below.
            if (containers[j]->getMod() != m.get())
                containers[j]->setMod (m);
        }
        else
        {
            auto* c = containers.add (new ModContainer (m));
            content.addAndMakeVisible (c);
        }
    }

    while (containers.size() > snapshot.size())
    {
        content.removeChildComponent (containers.getLast());
        containers.removeLast();
    }

    for (int k = 0; k < containers.size(); ++k)
        if (auto m = snapshot[k])
        {
            containers[k]->setColour (juce::TextButton::buttonColourId, m->getColour());
            containers[k]->setColour (StyleSheet::seedColourId, m->getColour());
            containers[k]->applyModColour (m->getColour());
        }

    // An empty meta list is filled with two modulators before the knobs are rebuilt, so the meta
    // panel has something to show.
    if (processor->getModulation().metaMods.size() == 0)
    {
        processor->addMetaMod();
        processor->addMetaMod();
    }

    metaPanel->rebuildKnobs();
    midiPanel->rebuild();
    resized();
    repaint();
}

void ModRow::refreshContainers()
{
    // Does nothing until the row can be drawn. Unlike syncContainers, this refreshes existing
    // containers and does not create or delete them.
    if (! ColorShiftingComponent::isReadyToRender (this) || processor == nullptr)
        return;

    for (auto* c : containers)
        c->setVisible (true);

    addButton.setVisible (true);

    if (juce::isPositiveAndBelow (refreshIndex, containers.size()))
        if (auto m = processor->getMod (refreshIndex))
            containers[refreshIndex]->applyModColour (m->getColour());

    for (int i = 0; i < containers.size(); ++i)
        if (auto m = processor->getMod (i))
        {
            containers[i]->setColour (juce::TextButton::buttonColourId, m->getColour());
            containers[i]->setColour (StyleSheet::seedColourId, m->getColour());
            containers[i]->repaint();
        }

    resized();
    repaint();
}

void ModRow::timerCallback()
{
    if (processor == nullptr)
        return;

    auto& list = processor->getModulation().mods;

    if (containers.size() != list.size())
    {
        syncContainers();
        return;
    }

    bool outOfStep = false;

    // Tries the lock without waiting, so the message thread is not held up. If another thread has
    // it, the detailed check waits for a later tick.
    if (list.getLock().tryEnter())
    {
        int k = 0;

        for (int j = 0; j < list.size() && ! outOfStep; ++j)
        {
            auto* m = list.getObjectPointerUnchecked (j);

            if (m == nullptr || m->getModType() == AutoMod::midiType)
                continue;

            // An index past the end gives null here, which counts as out of step.
            auto* c = containers[k++];

            if (c == nullptr || c->getMod() != m || c->getEditor() == nullptr)
                outOfStep = true;
            else if (c->isExpanded())
            {
                auto* e = c->getEditor();
                const bool animating = juce::Desktop::getInstance().getAnimator().isAnimating (c);
                // An expanded container is also repaired when it is too narrow with no animation
                // running, or when its editor is hidden, has no size or is nearly transparent.
                outOfStep = (c->getWidth() < 240 && ! animating) || ! e->isVisible()
                            || e->getWidth() == 0 || e->getHeight() == 0 || e->getAlpha() < 0.1f;
            }
        }

        // Released before syncContainers runs, so editors are not built while the lock is held.
        list.getLock().exit();
    }

    if (outOfStep || metaPanel->getNumKnobs() != processor->getModulation().metaMods.size())
        syncContainers();
}

void ModRow::mouseDown (const juce::MouseEvent& e)
{
    auto* c = dynamic_cast<ModContainer*> (e.originalComponent);

    // The listener covers nested children, so a press on an editor control or button selects the
    // container around it.
    if (c == nullptr && e.originalComponent != nullptr)
        c = e.originalComponent->findParentComponentOfClass<ModContainer>();

    if (c != nullptr && sharedData != nullptr && c->getMod() != nullptr)
        sharedData->setSelectedModSource (c->getMod());
}

void ModRow::resized()
{
    const int w = getWidth(), h = getHeight();
    int a = 0, b = 0;

    if (processor != nullptr && processor->getModulation().metaMods.size() > 0)
    {
        a = metaPanel->isCollapsed() ? 20 : 120;
        metaPanel->setBounds (0, 0, a, h);
        metaPanel->setVisible (true);
    }
    else
        metaPanel->setVisible (false);

    if (processor != nullptr && processor->getModulation().midiMods.size() > 0)
    {
        b = midiPanel->isCollapsed() ? 20 : 180;
        midiPanel->setBounds (w - b, 0, b, h);
        midiPanel->setVisible (true);
    }
    else
        midiPanel->setVisible (false);

    // Keeps a 4-pixel gap on each side: w = 430, a = 120 and b = 0 give x = 124 and a width of
    // 302. The limit at 0 covers a row narrower than its panels.
    viewport.setBounds (a + 4, 0, juce::jmax (0, w - b - a - 8), h);
    const int vw = viewport.getWidth(), vh = viewport.getHeight();

    // Starts with the 20 pixels of the add button; each container adds its width plus a 2-pixel
    // gap.
    int total = 20;

    for (auto* c : containers)
        total += c->isExpanded() ? expandedWidth + 2 : collapsedWidth + 2;

    const int cw = juce::jmax (vw, total);
    // When the strip is wider than the view, the containers give up the height of the horizontal
    // scroll bar.
    const int rh = total > vw ? vh - viewport.getScrollBarThickness() : vh;
    content.setSize (cw, vh);

    // Centres the strip: a content width of 302 and a total of 200 start it at 51. When the strip
    // overflows, both widths are equal and x is 0.
    float x = (float) cw / 2.0f - (float) total / 2.0f;
    auto& animator = juce::Desktop::getInstance().getAnimator();

    for (auto* c : containers)
    {
        const int cwidth = c->isExpanded() ? expandedWidth : collapsedWidth;
        const juce::Rectangle<int> target ((int) x, 0, cwidth, rh);

        if (c->getBounds() != target)
        {
            // A container that already has a size slides to its place while the row is on screen.
            // A new one has no size and is placed directly.
            if (c->getWidth() > 0 && c->getHeight() > 0 && isShowing())
                animator.animateComponent (c, target, 1.0f, 333, false, 1.0, 0.5);
            else
            {
                c->setBounds (target);
                // setBounds calls resized just for a change of size, so this makes sure the
                // editor's visibility is updated after a plain move too.
                c->resized();
            }
        }

        x += (float) cwidth + 2.0f;
    }

    addButton.setBounds ((int) x, 0, 20, rh);
}

void ModRow::paint (juce::Graphics& g)
{
    updateColours();
    const auto panel = findColour (StyleSheet::panelColourId);
    g.setGradientFill (juce::ColourGradient::vertical (panel.withAlpha (0.0f), 0.0f, panel, (float) getHeight()));
    g.fillAll();
}
