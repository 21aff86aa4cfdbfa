#pragma once

#include <JuceHeader.h>

#include <array>
#include <atomic>
#include <functional>

#include "dsp/FFTProcessor.h"
#include "ui/look/ColorShiftingComponent.h"

// The analyser's spectrum as a picture with a fading, drifting trail. Not a
// component: a thread ("FFT_Render_Thread") that every 20 ms reads the
// analyser's latest spectrum, keeps a decaying peak of it and paints it into
// a half-resolution picture; its owner (FilterGraph) draws the newest
// finished picture into its own graphics with drawInto.
//
// Threads:
// - message thread: the constructor (which posts the start of the thread),
//   setRenderSize, setSpectrumGradient, setDifferenceMode, drawInto, the
//   destructor (which stops the thread cooperatively: it is told to exit and
//   woken from its wait; no kill).
// - render thread: run and renderFrame. It alone owns the trail image, the
//   point arrays and the back display image and path. At the start of each
//   frame it copies the inputs the message thread sets (sizes, gradient)
//   under displayLock; a resize only records the new size there, the render
//   thread replaces its images and arrays itself at its next frame.
// - displayLock guards frontDisplay, the pending inputs and what drawInto
//   reads (the front image and path); it is held only for those copies and
//   the switch of frontDisplay, and no other lock is taken inside it.
//
// The analyser's queues have one reader: a view reads only while it holds
// the analyser's reader claim (FFTProcessor::claimReader). A second view of
// the same analyser draws nothing until the first is gone.
class FFTGraphView : public juce::Thread
{
public:
    // The options strip: display mode ("Out", "In/Out", "Diff"), colour style
    // ("Spectrum", "Mono", "Highlight") and analysis length ("S", "M", "L").
    // A child of the view's owner. Message thread.
    class GraphOptions : public ColorShiftingComponent
    {
    public:
        explicit GraphOptions (FFTProcessor& analyser);
        ~GraphOptions() override;

        void paint (juce::Graphics&) override;
        void resized() override;
        void mouseEnter (const juce::MouseEvent&) override { repaint(); }
        void mouseExit (const juce::MouseEvent&) override { repaint(); }

        // Toggles each row's chosen button on, the others off, silently.
        void refreshButtons();

        // Called with (display mode, colour style) after a mode or style button.
        std::function<void (int, int)> onChange;

        int getDisplayMode() const noexcept { return displayMode; }
        int getColourStyle() const noexcept { return colourStyle; }
        int getLengthIndex() const noexcept { return lengthIndex; }

        // Analysis lengths of "S", "M" and "L" in milliseconds.
        static constexpr float lengthsMs[3] = { 50.0f, 100.0f, 250.0f };

        juce::OwnedArray<juce::TextButton> modeButtons, lengthButtons;
        juce::OwnedArray<juce::DrawableButton> styleButtons;

    private:
        FFTProcessor& analyser;
        int displayMode = 0, colourStyle = 0, lengthIndex = 0;

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphOptions)
    };

    // startThread false leaves the thread stopped (tests drive renderFrame).
    explicit FFTGraphView (FFTProcessor& analyser, bool startThreadAutomatically = true);
    ~FFTGraphView() override;

    void run() override;

    //==============================================================================
    // Message thread
    // Records the view size; the picture is rendered at half of it (20 to
    // 1024 pixels a side) from the next frame on.
    void setRenderSize (int viewWidth, int viewHeight);
    // Draws the newest finished picture stretched over the view, and strokes
    // its spectrum line. Nothing below a 50 x 50 view.
    void drawInto (juce::Graphics& g);
    // The fill of the picture and of the line: spans x = 0 to the render
    // width in the picture and 0 to the view width on screen.
    void setSpectrumGradient (const juce::ColourGradient& gradient);
    void setDifferenceMode (bool shouldShowDifference) noexcept { differenceMode.store (shouldShowDifference); }
    bool isDifferenceMode() const noexcept { return differenceMode.load(); }

    GraphOptions& getOptions() noexcept { return options; }

    static juce::ColourGradient makeDefaultGradient();

    //==============================================================================
    // Render side: one frame. True when a picture was handed over. Called by
    // run; tests call it while the thread is stopped.
    bool renderFrame();

    // Frames handed over so far (any thread).
    int getNumFramesRendered() const noexcept { return framesRendered.load(); }
    // True while this view holds the analyser's reader claim (any thread).
    bool isReadingAnalyser() const noexcept;

    // Render-side state, for tests (render thread or while it is stopped).
    int getRenderWidth() const noexcept { return renderWidth.load(); }
    int getRenderHeight() const noexcept { return renderHeight.load(); }
    int getNumPoints() const noexcept { return frame.spectrum.size(); }
    float getActivity() const noexcept { return activity; }
    bool isSignalPresent() const noexcept { return signalPresent.load(); }
    const juce::Array<float>& getPeaks() const noexcept { return frame.peaks; }
    // A copy of the path last handed over, in render coordinates (message thread).
    juce::Path getFrontPath() const;

    static constexpr int frameIntervalMs = 20;
    static constexpr float activityMax = 100.0f;
    static constexpr float baseFade = 0.9f;
    static constexpr float diffMinDb = -24.0f, diffMaxDb = 24.0f;

private:
    // What the message thread hands to the render thread.
    struct Inputs
    {
        int viewWidth = 300, viewHeight = 300;
        int renderWidth = 150, renderHeight = 150;
        int sizeSerial = 0;
        juce::ColourGradient renderGradient, viewGradient;
        int gradientSerial = 0;
    };

    // The render thread's own state for its frames.
    struct Frame
    {
        juce::Image renderImage;
        juce::Array<float> spectrum, peaks, raw;
        int width = 0, height = 0;
        int sizeSerial = -1;
        juce::ColourGradient gradient;
        int gradientSerial = -1;
    };

    void takeInputs();
    void buildPath (juce::Path& path, int n, int rw, int rh, bool difference) const;
    void updateActivity();

    FFTProcessor& analyser;
    GraphOptions options;

    juce::CriticalSection displayLock;
    Inputs inputs;                                 // under displayLock
    std::array<juce::Image, 2> displayImages;      // [frontDisplay] under displayLock
    std::array<juce::Path, 2> spectrumPaths;       // [frontDisplay] under displayLock
    std::array<juce::Point<int>, 2> pathSizes;     // the render size of each path
    int frontDisplay = 0;                          // written under displayLock

    Frame frame;                                   // render side
    float activity = 0.0f;                         // render side
    juce::Random random;                           // render side

    std::atomic<bool> differenceMode { false };
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> signalPresent { true };
    std::atomic<int> viewWidth { 300 }, viewHeight { 300 };
    std::atomic<int> renderWidth { 150 }, renderHeight { 150 };
    std::atomic<int> framesRendered { 0 };

    JUCE_DECLARE_WEAK_REFERENCEABLE (FFTGraphView)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FFTGraphView)
};
