// With the controls showing and working, the audio thread still neither
// allocates nor waits: the blocks run on a thread of their own while the
// message thread paints sliders and buttons, ticks their timers and drags.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/CustomPlayHead.h"
#include "modulation/AutoMod.h"
#include "modulation/WaveGenMod.h"
#include "tests/AllocationCounter.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/core/FrameTestHelpers.h"
#include "tests/ui/controls/ControlTestHelpers.h"
#include "ui/controls/ML_Button.h"
#include "ui/controls/ML_Slider.h"

TEST (ML_Slider, NothingAllocatesOnTheAudioThreadWhileControlsShowAndMove)
{
    frametest::TestEffect fx (true);
    auto* drive = new MidiParam ("Drive", juce::NormalisableRange<float> (0.0f, 1.0f));
    auto* tone = new MidiParam ("Tone", juce::NormalisableRange<float> (20.0f, 20000.0f));
    tone->setSkewForCentre (1000.0f);
    tone->setUnits ("Hz");
    fx.params.add (drive);
    fx.params.add (tone);
    fx.registerParameters();

    // As the top-level processor of an editor does: modulation is shown.
    for (auto* p : { drive, tone })
        p->publishModulation = true;

    auto lfo = fx.addMod (AutoMod::waveType);
    ASSERT_NE (lfo, nullptr);
    lfo->addLink (tone, 0.5f);

    if (auto* wave = dynamic_cast<WaveGenMod*> (lfo.get()))
    {
        for (auto [param, plain] : { std::pair<MidiParam*, float> { wave->freqParam.get(), 7.0f }, { wave->ampParam.get(), 100.0f } })
            param->setNormalisedValue (param->plainToHostNormalised (plain), false);
    }

    CustomPlayHead host;
    fx.setPlayHead (&host);
    fx.prepareToPlay (48000.0, 256);

    // The panel: a knob, a bar and a vertical bar per parameter, and the
    // enable switch.
    juce::Component panel;
    panel.setSize (400, 300);
    juce::OwnedArray<ML_Slider> sliders;
    int x = 0;

    for (auto* p : { drive, tone })
    {
        p->setHeld (true);

        for (auto bounds : { juce::Rectangle<int> (x, 0, 60, 60), juce::Rectangle<int> (x, 80, 160, 30),
                             juce::Rectangle<int> (x + 170, 0, 24, 120) })
        {
            auto* s = sliders.add (new ML_Slider (p));
            panel.addAndMakeVisible (s);
            s->setBounds (bounds);
        }

        x += 200;
    }

    fx.enabledParam.setHeld (true);
    ML_Button button (&fx.enabledParam);
    panel.addAndMakeVisible (button);
    button.setBounds (0, 200, 40, 24);

    juce::Image canvas (juce::Image::ARGB, panel.getWidth(), panel.getHeight(), true);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    const auto measured = audiothread::AudioThread().run (200, [&] (int block) -> const juce::AudioBuffer<float>&
    {
        audiothread::fillSine (buffer, block);
        midi.clear();
        fx.processBlock (buffer, midi);
        return buffer;
    },
    [&] (int round)
    {
        for (auto* s : sliders)
            s->timerCallback();

        auto* knob = sliders[round % sliders.size()];
        controltest::Gesture drag { *knob, { 10.0f, 10.0f } };
        drag.press();
        drag.dragTo ({ 10.0f + (float) (round % 40), 10.0f });
        drag.release ({ 10.0f + (float) (round % 40), 10.0f }, true);

        if (round % 10 == 0)
        {
            button.mouseDown (controltest::mouseEvent (button, { 5.0f, 5.0f }, controltest::left, { 5.0f, 5.0f }));
            button.mouseUp (controltest::mouseEvent (button, { 5.0f, 5.0f }));
        }

        canvas.clear (canvas.getBounds());
        juce::Graphics g (canvas);
        panel.paintEntireComponent (g, true);
    });

    EXPECT_EQ (measured.blocks, 200);
    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);

    // The modulation reached the display: the tone's knobs saw it move.
    EXPECT_TRUE (sliders[3]->getTrail().isModulating() || sliders[3]->getTrail().isFading());
}
