/*
 * Chooses the panel by testing the effect's concrete type, first match first. The new panel keeps
 * a reference to the effect, so the caller must delete the panel before the effect goes.
 */
#include "ui/panels/EffectPanels.h"

#include "dsp/PixelgrindProcessor.h"
#include "dsp/SpanlarkProcessor.h"
#include "dsp/SwayvaneProcessor.h"
#include "ui/panels/PixelgrindUI.h"
#include "ui/panels/SpanlarkUI.h"
#include "ui/panels/SwayvaneUI.h"

juce::Component* createEffectPanel (InternalPlugin& effect)
{
    if (auto* product = dynamic_cast<PixelgrindProcessor*> (&effect))
        return new PixelgrindUI (*product);

    if (auto* filter = dynamic_cast<SwayvaneProcessor*> (&effect))
        return new SwayvaneUI (*filter);

    if (auto* spreader = dynamic_cast<SpanlarkProcessor*> (&effect))
        return new SpanlarkUI (*spreader);

    return nullptr;
}
