/*
 * Creates the audio device manager on first request and keeps its set-up in step with the settings
 * store. Opening restores the saved state or falls back to the default device; from then on the
 * manager's change messages lead to deviceChanged, which copies the set-up, lists the MIDI devices
 * again and stores the new state. The shared settingsLoaded flag holds back file writes until it
 * is set, which open does at its end.
 */
#include "core/DeviceCatalogue.h"

#include "core/SettingsStore.h"

const juce::Identifier DeviceCatalogue::setupKey ("audioDevice");

DeviceCatalogue::DeviceCatalogue (SettingsStore& storeToUse, std::atomic<bool>& loaded,
                                  std::function<juce::String()> nameOfSettings)
    : store (storeToUse), settingsLoaded (loaded), settingsName (std::move (nameOfSettings))
{
    setup.sampleRate = 44100.0;
    setup.bufferSize = 512;
}

DeviceCatalogue::~DeviceCatalogue()
{
    if (manager != nullptr)
        manager->removeChangeListener (this);
}

juce::AudioDeviceManager* DeviceCatalogue::getManager()
{
    if (manager == nullptr)
    {
        manager = std::make_unique<juce::AudioDeviceManager>();
        manager->addChangeListener (this);
    }

    return manager.get();
}

bool DeviceCatalogue::open (int numInputs, int numOutputs)
{
    auto* m = getManager();

    // Negative counts are settled first, so that an input count taken from the open device also
    // passes the permission check below.
    if (numInputs < 0 || numOutputs < 0)
    {
        auto* current = m->getCurrentAudioDevice();

        if (numInputs < 0)
            numInputs = current != nullptr ? current->getActiveInputChannels().countNumberOfSetBits() : 1;

        if (numOutputs < 0)
            numOutputs = current != nullptr ? current->getActiveOutputChannels().countNumberOfSetBits() : 2;
    }

    if (numInputs > 0 && ! juce::RuntimePermissions::isGranted (juce::RuntimePermissions::recordAudio))
    {
        // Opens without inputs for now; the answer comes later.
        juce::RuntimePermissions::request (juce::RuntimePermissions::recordAudio, [] (bool) {});
        numInputs = 0;
    }

    const auto name = settingsName();

    if (name.isNotEmpty())
    {
        const auto settings = store.get (name);

        // The saved set-up alone: when its device is gone, the default below
        // opens and the caller learns that the saved one did not.
        if (settings.hasProperty (setupKey))
            if (const auto saved = juce::parseXML (settings[setupKey].toString()); saved != nullptr && saved->hasTagName ("DEVICESETUP"))
                m->initialise (numInputs, numOutputs, saved.get(), false, {}, nullptr);
    }

    bool opened = true;

    // Reached without a device when no name or saved state exists, or when the saved device failed
    // to open.
    if (m->getCurrentAudioDevice() == nullptr)
    {
        m->initialise (numInputs, numOutputs, nullptr, true, {}, nullptr);
        opened = false;
    }

    // Copied here because the manager's change message arrives later, asynchronously; by then
    // settingsLoaded is set and deviceChanged may write the file.
    setup = m->getAudioDeviceSetup();
    settingsLoaded = true;
    return opened;
}

void DeviceCatalogue::refreshMidiDeviceLists()
{
    midiInputDevices = juce::MidiInput::getAvailableDevices();
    midiOutputDevices = juce::MidiOutput::getAvailableDevices();

    midiInputDeviceValues.clearQuick();
    // Sized to match the device list, so an index serves both; each refresh resets the pairs to
    // zero.
    midiInputDeviceValues.insertMultiple (0, { 0.0, 0.0 }, midiInputDevices.size());
    midiOutputDeviceValues.clearQuick();
    midiOutputDeviceValues.insertMultiple (0, { 0.0, 0.0 }, midiOutputDevices.size());
}

void DeviceCatalogue::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (manager != nullptr && source == manager.get())
        deviceChanged();
}

void DeviceCatalogue::deviceChanged()
{
    if (manager == nullptr)
        return;

    const auto current = manager->getAudioDeviceSetup();

    // Without this return, a closing device would replace the last usable set-up.
    if (current.sampleRate == 0.0)
        return;

    setup = current;
    refreshMidiDeviceLists();

    // The state is null while no set-up has been chosen explicitly, so nothing is stored then.
    if (const auto state = manager->createStateXml())
    {
        const auto name = settingsName();

        if (name.isNotEmpty())
        {
            auto settings = store.get (name);
            settings.setProperty (setupKey, state->toString(), nullptr);

            if (settingsLoaded)
                store.save (name, settings);
        }
    }
}
