/*
 * Builds gallery pages that each show a filter graph driven by a real processor. graphPages()
 * describes each page as a Setup, and the maker in its GalleryPage keeps a copy of it and builds a
 * fresh page on every call. The page's constructor puts the setup into the processor and only then
 * creates the graph on it. The first resize runs settle(), which pushes audio through the
 * processor and dispatches messages until the spectrum has drawn enough frames, then adds the
 * modulation or held press the setup asks for. Painting therefore happens on a graph that already
 * has content.
 */
#include "Gallery.h"

#include <cmath>

#include "dsp/SwayvaneProcessor.h"
#include "ui/graphs/FilterGraph.h"
#include "ui/look/StyleSheet.h"

namespace
{
// A filter effect fed with a signal, and its graph on the theme's background.
class FilterGraphPage : public juce::Component
{
public:
    struct Setup
    {
        int topology = TopologyType::linearSVF;
        int mode = FilterMode::lowpass;
        float cutoffHz = 1200.0f;
        float resonance = 0.5f; // normalised
        bool controls = true;
        bool hovered = true;
        bool modulated = false;
        bool optionsOpen = false;
        bool dragged = false;
        // A negative value means no click on that kind of button. displayMode is read only when
        // optionsOpen is set, while colourStyle is applied with the options open or closed.
        int displayMode = 0, colourStyle = -1;
    };

    explicit FilterGraphPage (Setup s)
        : setup (s)
    {
        processor.loadDefaultAtStart = false;
        processor.setTopology (setup.topology);
        processor.setFilterMode (setup.mode);

        auto* freq = processor.params[SwayvaneProcessor::freqIndex];
        auto* res = processor.params[SwayvaneProcessor::resIndex];

        for (auto* p : { freq, res })
            p->setHeld (true);

        // The two parameters take different routes: the cutoff is given in Hz and has to be
        // converted to the normalised scale, while the resonance is already normalised and goes in
        // unchanged.
        freq->setNormalisedValue (freq->plainToHostNormalised (setup.cutoffHz), false);
        res->setNormalisedValue (setup.resonance, false);
        processor.prepareToPlay (44100.0, 512);

        graph = std::make_unique<FilterGraph> (processor);
        graph->renderOffscreen = true;
        graph->setControlsVisible (setup.controls);
        addAndMakeVisible (*graph);
    }

    // A dragged page leaves the graph with its button held down, so the missing release is sent
    // here, while both the graph and the processor still exist.
    ~FilterGraphPage() override
    {
        if (graph->isDragging())
            graph->mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {},
                                              juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                              juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                              juce::MouseInputSource::defaultTiltY, graph.get(), graph.get(),
                                              juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1, false));

        // The graph works on the processor and has to go first. Reverse member destruction would
        // give the same order now, but the explicit reset keeps it so if the members are ever
        // rearranged.
        graph.reset();
    }

    void resized() override
    {
        graph->setBounds (getLocalBounds().reduced (8));

        // settle() runs once, and not from the constructor, because the press it may send is
        // placed by the graph's mapping from values to pixels, which belongs to a graph that has
        // its bounds.
        if (! settled)
        {
            // Set before the call, because settle() runs the message loop and a further resize
            // arriving from there must not start it again.
            settled = true;
            settle();
        }
    }

    void paint (juce::Graphics& g) override
    {
        g.fillAll (findColour (StyleSheet::backgroundColourId));
    }

