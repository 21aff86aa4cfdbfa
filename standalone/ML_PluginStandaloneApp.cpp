/*
 * Runs the plug-in as a program of its own: it creates the processor, connects it through a player
 * to the audio and MIDI devices, and shows its editor in a window. A process started as a scanner
 * worker takes a short path instead and sets up none of this. Device changes come back as change
 * messages that refresh the stored setup and the player's MIDI inputs. Shutdown saves the device
 * state, detaches the player and only then closes the device, an order that keeps callbacks away
 * from objects being destroyed.
 */
#include "standalone/ML_PluginStandaloneApp.h"

#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "standalone/CustomPluginScanner.h"
#include "standalone/ML_Plugin_Standalone_Window.h"
#include "standalone/PluginScannerWorker.h"
#include "ui/look/StyleSheetHooks.h"
#include "ui/windows/PluginListWindow.h"

#if JUCE_LINUX || JUCE_BSD
 #include <csignal>
 #include <fcntl.h>
 #include <unistd.h>
#endif

//==============================================================================
// A request to terminate (SIGTERM, as sent at log-out or by a service manager)
// becomes systemRequestedQuit on the message thread, so the program stores its
// state and closes its devices instead of dying on the spot.
class ML_PluginStandaloneApp::TerminationSignal
{
public:
   #if JUCE_LINUX || JUCE_BSD
    // A signal handler may call very few functions, so it only writes a byte to a pipe. The event
    // loop watches the other end and does the real work on the message thread.
    explicit TerminationSignal (ML_PluginStandaloneApp& appToQuit)
        : app (appToQuit)
    {
        if (pipe (fds) != 0)
        {
            // Without a pipe no handler is installed, so SIGTERM keeps its previous effect; the -1
            // values tell the destructor there is nothing to close.
            fds[0] = fds[1] = -1;
            return;
        }

        // Non-blocking at both ends: the read loop below must stop once the pipe is empty, and the
        // handler must not hang on a full one.
        for (auto fd : fds)
            fcntl (fd, F_SETFL, fcntl (fd, F_GETFL) | O_NONBLOCK);

        // Stored before the handler is installed, so the first signal already finds a descriptor
        // to write to.
        writeEnd.store (fds[1]);

        juce::LinuxEventLoop::registerFdCallback (fds[0], [this] (int fd)
        {
            char buffer[16];

            // Empties the pipe, so several signals in quick succession lead to one quit request
            // and the descriptor does not stay readable.
            while (read (fd, buffer, sizeof (buffer)) > 0)
            {
            }

            app.systemRequestedQuit();
        });

        struct sigaction action {};
        action.sa_handler = handleSignal;
        sigemptyset (&action.sa_mask);
        // System calls interrupted by the signal are restarted where possible instead of failing
        // with EINTR in unrelated code.
        action.sa_flags = SA_RESTART;
        installed = sigaction (SIGTERM, &action, &previous) == 0;
    }

    ~TerminationSignal()
    {
        // Taken down in reverse: the old action returns first, then the descriptor is hidden from
        // the handler, and the pipe is closed last. Closing it earlier could let a signal write to
        // a descriptor number that has since been reused.
        if (installed)
            sigaction (SIGTERM, &previous, nullptr);

        writeEnd.store (-1);

        if (fds[0] >= 0)
        {
            juce::LinuxEventLoop::unregisterFdCallback (fds[0]);
            close (fds[0]);
            close (fds[1]);
        }
    }

private:
    static void handleSignal (int)
    {
        const int fd = writeEnd.load();

        if (fd >= 0)
        {
            const char byte = 1;
            // The result can be ignored: if the pipe is full, bytes are already waiting that will
            // wake the event loop.
            [[maybe_unused]] const auto written = write (fd, &byte, 1);
        }
    }

    ML_PluginStandaloneApp& app;
    int fds[2] { -1, -1 };
    struct sigaction previous {};
    bool installed = false;
    // Static because a signal handler receives no object pointer. It holds one descriptor, so only
    // one instance may exist at a time.
    static inline std::atomic<int> writeEnd { -1 };
   #else
    explicit TerminationSignal (ML_PluginStandaloneApp&) {}
   #endif

    JUCE_DECLARE_NON_COPYABLE (TerminationSignal)
};

//==============================================================================
ML_PluginStandaloneApp::ML_PluginStandaloneApp()
    : sharedData (getSharedData())
{
}

ML_PluginStandaloneApp::~ML_PluginStandaloneApp()
{
    // Normally done by shutdown; the player must never outlive its place in
    // the device manager's callback lists.
    detachPlayer();
    terminationSignal = nullptr;
}

const juce::String ML_PluginStandaloneApp::getApplicationVersion()
{
    // The processor's own number is used once it exists, with two decimals (1.5 becomes "1.50");
    // before that the build's version string stands in.
    if (processor != nullptr)
        return juce::String (processor->getVersionNumber(), 2);

    return JucePlugin_VersionString;
}

