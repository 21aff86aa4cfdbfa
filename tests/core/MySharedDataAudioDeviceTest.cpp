/*
 * Checks how the shared data object opens an audio device, remembers the one chosen and restores
 * it. All tests but the first build a DeviceFixture, which puts any given state in the settings
 * tree before it installs the fake devices, so the outcome of initAudioDevice() is known. A later
 * change travels from the device manager, as a message, to the settings tree, to the copy in
 * deviceSetup and, once settingsLoaded is true, to the settings file. Tests that rely on such a
 * message run the message loop before they look at the result.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/InternalPlugin.h"
#include "core/MySharedData.h"
#include "tests/core/FakeAudioDevice.h"

namespace
{
// Names the settings tree the device state goes to (no application object
// runs in the test program).
class SettingsOwner : public InternalPlugin
{
public:
    SettingsOwner()
        : InternalPlugin (BusesProperties().withInput ("In", juce::AudioChannelSet::stereo(), true)
                                           .withOutput ("Out", juce::AudioChannelSet::stereo(), true))
    {
        loadDefaultAtStart = false;
    }

    // A running load calls virtual functions: it stops first.
    ~SettingsOwner() override { stopBackgroundLoading(); }

    // Has to match settingsName: DeviceFixture puts the saved state in the tree of that name, and
    // initAudioDevice() finds it through this owner.
    const juce::String getName() const override { return "DeviceOwner"; }
    void prepareEffect (double, int) override {}
    void processEffect (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    juce::Component* createMainComponent() override { return nullptr; }
};

const juce::String settingsName = "DeviceOwner";

juce::File settingsFile()
{
    return settingsFolder.getChildFile (settingsName + ".settings");
}

juce::ValueTree readSettingsFile()
{
    juce::FileInputStream in (settingsFile());
    return in.openedOk() ? juce::ValueTree::readFromStream (in) : juce::ValueTree();
}

// The device manager sends its change messages asynchronously, so its listeners hear nothing until
// the message loop runs.
void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
}

// A fresh shared object whose device manager knows only the fake devices,
// with the device state of the settings tree set beforehand. Unless asked to
// keep it, the settings file of an earlier run is removed first.
struct DeviceFixture
{
    explicit DeviceFixture (const juce::StringArray& devices, const juce::var& savedState = {}, bool keepSettingsFile = false)
    {
        if (! keepSettingsFile)
            settingsFile().deleteFile();

        // The file is deleted before this call, as a new shared object can read what an earlier
        // one left on disk.
        shared = getSharedData();
        shared->settingsOwner = &owner;

        if (! savedState.isVoid())
            shared->getSettings (settingsName).setProperty (MySharedData::audioDeviceKey, savedState, nullptr);

        fakeaudio::install (*shared->getAudioDeviceManager(), devices);
    }

    ~DeviceFixture()
    {
        shared->getAudioDeviceManager()->closeAudioDevice();
        // Members are destroyed in reverse order, so owner goes before shared, and the shared
        // object has to let go of it here.
        shared->settingsOwner = nullptr;
    }

    juce::AudioDeviceManager& manager() { return *shared->getAudioDeviceManager(); }

    std::shared_ptr<MySharedData> shared;
    SettingsOwner owner;
};

// The state is XML kept as a string property. A missing property becomes an empty string, which
// does not parse, so no state and a state without the attribute both give an empty name.
juce::String savedDeviceName (const juce::ValueTree& settings)
{
    const auto state = juce::parseXML (settings[MySharedData::audioDeviceKey].toString());
    return state != nullptr ? state->getStringAttribute ("audioOutputDeviceName") : juce::String();
}
} // namespace

TEST (MySharedData, DeviceManagerIsCreatedOnFirstUseOnly)
{
    auto shared = getSharedData();
    EXPECT_EQ (shared->getAudioDeviceManagerIfCreated(), nullptr);

    auto* manager = shared->getAudioDeviceManager();
    ASSERT_NE (manager, nullptr);
    EXPECT_EQ (shared->getAudioDeviceManager(), manager);
    EXPECT_EQ (shared->getAudioDeviceManagerIfCreated(), manager);
}

TEST (MySharedData, InitAudioDeviceWithoutAnyDeviceFallsBackAndSetsSettingsLoaded)
{
    DeviceFixture fixture ({}, fakeaudio::stateNaming ("Gone"));
    ASSERT_FALSE (fixture.shared->settingsLoaded);

    EXPECT_FALSE (fixture.shared->initAudioDevice (2, 2));

    EXPECT_EQ (fixture.manager().getCurrentAudioDevice(), nullptr);
    EXPECT_TRUE (fixture.shared->settingsLoaded);
    // The user's choice is kept for the day the device is back.
    EXPECT_EQ (savedDeviceName (fixture.shared->getSettings (settingsName)), "Gone");
}

TEST (MySharedData, InitAudioDeviceRestoresTheSavedSetupOrFallsBackToTheDefault)
{
    struct Case
    {
        const char* what;
        juce::var saved;
        bool expectedResult;
        const char* expectedDevice;
    };

    // Only a saved device that can be opened gives true. For "Gamma" the device list has no match,
    // so Alpha, the first of the two, is opened and the result is false. The last row names Beta,
    // which exists, but the root tag is OTHER, so the name is not used.
    const Case cases[] = {
        { "nothing saved", {}, false, "Alpha" },
        { "saved device present", fakeaudio::stateNaming ("Beta"), true, "Beta" },
        { "saved device gone", fakeaudio::stateNaming ("Gamma"), false, "Alpha" },
        { "not XML", "<<garbage", false, "Alpha" },
        { "XML of another kind", "<OTHER deviceType=\"Fake\" audioOutputDeviceName=\"Beta\"/>", false, "Alpha" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new fixture for each row removes the settings file, so the state one row leaves does
        // not reach the next.
        DeviceFixture fixture ({ "Alpha", "Beta" }, c.saved);

        EXPECT_EQ (fixture.shared->initAudioDevice (2, 2), c.expectedResult);

        auto* device = fixture.manager().getCurrentAudioDevice();
        ASSERT_NE (device, nullptr);
        EXPECT_EQ (device->getName(), c.expectedDevice);
        EXPECT_EQ (fixture.shared->deviceSetup.outputDeviceName, c.expectedDevice);
        EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 2);
        EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
        EXPECT_TRUE (fixture.shared->settingsLoaded);
    }
}

TEST (MySharedData, InitAudioDeviceWithNegativeCountsOpensOneInputAndTwoOutputsWithoutADevice)
{
    DeviceFixture fixture ({ "Alpha" });

    // Negative counts select a default of one input and two outputs, checked below by counting the
    // bits in the active channel masks.
    fixture.shared->initAudioDevice (-1, -1);

    auto* device = fixture.manager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getActiveInputChannels().countNumberOfSetBits(), 1);
    EXPECT_EQ (device->getActiveOutputChannels().countNumberOfSetBits(), 2);
}

TEST (MySharedData, DeviceChangeWritesTheStateOnceSettingsAreLoaded)
{
    DeviceFixture fixture ({ "Alpha", "Beta" });
    fixture.shared->initAudioDevice (2, 2);
    // Delivers the messages from opening Alpha first, so the checks below see the effect of the
    // switch to Beta.
    pumpMessages();

    auto setup = fixture.manager().getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Beta";
    setup.bufferSize = 128;
    // The second argument marks the setup as chosen by the user, which makes the device manager
    // include it in its saved state. An empty string means success.
    ASSERT_TRUE (fixture.manager().setAudioDeviceSetup (setup, true).isEmpty());
    pumpMessages();

    EXPECT_EQ (savedDeviceName (fixture.shared->getSettings (settingsName)), "Beta");
    EXPECT_EQ (fixture.shared->deviceSetup.outputDeviceName, "Beta");
    EXPECT_EQ (fixture.shared->deviceSetup.bufferSize, 128);

    // Written at once, not only when the process ends.
    EXPECT_EQ (savedDeviceName (readSettingsFile()), "Beta");
}

TEST (MySharedData, DeviceChangeBeforeSettingsAreLoadedStaysInMemory)
{
    DeviceFixture fixture ({ "Alpha", "Beta" });
    ASSERT_FALSE (fixture.shared->settingsLoaded);

    auto& manager = fixture.manager();
    // Opens the device without initAudioDevice(), which would set settingsLoaded and so allow the
    // write this test rules out.
    manager.initialise (2, 2, nullptr, true);
    auto setup = manager.getAudioDeviceSetup();
    setup.outputDeviceName = setup.inputDeviceName = "Beta";
    ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
    pumpMessages();

    EXPECT_EQ (savedDeviceName (fixture.shared->getSettings (settingsName)), "Beta");
    EXPECT_FALSE (settingsFile().existsAsFile());
}

TEST (MySharedData, DeviceChangeWithoutASampleRateLeavesSetupAndSettingsAlone)
{
    DeviceFixture fixture ({});
    auto& manager = fixture.manager();
    manager.initialise (2, 2, nullptr, true);
    ASSERT_EQ (manager.getAudioDeviceSetup().sampleRate, 0.0);

    // A name no device has: if deviceChanged() copied the setup in spite of the zero sample rate,
    // it would be overwritten.
    fixture.shared->deviceSetup.outputDeviceName = "marker";
    fixture.shared->getDevices().deviceChanged();

    EXPECT_EQ (fixture.shared->deviceSetup.outputDeviceName, "marker");
    EXPECT_FALSE (fixture.shared->getSettings (settingsName).hasProperty (MySharedData::audioDeviceKey));
}

TEST (MySharedData, DeviceChangeRefreshesTheMidiDeviceLists)
{
    DeviceFixture fixture ({ "Alpha" });
    // One made-up entry, whatever the machine has. After the change there must be a 0.0, 0.0 pair
    // for each real MIDI input, so a leftover shows either as a wrong size or in the loop below.
    fixture.shared->midiInputDeviceValues.add ({ 3.0, 4.0 });
    fixture.shared->initAudioDevice (2, 2);
    fixture.shared->getDevices().deviceChanged();

    EXPECT_EQ (fixture.shared->midiInputDevices.size(), juce::MidiInput::getAvailableDevices().size());
    EXPECT_EQ (fixture.shared->midiOutputDevices.size(), juce::MidiOutput::getAvailableDevices().size());
    ASSERT_EQ (fixture.shared->midiInputDeviceValues.size(), fixture.shared->midiInputDevices.size());
    ASSERT_EQ (fixture.shared->midiOutputDeviceValues.size(), fixture.shared->midiOutputDevices.size());

    for (const auto& values : fixture.shared->midiInputDeviceValues)
        EXPECT_EQ (values, std::make_pair (0.0, 0.0));
}

TEST (MySharedData, ChosenDeviceIsOpenedAgainAfterARestart)
{
    {
        // The block releases the first shared object before the next fixture asks for one;
        // otherwise getSharedData() would return the same object.
        DeviceFixture fixture ({ "Alpha", "Beta" });
        fixture.shared->initAudioDevice (2, 2);

        auto setup = fixture.manager().getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = "Beta";
        setup.bufferSize = 512;
        ASSERT_TRUE (fixture.manager().setAudioDeviceSetup (setup, true).isEmpty());
        pumpMessages();
    }

    // No state is passed and the file is kept, so Beta and the 512 samples have to come from disk.
    DeviceFixture restarted ({ "Alpha", "Beta" }, {}, true);
    EXPECT_TRUE (restarted.shared->initAudioDevice (2, 2));

    auto* device = restarted.manager().getCurrentAudioDevice();
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (device->getName(), "Beta");
    EXPECT_EQ (device->getCurrentBufferSizeSamples(), 512);
}
