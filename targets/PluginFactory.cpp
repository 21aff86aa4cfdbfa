#include <JuceHeader.h>

#include "dsp/PixelgrindProcessor.h"
#include "ui/look/StyleSheetHooks.h"

// The entry point of both formats: the VST3 wrapper and the standalone
// program build the product here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    StyleSheetHooks::install();

    auto* processor = new PixelgrindProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    processor->finishConstruction();
    return processor;
}
