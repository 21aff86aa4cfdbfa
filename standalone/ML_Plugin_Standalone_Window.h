#pragma once

#include <JuceHeader.h>

#include <memory>

class MySharedData;

// The standalone program's main window: the processor's editor as its content,
// sized to fit it. Closing it asks the application to quit.
class ML_Plugin_Standalone_Window : public juce::DocumentWindow
{
public:
    static constexpr int minimumWidth = 500;
    static constexpr int minimumHeight = 200;
    static constexpr int titleBarHeight = 20;

    // Takes the processor's editor (may be null) and shows it: the window is
    // first centred at no less than 500 x 200, then resized to fit the editor,
    // keeping its top-left corner.
    ML_Plugin_Standalone_Window (const juce::String& title,
                                 juce::Colour backgroundColour,
                                 std::unique_ptr<juce::Component> editorToShow);
    ~ML_Plugin_Standalone_Window() override;

    void paint (juce::Graphics& g) override;
    void closeButtonPressed() override;

    juce::Component* getEditor() const noexcept { return editor.get(); }

private:
    std::unique_ptr<juce::Component> editor;
    std::shared_ptr<MySharedData> sharedData;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ML_Plugin_Standalone_Window)
};
