// The kinds' editors: made by their modulators, painted by mouse (sequencer
// steps, ADSR slopes and sustain), and opened, edited and closed while audio
// runs without the audio thread waiting or allocating.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MidiParam.h"
#include "dsp/PixelgrindProcessor.h"
#include "modulation/ADSRMod.h"
#include "modulation/MetaMod.h"
#include "modulation/SeqMod.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/ui/mods/ModUITestHelpers.h"
#include "ui/mods/ADSRModUI.h"
#include "ui/mods/ModUIBase.h"
#include "ui/mods/SeqModUI.h"

#include <memory>

using modui::Window;

TEST (AutoMod, EveryKindMakesItsEditor)
{
    struct Case { int kind; const char* name; };
    const Case cases[] = {
        { AutoMod::emptyType, "blankModUI" }, { AutoMod::waveType, "waveGenModUI" },
        { AutoMod::envFollowerType, "envFollModUI" }, { AutoMod::adsrType, "adsrModUI" },
        { AutoMod::sequencerType, "seqModUI" }, { AutoMod::curveType, "curveModUI" },
        { AutoMod::audioType, "audioModUI" },
    };

    for (const auto& c : cases)
    {
        auto mod = AutoMod::create (c.kind);
        ASSERT_NE (mod, nullptr) << c.kind;
        std::unique_ptr<juce::Component> editor (mod->createEditor());
        ASSERT_NE (editor, nullptr) << c.kind;
        EXPECT_EQ (editor->getName(), juce::String (c.name));

        // It keeps its modulator alive.
        const int refs = mod->getReferenceCount();
        editor.reset();
        EXPECT_LT (mod->getReferenceCount(), refs) << c.kind;
    }

    // The meta knob is shown by the rack's panel, not by an editor of its own.
    MetaMod meta;
    EXPECT_EQ (std::unique_ptr<juce::Component> (meta.createEditor()), nullptr);
}

TEST (SeqModUI, PaintsTheStepsTheMouseCrosses)
{
    auto mod = AutoMod::create (AutoMod::sequencerType);
    auto* seq = dynamic_cast<SeqMod*> (mod.get());
    ASSERT_NE (seq, nullptr);
    seq->stepsParam->setPlainValue (16.0f);
    seq->setAllSteps (0.0f);

    std::unique_ptr<juce::Component> ui (mod->createEditor());
    auto* editor = dynamic_cast<SeqModUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    Window w (*ui, 480, 200);
    auto& graph = editor->graph;
    const float gw = (float) graph.getWidth(), gh = (float) graph.getHeight();

    // A fast drag along the top from step 2 to step 9: every step passed is +1.
    w.dragFromTo (graph, { gw * 2.5f / 16.0f, 1.0f }, { gw * 9.5f / 16.0f, 1.0f }, 2);

    for (int s = 0; s < 16; ++s)
    {
        const float v = seq->getEntry (seq->stepIndexAt ((s + 0.5) / 16.0));

        if (s >= 2 && s <= 9)
            EXPECT_NEAR (v, 1.0f, 0.02f) << "step " << s;
        else
            EXPECT_EQ (v, 0.0f) << "step " << s;
    }

    // A click at the bottom sets one step to -1; the clear button has room
    // and clears everything.
    w.click (graph, { gw * 12.5f / 16.0f, gh - 1.0f });
    EXPECT_NEAR (seq->getEntry (seq->stepIndexAt (12.5 / 16.0)), -1.0f, 0.02f);
    ASSERT_GT (editor->clearStepsButton.getWidth(), 10);
    ASSERT_TRUE (editor->clearStepsButton.isShowing());
    w.click (editor->clearStepsButton, { 5.0f, 5.0f });

    for (int i = 0; i < seq->getNumEntries(); ++i)
        ASSERT_EQ (seq->getEntry (i), 0.0f) << i;
}

