/*
 * Starts the application object on two fake audio devices, then compares what it reports with the
 * state of the shared object, the device manager and the settings file. The fixture prepares the
 * settings and devices and constructs the application, but leaves the call to initialise to the
 * test, so a test can also look at an object that has not started. Window, processor and player
 * are reached through the application, the devices through the shared object's manager. Both stay
 * reachable after shutdown, which lets tests examine what shutdown left behind.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "standalone/ML_PluginStandaloneApp.h"
#include "standalone/ML_Plugin_Standalone_Window.h"
#include "tests/core/FakeAudioDevice.h"

// The application object driven in this process: its start-up and shutdown
// against the in-memory devices. (The built program is exercised as a whole
// in tests/targets.)
namespace
{
const juce::String appName = "Pixelgrind";

juce::File settingsFile()
{
    return settingsFolder.getChildFile (appName + ".settings");
}

// A file that cannot be opened gives an invalid tree. Its properties read as void, so a caller
// that parses one as XML gets null and not a crash.
juce::ValueTree readSettingsFile()
{
    juce::FileInputStream in (settingsFile());
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// Counts the blocks it is given.
class ProbeProcessor : public juce::AudioProcessor
{
public:
    ProbeProcessor()
        : juce::AudioProcessor (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                                 .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { ++blocks; }
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    std::atomic<int> blocks { 0 };
};

// The shared object is held before the application object takes it, and its
// device manager knows only the fake devices.
struct AppFixture
{
    // A void savedState, the default, stores no device state at all.
    explicit AppFixture (const juce::var& savedState = {})
    {
        // Goes first, so that no later step can read settings an earlier test left on disk.
        settingsFile().deleteFile();
        shared = getSharedData();

        if (! savedState.isVoid())
            shared->getSettings (appName).setProperty (MySharedData::audioDeviceKey, savedState, nullptr);

        // Must come before initialise, so that the application finds these devices when it opens
        // one.
        fakeaudio::install (*shared->getAudioDeviceManager(), { "Alpha", "Beta" });
        app = std::make_unique<ML_PluginStandaloneApp>();
    }

    ~AppFixture()
    {
        // A test may already have shut the application down to look at the result; the flag keeps
        // that from happening twice.
        if (app != nullptr && ! shutDown)
            app->shutdown();

        // The application goes while the shared object is still held, and before the message loop
        // runs, so messages left pending are delivered without it.
        app = nullptr;
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }

    // Leaves the application object alive, so its player and processor can still be queried.
    void shutdown()
    {
        app->shutdown();
        shutDown = true;
    }

    juce::AudioDeviceManager& manager() { return *shared->getAudioDeviceManager(); }

    // Declared before app, so it is destroyed after it.
    std::shared_ptr<MySharedData> shared;
    std::unique_ptr<ML_PluginStandaloneApp> app;
    bool shutDown = false;
};
} // namespace

TEST (ML_PluginStandaloneApp, WindowTakesTheEditorAtItsOwnSize)
{
    AppFixture fixture;
    fixture.app->initialise ({});

    auto* window = fixture.app->getWindow();
    auto* processor = fixture.app->getProcessor();
    ASSERT_NE (window, nullptr);
    ASSERT_NE (processor, nullptr);

    EXPECT_TRUE (window->isVisible());
    EXPECT_TRUE (window->isOnDesktop());
    EXPECT_EQ (window->getName(), processor->getName());
    EXPECT_EQ (window->getTitleBarHeight(), ML_Plugin_Standalone_Window::titleBarHeight);

    auto* editor = processor->getActiveEditor();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (window->getContentComponent(), editor);
    EXPECT_EQ (window->getEditor(), editor);

    // The content area is the editor's size exactly.
    const auto border = window->getContentComponentBorder();
    EXPECT_EQ (window->getWidth() - border.getLeftAndRight(), editor->getWidth());
    EXPECT_EQ (window->getHeight() - border.getTopAndBottom(), editor->getHeight());

    // The top-left corner is where a centred window of at least 500 x 200 had it.
    const auto width = juce::jmax (editor->getWidth(), ML_Plugin_Standalone_Window::minimumWidth);
    const auto height = juce::jmax (editor->getHeight(), ML_Plugin_Standalone_Window::minimumHeight);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    ASSERT_NE (display, nullptr);
    const auto area = display->userArea;
    // The minimum counts for the position only. With a user area from 0 to 1920 and an editor 400
    // wide, width is 500 and x is 960 - 250 = 710, although centring the editor itself would give
    // 760.
    EXPECT_EQ (window->getX(), area.getCentreX() - width / 2);
    EXPECT_EQ (window->getY(), area.getCentreY() - height / 2);
}

TEST (ML_PluginStandaloneApp, ProcessorPlaysThroughTheDeviceAsATopLevelStandaloneProcessor)
{
    AppFixture fixture;
    fixture.app->initialise ({});

    auto* processor = fixture.app->getProcessor();
    ASSERT_NE (processor, nullptr);
    EXPECT_TRUE (processor->isTopLevel());
    EXPECT_EQ (processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);
    EXPECT_EQ (processor->getPlayHead(), &fixture.shared->playHead);
    EXPECT_EQ (fixture.app->getPlayer().getCurrentProcessor(), processor);
    // Two decimals are fixed: a version number of 1.5 reads "1.50".
    EXPECT_EQ (fixture.app->getApplicationVersion(), juce::String (processor->getVersionNumber(), 2));

    // The next processor made elsewhere is not marked as standalone.
    ProbeProcessor later;
    // JUCE gives each new processor the type set beforehand, and that setting lasts until it is
    // changed. Undefined here shows it was reset after the application made its own processor.
    EXPECT_EQ (later.wrapperType, juce::AudioProcessor::wrapperType_Undefined);

    auto* device = fakeaudio::currentDevice (fixture.manager());
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Alpha");
    EXPECT_TRUE (device->isPlaying());
    EXPECT_EQ (fixture.shared->deviceSetup.outputDeviceName, "Alpha");

    for (int i = 0; i < 4; ++i)
        device->runBlock();

    EXPECT_EQ (fakeaudio::log().blocksRun, 4);
}

TEST (ML_PluginStandaloneApp, DeviceChangeReachesTheSharedSetup)
{
    AppFixture fixture;
    fixture.app->initialise ({});

    auto setup = fixture.manager().getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Beta";
    // An empty string means success; otherwise it holds the error text.
    ASSERT_TRUE (fixture.manager().setAudioDeviceSetup (setup, true).isEmpty());
    // The device manager announces changes through the message loop, so the shared setup may still
    // name Alpha until the loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);

    EXPECT_EQ (fixture.shared->deviceSetup.outputDeviceName, "Beta");
    // The player follows the device.
    auto* device = fakeaudio::currentDevice (fixture.manager());
    ASSERT_NE (device, nullptr);
    EXPECT_TRUE (device->isPlaying());
}

TEST (ML_PluginStandaloneApp, ShutdownStoresTheDeviceStateAndClosesTheDevice)
{
    // Beta is not the first device, so opening it shows that the saved state was used and not the
    // default.
    AppFixture fixture (fakeaudio::stateNaming ("Beta", 512));
    fixture.app->initialise ({});
    ASSERT_NE (fakeaudio::currentDevice (fixture.manager()), nullptr);
    EXPECT_EQ (fakeaudio::currentDevice (fixture.manager())->getName(), "Beta");

    fixture.shutdown();

    const auto stored = juce::parseXML (readSettingsFile()[MySharedData::audioDeviceKey].toString());
    ASSERT_NE (stored, nullptr);
    EXPECT_EQ (stored->getStringAttribute ("deviceType"), "Fake");
    EXPECT_EQ (stored->getStringAttribute ("audioOutputDeviceName"), "Beta");
    EXPECT_EQ (stored->getIntAttribute ("audioDeviceBufferSize"), 512);

    EXPECT_EQ (fixture.manager().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (fixture.app->getProcessor()->isSuspended());
}

TEST (ML_PluginStandaloneApp, PlayerIsDetachedFromTheDeviceAtShutdown)
{
    AppFixture fixture;
    fixture.app->initialise ({});
    fixture.shutdown();

    // Whatever the player would play now must not be reached by a device
    // opened after shutdown.
    ProbeProcessor probe;
    // The probe replaces the application's processor, so any block the player still received would
    // be counted.
    fixture.app->getPlayer().setProcessor (&probe);

    fixture.manager().initialise (2, 2, nullptr, true);
    auto* device = fakeaudio::currentDevice (fixture.manager());
    ASSERT_NE (device, nullptr);
    device->runBlock();
    device->runBlock();

    // Shows that the device really ran; without this, a probe count of zero would prove nothing.
    EXPECT_EQ (fakeaudio::log().blocksRun, 2);
    EXPECT_EQ (probe.blocks.load(), 0);

    fixture.manager().closeAudioDevice();
    // The probe is declared after the fixture and destroyed before it, so the player must let go
    // of it here or keep a dangling pointer.
    fixture.app->getPlayer().setProcessor (nullptr);
}

TEST (ML_PluginStandaloneApp, HasNoCommandsOfItsOwn)
{
    // initialise is not called here, yet the fixture's destructor still calls shutdown, so
    // shutdown has to cope with an application that never started.
    AppFixture fixture;
    juce::Array<juce::CommandID> commands;
    fixture.app->getAllCommands (commands);
    EXPECT_TRUE (commands.isEmpty());
    // Null ends the search for a command target at the application.
    EXPECT_EQ (fixture.app->getNextCommandTarget(), nullptr);
    EXPECT_TRUE (fixture.app->moreThanOneInstanceAllowed());
    EXPECT_EQ (fixture.app->getApplicationName(), appName);
}
