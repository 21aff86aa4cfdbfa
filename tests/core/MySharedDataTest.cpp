/*
 * Checks the life of the shared object, what it keeps on disk, and its bar length and MIDI
 * helpers. The object lives as long as someone holds it, so several tests use an inner block as
 * one run of the program: leaving it releases the object, and the next getSharedData() call builds
 * another from the files. The user record is written only if settingsLoaded is true.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "core/MySharedData.h"
#include "online/ServiceAddress.h"
#include "tests/modulation/ModTestHelpers.h"

TEST (MySharedData, OneInstanceWhileHeldAndAFreshOneAfterwards)
{
    MySharedData* first = nullptr;
    {
        auto a = getSharedData();
        auto b = getSharedData();
        EXPECT_EQ (a.get(), b.get());
        first = a.get();
        // This tree reaches the disk although settingsLoaded was not set; the user record would
        // not.
        a->getSettings ("Reloaded").setProperty ("answer", 42, nullptr);
    }

    // The files written by the first instance are read by the next.
    auto c = getSharedData();
    EXPECT_EQ ((int) c->getSettings ("Reloaded")["answer"], 42);
    juce::ignoreUnused (first);
}

TEST (MySharedData, SettingsAndUserRecordSurviveARestart)
{
    {
        auto shared = getSharedData();
        // Without this the email and balance below would not be written.
        shared->settingsLoaded = true;
        shared->getSettings ("Pixelgrind").setProperty ("width", 700, nullptr);
        shared->getUserData().setProperty ("email", "someone@example.com", nullptr);
        shared->setBalance (12);
    }

    ASSERT_TRUE (settingsFolder.getChildFile ("Pixelgrind.settings").existsAsFile());
    ASSERT_TRUE (settingsFolder.getChildFile ("user").existsAsFile());

    auto shared = getSharedData();
    EXPECT_EQ ((int) shared->getSettings ("Pixelgrind")["width"], 700);
    EXPECT_EQ (shared->getUserEmail(), "someone@example.com");
    EXPECT_EQ ((int) shared->getUserData()["balance"], 12);
    // No id was stored, so -1 is returned and the user counts as logged out even with an email.
    EXPECT_EQ (shared->getUserId(), -1);
    EXPECT_FALSE (shared->isLoggedIn());
}

TEST (MySharedData, TheWebServiceSettingsAreReadAndNeverWritten)
{
    const auto file = settingsFolder.getChildFile (MySharedData::webServiceSettingsName + ".settings");
    file.deleteFile();

    // None by default: no service, no developers, and no file left behind.
    {
        auto shared = getSharedData();
        // Allows saving, so the absent file afterwards shows that these settings are left out of
        // it.
        shared->settingsLoaded = true;
        shared->getUserData().setProperty ("email", "dev@example.com", nullptr);
        EXPECT_EQ (ServiceAddress::getConfigured(), "");
        EXPECT_FALSE (shared->isDeveloperAccount());
    }

    EXPECT_FALSE (file.existsAsFile());

    juce::ValueTree settings (MySharedData::webServiceSettingsName);
    settings.setProperty (MySharedData::serviceAddressKey, "http://127.0.0.1:8123/api/", nullptr);
    // The entries are split at the comma, and either the email or the name may match, the name in
    // any case. Below, the stored email matches the first entry, the changed email matches
    // neither, and the name in lower case then matches the second.
    settings.setProperty (MySharedData::developerAccountsKey, "dev@example.com, Admin Ada", nullptr);
    ASSERT_TRUE (SettingsStore::writeTreeFile (settings, file));
    const auto written = file.getLastModificationTime();

    {
        auto shared = getSharedData();
        EXPECT_EQ (ServiceAddress::getConfigured(), "http://127.0.0.1:8123/api/");
        // The email was not set on this object: it comes from the user record the first one wrote.
        EXPECT_TRUE (shared->isDeveloperAccount());
        shared->getUserData().setProperty ("email", "player@example.com", nullptr);
        EXPECT_FALSE (shared->isDeveloperAccount());
        shared->getUserData().setProperty ("name", "admin ada", nullptr);
        EXPECT_TRUE (shared->isDeveloperAccount());
    }

    EXPECT_EQ (file.getLastModificationTime(), written);
    file.deleteFile();
    // The configured address is reached without a shared object, so it is emptied for the tests
    // that follow.
    ServiceAddress::setConfigured ({});
}

TEST (MySharedData, UserRecordIsNotWrittenBeforeSettingsAreLoaded)
{
    const auto userFile = settingsFolder.getChildFile ("user");
    userFile.deleteFile();

    {
        auto shared = getSharedData();
        ASSERT_FALSE (shared->settingsLoaded);
        shared->setBalance (5);
    }

    EXPECT_FALSE (userFile.existsAsFile());
}

TEST (MySharedData, MergingTheSameReplyTwiceKeepsTheRecordSize)
{
    auto shared = getSharedData();
    shared->clearUserData();

    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    reply.setProperty ("name", "Ada", nullptr);
    juce::ValueTree info ("userInfo");
    info.setProperty ("headline", "first", nullptr);
    reply.appendChild (info, nullptr);

    shared->mergeUserData (reply);
    // info still refers to the node inside reply, since ValueTree copies share their data, so the
    // second merge carries the new headline. One child in the result means it replaced the old
    // one.
    info.setProperty ("headline", "second", nullptr);
    shared->mergeUserData (reply);

    const auto record = shared->getUserData();
    EXPECT_EQ (record.getNumChildren(), 1);
    EXPECT_EQ (record.getChildWithName ("userInfo")["headline"].toString(), "second");
    EXPECT_EQ (shared->getUserId(), 7);
    EXPECT_TRUE (shared->isLoggedIn());
    EXPECT_EQ (shared->getUserName(), "Ada");

    shared->clearUserData();
    EXPECT_EQ (shared->getUserData().getNumProperties(), 0);
    EXPECT_EQ (shared->getUserEmail(), MySharedData::placeholderEmail);
}

TEST (MySharedData, DeletedDirectoryKeepsTheDesktopAsUserFolder)
{
    {
        auto shared = getSharedData();
        shared->settingsLoaded = true;
        shared->userFolder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("gone-folder");
        shared->userFolder.createDirectory();
        shared->saveUserData();
        // Removed after the save and before the next object starts, so that one meets a folder
        // that no longer exists.
        shared->userFolder.deleteRecursively();
    }

    auto shared = getSharedData();
    EXPECT_EQ (shared->userFolder, juce::File::getSpecialLocation (juce::File::userDesktopDirectory));
}

TEST (MySharedData, SamplesPerBar)
{
    auto shared = getSharedData();
    shared->hostSampleRate = 48000.0f;
    // No host position has been copied yet, and the result is that of a 4/4 bar at 120 bpm: 48000
    // * 60 / 120 = 24000 samples per quarter note, times 4.
    EXPECT_EQ (shared->getSamplesPerBar(), 96000);

    struct ThreeFour : juce::AudioPlayHead
    {
        juce::Optional<PositionInfo> getPosition() const override { return info; }
        PositionInfo info;
    } host;

    host.info.setBpm (120.0);
    host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 1, 4 });
    shared->playHead.copyHostPosition (&host);
    EXPECT_EQ (shared->getSamplesPerBar(), 48000);

    // 24000 samples per quarter note.
    for (const auto& b : modtest::barLengths)
    {
        host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { b.numerator, b.denominator });
        shared->playHead.copyHostPosition (&host);
        EXPECT_EQ (shared->getSamplesPerBar(), juce::roundToInt (24000.0 * b.quarterNotes)) << b.numerator << "/" << b.denominator;
    }

    host.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    shared->playHead.copyHostPosition (&host);
    shared->hostSampleRate = 0.0f;
    // A rate of 0 is replaced by 44100: 22050 samples per quarter note, times 4, gives 88200.
    EXPECT_EQ (shared->getSamplesPerBar(), 88200);
}

TEST (MySharedData, RecentMidiRing)
{
    auto shared = getSharedData();
    const int before = shared->getNumRecentMidiReceived();

    for (int i = 0; i < 25; ++i)
        shared->pushRecentMidi (juce::MidiMessage::controllerEvent (2, 7, i));

    shared->pushRecentMidi (juce::MidiMessage::createSysExMessage ("abcd", 4)); // not kept

    // The loop's 25 messages count and the SysEx does not. It does not move the index either, so
    // the newest is still the last controller value, 24.
    EXPECT_EQ (shared->getNumRecentMidiReceived(), before + 25);
    const auto newest = shared->getRecentMidi (shared->getRecentMidiIndex());
    EXPECT_TRUE (newest.isController());
    EXPECT_EQ (newest.getChannel(), 2);
    EXPECT_EQ (newest.getControllerValue(), 24);
}

TEST (MySharedData, SharedObjectCreatedFromManyThreadsAtOnceIsOne)
{
    std::atomic<MySharedData*> seen[8] {};
    // Declared after seen, so the threads are destroyed before the slots they write to.
    juce::OwnedArray<juce::Thread> threads;

    struct Getter : juce::Thread
    {
        Getter (std::atomic<MySharedData*>& s) : juce::Thread ("getter"), slot (s) {}
        void run() override
        {
            auto p = getSharedData();
            slot = p.get();
            wait (50);
        }
        std::atomic<MySharedData*>& slot;
    };

    // Held from before the threads start until the comparison, so each call has to find this
    // object and its address cannot be reused.
    auto held = getSharedData();

    for (auto& s : seen)
        threads.add (new Getter (s))->startThread();

    for (auto* t : threads)
        t->waitForThreadToExit (5000);

    for (auto& s : seen)
        EXPECT_EQ (s.load(), held.get());
}