TEST (ADSRModUI, DragsTheSlopesAndTheSustain)
{
    auto mod = AutoMod::create (AutoMod::adsrType);
    auto* adsr = dynamic_cast<ADSRMod*> (mod.get());
    ASSERT_NE (adsr, nullptr);
    adsr->sustainParam->setNormalisedValue (0.2f, false);
    adsr->attackSlopeParam->setNormalisedValue (0.5f, false);

    std::unique_ptr<juce::Component> ui (mod->createEditor());
    auto* editor = dynamic_cast<ADSRModUI*> (ui.get());
    ASSERT_NE (editor, nullptr);
    Window w (*ui, 400, 200);
    auto& graph = editor->graph;
    Window::pump (30);
    graph.rebuildPaths();

    const float w3 = (graph.attackWidth + graph.decayWidth + graph.sustainWidth * 0.5f) * (float) graph.getWidth();
    const float w1 = graph.attackWidth * 0.5f * (float) graph.getWidth();

    // Up by 50 pixels in the sustain column: half the range more.
    w.dragFromTo (graph, { w3, 60.0f }, { w3, 10.0f });
    EXPECT_EQ (graph.getHoverStage(), 3);
    EXPECT_NEAR (adsr->sustainParam->getNormalisedValue(), 0.7f, 0.02f);

    // Much further than 100 pixels stops at the end of the range.
    w.dragFromTo (graph, { w3, 110.0f }, { w3, -200.0f });
    EXPECT_NEAR (adsr->sustainParam->getNormalisedValue(), 1.0f, 1.0e-6f);

    // Down by 30 pixels in the attack column: the attack slope grows by 0.3.
    w.dragFromTo (graph, { w1, 20.0f }, { w1, 50.0f });
    EXPECT_EQ (graph.getHoverStage(), 1);
    EXPECT_NEAR (adsr->attackSlopeParam->getNormalisedValue(), 0.8f, 0.02f);

    // "Sync" has a place of its own in the knob row.
    EXPECT_GT (editor->sync.getWidth(), 0);
    EXPECT_GT (editor->sync.getHeight(), 0);
    EXPECT_FALSE (editor->sync.getBounds().intersects (editor->release.getBounds()));
}

TEST (ModEditors, OpenEditAndCloseWhileAudioRuns)
{
    PixelgrindProcessor product;
    product.loadDefaultAtStart = false;
    product.prepareToPlay (48000.0, 256);
    const int kinds[] = { AutoMod::waveType, AutoMod::envFollowerType, AutoMod::adsrType,
                          AutoMod::sequencerType, AutoMod::curveType, AutoMod::audioType };

    for (auto k : kinds)
    {
        auto mod = product.addMod (k);
        ASSERT_NE (mod, nullptr) << k;
        mod->addLink (product.bitsParam, 0.1f);
    }

    ASSERT_EQ (product.getNumMods(), 7);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);
    std::unique_ptr<juce::Component> editor;
    std::unique_ptr<Window> window;
    int opened = 0;

    const auto measured = audiothread::AudioThread().run (300,
        [&] (int block) -> const juce::AudioBuffer<float>&
        {
            audiothread::fillSine (buffer, block);
            midi.clear();
            product.processBlock (buffer, midi);
            return buffer;
        },
        [&] (int round)
        {
            const int phase = round % 6;

            if (phase == 0 && editor == nullptr)
            {
                auto mod = product.getMod (1 + opened % 6);

                if (mod == nullptr)
                {
                    ADD_FAILURE() << "no modulator " << 1 + opened % 6;
                    return;
                }

                editor.reset (mod->createEditor());

                if (editor == nullptr)
                {
                    ADD_FAILURE() << "no editor for kind " << mod->getModType();
                    return;
                }

                window = std::make_unique<Window> (*editor, 300, 150);
                ++opened;
            }
            else if (phase == 2 && editor != nullptr)
            {
                // Drag across the middle of whatever the editor shows.
                window->dragFromTo (*editor, { 60.0f, 40.0f }, { 200.0f, 20.0f }, 4);
            }
            else if (phase == 4 && editor != nullptr)
            {
                juce::Image canvas (juce::Image::ARGB, editor->getWidth(), editor->getHeight(), true);
                juce::Graphics g (canvas);
                editor->paintEntireComponent (g, true);
                window.reset();
                editor.reset();
            }
        });

    window.reset();
    editor.reset();
    EXPECT_GE (measured.blocks, 300);
    EXPECT_GE (opened, 12);

    for (int i = 1; i < product.getNumMods(); ++i)
        EXPECT_NE (std::unique_ptr<juce::Component> (product.getMod (i)->createEditor()), nullptr) << i;
    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);
    EXPECT_LT (measured.longestBlockMs, 250.0);
}
