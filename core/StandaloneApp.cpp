/*
 * Runs the plugin as a desktop application: the framework creates the application object, which
 * opens one plugin window at start and closes it at shutdown.
 */
#include <JuceHeader.h>
#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

namespace
{
class PixelgrindApplication : public juce::JUCEApplication
{
public:
    const juce::String getApplicationName() override { return "Pixelgrind"; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }

    void initialise (const juce::String&) override
    {
        // The null settings pointer means the window has no property set to keep its state in.
        window = std::make_unique<juce::StandaloneFilterWindow> (getApplicationName(),
                                                                 juce::Colours::black,
                                                                 nullptr, true);
        window->setVisible (true);
    }

    // The window must go while the framework is still running, not later with the application
    // object.
    void shutdown() override { window = nullptr; }
    void systemRequestedQuit() override { quit(); }

private:
    std::unique_ptr<juce::StandaloneFilterWindow> window;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
// The framework calls this by name at start-up and owns the returned object.
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new PixelgrindApplication();
}
