/*
 * Frames a page, sizes itself from it, and keeps a list of components that were moved onto the
 * desktop. resized() works from the page outwards: it scales the page, derives the window's size
 * and then places the buttons. The timer, the title bar and the Desktop button all lead to
 * putOnDesktop(), which takes the window from its parent and lists it; closeDesktopWindows() walks
 * that list. Closing stops the timer, hides the window and posts the deletion.
 */
#include "ui/windows/SettingsWindow.h"

#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

namespace
{
juce::Array<juce::Component::SafePointer<juce::Component>>& desktopWindowList()
{
    static juce::Array<juce::Component::SafePointer<juce::Component>> list;
    return list;
}

void dropDeletedEntries()
{
    auto& list = desktopWindowList();

    // Backwards, so removing an entry does not shift those still to be visited.
    for (int i = list.size(); --i >= 0;)
        if (list.getReference (i) == nullptr)
            list.remove (i);
}
} // namespace

std::function<bool()> SettingsWindow::isProgramInFront = [] { return juce::Process::isForegroundProcess(); };

SettingsWindow::SettingsWindow (const juce::String& pageTitle, juce::Component* page, float pageScale)
    : title (pageTitle), content (page)
{
    setName ("Settings Window");
    scale = pageScale * (float) juce::Desktop::getInstance().getGlobalScaleFactor();

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);
    }

    closeButton.setConnectedEdges (juce::Button::ConnectedOnLeft | juce::Button::ConnectedOnRight);
    closeButton.onClick = [this] { closeSoon(); };
    addAndMakeVisible (closeButton);

    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
    {
        std::unique_ptr<juce::Drawable> image (sheet->icons[40].createCopy());
        desktopButton.setImages (image.get());
    }

    desktopButton.onClick = [this] { putOnDesktop (this); resized(); };
    addChildComponent (desktopButton);

    setOpaque (false);
    setVisible (true);
    setFocusContainerType (FocusContainerType::focusContainer);
    startTimer (timerIntervalMs);

    resized();
}

SettingsWindow::~SettingsWindow()
{
    stopTimer();

    auto& list = desktopWindowList();

    // The entry still points here during the destructor, so it is removed by hand.
    for (int i = 0; i < list.size(); ++i)
    {
        if (list.getReference (i).getComponent() == this)
        {
            list.remove (i);
            break;
        }
    }

    if (content != nullptr)
        content->removeComponentListener (this);

    content.reset();
}

void SettingsWindow::closeSoon()
{
    if (closing)
        return;

    closing = true;
    stopTimer();
    setVisible (false);

    // Inside a Screen, hiding has already made the Screen post its own deletion, which deletes
    // this window first; the pointer is then null and the delete does nothing.
    juce::Component::SafePointer<SettingsWindow> safe (this);
    juce::MessageManager::callAsync ([safe] { delete safe.getComponent(); });
}

void SettingsWindow::checkForeground()
{
    if (closing || isOnDesktop())
    {
        ticksOutOfFront = 0;
        return;
    }

    // Only another program in front moves the page out; focus moving to a
    // window of this process (a host's own window) does not.
    if (isProgramInFront == nullptr || isProgramInFront())
    {
        ticksOutOfFront = 0;
        return;
    }

    // At 100 ms a tick, the third one in a row moves the page out after about 0.3 s; a single tick
    // in front resets the count.
    if (++ticksOutOfFront < leaveAfterTicks)
        return;

    putOnDesktop (this);
    resized();
    stopTimer();
}

void SettingsWindow::resized()
{
    if (content != nullptr)
    {
        // Drawn at exactly (4, 28), whatever the scale.
        content->setTopLeftPosition (0, 0);
        content->setTransform (juce::AffineTransform::scale (scale).translated (4.0f, 28.0f));

        // A 400 x 500 page at scale 1.25 gives 508 x 657: 4 pixels on each side, 28 above and 4
        // below.
        const int w = (int) ((float) content->getWidth() * scale + 8.0f);
        const int h = (int) ((float) content->getHeight() * scale + 24.0f + 8.0f);

        // setSize() calls resized() again; the second pass finds the sizes equal, which ends the
        // recursion.
        if (w != getWidth() || h != getHeight())
            setSize (w, h);
    }

    closeButton.setBounds (getWidth() - 22, 2, 20, 20);
    desktopButton.setBounds (closeButton.getX() - 22, 2, 20, 20);
    desktopButton.setVisible (! isOnDesktop());
}

