/*
 * Fills each block with one constant taken from the metaParam knob, then pushes the state's
 * display value.
 */
#include "modulation/MetaMod.h"

#include "core/MidiParam.h"

MetaMod::MetaMod()
{
    metaParam = std::make_unique<MidiParam> ("Meta", juce::NormalisableRange<float> (-100.0f, 100.0f));
    metaParam->setUnits ("%");
    metaParam->setDefaultValue (0.0f, false);
    metaParam->setNormalisedValue (metaParam->plainToHostNormalised (0.0f), false);
    metaParam->publishModulation = true;

    setModType (metaType);
}

MetaMod::~MetaMod()
{
    metaParam.reset();
}

void MetaMod::process (ModState& state)
{
    float x = metaParam->getCurrentValue() / 100.0f;
    // A knob at 50 % gives 0.5. A value that is not finite becomes 0, the knob's centre, so it
    // moves nothing.
    x = std::isfinite (x) ? juce::jlimit (-1.0f, 1.0f, x) : 0.0f;

    const int n = juce::jmax (0, state.blockLength);
    state.extendOutput (n);

    if (n > 0)
        juce::FloatVectorOperations::fill (state.output.data(), x, n);

    pushDisplayValue (state);
}
