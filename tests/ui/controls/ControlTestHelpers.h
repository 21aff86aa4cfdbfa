#pragma once

#include <JuceHeader.h>

#include <functional>
#include <memory>

#include "core/MidiParam.h"
#include "tests/core/BareProcessor.h"

namespace controltest
{
// A mouse event on a component, as the framework would deliver it.
inline juce::MouseEvent mouseEvent (juce::Component& c, juce::Point<float> position, juce::ModifierKeys mods = {},
                                    juce::Point<float> downPosition = {}, int clicks = 1, bool dragged = false)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, mods,
                             juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                             juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                             juce::MouseInputSource::defaultTiltY, &c, &c, now, downPosition, now, clicks, dragged);
}

const juce::ModifierKeys left (juce::ModifierKeys::leftButtonModifier);
const juce::ModifierKeys right (juce::ModifierKeys::rightButtonModifier);

// Press, optional drags, release, as the framework calls them.
struct Gesture
{
    juce::Component& target;
    juce::Point<float> down;
    juce::ModifierKeys mods = left;

    void press() { target.mouseDown (mouseEvent (target, down, mods, down)); }
    void dragTo (juce::Point<float> to) { target.mouseDrag (mouseEvent (target, to, mods, down, 1, true)); }
    void release (juce::Point<float> at, bool dragged)
    {
        target.mouseUp (mouseEvent (target, at, mods.withoutMouseButtons(), down, 1, dragged));
    }
};

// Counts what a host sees of a parameter: gestures and values.
struct HostCounter : juce::AudioProcessorParameter::Listener
{
    void parameterValueChanged (int, float) override { ++values; }
    void parameterGestureChanged (int, bool starting) override { ++(starting ? begins : ends); }

    int begins = 0, ends = 0, values = 0;
};

// A parameter held by a processor (so a host sees its gestures), usable by
// the controls (held), with a host listener on it.
struct HostedParam
{
    explicit HostedParam (const juce::String& name = "Drive", juce::NormalisableRange<float> range = { 0.0f, 1.0f })
        : param (processor.hold (std::make_unique<MidiParam> (name, range)))
    {
        param.setHeld (true);
        param.addListener (&host);
    }

    ~HostedParam() { param.removeListener (&host); }

    BareProcessor processor;
    MidiParam& param;
    HostCounter host;
};

// Runs the message loop for a while.
inline void pump (int ms = 20)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

// Runs the message loop until done() holds or maxMs have passed (a loaded
// machine may need more than one turn for a menu to open).
template <typename Predicate>
inline bool pumpUntil (Predicate done, int maxMs = 3000)
{
    for (int waited = 0; waited < maxMs; waited += 20)
    {
        if (done())
            return true;

        pump (20);
    }

    return done();
}

// True when a popup menu (or another modal component) is open.
inline bool aMenuIsOpen()
{
    return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0;
}

// True when every pixel of the image has the same colour.
inline bool isBlank (const juce::Image& image)
{
    if (! image.isValid())
        return true;

    const auto first = image.getPixelAt (0, 0);

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) != first)
                return false;

    return true;
}

// The component painted into an image of its size, on a transparent ground.
inline juce::Image render (juce::Component& c)
{
    return c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
}
// True when any pixel of the image is not fully transparent.
inline bool anyVisiblePixel (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() > 0)
                return true;

    return false;
}
} // namespace controltest
