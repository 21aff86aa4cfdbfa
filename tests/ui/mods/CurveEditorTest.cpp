// The curve editor under mouse and key events while the curve modulator runs
// on an audio thread of its own: the drawing, bending, selecting, copying,
// pasting and deleting never make the audio thread wait or allocate, and a
// curve deleted down to no points modulates nothing.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "dsp/PixelgrindProcessor.h"
#include "modulation/CurveMod.h"
#include "tests/core/AudioThreadHelpers.h"
#include "tests/ui/mods/ModUITestHelpers.h"
#include "ui/mods/CurveEditor.h"
#include "ui/mods/WaveCurveModUI.h"

#include <memory>

namespace
{
using modui::Window;

const juce::KeyPress ctrlC ('c', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress ctrlV ('v', juce::ModifierKeys::ctrlModifier, 0);
const juce::KeyPress del (juce::KeyPress::deleteKey);
} // namespace

TEST (CurveEditor, EditsDownToNoPointsWhileTheModulatorRuns)
{
    PixelgrindProcessor product;
    product.loadDefaultAtStart = false;
    product.prepareToPlay (48000.0, 256);
    auto mod = product.addMod (AutoMod::curveType);
    auto* curveMod = dynamic_cast<CurveMod*> (mod.get());
    ASSERT_NE (curveMod, nullptr);
    mod->addLink (product.bitsParam, 0.3f);

    std::unique_ptr<juce::Component> ui (mod->createEditor());
    auto* editorUI = dynamic_cast<CurveModUI*> (ui.get());
    ASSERT_NE (editorUI, nullptr);
    Window w (*ui, 400, 200);
    auto& ed = editorUI->curveEditor;
    auto& curve = curveMod->getCurve();
    ASSERT_EQ (ed.getWidth(), 392);
    ASSERT_EQ (ed.getHeight(), 120);

    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    midi.ensureSize (1024);

    struct Seen { int points = -1; int selected = -1; };
    std::vector<Seen> seen;
    float bentShare = -1.0f;
    int step = 0;

    const auto measured = audiothread::AudioThread().run (400,
        [&] (int block) -> const juce::AudioBuffer<float>&
        {
            audiothread::fillSine (buffer, block);
            midi.clear();
            product.processBlock (buffer, midi);
            return buffer;
        },
        [&] (int round)
        {
            // One gesture every few rounds, so blocks run in between.
            if (round % 4 != 0)
                return;

            switch (step++)
            {
                case 0: w.doubleClick (ed, { 100.0f, 30.0f }); break;          // a new point, selected
                case 1: w.click (ed, { 300.0f, 110.0f }); break;               // empty space: nothing selected
                case 2:                                                        // bend the segment to the right of it
                    w.dragFromTo (ed, { 246.0f, 15.0f }, { 246.0f, 60.0f });
                    bentShare = curve.getPoint (1).curve_y;
                    break;
                case 3: w.dragFromTo (ed, { 150.0f, 5.0f }, { -5.0f, 125.0f }); break; // a band over two points
                case 4:
                    ed.keyPressed (ctrlC, &ed);
                    w.click (ed, { 300.0f, 110.0f });                          // the place to paste at
                    ed.keyPressed (ctrlV, &ed);
                    break;
                case 5: ed.keyPressed (del, &ed); break;
                case 6: w.doubleClick (ed, { 100.0f, 30.0f }); break;
                case 7: w.doubleClick (ed, { 1.0f, 119.0f }); break;
                default: return;
            }

            seen.push_back ({ curve.getNumPoints(), ed.getSelection().size() });
        });

    ASSERT_GE (seen.size(), 8u);
    EXPECT_EQ (seen[0].points, 3);     // drawn
    EXPECT_EQ (seen[0].selected, 1);
    EXPECT_EQ (seen[1].selected, 0);
    EXPECT_EQ (bentShare, 0.0f) << "dragged below the segment's lower end: the share clamps to 0";
    EXPECT_EQ (seen[3].selected, 2);   // the rubber band took (0, 0) and the drawn point
    EXPECT_EQ (seen[4].points, 4);     // pasted over the end point
    EXPECT_EQ (seen[4].selected, 2);
    EXPECT_EQ (seen[5].points, 2);     // the pasted pair deleted
    EXPECT_EQ (seen[6].points, 1);
    EXPECT_EQ (seen[7].points, 0);

    EXPECT_EQ (measured.allocations, 0);
    EXPECT_TRUE (measured.finite);
    EXPECT_LT (measured.longestBlockMs, 250.0);

    // With no point left the modulator outputs 0, and so moves nothing.

    for (int b = 0; b < 4; ++b)
        product.processBlock (buffer, midi);

    auto state = mod->getCurrentState();
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getLastOutput (256), 0.0f);
    EXPECT_EQ (product.bitsParam->getValueObject()->modulationAmount.load(), 0.0f);

    ui.reset();
}

TEST (CurveEditor, ALoadDropsTheSelectionInsteadOfPointingAtOtherPoints)
{
    Curve curve;
    CurveEditor ed (&curve);
    Window w (ed, 200, 100);

    w.doubleClick (ed, { 100.0f, 50.0f });
    ASSERT_EQ (curve.getNumPoints(), 3);
    ASSERT_EQ (ed.getSelection().size(), 1);

    // A preset load replaces the points under the editor.
    juce::ValueTree record ("curve");
    Curve other;
    Curve::Point a, b, c, d;
    a.x = 0.0f; b.x = 0.2f; c.x = 0.4f; d.x = 0.9f;
    other.setPoints ({ a, b, c, d });
    other.writeToValueTree (record);
    curve.readFromValueTree (record);
    Window::pump (50);

    EXPECT_TRUE (ed.getSelection().isEmpty());
    ed.keyPressed (del, &ed);
    EXPECT_EQ (curve.getNumPoints(), 4) << "nothing selected, nothing deleted";

    // Editing goes on with the loaded points.
    w.doubleClick (ed, { 0.4f * 200.0f, 50.0f });
    EXPECT_EQ (curve.getNumPoints(), 3);
}

TEST (CurveEditor, MovesAGroupByAnyOfItsPointsAndClicksNarrowIt)
{
    Curve curve;
    Curve::Point a, b, c;
    a.x = 0.0f; a.y = 0.0f;
    b.x = 0.5f; b.y = 0.5f;
    c.x = 1.0f; c.y = 0.9f;
    curve.setPoints ({ a, b, c });

    CurveEditor ed (&curve);
    Window w (ed, 200, 100);

    // Shift-clicks build a group of the middle and last points.
    w.click (ed, { 100.0f, 50.0f });
    w.keys = juce::ModifierKeys::shiftModifier;
    w.click (ed, { 199.0f, 10.0f });
    w.keys = 0;
    ASSERT_EQ (ed.getSelection().size(), 2);

    // Dragging the middle one moves both by the same amount; the last stops at the edge.
    w.dragFromTo (ed, { 100.0f, 50.0f }, { 120.0f, 40.0f });
    EXPECT_NEAR (curve.getPoint (1).x, 0.6f, 1.0e-4f);
    EXPECT_NEAR (curve.getPoint (1).y, 0.6f, 1.0e-4f);
    EXPECT_EQ (curve.getPoint (2).x, 1.0f);
    EXPECT_EQ (curve.getPoint (2).y, 1.0f);
    EXPECT_EQ (ed.getSelection().size(), 2);

    // A plain click on one member leaves it alone selected.
    w.click (ed, { 120.0f, 40.0f });
    ASSERT_EQ (ed.getSelection().size(), 1);
    EXPECT_EQ (ed.getSelection()[0], 1);
}
