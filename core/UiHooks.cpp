/*
 * Keeps one atomic pointer to the installed user interface hooks. The static calls read it through
 * get on each use and fall back to a null, a default colour or no action.
 */
#include "core/UiHooks.h"

#include <atomic>

namespace
{
std::atomic<UiHooks*> installedHooks { nullptr };
} // namespace

UiHooks* UiHooks::get() noexcept
{
    return installedHooks.load (std::memory_order_acquire);
}

UiHooks* UiHooks::install (UiHooks* hooks) noexcept
{
    // Release makes the new hooks' construction visible to the acquire load in get; acquire does
    // the same for the old pointer handed back to the caller.
    return installedHooks.exchange (hooks, std::memory_order_acq_rel);
}

void UiHooks::notifyUser (const juce::String& text)
{
    if (auto* hooks = get())
        hooks->showMessage (text);
}

juce::Colour UiHooks::findThemeColour (ThemeColour role, juce::Colour fallback)
{
    if (auto* hooks = get())
        return hooks->getThemeColour (role, juce::MessageManager::existsAndIsCurrentThread());

    return fallback;
}

juce::Component* UiHooks::createPanelFor (InternalPlugin& effect)
{
    if (auto* hooks = get())
        return hooks->createEffectPanel (effect);

    return nullptr;
}

juce::Component* UiHooks::createEditorFor (AutoMod& mod)
{
    if (auto* hooks = get())
        return hooks->createModEditor (mod);

    return nullptr;
}

void UiHooks::closeWindows()
{
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return;

    if (auto* hooks = get())
        hooks->closeDesktopWindows();
}
