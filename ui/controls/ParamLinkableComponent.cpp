/*
 * Finds the processor a control belongs to and opens the view of a parameter's links beneath it.
 * The view comes from a factory kept in one process-wide slot, so openUnder returns false and
 * shows nothing until setFactory has filled it, and likewise when no processor or view is found.
 */
#include "ui/controls/ParamLinkableComponent.h"

#include "core/InternalPlugin.h"
#include "core/MidiParam.h"

namespace
{
LinkViewer::Factory& factorySlot()
{
    static LinkViewer::Factory factory;
    return factory;
}
} // namespace

void LinkViewer::setFactory (Factory factory)
{
    factorySlot() = std::move (factory);
}

bool LinkViewer::hasFactory()
{
    return factorySlot() != nullptr;
}

InternalPlugin* LinkViewer::findProcessorFor (const juce::Component& control)
{
    // Starts at the parent and passes over a scope with a null processor; the first editor ends
    // the walk, even when its processor is no InternalPlugin.
    for (auto* c = control.getParentComponent(); c != nullptr; c = c->getParentComponent())
    {
        if (auto* scope = dynamic_cast<const ProcessorScope*> (c))
            if (auto* p = scope->getScopeProcessor())
                return p;

        if (auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (c))
            return dynamic_cast<InternalPlugin*> (editor->getAudioProcessor());
    }

    return nullptr;
}

juce::Point<int> LinkViewer::placeUnder (juce::Rectangle<int> controlScreenBounds, juce::Point<int> viewerSize)
{
    return { controlScreenBounds.getX() + controlScreenBounds.getWidth() / 2 - viewerSize.x / 2,
             controlScreenBounds.getBottom() + 2 };
}

bool LinkViewer::openUnder (juce::Component& control, MidiParam& param)
{
    auto& factory = factorySlot();

    if (factory == nullptr)
        return false;

    auto* processor = findProcessorFor (control);

    if (processor == nullptr)
        return false;

    auto* viewer = factory (*processor, param);

    if (viewer == nullptr)
        return false;

    viewer->setVisible (true);
    // The factory must already have sized the viewer: a control at x 100, 60 wide, puts a 200 wide
    // viewer at x 30.
    viewer->setTopLeftPosition (placeUnder (control.getScreenBounds(), { viewer->getWidth(), viewer->getHeight() }));
    viewer->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    return true;
}
