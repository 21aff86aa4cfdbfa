/*
 * Covers the main display, centres the page in it and watches the page as a component listener.
 * Hiding the page leads to closeSoon() alone, and the destructor then deletes the page; deletion
 * or a change of parent calls release() first, so the destructor finds no page to delete. Both
 * ways end in one posted deletion, guarded by the closing flag.
 */
#include "ui/windows/Screen.h"

#include "ui/look/DisplayWindow.h"

Screen::Screen (juce::Component* page)
    : content (page)
{
    setName ("Screen");
    setWantsKeyboardFocus (true);

    if (content != nullptr)
    {
        addAndMakeVisible (*content);
        content->addComponentListener (this);

        if (content->getWidth() == 0)
            content->setSize (defaultWidth, defaultHeight);
    }

    setRepaintsOnMouseActivity (true);
    setOpaque (false);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    const auto area = DisplayWindow::getMainDisplayArea();
    // Without a display the overlay takes a fixed size and is not put on the desktop.
    setBounds (area.isEmpty() ? juce::Rectangle<int> (0, 0, 800, 600) : area);
    setVisible (true);

    if (! area.isEmpty())
    {
        addToDesktop (juce::ComponentPeer::windowIsTemporary, nullptr);
        toFront (true);
    }

    if (content != nullptr)
    {
        content->setAlwaysOnTop (true);
        resized();

        if (isShowing())
            content->grabKeyboardFocus();
    }
}

Screen::~Screen()
{
    if (content != nullptr)
    {
        // Detached and cleared before the delete, so the page's own destruction does not come back
        // through componentBeingDeleted().
        content->removeComponentListener (this);
        auto* page = content;
        content = nullptr;
        delete page;
    }
}

void Screen::closeSoon()
{
    if (closing)
        return;

    closing = true;
    setVisible (false);

    juce::Component::SafePointer<Screen> safe (this);
    juce::MessageManager::callAsync ([safe] { delete safe.getComponent(); });
}

void Screen::release()
{
    if (content != nullptr)
        content->removeComponentListener (this);

    content = nullptr;
}

void Screen::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black.withAlpha (0.7f));
}

void Screen::resized()
{
    if (content != nullptr)
        content->setCentrePosition (getLocalBounds().getCentre());

    repaint();
}

bool Screen::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        closeSoon();
        return true;
    }

    return false;
}

void Screen::mouseDown (const juce::MouseEvent& e)
{
    // Clicks on the page reach the page; only the dimmed area lands here.
    if (e.eventComponent == this
        && (content == nullptr || ! content->getBoundsInParent().contains (e.getPosition())))
        closeSoon();
}

void Screen::componentVisibilityChanged (juce::Component& c)
{
    // isVisible() is the page's own flag, so hiding the screen does not count as the page hiding.
    if (&c == content && ! c.isVisible())
        closeSoon();
}

void Screen::componentBeingDeleted (juce::Component& c)
{
    if (&c == content)
    {
        release();
        closeSoon();
    }
}

void Screen::componentParentHierarchyChanged (juce::Component& c)
{
    // Also called when the screen itself goes onto the desktop; the page's parent is still this
    // screen then, so nothing happens.
    if (&c == content && c.getParentComponent() != this)
    {
        release();
        closeSoon();
    }
}
