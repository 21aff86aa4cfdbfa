#pragma once

#include <JuceHeader.h>

#include "core/ObjectWithParamArray.h"

class MySharedData;

// The processor base of every effect. (Skeleton: the frame, state and
// parameters are filled in with the processor core.)
class InternalPlugin : public juce::AudioPluginInstance,
                       public juce::ChangeBroadcaster,
                       public ObjectWithParamArray
{
public:
    explicit InternalPlugin (const BusesProperties& buses);
    ~InternalPlugin() override;

    bool isTopLevel() const noexcept { return isMaster; }

    const juce::String getName() const override { return "Plugin"; }

protected:
    bool isMaster = false;
    std::shared_ptr<MySharedData> sharedData;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (InternalPlugin)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InternalPlugin)
};
