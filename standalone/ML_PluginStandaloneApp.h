#pragma once

#include <JuceHeader.h>

#include <memory>

class InternalPlugin;
class MySharedData;
class ML_Plugin_Standalone_Window;

// The standalone program: opens the audio and MIDI devices through the shared
// object's device manager, plays the product processor through an audio
// player and shows its editor in a window; the shared known-plug-in list
// scans through child processes of the program (CustomPluginScanner).
// Started as the plug-in scanner child it only serves its parent. Message
// thread throughout.
class ML_PluginStandaloneApp : public juce::JUCEApplication,
                               public juce::ChangeListener
{
public:
    ML_PluginStandaloneApp();
    ~ML_PluginStandaloneApp() override;

    const juce::String getApplicationName() override { return "Pixelgrind"; }
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    // No commands of its own.
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>&) override {}
    void getCommandInfo (juce::CommandID, juce::ApplicationCommandInfo&) override {}
    bool perform (const InvocationInfo&) override { return false; }

    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    InternalPlugin* getProcessor() const noexcept { return processor.get(); }
    ML_Plugin_Standalone_Window* getWindow() const noexcept { return window.get(); }
    juce::AudioProcessorPlayer& getPlayer() noexcept { return player; }

    // True when initialise found this process to be a scanner child.
    bool isScannerChild() const noexcept { return scannerChild; }

private:
    class TerminationSignal;

    // Routes the enabled MIDI inputs to the player and detaches it from the
    // others.
    void updatePlayerMidiInputs();
    void detachPlayer();

    std::unique_ptr<InternalPlugin> processor;
    std::unique_ptr<ML_Plugin_Standalone_Window> window;
    juce::AudioProcessorPlayer player { false };
    std::shared_ptr<MySharedData> sharedData;

    // MIDI inputs the player is attached to, by identifier.
    juce::StringArray playerMidiInputs;
    bool playerAttached = false;
    bool scannerChild = false;
    std::unique_ptr<TerminationSignal> terminationSignal;

    JUCE_DECLARE_NON_COPYABLE (ML_PluginStandaloneApp)
};

// The framework's application factory for the standalone program.
juce::JUCEApplicationBase* juce_CreateApplication();
