#include "core/InternalPlugin.h"
#include "core/MySharedData.h"

InternalPlugin::InternalPlugin (const BusesProperties& buses)
    : juce::AudioPluginInstance (buses), sharedData (getSharedData())
{
    sharedData->registerPlugin (this);
}

InternalPlugin::~InternalPlugin()
{
    sharedData->unregisterPlugin (this);
    params.clear();
}
