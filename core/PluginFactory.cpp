/*
 * Builds the processor for the framework, made master before its parameters are registered.
 */
#include <JuceHeader.h>

#include "dsp/PixelgrindProcessor.h"

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new PixelgrindProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    return processor;
}
