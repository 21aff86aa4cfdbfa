/*
 * Resolves a parameter to its link target and then adds, resets or removes the modulator's link
 * there, doing nothing if the target, its value object or the modulator is null.
 */
#include "ui/mods/ModLinks.h"

#include "core/MidiParam.h"

MidiParam* linkTargetFor (MidiParam* param)
{
    if (param == nullptr)
        return nullptr;

    param->findSharingParam();

    if (auto* sharer = param->getSharingParam())
        return sharer;

    return param;
}

void toggleModLink (MidiParam* param, AutoMod::Ptr mod, bool toggle)
{
    auto* target = linkTargetFor (param);

    if (target == nullptr || mod == nullptr || target->getValueObject() == nullptr)
        return;

    const int c = mod->findLink (target);

    if (c < 0)
    {
        mod->addLink (target, 0.5f);
        return;
    }

    if (! toggle)
    {
        mod->setLinkDepth (c, 0.5f);
        return;
    }

    if (mod->getLinks()[c].depth != 0.0f)
        mod->removeLink (c);
    else
        mod->setLinkDepth (c, 0.5f);
}

void toggleModLink (MidiParam* param, AutoMod::Ptr mod)
{
    // Read live from the keyboard, since menu callbacks call this without a mouse event.
    const auto mods = juce::ModifierKeys::getCurrentModifiersRealtime();
    toggleModLink (param, std::move (mod), mods.isShiftDown() || mods.isCtrlDown() || mods.isAltDown());
}