private:
    // Noise with two tones, a few blocks at a time, until the spectrum has
    // built up its trail; then a marker with modulation when asked.
    void settle()
    {
        // There is no real pointer over an offscreen page, so the selectors are shown directly.
        if (setup.hovered)
        {
            graph->modeSelector.setVisible (true);
            graph->topologySelector.setVisible (true);
        }

        if (setup.optionsOpen)
        {
            // The synchronous notification lets the button's listeners finish before the options
            // are used below.
            graph->fftButton.setToggleState (true, juce::sendNotificationSync);
            auto& options = graph->getSpectrumView().getOptions();

            // triggerClick() posts its click as a message, so the choice takes effect once the
            // loop further down dispatches messages.
            if (setup.displayMode >= 0)
                options.modeButtons[setup.displayMode]->triggerClick();

            if (setup.colourStyle >= 0)
                options.styleButtons[setup.colourStyle]->triggerClick();
        }
        else if (setup.colourStyle >= 0)
        {
            graph->getSpectrumView().getOptions().styleButtons[setup.colourStyle]->triggerClick();
        }

        juce::AudioBuffer<float> buffer (2, 512);
        juce::MidiBuffer midi;
        auto& view = graph->getSpectrumView();

        // Each round feeds 6 x 512 = 3072 samples, about 70 ms of sound, and ends early once 24
        // frames are drawn. The cap of 60 rounds keeps a view that draws nothing from hanging the
        // gallery: with at most 20 waits of 10 ms per round, the waiting stays near 12 seconds.
        for (int round = 0; round < 60 && view.getNumFramesRendered() < 24; ++round)
        {
            for (int b = 0; b < 6; ++b)
            {
                for (int i = 0; i < 512; ++i)
                {
                    // The sample counter runs on across blocks and rounds, so the tones keep their
                    // phase and no block edge adds a click to the spectrum.
                    const double t = (double) sample++ / 44100.0;
                    // The peaks add up to at most 0.25 + 0.3 + 0.1 = 0.65, which leaves the input
                    // below full scale.
                    const float x = 0.25f * (random.nextFloat() * 2.0f - 1.0f)
                                  + 0.3f * (float) std::sin (juce::MathConstants<double>::twoPi * 220.0 * t)
                                  + 0.1f * (float) std::sin (juce::MathConstants<double>::twoPi * 3300.0 * t);
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                }

                // processBlock() may write to the MIDI buffer as well as read it, so each block
                // starts with an empty one.
                midi.clear();
                processor.processBlock (buffer, midi);
            }

            const int before = view.getNumFramesRendered();

            for (int wait = 0; wait < 20 && view.getNumFramesRendered() == before; ++wait)
                juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        }

        if (setup.modulated)
        {
            auto* freq = processor.params[SwayvaneProcessor::freqIndex];
            auto* res = processor.params[SwayvaneProcessor::resIndex];

            // These display values are written by hand after the last audio block of settle(),
            // with opposite signs for cutoff and resonance so that the two offsets can be told
            // apart.
            for (auto* p : { freq, res })
            {
                auto* vo = p->getValueObject();
                vo->modulationColour.set (juce::Colour (0xff40c0ff));
                vo->modulationAmount = 0.3f;
                vo->displayModulation = p == freq ? 0.18f : -0.22f;

                for (int k = 0; k < ParameterValueObject::historySize; ++k)
                {
                    // The phase grows by 0.1 radian per entry. Sine on the cutoff and cosine on
                    // the resonance make the pair trace an ellipse with half-axes 0.2 and 0.25.
                    const float phase = (float) k / 10.0f;
                    vo->modulationHistory[(size_t) k] = (p == freq ? 0.2f * std::sin (phase) : 0.25f * std::cos (phase));
                }

                vo->historyIndex = ParameterValueObject::historySize;
            }
        }

        if (setup.dragged)
        {
            // A press on the handle, held.
            auto* freq = processor.params[SwayvaneProcessor::freqIndex];
            auto* res = processor.params[SwayvaneProcessor::resIndex];
            // Cutoff gives x and resonance gives y, both read back from the parameters, so the
            // press lands on the handle wherever the setup has put it. The destructor sends the
            // matching release.
            const juce::Point<float> at (graph->valueToX (freq->getValue()), graph->valueToY (res->getValue()));
            const auto now = juce::Time::getCurrentTime();
            graph->mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at,
                                                juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                                juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                                                juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                                                juce::MouseInputSource::defaultTiltY, graph.get(), graph.get(), now, at, now, 1, false));
        }

        // Lets the level window settle on the curve.
        for (int i = 0; i < 60; ++i)
            graph->renderFrame();
    }

    Setup setup;
    SwayvaneProcessor processor;
    std::unique_ptr<FilterGraph> graph;
    // The fixed seed gives every page the same noise on every run.
    juce::Random random { 7 };
    juce::int64 sample = 0;
    bool settled = false;
};

// The lambda holds its own copy of the setup, so the caller may go on changing or reusing its
// variable, and each call of the maker starts from a new processor.
GalleryPage filterPage (const juce::String& name, int w, int h, FilterGraphPage::Setup setup)
{
    return { name, w, h, [setup] { return std::make_unique<FilterGraphPage> (setup); } };
}
} // namespace

std::vector<GalleryPage> graphPages()
{
    std::vector<GalleryPage> pages;

    FilterGraphPage::Setup lowpass;
    lowpass.resonance = 0.72f;
    pages.push_back (filterPage ("graphs-filter-lowpass", 480, 240, lowpass));

    // Copied from the low-pass setup, so the resonance of 0.72 carries over.
    FilterGraphPage::Setup modulated = lowpass;
    modulated.topology = TopologyType::ladder;
    modulated.cutoffHz = 600.0f;
    modulated.modulated = true;
    modulated.hovered = false;
    pages.push_back (filterPage ("graphs-filter-modulated", 480, 240, modulated));

    FilterGraphPage::Setup morph;
    morph.topology = TopologyType::morph;
    morph.mode = FilterMode::lowNotchHigh;
    morph.cutoffHz = 2500.0f;
    morph.optionsOpen = true;
    morph.displayMode = 0;
    morph.colourStyle = 0;
    pages.push_back (filterPage ("graphs-filter-options", 420, 260, morph));

    FilterGraphPage::Setup peak;
    peak.mode = FilterMode::peak;
    peak.cutoffHz = 900.0f;
    peak.resonance = 0.9f;
    // The options stay closed here, so only the colour style is clicked and the default
    // displayMode of 0 has no effect.
    peak.colourStyle = 2;
    pages.push_back (filterPage ("graphs-filter-peak", 360, 200, peak));

    FilterGraphPage::Setup dragged = peak;
    // The copy of the peak setup keeps its 900 Hz cutoff, but the colour choice is withdrawn so
    // that no style button is clicked.
    dragged.colourStyle = -1;
    dragged.mode = FilterMode::bandpass;
    dragged.resonance = 0.6f;
    dragged.hovered = true;
    dragged.dragged = true;
    pages.push_back (filterPage ("graphs-filter-dragged", 360, 200, dragged));

    FilterGraphPage::Setup compact;
    compact.controls = false;
    compact.hovered = false;
    compact.mode = FilterMode::highpass;
    compact.cutoffHz = 300.0f;
    pages.push_back (filterPage ("graphs-filter-compact", 200, 130, compact));

    return pages;
}
