#pragma once

#include <JuceHeader.h>

#include "core/AccountRecord.h"
#include "core/AppCommands.h"
#include "core/DeviceCatalogue.h"
#include "core/PluginCatalogue.h"
#include "core/RecentMidiRing.h"
#include "core/SettingsStore.h"
#include "core/SharedTransport.h"

#include <atomic>
#include <memory>
#include <thread>

class AutoMod;
class InternalPlugin;
class LibraryManager;
class MidiParam;

// The one object per process that every processor, editor and service
// shares. It holds the parts below and forwards to them: the settings store,
// the account record, the audio and MIDI devices, the plug-in catalogue, the
// recent-MIDI ring and the transport; besides them it keeps the live
// processors, debug switches, the modulator link selection and shared images.
class MySharedData : public juce::ApplicationCommandTarget,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater
{
public:
    ~MySharedData() override;

    //==============================================================================
    // Parts
    SettingsStore& getSettingsStore() noexcept { return settingsStore; }
    AccountRecord& getAccount() noexcept { return account; }
    DeviceCatalogue& getDevices() noexcept { return devices; }
    PluginCatalogue& getPluginCatalogue() noexcept { return plugins; }
    RecentMidiRing& getRecentMidiRing() noexcept { return recentMidi; }
    SharedTransport& getTransport() noexcept { return transport; }

    //==============================================================================
    // Settings trees, one file "<name>.settings" each in the settings folder.
    juce::ValueTree getSettings (const juce::String& name) { return settingsStore.get (name); }
    static void saveSettings (const juce::String& name, const juce::ValueTree& tree);
    juce::String getSettingsName() const;

    //==============================================================================
    // The account record "userData", saved as "user" in the settings folder.
    juce::ValueTree getUserData() const { return account.getTree(); }
    int getUserId() const { return account.getUserId(); }
    bool isLoggedIn() const { return account.isLoggedIn(); }
    juce::String getUserName() const { return account.getUserName(); }
    juce::String getUserEmail() const { return account.getUserEmail(); }
    bool isDeveloperAccount() const { return account.isDeveloperAccount(); }
    void setBalance (int balance) { account.setBalance (balance); }
    void mergeUserData (const juce::ValueTree& reply) { account.merge (reply); }
    void clearUserData() { account.clear(); }
    void loadUserData() { account.load(); }
    void saveUserData() { account.save(); }

    static inline const juce::String& placeholderEmail = AccountRecord::placeholderEmail;

    // The web service's settings, read once at start from "WebService.settings"
    // (never written by the program): the service's base address
    // ("serviceAddress", none by default: the service is then not used; the
    // environment variable PIXELGRIND_SERVICE_URL overrides it), the
    // developer identities ("developerAccounts": e-mail addresses or user names,
    // separated by commas, semicolons or lines) and the products page that
    // "Download Plugins" opens ("productsPage", an https address).
    static const juce::String webServiceSettingsName;
    static const juce::Identifier serviceAddressKey;
    static const juce::Identifier developerAccountsKey;

    //==============================================================================
    // Live processors
    void registerPlugin (InternalPlugin* plugin);
    void unregisterPlugin (InternalPlugin* plugin);
    juce::Array<InternalPlugin*> livePlugins;
    juce::CriticalSection livePluginsLock;

    //==============================================================================
    // Recent MIDI received by the processing frame (audio thread writes, the
    // MIDI monitor reads). Messages longer than three bytes are not kept.
    static constexpr int recentMidiSize = RecentMidiRing::size;
    void pushRecentMidi (const juce::MidiMessage& message) noexcept { recentMidi.push (message); }
    // Number of messages received so far (0 when none).
    int getNumRecentMidiReceived() const noexcept { return recentMidi.getNumReceived(); }
    // The index of the newest entry in the ring.
    int getRecentMidiIndex() const noexcept { return recentMidi.getNewestIndex(); }
    // Entry i of the ring (0..19).
    juce::MidiMessage getRecentMidi (int ringIndex) const { return recentMidi.get (ringIndex); }

    //==============================================================================
    struct DebugSwitches
    {
        std::atomic<bool> noGraphPainting { false };
        std::atomic<bool> noAudioProcessing { false };
        std::atomic<bool> showDebug { false };
        std::atomic<bool> editorPainted { false };
    };
    DebugSwitches debug;

    //==============================================================================
    // Link mode of the modulator panels.
    bool linkMode = false;
    juce::Colour linkColour;
    // The modulator chosen for linking. Message thread.
    juce::WeakReference<AutoMod> selectedModSource;
    // Keeps a weak reference to the source (null clears) and sends a change
    // message when it differs from the current one.
    void setSelectedModSource (AutoMod* source);
    // The parameter a control was last pressed on. Message thread.
    juce::WeakReference<MidiParam> lastTouchedParam;

    juce::WeakReference<InternalPlugin> settingsOwner;
    juce::MidiKeyboardState keyboardState;