void SettingsWindow::childBoundsChanged (juce::Component* child)
{
    // resized() moves the buttons too, and those reports must not start another layout.
    if (child == nullptr || child != content.get())
        return;

    // Re-centred in its screen, then resized keeping that top-left.
    const int w = (int) ((float) content->getWidth() * scale + 8.0f);
    // 4 less than in resized(), which settles the height afterwards: 653 here, then 657, for a 400
    // x 500 page at scale 1.25.
    const int h = (int) ((float) content->getHeight() * scale + 24.0f + 4.0f);

    // centreWithSize() needs a parent or a display to centre in; with neither, only the size is
    // set.
    if (getParentComponent() != nullptr || ! juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        centreWithSize (w, h);
    else
        setSize (w, h);

    resized();
}

void SettingsWindow::componentVisibilityChanged (juce::Component& component)
{
    if (&component == content.get() && ! component.isVisible())
        closeSoon();
}

void SettingsWindow::mouseDown (const juce::MouseEvent& e)
{
    if (e.eventComponent == this && e.getMouseDownY() < dragZoneHeight)
    {
        // Moved out before the dragger starts, so the drag is set up on the desktop window; when
        // it is already there, this call returns at once.
        putOnDesktop (this);
        resized();
        dragger.startDraggingComponent (this, e);
    }
}

void SettingsWindow::mouseDrag (const juce::MouseEvent& e)
{
    if (isOnDesktop())
        dragger.dragComponent (this, e, nullptr);
}

void SettingsWindow::paint (juce::Graphics& g)
{
    updateColours();

    const int w = getWidth(), h = getHeight();
    drawRaisedPanel (g, 0.0f, 0.0f, (float) w, (float) h, findColour (StyleSheet::backgroundColourId));

    const auto control = findColour (StyleSheet::controlColourId);
    g.setGradientFill (juce::ColourGradient (control.withAlpha (0.6f), 0.0f, 0.0f,
                                             control.withAlpha (0.33f), 0.0f, (float) titleBarHeight, false));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) w, (float) titleBarHeight, 4.0f);

    g.setColour (findColour (StyleSheet::textColourId));
    g.setFont (juce::Font (15.0f));
    g.drawText (title, 0, 0, w, titleBarHeight, juce::Justification::centred, true);

    g.setColour (control);
    g.drawRect (0, 0, w, h, 1);
}

//==============================================================================
void putOnDesktop (juce::Component* component)
{
    if (component == nullptr || component->isOnDesktop())
        return;

    // Read while the parent is still there, because the position on the screen depends on it.
    const auto screenBounds = component->getScreenBounds();

    // A Screen parent notices this, lets go of the component and closes without deleting it.
    if (auto* parent = component->getParentComponent())
        parent->removeChildComponent (component);

    // Keeps its place on the screen as it leaves its parent.
    component->setBounds (screenBounds);
    component->addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);

    dropDeletedEntries();
    desktopWindowList().add (component);

    component->toFront (true);
}

void closeDesktopWindows()
{
    dropDeletedEntries();

    // getDesktopWindows() returns a copy, so a window's destructor may remove its list entry
    // during the loop.
    for (auto* window : getDesktopWindows())
    {
        juce::Component::SafePointer<juce::Component> safe (window);

        if (window->isOnDesktop())
            window->removeFromDesktop();

        if (auto* settings = dynamic_cast<SettingsWindow*> (safe.getComponent()))
            delete settings;
    }

    dropDeletedEntries();
}

juce::Array<juce::Component*> getDesktopWindows()
{
    juce::Array<juce::Component*> windows;

    for (auto& entry : desktopWindowList())
        if (auto* c = entry.getComponent())
            windows.add (c);

    return windows;
}
