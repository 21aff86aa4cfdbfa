#pragma once

#include <JuceHeader.h>

#include <functional>

class InternalPlugin;
class MidiParam;

// Marks a control that shows a parameter (sliders and buttons), so the
// modulator rack can tell a press on one while it links.
class ParamLinkableComponent
{
public:
    virtual ~ParamLinkableComponent() = default;
};

// A panel that shows the parameters of one processor (the layout of an
// effect); a control finds its processor through the nearest one above it.
class ProcessorScope
{
public:
    virtual ~ProcessorScope() = default;
    virtual InternalPlugin* getScopeProcessor() const = 0;
};

// Opens the floating view of a parameter's modulation links under a control.
// The modulation views install the factory that builds the view; until one
// is installed nothing opens. Message thread.
namespace LinkViewer
{
// The view it builds owns itself: it deletes itself when it closes (or at
// shutdown). Null when there is nothing to show.
using Factory = std::function<juce::Component* (InternalPlugin& processor, MidiParam& param)>;

// Installs the factory (an empty one removes it).
void setFactory (Factory factory);
bool hasFactory();

// The processor of the nearest ProcessorScope above the control, else of
// the editor that holds it; null when there is none.
InternalPlugin* findProcessorFor (const juce::Component& control);

// The viewer's top-left corner: centred under the control, 2 pixels below
// its screen bounds.
juce::Point<int> placeUnder (juce::Rectangle<int> controlScreenBounds, juce::Point<int> viewerSize);

// Builds the viewer for the control's processor and the parameter, places
// it under the control and puts it on the desktop as a temporary window.
// False when nothing opened.
bool openUnder (juce::Component& control, MidiParam& param);
} // namespace LinkViewer
