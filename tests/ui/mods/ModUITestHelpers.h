#pragma once

#include <JuceHeader.h>

#include <memory>

namespace modui
{
// A component shown as a window under the virtual display; the mouse events
// below go through its peer as the system's would (hit testing, global
// listeners, double clicks and drags included). The system pointer is left
// where it is, so tests running side by side on one display do not disturb
// each other: code under test reads the mouse from the events.
class Window
{
public:
    Window (juce::Component& c, int w, int h) : content (c)
    {
        content.setBounds (40, 40, w, h);
        content.addToDesktop (0);
        content.setVisible (true);
        pump (20);
    }

    // A component already on the desktop (a viewer window): left there.
    explicit Window (juce::Component& c) : content (c), owned (false) {}

    ~Window()
    {
        release();

        if (owned)
            content.removeFromDesktop();
    }

    static void pump (int ms = 10)
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
    }

    juce::ComponentPeer* peer() const { return content.getPeer(); }

    // Position p of component c (inside the window) in the window.
    juce::Point<float> at (juce::Component& c, juce::Point<float> p) const
    {
        return content.getLocalPoint (&c, p);
    }

    void send (juce::Point<float> windowPos, juce::ModifierKeys mods)
    {
        now += 30;
        // The framework takes the keys from the process-wide modifiers, the
        // buttons from the event, as the system's event loop sets them.
        juce::ModifierKeys::currentModifiers = mods;

        if (auto* pr = peer())
            pr->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, windowPos, mods,
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, now);
    }

    void move (juce::Component& c, juce::Point<float> p) { send (at (c, p), juce::ModifierKeys (keys)); }
    void down (juce::Component& c, juce::Point<float> p)
    {
        send (at (c, p), juce::ModifierKeys (keys | juce::ModifierKeys::leftButtonModifier));
        held = true;
    }
    void drag (juce::Component& c, juce::Point<float> p) { send (at (c, p), juce::ModifierKeys (keys | juce::ModifierKeys::leftButtonModifier)); }
    void up (juce::Component& c, juce::Point<float> p)
    {
        send (at (c, p), juce::ModifierKeys (keys));
        held = false;
    }

    void click (juce::Component& c, juce::Point<float> p)
    {
        move (c, p);
        down (c, p);
        up (c, p);
        now += 1000; // the next click is not a double click
    }

    void doubleClick (juce::Component& c, juce::Point<float> p)
    {
        move (c, p);
        down (c, p);
        up (c, p);
        down (c, p);
        up (c, p);
        now += 1000;
    }

    // Press at from, drag in steps to to, release there.
    void dragFromTo (juce::Component& c, juce::Point<float> from, juce::Point<float> to, int steps = 8)
    {
        move (c, from);
        down (c, from);

        for (int i = 1; i <= steps; ++i)
            drag (c, from + (to - from) * ((float) i / (float) steps));

        up (c, to);
        now += 1000;
    }

    void release()
    {
        if (held)
            send ({ 0.0f, 0.0f }, juce::ModifierKeys());

        held = false;
    }

    // Modifier keys held for the following events (shift, ctrl, alt flags).
    int keys = 0;

private:
    juce::Component& content;
    bool owned = true;
    juce::int64 now = juce::Time::currentTimeMillis();
    bool held = false;
};

// The first child (at any depth) of a type, optionally with a name.
template <typename T>
T* findChild (juce::Component& parent, const juce::String& name = {})
{
    for (auto* c : parent.getChildren())
    {
        if (auto* t = dynamic_cast<T*> (c))
            if (name.isEmpty() || c->getName() == name)
                return t;

        if (auto* found = findChild<T> (*c, name))
            return found;
    }

    return nullptr;
}
} // namespace modui