//==============================================================================
void ML_PluginStandaloneApp::initialise (const juce::String& commandLine)
{
    if (startScannerWorkerIfRequested (commandLine))
    {
        // Remembered so that shutdown stops the worker and leaves the devices and settings alone.
        scannerChild = true;
        return;
    }

    // Before the window shows: a termination request from then on quits cleanly.
    terminationSignal = std::make_unique<TerminationSignal> (*this);

    // Each plug-in file is scanned by a child process, so a plug-in that
    // crashes takes only its own scan down.
    sharedData->knownPlugins.setCustomScanner (std::make_unique<CustomPluginScanner>());

    auto* manager = sharedData->getAudioDeviceManager();

    // When this returns false, every MIDI input present is enabled, so that a connected keyboard
    // plays without a visit to the settings.
    if (! sharedData->initAudioDevice (2, 2))
        for (const auto& device : juce::MidiInput::getAvailableDevices())
            manager->setMidiInputDeviceEnabled (device.identifier, true);

    manager->addChangeListener (this);

    // The AudioProcessor constructor picks up this type, so it must be set just before creation
    // and reset right after, or later processors would take it over.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    std::unique_ptr<juce::AudioProcessor> created (createPluginFilter());
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);

    if (auto* plugin = dynamic_cast<InternalPlugin*> (created.get()))
    {
        // Released before the reset, so the object has one owner at a time. If the cast fails,
        // "created" still owns the object and deletes it on return.
        created.release();
        processor.reset (plugin);
    }
    else
    {
        // quit only asks the message loop to end, so shutdown still runs, with no processor and no
        // window; it therefore checks the processor for null.
        setApplicationReturnValue (1);
        quit();
        return;
    }

    sharedData->deviceSetup = manager->getAudioDeviceSetup();

    processor->setAsMasterProcessor (true);
    processor->setPlayHead (&sharedData->playHead);
    player.setProcessor (processor.get());

    updatePlayerMidiInputs();

    // Last, so the device thread never sees a half-built processor.
    manager->addAudioCallback (&player);
    // From here on, change messages also update the player's MIDI inputs; until then they only
    // refresh the stored setup.
    playerAttached = true;

    std::unique_ptr<juce::Component> editor (processor->createEditorIfNeeded());
    window = std::make_unique<ML_Plugin_Standalone_Window> (processor->getName(),
                                                            juce::Colours::black,
                                                            std::move (editor));
}

void ML_PluginStandaloneApp::shutdown()
{
    // First, so a signal during the steps below no longer asks for another quit.
    terminationSignal = nullptr;

    if (scannerChild)
    {
        stopScannerWorker();
        return;
    }

    PluginListWindow::closeAll();

    auto* manager = sharedData->getAudioDeviceManager();
    const auto name = getApplicationName();

    // Written while the device is still open, so the state describes the setup in use. Without a
    // state or a name, the stored settings stay as they are.
    if (const auto state = manager->createStateXml(); state != nullptr && name.isNotEmpty())
    {
        auto settings = sharedData->getSettings (name);
        settings.setProperty (MySharedData::audioDeviceKey, state->toString(), nullptr);
        MySharedData::saveSettings (name, settings);
    }

    // From here on, a change message can no longer overwrite the stored device setup.
    manager->removeChangeListener (this);

    // The player leaves the device and the MIDI inputs before anything is
    // destroyed, so no callback can reach it afterwards.
    detachPlayer();

    if (processor != nullptr)
        processor->suspendProcessing (true);

    manager->closeAudioDevice();
}

void ML_PluginStandaloneApp::systemRequestedQuit()
{
    // The window disappears at once, while quit only takes effect when the message loop gets to
    // it.
    if (window != nullptr)
        window->setVisible (false);

    quit();
}

//==============================================================================
void ML_PluginStandaloneApp::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    auto* manager = sharedData->getAudioDeviceManager();

    if (source != manager)
        return;

    // Kept current here so the shared setup follows each change the user makes to the devices.
    sharedData->deviceSetup = manager->getAudioDeviceSetup();

    if (playerAttached)
        updatePlayerMidiInputs();
}

void ML_PluginStandaloneApp::updatePlayerMidiInputs()
{
    auto* manager = sharedData->getAudioDeviceManager();

    // Each enabled input gets the player once: repeated change messages must
    // not deliver the same MIDI twice.
    for (const auto& device : juce::MidiInput::getAvailableDevices())
    {
        // Comparing the manager's state with the player's own list leaves four cases, of which
        // only two need work: enabled but not attached, and attached but not enabled. Only devices
        // present now are visited, so an unplugged input keeps its entry until detachPlayer
        // removes it.
        const bool enabled = manager->isMidiInputDeviceEnabled (device.identifier);
        const bool attached = playerMidiInputs.contains (device.identifier);

        if (enabled && ! attached)
        {
            manager->addMidiInputDeviceCallback (device.identifier, &player);
            playerMidiInputs.add (device.identifier);
        }
        else if (! enabled && attached)
        {
            manager->removeMidiInputDeviceCallback (device.identifier, &player);
            playerMidiInputs.removeString (device.identifier);
        }
    }
}

void ML_PluginStandaloneApp::detachPlayer()
{
    // Runs from both shutdown and the destructor, so it must bear being repeated: the second time
    // the MIDI list is empty and the player has no processor.
    if (sharedData == nullptr)
        return;

    // Asks only for an existing manager, so a scanner worker does not create one merely to detach
    // from it.
    if (auto* manager = sharedData->getAudioDeviceManagerIfCreated())
    {
        for (const auto& identifier : playerMidiInputs)
            manager->removeMidiInputDeviceCallback (identifier, &player);

        manager->removeAudioCallback (&player);
    }

    playerMidiInputs.clear();
    playerAttached = false;
    // Last, when neither the device nor a MIDI input calls the player any more; the processor can
    // then be destroyed without the player still pointing to it.
    player.setProcessor (nullptr);
}

//==============================================================================
juce::JUCEApplicationBase* juce_CreateApplication()
{
    // Before the shared data comes up with the application object.
    StyleSheetHooks::install();

    // The framework takes ownership of the returned object and deletes it when the program ends.
    auto* app = new ML_PluginStandaloneApp();
    juce::PluginHostType::jucePlugInClientCurrentWrapperType = juce::AudioProcessor::wrapperType_Standalone;
    return app;
}
