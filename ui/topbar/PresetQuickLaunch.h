#pragma once

#include <JuceHeader.h>

#include "ui/look/ColorShiftingComponent.h"

class InternalPlugin;

// The strip of ten quick-launch preset slots under the top bar. It shows as
// many slots as fit (one per 100 pixels, 4 to 10), reads the slots' names
// from the processor when made and writes them back when deleted.
// Message thread.
class PresetQuickLaunch : public ColorShiftingComponent
{
public:
    // One slot: a click loads its preset, a click on its right end empties
    // it; a click on a free slot stores the preset loaded now.
    class PresetButton : public ColorShiftingComponent,
                         private juce::AudioProcessorListener,
                         private juce::AsyncUpdater
    {
    public:
        explicit PresetButton (InternalPlugin* processor);
        ~PresetButton() override;

        juce::String presetName; // empty for a free slot

        static constexpr int clearZoneWidth = 25;
        static constexpr const char* freeSlotText = " - set - ";

        void paint (juce::Graphics&) override;
        void mouseDown (const juce::MouseEvent&) override;

    private:
        void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}
        // Any thread: posts a repaint (no allocation, repeated calls coalesce).
        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override { triggerAsyncUpdate(); }
        void handleAsyncUpdate() override { repaint(); }

        InternalPlugin* processor;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetButton)
    };

    explicit PresetQuickLaunch (InternalPlugin* processor);
    ~PresetQuickLaunch() override;

    static constexpr int numSlots = 10;

    // The number of slots shown at a width.
    static int getNumShownSlots (int width);

    PresetButton& getButton (int slot) { return *buttons[slot]; }

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    InternalPlugin* processor;
    juce::OwnedArray<PresetButton> buttons;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PresetQuickLaunch)
};
