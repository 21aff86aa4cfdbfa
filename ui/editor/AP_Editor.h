#pragma once

#include <JuceHeader.h>

#include <memory>

#include "ui/editor/AP_Layout.h"

class InternalPlugin;
class MySharedData;

// The editor window of every effect. It holds one AP_Layout (top bar, effect
// panel, modulator row) and scales it to the window: at least 0.985 of the
// layout's width the layout is scaled to fill it and the height follows;
// narrower, a panel with the "miniview" property shows alone (down to a
// quarter of the layout), any other panel snaps the window back to the
// layout's size. The aspect ratio is the layout's.
//
// Settings (the processor's settings tree): "width" is read when it opens,
// "UISeedColor" too for the top-level processor; both, with "height",
// "contrast" and "sat", are written when it closes.
//
// While the processor's "Live" switch is at 1, pressing the mouse anywhere
// in the window holds "Enabled" on until the release.
//
// Message thread only.
class AP_Editor : public juce::AudioProcessorEditor
{
public:
    static constexpr int minimumWidth = 300;
    static constexpr int minimumHeight = 200;
    // Scales below this fraction of the layout's width leave the scaled view.
    static constexpr float scaleThreshold = 0.985f;
    static constexpr float maximumScale = 2.5f;
    static constexpr float miniViewScale = 0.25f;

    // Takes ownership of effectPanel (may be null); processor is normally an
    // InternalPlugin.
    AP_Editor (juce::Component* effectPanel, juce::AudioPluginInstance* processor);

    // The editor of an effect: the default theme takes the effect's seed
    // colour first (InternalPlugin::getEditorSeedColour), then the effect
    // builds its main panel. Message thread.
    static AP_Editor* create (InternalPlugin& effect);
    ~AP_Editor() override;

    // The editor's size for a stored width: the height from the layout's
    // aspect ratio; when that is taller than maxHeight (> 0), 95 % of
    // maxHeight with the aspect kept.
    static juce::Point<int> sizeForWidth (int width, float layoutWidth, float layoutHeight, int maxHeight);
    // The largest user-area height of the connected displays; 0 without any.
    static int getTallestDisplayHeight();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void parentHierarchyChanged() override;
    void childBoundsChanged (juce::Component* child) override;
    bool keyPressed (const juce::KeyPress& key) override;
    bool keyStateChanged (bool isKeyDown) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

    AP_Layout& getLayout() noexcept { return layout; }
    juce::Component* getEffectPanel() const noexcept { return layout.getEffectPanel(); }

    // Settings keys.
    static constexpr const char* seedKey = "UISeedColor";
    static constexpr const char* widthKey = "width";
    static constexpr const char* heightKey = "height";

private:
    void applyResizeLimits();
    juce::ValueTree getSettings() const;

    AP_Layout layout;
    InternalPlugin* processor = nullptr;
    std::shared_ptr<MySharedData> sharedData;
    juce::TextButton d2dButton { "D2D" };
    bool liveGestureOpen = false;
    int limitsWidth = 0, limitsHeight = 0; // the layout size the limits were made for

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AP_Editor)
};
