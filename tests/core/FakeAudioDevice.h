/*
 * Stands in for audio hardware behind JUCE's device-manager interfaces. install hands a manager a
 * FakeDeviceType, the manager has it create FakeDevice objects by name, and the devices record
 * their activity in one log shared by the whole program. No thread is started here: audio moves
 * when a test calls runBlock on a device, which it can get from currentDevice. stateNaming
 * supplies the XML for restoring a saved device.
 */
#pragma once

#include <JuceHeader.h>

#include <atomic>

// An in-memory audio device type for device-manager tests: its devices open
// without hardware and run a block only when a test asks for one. Given to a
// manager before its first scan, it is the manager's only type.
namespace fakeaudio
{
struct Log
{
    juce::StringArray opened;      // device names, in order of opening
    // Devices constructed and not yet destroyed. install sets it back to 0, so devices of an
    // earlier manager have to be gone by then, or their destructors take it below zero.
    int liveDevices = 0;
    int blocksRun = 0;
    int lastInputChannels = 0;
    int lastOutputChannels = 0;
};

// A static inside an inline function is one object for all source files that include this header.
inline Log& log()
{
    static Log instance;
    return instance;
}

class FakeDevice : public juce::AudioIODevice
{
public:
    explicit FakeDevice (const juce::String& deviceName) : juce::AudioIODevice (deviceName, "Fake") { ++log().liveDevices; }
    ~FakeDevice() override
    {
        close();
        --log().liveDevices;
    }

    juce::StringArray getOutputChannelNames() override { return { "Out 1", "Out 2", "Out 3", "Out 4" }; }
    juce::StringArray getInputChannelNames() override { return { "In 1", "In 2", "In 3", "In 4" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 128, 256, 512 }; }
    int getDefaultBufferSize() override { return 256; }

    // Never fails; the empty string returned means no error. A rate or block size of 0 or less
    // falls back to 44100 or 256, and other values are taken without a check against the lists
    // above.
    juce::String open (const juce::BigInteger& ins, const juce::BigInteger& outs, double rate, int block) override
    {
        inputs = ins;
        outputs = outs;
        sampleRate = rate > 0.0 ? rate : 44100.0;
        bufferSize = block > 0 ? block : 256;
        isOpenNow = true;
        log().opened.add (getName());
        log().lastInputChannels = inputs.countNumberOfSetBits();
        log().lastOutputChannels = outputs.countNumberOfSetBits();
        return {};
    }

    void close() override
    {
        stop();
        isOpenNow = false;
    }

    bool isOpen() override { return isOpenNow; }

    void start (juce::AudioIODeviceCallback* newCallback) override
    {
        if (newCallback != nullptr && callback == nullptr)
        {
            // The callback prepares before it is stored, so runBlock cannot reach an unprepared
            // one.
            newCallback->audioDeviceAboutToStart (this);
            callback = newCallback;
        }
    }

    void stop() override
    {
        if (auto* old = callback)
        {
            // Cleared before the notice goes out, so isPlaying is already false inside
            // audioDeviceStopped and a nested stop does nothing.
            callback = nullptr;
            old->audioDeviceStopped();
        }
    }

    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return bufferSize; }
    double getCurrentSampleRate() override { return sampleRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return outputs; }
    juce::BigInteger getActiveInputChannels() const override { return inputs; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

    // Runs one block of silence through the running callback, as the device
    // thread would.
    void runBlock()
    {
        if (callback == nullptr)
            return;

        // At least one channel is allocated even when none is active, while the true count is
        // passed on: with no inputs, in has one channel and the callback is told 0. The output is
        // not cleared, so the callback has to fill it.
        juce::AudioBuffer<float> in (juce::jmax (1, inputs.countNumberOfSetBits()), bufferSize);
        juce::AudioBuffer<float> out (juce::jmax (1, outputs.countNumberOfSetBits()), bufferSize);
        in.clear();
        callback->audioDeviceIOCallbackWithContext (in.getArrayOfReadPointers(), inputs.countNumberOfSetBits(),
                                                    out.getArrayOfWritePointers(), outputs.countNumberOfSetBits(),
                                                    bufferSize, {});
        ++log().blocksRun;
    }

private:
    juce::BigInteger inputs, outputs;
    double sampleRate = 44100.0;
    int bufferSize = 256;
    bool isOpenNow = false;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    explicit FakeDeviceType (juce::StringArray names) : juce::AudioIODeviceType ("Fake"), deviceNames (std::move (names)) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool) const override { return deviceNames; }
    int getDefaultDeviceIndex (bool) const override { return 0; }

    int getIndexOfDevice (juce::AudioIODevice* device, bool) const override
    {
        return device != nullptr ? deviceNames.indexOf (device->getName()) : -1;
    }

    bool hasSeparateInputsAndOutputs() const override { return false; }

    // The caller owns the new device. The output name wins, the input name serves when there is no
    // output name, and a name not on the list gives nullptr.
    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        const auto name = outputName.isNotEmpty() ? outputName : inputName;
        return deviceNames.contains (name) ? new FakeDevice (name) : nullptr;
    }

private:
    juce::StringArray deviceNames;
};

// Gives the manager the fake type as its only one (before its first scan).
inline void install (juce::AudioDeviceManager& manager, const juce::StringArray& names)
{
    log() = {};
    manager.addAudioDeviceType (std::make_unique<FakeDeviceType> (names));
}

inline FakeDevice* currentDevice (juce::AudioDeviceManager& manager)
{
    return dynamic_cast<FakeDevice*> (manager.getCurrentAudioDevice());
}

// The saved device state naming one fake device.
inline juce::String stateNaming (const juce::String& deviceName, int bufferSize = 256)
{
    // The tag and attribute names are those AudioDeviceManager reads from a saved state, and Fake
    // has to match the type name given in FakeDeviceType. The rate of 48000 differs from the 44100
    // that open falls back to, so a restored rate can be told from a default one.
    juce::XmlElement state ("DEVICESETUP");
    state.setAttribute ("deviceType", "Fake");
    state.setAttribute ("audioOutputDeviceName", deviceName);
    state.setAttribute ("audioInputDeviceName", deviceName);
    state.setAttribute ("audioDeviceRate", 48000.0);
    state.setAttribute ("audioDeviceBufferSize", bufferSize);
    return state.toString();
}
} // namespace fakeaudio
