/*
 * Lays out two modulator editors, one for a waveform generator and one for a drawn curve, each
 * with a graph over the top 60 percent and parameter sliders below. The sliders work on the
 * modulator's own parameters, and the graphs on its generator or curve object, so the modulator
 * must outlive them; the reference held by the AutoModUI base ensures that. Only the curve editor
 * runs a timer here, to pass on the playback phase.
 */
#include "ui/mods/WaveCurveModUI.h"

#include "core/MidiParam.h"
#include "modulation/CurveMod.h"
#include "modulation/WaveGenMod.h"

namespace
{
void setUp (juce::Component& owner, ML_Slider& s, const juce::String& tooltip)
{
    s.setTooltip (tooltip);
    owner.addAndMakeVisible (s);
}
} // namespace

//==============================================================================
WaveGenModUI::WaveGenModUI (WaveGenMod* m)
    : AutoModUI (m),
      freq (m->freqParam.get()), amp (m->ampParam.get()), skew (m->skewParam.get()),
      phase (m->phaseParam.get()), sync (m->syncParam.get()), range (m->rangeParam.get()),
      graph (m->getGenerator())
{
    setName ("waveGenModUI");
    graph.setParameters (m->freqParam.get(), m->ampParam.get());

    setUp (*this, freq, "Frequency\nAdjust the speed of the LFO.");
    setUp (*this, amp, "Amplitude\nAdjust the depth of the modulation.");
    setUp (*this, skew, "Skew\nAdjust the symmetry of the waveform.");
    setUp (*this, phase, "Phase\nAdjust the starting point of the waveform.");
    setUp (*this, sync, "Sync\nLock the LFO to host tempo.");
    setUp (*this, range, "Range\nAdjust the vertical range of the modulation.");
    addAndMakeVisible (graph);
}

WaveGenModUI::~WaveGenModUI() = default;

void WaveGenModUI::paint (juce::Graphics&)
{
    updateColours();
}

void WaveGenModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    graph.setBounds (4, 0, w - 8, (int) (h * 0.6));
    // Four slider columns and a half column for the two stacked toggles. At a width of 250, u is
    // 55.6, so the toggles start at x = 224 and are 25 wide.
    const float u = (float) w / 4.5f;

    // Reached below 45 pixels; the graph has its new size by then, while the sliders keep their
    // old one.
    if (u < 10.0f)
        return;

    const float top = (float) graph.getBottom() + 4.0f;
    const float rowH = (float) h - top;
    ML_Slider* row[] = { &freq, &amp, &skew, &phase };

    for (int k = 0; k < 4; ++k)
        row[k]->setBounds ((int) ((float) k * u), (int) top, (int) u, (int) rowH);

    sync.setBounds ((int) (4.0f * u + 2.0f), (int) top, (int) (u * 0.5f - 2.0f), (int) (rowH * 0.5f));
    range.setBounds ((int) (4.0f * u + 2.0f), (int) (rowH * 0.5f + top), (int) (u * 0.5f - 2.0f), (int) (rowH * 0.5f));
}

//==============================================================================
CurveModUI::CurveModUI (CurveMod* m)
    : AutoModUI (m), curveMod (m), curveEditor (&m->getCurve()),
      length (m->lengthParam.get()), loop (m->loopModeParam.get()), sync (m->syncParam.get()), range (m->rangeParam.get())
{
    setName ("curveModUI");
    addAndMakeVisible (curveEditor);
    length.labelOnly = true;
    setUp (*this, length, "Length: Adjust the duration of the curve sweep (bars/beats).");
    setUp (*this, loop, "Loop: repeat the curve continuously, or play once (one-shot).");
    setUp (*this, sync, "Sync: Lock the curve to host tempo.");
    setUp (*this, range, "Mode: +/- for bipolar output, + for unipolar output.");
    // About 30 updates a second, started once the child controls are in place.
    startTimer (33);
}

CurveModUI::~CurveModUI()
{
    stopTimer();
}

void CurveModUI::timerCallback()
{
    if (curveMod == nullptr)
        return;

    // The phase is stored in the curve object, which the curve editor was given at construction,
    // before the repaint is requested, so the redraw finds the new position there.
    curveMod->getCurve().playPosition.store (curveMod->getCurrentPhase());
    curveEditor.repaint();
}

void CurveModUI::resized()
{
    const int w = getWidth(), h = getHeight();
    curveEditor.setBounds (4, 0, w - 8, (int) (h * 0.6));

    if (w < 40)
        return;

    const float top = (float) curveEditor.getBottom() + 4.0f;
    // The height left under the graph sets the size of the controls, not the width: at 250 x 130,
    // top is 82 and d is 48, so the loop control starts at 154 and the sync and range pair, each
    // 24 high, at 202.
    const float d = (float) h - top;
    length.setBounds (0, (int) top, (int) d, (int) d);
    loop.setBounds ((int) ((float) w - 2.0f * d), (int) top, (int) d, (int) d);
    sync.setBounds ((int) ((float) w - d), (int) top, (int) d, (int) (d * 0.5f));
    range.setBounds ((int) ((float) w - d), (int) (d * 0.5f + top), (int) d, (int) (d * 0.5f));
}
