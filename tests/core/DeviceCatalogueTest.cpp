/*
 * Drives a DeviceCatalogue with in-memory audio devices and checks when a change of device reaches
 * its set-up, the settings tree held in memory, and that tree's file. The fixture owns a temporary
 * store, a loaded flag and a settings name, which the catalogue consults while a test changes
 * them. A test opens a device, calls switchTo to change the manager and report it, then reads the
 * result back with savedDevice or from the file.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/DeviceCatalogue.h"
#include "core/SettingsStore.h"
#include "tests/core/FakeAudioDevice.h"
#include "tests/core/ScopedTempFolder.h"

namespace
{
// A catalogue over a store of its own, with the fake devices and a settings
// name the test sets.
struct CatalogueFixture
{
    // The fake type has to be in place before the manager first scans, so it goes in here, ahead
    // of any open or initialise.
    explicit CatalogueFixture (const juce::StringArray& deviceNames = { "Alpha", "Beta" })
    {
        fakeaudio::install (*catalogue.getManager(), deviceNames);
    }

    ~CatalogueFixture()
    {
        if (auto* m = catalogue.getManagerIfCreated())
            m->closeAudioDevice();
    }

    // Reads the tree the store holds in memory, not its file. With no saved state there is no XML
    // to parse, and the result is an empty string.
    juce::String savedDevice (const juce::String& treeName)
    {
        const auto state = juce::parseXML (store.get (treeName)[DeviceCatalogue::setupKey].toString());
        return state != nullptr ? state->getStringAttribute ("audioOutputDeviceName") : juce::String();
    }

    // Input and output get the same name because the fake type does not separate them. The
    // manager's own change message arrives asynchronously, so deviceChanged is called directly and
    // the test can check at once.
    void switchTo (const juce::String& deviceName)
    {
        auto& manager = *catalogue.getManager();
        auto setup = manager.getAudioDeviceSetup();
        setup.outputDeviceName = setup.inputDeviceName = deviceName;
        ASSERT_TRUE (manager.setAudioDeviceSetup (setup, true).isEmpty());
        catalogue.deviceChanged();
    }

    ScopedTempFolder temp { "DeviceCatalogueTest" };
    SettingsStore store { temp.folder };
    std::atomic<bool> settingsLoaded { false };
    juce::String name { "Program" };
    // The callback reads name at each call, so assigning to name redirects later saves. Declared
    // last, the catalogue is destroyed before the members it refers to.
    DeviceCatalogue catalogue { store, settingsLoaded, [this] { return name; } };
};
} // namespace

TEST (DeviceCatalogue, StartsWithADefaultSetupAndNoManager)
{
    ScopedTempFolder temp ("DeviceCatalogueTest");
    SettingsStore store (temp.folder);
    std::atomic<bool> loaded { false };
    DeviceCatalogue catalogue (store, loaded, [] { return juce::String ("Program"); });

    EXPECT_EQ (catalogue.getManagerIfCreated(), nullptr);
    EXPECT_EQ (catalogue.setup.sampleRate, 44100.0);
    EXPECT_EQ (catalogue.setup.bufferSize, 512);

    // A change report without a manager changes nothing.
    catalogue.deviceChanged();
    EXPECT_FALSE (store.get ("Program").hasProperty (DeviceCatalogue::setupKey));

    auto* manager = catalogue.getManager();
    EXPECT_NE (manager, nullptr);
    EXPECT_EQ (catalogue.getManagerIfCreated(), manager);
    EXPECT_EQ (catalogue.getManager(), manager);
}

TEST (DeviceCatalogue, OpenTakesTheSavedSetupOfTheCurrentName)
{
    struct Case { const char* name; bool expectedResult; const char* expectedDevice; };
    const Case cases[] = {
        { "Program", true, "Beta" },   // its tree names Beta
        { "Other", false, "Alpha" },   // nothing saved: the default
        { "", false, "Alpha" },        // no name: no tree is read
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        CatalogueFixture f;
        // The state is saved under Program whatever name the case uses, so just the first case can
        // find Beta.
        f.store.get ("Program").setProperty (DeviceCatalogue::setupKey, fakeaudio::stateNaming ("Beta"), nullptr);
        f.name = c.name;

        EXPECT_EQ (f.catalogue.open (2, 2), c.expectedResult);
        EXPECT_EQ (f.catalogue.setup.outputDeviceName, c.expectedDevice);
        EXPECT_TRUE (f.settingsLoaded);
    }
}

TEST (DeviceCatalogue, ChangesGoToTheTreeOfTheNameAtTheTime)
{
    CatalogueFixture f;
    f.settingsLoaded = true;
    f.catalogue.open (2, 2);

    f.switchTo ("Beta");
    EXPECT_EQ (f.savedDevice ("Program"), "Beta");

    f.name = "Renamed";
    f.switchTo ("Alpha");
    EXPECT_EQ (f.savedDevice ("Renamed"), "Alpha");
    EXPECT_EQ (f.savedDevice ("Program"), "Beta");

    // Without a name the set-up is taken but stored nowhere.
    f.name = {};
    f.switchTo ("Beta");
    EXPECT_EQ (f.catalogue.setup.outputDeviceName, "Beta");
    EXPECT_EQ (f.savedDevice ("Renamed"), "Alpha");
}

TEST (DeviceCatalogue, TheFileIsWrittenOnlyOnceSettingsAreLoaded)
{
    CatalogueFixture f;
    // Going to the manager directly leaves settingsLoaded false; catalogue.open would set it.
    f.catalogue.getManager()->initialise (2, 2, nullptr, true);

    f.switchTo ("Beta");
    EXPECT_EQ (f.savedDevice ("Program"), "Beta");
    EXPECT_FALSE (f.store.getFile ("Program").existsAsFile());

    f.settingsLoaded = true;
    f.switchTo ("Alpha");
    // Read from disk, because the tree in memory would name Alpha even if nothing had been
    // written.
    const auto stored = SettingsStore::readTreeFile (f.store.getFile ("Program"));
    const auto state = juce::parseXML (stored[DeviceCatalogue::setupKey].toString());
    ASSERT_NE (state, nullptr);
    EXPECT_EQ (state->getStringAttribute ("audioOutputDeviceName"), "Alpha");
}

TEST (DeviceCatalogue, ADeviceWithoutARateChangesNothing)
{
    // With no device names nothing can be opened, so the manager's set-up keeps a sample rate of
    // 0.
    CatalogueFixture f (juce::StringArray {});
    f.settingsLoaded = true;
    f.catalogue.getManager()->initialise (2, 2, nullptr, true);
    ASSERT_EQ (f.catalogue.getManager()->getAudioDeviceSetup().sampleRate, 0.0);

    f.catalogue.setup.outputDeviceName = "marker";
    f.catalogue.midiInputDeviceValues.add ({ 1.0, 2.0 });
    f.catalogue.deviceChanged();

    EXPECT_EQ (f.catalogue.setup.outputDeviceName, "marker");
    EXPECT_EQ (f.catalogue.midiInputDeviceValues.size(), 1);
    EXPECT_FALSE (f.store.get ("Program").hasProperty (DeviceCatalogue::setupKey));
    EXPECT_FALSE (f.store.getFile ("Program").existsAsFile());
}
