/*
 * Builds a window around an editor that it owns, and turns the close button into a quit request to
 * the application instead of deleting anything itself.
 */
#include "standalone/ML_Plugin_Standalone_Window.h"

#include "core/MySharedData.h"
#include "ui/look/StyleSheet.h"

ML_Plugin_Standalone_Window::ML_Plugin_Standalone_Window (const juce::String& title,
                                                          juce::Colour backgroundColour,
                                                          std::unique_ptr<juce::Component> editorToShow)
    : juce::DocumentWindow (title, backgroundColour, juce::DocumentWindow::allButtons, true),
      editor (std::move (editorToShow)),
      sharedData (getSharedData())
{
    setTitleBarHeight (titleBarHeight);
    setResizable (true, false);

    // A missing editor counts as 0 x 0 and gives 500 x 200; an editor of 800 x 150 gives 800 x 200
    // at first.
    const int width = editor != nullptr ? editor->getWidth() : 0;
    const int height = editor != nullptr ? editor->getHeight() : 0;
    centreWithSize (juce::jmax (width, minimumWidth), juce::jmax (height, minimumHeight));

    if (editor != nullptr)
    {
        // Non-owned, because the editor member does the deleting; content owned by the window as
        // well would be deleted twice.
        setContentNonOwned (editor.get(), true);
        editor->resized();
    }

    setVisible (true);
}

ML_Plugin_Standalone_Window::~ML_Plugin_Standalone_Window()
{
    // The editor goes before the window's bases, while the processor lives.
    clearContentComponent();
    // Detached just above, so the window keeps no pointer to the component deleted here.
    editor = nullptr;
}

void ML_Plugin_Standalone_Window::paint (juce::Graphics& g)
{
    auto& lf = getLookAndFeel();
    g.fillAll (lf.isColourSpecified (StyleSheet::backgroundColourId) ? lf.findColour (StyleSheet::backgroundColourId)
                                                                     : getBackgroundColour());
}

void ML_Plugin_Standalone_Window::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}
