#include <JuceHeader.h>

#include "dsp/PixelgrindProcessor.h"
#include "online/API_Adaptor.h"
#include "ui/look/StyleSheetHooks.h"

// The entry point of both formats: the VST3 wrapper and the standalone
// program build the product here.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    StyleSheetHooks::install();

    // The host waits on this thread: no web-service call may block it.
    const API_Adaptor::ScopedConstruction constructing;

    auto* processor = new PixelgrindProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    processor->finishConstruction();
    return processor;
}
