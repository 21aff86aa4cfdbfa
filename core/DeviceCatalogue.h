#pragma once

#include <JuceHeader.h>

#include <atomic>
#include <functional>
#include <memory>
#include <utility>

class SettingsStore;

// The standalone program's audio device and the MIDI devices present. The
// device manager exists only after it is first asked for (never in a
// plug-in). Its set-up is kept under setupKey in the settings tree of the
// name settingsName gives (the settings owner's, or the program's), and
// written to its file at every change once the settings are loaded.
//
// Threads: message thread.
class DeviceCatalogue : private juce::ChangeListener
{
public:
    // store and settingsLoaded must outlive the catalogue.
    DeviceCatalogue (SettingsStore& store, std::atomic<bool>& settingsLoaded,
                     std::function<juce::String()> settingsName);
    ~DeviceCatalogue() override;

    juce::AudioDeviceManager* getManager();
    juce::AudioDeviceManager* getManagerIfCreated() const noexcept { return manager.get(); }

    // Opens the saved set-up; when that opens no device, the default devices.
    // False when the saved set-up opened nothing. A negative count takes the
    // open device's active channels (1 input, 2 outputs without one). Sets
    // settingsLoaded.
    bool open (int numInputs, int numOutputs);

    // Takes the manager's set-up after a change: refreshes the MIDI lists and
    // stores the device state. A device that reports no rate (closing, or
    // not yet open) changes nothing.
    void deviceChanged();

    // The settings key of the device manager's state XML.
    static const juce::Identifier setupKey;

    // The set-up in use (44100 Hz, 512 samples before a device opens).
    juce::AudioDeviceManager::AudioDeviceSetup setup;

    // The MIDI devices at the last change, with one zeroed pair of display
    // values per device for the editor's device views.
    juce::Array<juce::MidiDeviceInfo> midiInputDevices, midiOutputDevices;
    juce::Array<std::pair<double, double>> midiInputDeviceValues, midiOutputDeviceValues;

private:
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;
    void refreshMidiDeviceLists();

    SettingsStore& store;
    std::atomic<bool>& settingsLoaded;
    std::function<juce::String()> settingsName;
    std::unique_ptr<juce::AudioDeviceManager> manager;

    JUCE_DECLARE_NON_COPYABLE (DeviceCatalogue)
};
