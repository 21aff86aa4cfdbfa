#include <JuceHeader.h>

#include "core/InternalPlugin.h"

namespace
{
// Stands in for the product effect until it exists: the processing frame with
// the shared "Enabled" and "Mix" parameters around an effect that passes audio.
class PassThroughProcessor : public InternalPlugin
{
public:
    PassThroughProcessor()
        : InternalPlugin (BusesProperties()
                              .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                              .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        params.add (new MidiParam (&enabledParam));
        params.add (new MidiParam (&mixParam));
        registerParameters();
    }

    const juce::String getName() const override { return "Pixelgrind"; }
    void prepareEffect (double, int) override {}
    void processEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}

    juce::Component* createMainComponent() override
    {
        return new juce::GenericAudioProcessorEditor (*this);
    }
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    auto* processor = new PassThroughProcessor();
    processor->setAsMasterProcessor (true);
    processor->registerParameters();
    return processor;
}
