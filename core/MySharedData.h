#pragma once

#include <JuceHeader.h>

#include "core/CustomPlayHead.h"

#include <array>
#include <atomic>
#include <memory>
#include <utility>

class AutoMod;
class InternalPlugin;
class LibraryManager;

// The one object per process that every processor, editor and service shares:
// settings trees and their files, the account record, the live processors,
// the recent-MIDI ring, debug switches and shared images.
class MySharedData : public juce::ChangeListener,
                     public juce::ApplicationCommandTarget,
                     public juce::ValueTree::Listener,
                     public juce::ChangeBroadcaster,
                     public juce::AsyncUpdater
{
public:
    ~MySharedData() override;

    //==============================================================================
    // Settings trees, one file "<name>.settings" each in the settings folder.
    juce::ValueTree getSettings (const juce::String& name);
    static void saveSettings (const juce::String& name, const juce::ValueTree& tree);
    juce::String getSettingsName() const;

    //==============================================================================
    // The account record "userData", saved as "user" in the settings folder.
    juce::ValueTree getUserData() const { return userData; }
    int getUserId() const;
    bool isLoggedIn() const { return getUserId() != -1; }
    juce::String getUserName() const;
    juce::String getUserEmail() const;
    bool isDeveloperAccount() const;
    void setBalance (int balance);
    void mergeUserData (const juce::ValueTree& reply);
    void clearUserData();
    void loadUserData();
    void saveUserData();

    static const juce::String placeholderEmail;

    //==============================================================================
    // Live processors
    void registerPlugin (InternalPlugin* plugin);
    void unregisterPlugin (InternalPlugin* plugin);
    juce::Array<InternalPlugin*> livePlugins;
    juce::CriticalSection livePluginsLock;

    //==============================================================================
    // Recent MIDI received by the processing frame (audio thread writes, the
    // MIDI monitor reads). Messages longer than three bytes are not kept.
    static constexpr int recentMidiSize = 20;
    void pushRecentMidi (const juce::MidiMessage& message) noexcept;
    // Number of messages received so far (0 when none).
    int getNumRecentMidiReceived() const noexcept { return recentMidiCount.load(); }
    // The index of the newest entry in the ring.
    int getRecentMidiIndex() const noexcept { return recentMidiIndex.load(); }
    // Entry i of the ring (0..19).
    juce::MidiMessage getRecentMidi (int ringIndex) const;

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

    juce::WeakReference<InternalPlugin> settingsOwner;
    juce::MidiKeyboardState keyboardState;
    juce::AudioDeviceManager::AudioDeviceSetup deviceSetup;
    std::atomic<float> hostSampleRate { 0.0f };
    juce::File userFolder;

    float getSampleRate() const;

    // Samples in one bar at the play head's tempo and time signature.
    int getSamplesPerBar() const;

    CustomPlayHead playHead;

    // Shared images for the editor.
    juce::Image edgeMaskImage;
    juce::Image ringsImage;
    juce::Image colourNoiseImage;
    juce::Image noiseImage;

    std::atomic<bool> settingsLoaded { false };

    juce::ApplicationCommandManager& getCommandManager() { return *commandManager; }

    //==============================================================================
    // Audio device of the standalone program. The manager exists only after the
    // first call of either function (never in a plug-in); this object listens to
    // it. Message thread.
    juce::AudioDeviceManager* getAudioDeviceManager();
    juce::AudioDeviceManager* getAudioDeviceManagerIfCreated() const noexcept { return deviceManager.get(); }

    // Opens the device set-up saved under "audioDevice" in the settings tree
    // named after the settings owner or the application; when that opens no
    // device, the default devices. False when the saved set-up opened nothing.
    // A negative count takes the open device's active channels (1 input,
    // 2 outputs without one). Sets settingsLoaded.
    bool initAudioDevice (int numInputs, int numOutputs);

    // The settings key of the device manager's state XML.
    static const juce::Identifier audioDeviceKey;

    //==============================================================================
    // Installed plug-ins: the formats scanned (VST3; VST where the framework
    // hosts it) and the known list, saved as "plugins_nonNative.xml" in the
    // user data folder at every change. Files are scanned in this process; the
    // standalone program gives the list a scanner that uses a child process.
    juce::AudioPluginFormatManager formatManager;
    juce::KnownPluginList knownPlugins;
    static juce::File getKnownPluginsFile();

    // MIDI devices, refreshed at every device change, with one zeroed pair of
    // display values per device for the editor's device views.
    juce::Array<juce::MidiDeviceInfo> midiInputDevices, midiOutputDevices;
    juce::Array<std::pair<double, double>> midiInputDeviceValues, midiOutputDeviceValues;

    // The process's sound library, created with this object and deleted with it.
    LibraryManager* getLibraryManager() const noexcept { return libraryManager.get(); }

    //==============================================================================
    // Crash log. Only the standalone program installs the process-wide crash
    // handler: a plug-in leaves its host's handler alone.
    static juce::File getCrashLogFile();
    // Writes the current thread's stack backtrace to "crashLog" (CR LF lines,
    // after a line naming the signal when platformInfo is one); an empty
    // backtrace writes nothing. The handler's signature. Async-signal-safe: it
    // uses only the path made when the shared object was first set up (it
    // writes nothing before), so it may run in a signal handler, on any
    // thread, and at exit after static destructors.
    static void writeCrashLog (void* platformInfo);
    static bool isCrashHandlerInstalled() noexcept;

    // Has the user interface make its theme the default look-and-feel
    // (UiHooks::installTheme) unless it is; from another thread the request
    // is posted to the message thread. Nothing inside Apple's validation tool.
    static void installThemeIfMissing();

    // True when the host executable is Apple's validation tool.
    static bool isRunningInAuval();

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands (juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo (juce::CommandID commandID, juce::ApplicationCommandInfo& result) override;
    bool perform (const InvocationInfo& info) override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void handleAsyncUpdate() override;

private:
    friend std::shared_ptr<MySharedData> getSharedData();

    MySharedData();
    void initialise();
    void createImages();
    void refreshMidiDeviceLists();
    void loadKnownPlugins();
    // The settings owner's name, or the application's name without an owner.
    juce::String getDeviceSettingsName() const;

    juce::ValueTree userData { "userData" };
    juce::ValueTree allSettings { "ALLSettings" };
    bool suppressUserSave = false;

    struct RecentMidiEntry
    {
        std::atomic<juce::uint32> packed { 0 };
    };
    std::array<RecentMidiEntry, recentMidiSize> recentMidi;
    std::atomic<int> recentMidiIndex { 0 };
    std::atomic<int> recentMidiCount { 0 };

    std::unique_ptr<juce::ApplicationCommandManager> commandManager;
    std::unique_ptr<LibraryManager> libraryManager;
    std::unique_ptr<juce::AudioDeviceManager> deviceManager;

    juce::WaitableEvent initialised { true };
    std::atomic<bool> initialisedFlag { false };
    std::thread::id initialisingThread;

    JUCE_DECLARE_NON_COPYABLE (MySharedData)
};

// The process-wide shared object, created on first request and destroyed with
// its last holder. Callable from any thread; a call made while the object is
// being set up on the same thread returns it without waiting.
std::shared_ptr<MySharedData> getSharedData();