    std::atomic<bool> settingsLoaded { false };

private:
    // The parts; declared before the public names that refer into them.
    SettingsStore settingsStore;
    AccountRecord account;
    DeviceCatalogue devices;
    PluginCatalogue plugins;
    RecentMidiRing recentMidi;
    SharedTransport transport;

public:
    juce::AudioDeviceManager::AudioDeviceSetup& deviceSetup { devices.setup };
    std::atomic<float>& hostSampleRate { transport.hostSampleRate };
    juce::File& userFolder { account.userFolder };

    // The host's rate, or the device's before a host gave one.
    float getSampleRate() const { return transport.getSampleRate (deviceSetup.sampleRate); }

    // Samples in one bar at the play head's tempo and time signature.
    int getSamplesPerBar() const { return transport.getSamplesPerBar (deviceSetup.sampleRate); }

    CustomPlayHead& playHead { transport.playHead };

    // Shared images for the editor.
    juce::Image edgeMaskImage;
    juce::Image ringsImage;
    juce::Image colourNoiseImage;
    juce::Image noiseImage;

    juce::ApplicationCommandManager& getCommandManager() { return *commandManager; }
    // The commands "Manage Plugins" and "Download Plugins" (registered unless
    // the host is Apple's validation tool).
    AppCommands& getAppCommands() noexcept { return appCommands; }

    //==============================================================================
    // Audio device of the standalone program (see DeviceCatalogue). The
    // manager exists only after the first call of either function (never in
    // a plug-in). Message thread.
    juce::AudioDeviceManager* getAudioDeviceManager() { return devices.getManager(); }
    juce::AudioDeviceManager* getAudioDeviceManagerIfCreated() const noexcept { return devices.getManagerIfCreated(); }

    // Opens the device set-up saved under "audioDevice" in the settings tree
    // named after the settings owner or the application; when that opens no
    // device, the default devices. False when the saved set-up opened nothing.
    // A negative count takes the open device's active channels (1 input,
    // 2 outputs without one). Sets settingsLoaded.
    bool initAudioDevice (int numInputs, int numOutputs) { return devices.open (numInputs, numOutputs); }

    // The settings key of the device manager's state XML.
    static const juce::Identifier audioDeviceKey;

    //==============================================================================
    // Installed plug-ins (see PluginCatalogue), saved as "plugins_nonNative.xml"
    // in the user data folder at every change.
    juce::AudioPluginFormatManager& formatManager { plugins.formatManager };
    juce::KnownPluginList& knownPlugins { plugins.knownPlugins };
    static juce::File getKnownPluginsFile();

    // MIDI devices, refreshed at every device change, with one zeroed pair of
    // display values per device for the editor's device views.
    juce::Array<juce::MidiDeviceInfo>& midiInputDevices { devices.midiInputDevices };
    juce::Array<juce::MidiDeviceInfo>& midiOutputDevices { devices.midiOutputDevices };
    juce::Array<std::pair<double, double>>& midiInputDeviceValues { devices.midiInputDeviceValues };
    juce::Array<std::pair<double, double>>& midiOutputDeviceValues { devices.midiOutputDeviceValues };

    // The process's sound library, created with this object and deleted with it.
    LibraryManager* getLibraryManager() const noexcept { return libraryManager.get(); }

    //==============================================================================
    // Crash log (see CrashLog). Only the standalone program installs the
    // process-wide crash handler: a plug-in leaves its host's handler alone.
    static juce::File getCrashLogFile();
    // The crash handler: the current thread's backtrace into "crashLog".
    // Async-signal-safe once the shared object was first set up.
    static void writeCrashLog (void* platformInfo);
    static bool isCrashHandlerInstalled() noexcept;

    // Has the user interface make its theme the default look-and-feel
    // (UiHooks::installTheme) unless it is; from another thread the request
    // is posted to the message thread. Nothing inside Apple's validation tool.
    static void installThemeIfMissing();

    // True when the host executable is Apple's validation tool.
    static bool isRunningInAuval();

    //==============================================================================
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;
    // Saves the settings tree of the settings owner (or the application).
    void handleAsyncUpdate() override;

private:
    friend std::shared_ptr<MySharedData> getSharedData();

    MySharedData();
    void initialise();
    void createImages();
    void applyWebServiceSettings();
    // The settings owner's name, or the application's name without an owner.
    juce::String getDeviceSettingsName() const;

    AppCommands appCommands;
    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<LibraryManager> libraryManager;

    juce::WaitableEvent initialised { true };
    std::atomic<bool> initialisedFlag { false };
    std::thread::id initialisingThread;

    JUCE_DECLARE_NON_COPYABLE (MySharedData)
};

// The process-wide shared object, created on first request and destroyed with
// its last holder. Callable from any thread; a call made while the object is
// being set up on the same thread returns it without waiting.
std::shared_ptr<MySharedData> getSharedData();
