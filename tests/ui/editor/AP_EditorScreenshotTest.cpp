// Opens the product and its editor on the (virtual) display, plays a
// generated signal through it on an audio thread, lets the message loop run
// and writes the editor's pictures to <build>/screenshots: the default size
// with the modulator row, the same on a 2x display, the window dragged to
// twice its width, and the mini view.

#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "dsp/PixelgrindProcessor.h"
#include "tests/ui/ScreenshotHelpers.h"
#include "ui/editor/AP_Editor.h"
#include "ui/graphs/Goniometer.h"
#include "ui/look/StyleSheet.h"
#include "ui/panels/PixelgrindUI.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
using screenshot::distinctColours;
using screenshot::write;
// A stereo signal with a slowly turning image: a chord, a little noise, and
// the right channel a few samples late.
class SignalThread
{
public:
    explicit SignalThread (PixelgrindProcessor& p) : processor (p)
    {
        processor.prepareToPlay (48000.0, blockSize);
        thread = std::thread ([this] { run(); });
    }

    ~SignalThread()
    {
        stop = true;
        thread.join();
    }

private:
    static constexpr int blockSize = 256;

    void run()
    {
        juce::AudioBuffer<float> buffer (2, blockSize);
        juce::MidiBuffer midi;
        juce::Random random (7);
        double t = 0.0;

        while (! stop.load())
        {
            for (int i = 0; i < blockSize; ++i, t += 1.0 / 48000.0)
            {
                const double swing = 0.5 + 0.5 * std::sin (juce::MathConstants<double>::twoPi * 0.3 * t);
                const auto tone = [t] (double delay)
                {
                    const double u = t - delay;
                    return 0.35 * std::sin (juce::MathConstants<double>::twoPi * 110.0 * u)
                         + 0.2 * std::sin (juce::MathConstants<double>::twoPi * 277.0 * u)
                         + 0.12 * std::sin (juce::MathConstants<double>::twoPi * 659.0 * u);
                };

                buffer.setSample (0, i, (float) (tone (0.0) + 0.03 * (random.nextFloat() - 0.5f)));
                buffer.setSample (1, i, (float) (tone (swing * 0.0008) + 0.03 * (random.nextFloat() - 0.5f)));
            }

            midi.clear();
            processor.processBlock (buffer, midi);
            std::this_thread::sleep_for (std::chrono::milliseconds (5));
        }
    }

    PixelgrindProcessor& processor;
    std::atomic<bool> stop { false };
    std::thread thread;
};

void pump (int ms)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (ms);
}

bool differ (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return true;

    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return true;

    return false;
}
} // namespace

TEST (AP_Editor, ScreenshotsShowTheWholeEditorWithAMovingScope)
{
    ASSERT_GT (juce::Desktop::getInstance().getDisplays().displays.size(), 0) << "needs a display (xvfb)";

    PixelgrindProcessor product;
    product.setAsMasterProcessor (true);
    auto settings = getSharedData()->getSettings (product.getName());
    settings.removeProperty (AP_Editor::widthKey, nullptr);
    settings.removeProperty (AP_Editor::seedKey, nullptr);

    // Noise loud enough for the filter's spectrum to show.
    product.noiseParam->setPlainValue (-18.0f);
    product.noiseModeParam->setPlainValue (0.0f);

    SignalThread signal (product);
    std::unique_ptr<AP_Editor> editor (dynamic_cast<AP_Editor*> (product.createEditor()));
    ASSERT_NE (editor, nullptr);
    auto* panel = dynamic_cast<PixelgrindUI*> (editor->getEffectPanel());
    ASSERT_NE (panel, nullptr);

    editor->getLayout().showAutomationTools (true);
    editor->setSize (620, editor->getHeight());
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setTopLeftPosition (40, 40);
    editor->setVisible (true);

    // The graphs start drawing half a second after the editor opened.
    pump (1500);

    const auto scopeArea = [&]
    {
        auto& scope = panel->getScope();
        return editor->getLocalArea (&scope, scope.getLocalBounds());
    };

    const auto first = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    write (first, "editor-default");
    EXPECT_GT (distinctColours (first), 50);
    const auto scopeBefore = first.getClippedImage (scopeArea()).createCopy();

    pump (400);
    const auto later = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    EXPECT_TRUE (differ (scopeBefore, later.getClippedImage (scopeArea()))) << "the scope did not move";

    write (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), "editor-default@2x");

    // The window dragged to twice the layout's width: everything scales.
    editor->setSize (2 * editor->getLayout().getWidth(), editor->getHeight());
    pump (300);
    const auto doubled = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    write (doubled, "editor-2x-window");
    EXPECT_GT (distinctColours (doubled), 50);

    // The mini view: the scope alone.
    editor->setSize (300, 160);
    pump (600);
    ASSERT_TRUE (editor->getLayout().miniViewActive);
    const auto mini = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    write (mini, "editor-mini");
    EXPECT_GT (distinctColours (mini), 5);

    // And the product as it first opens (no modulator row).
    editor = nullptr;
    settings.removeProperty (AP_Editor::widthKey, nullptr);
    editor.reset (dynamic_cast<AP_Editor*> (product.createEditor()));
    editor->addToDesktop (juce::ComponentPeer::windowHasTitleBar);
    editor->setVisible (true);
    pump (1000);
    write (editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f), "editor-first-open");
    write (editor->createComponentSnapshot (editor->getLocalBounds(), true, 2.0f), "editor-first-open@2x");

    // Under a light theme, as the colour picker would set it.
    if (auto* sheet = StyleSheet::getDefaultStyleSheet())
    {
        const auto seed = sheet->findColour (StyleSheet::seedColourId);
        sheet->setSeedColour (juce::Colour (0xffe8dcc0));
        editor->sendLookAndFeelChange();
        pump (400);
        const auto light = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
        write (light, "editor-light");
        EXPECT_GT (distinctColours (light), 50);
        sheet->setSeedColour (seed);
    }

    editor = nullptr;
}
