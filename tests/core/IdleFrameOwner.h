#pragma once

#include <JuceHeader.h>

#include "core/ProcessingFrame.h"

// A frame owner with no effect: for parts that need a frame but no audio.
struct IdleFrameOwner : ProcessingFrame::Owner
{
    bool isTopLevel() const override { return false; }
    bool mixesWhenEmbedded() const override { return false; }
    bool isLoading() override { return false; }
    bool isSaving() override { return false; }
    bool isEnabled() const override { return true; }
    float getMixPercent() const override { return 100.0f; }
    void beginChunk (juce::AudioBuffer<float>&, const juce::MidiBuffer&) override {}
    void runEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    void endChunk() override {}
};
