/*
 * Feeds MIDI buffers, key presses and settings trees to MidiParam and to the MidiLearner beneath
 * it, then checks the triggers, values and stored settings that result. Learning takes two steps:
 * processMidi, which may run on an audio thread, catches the first usable message, and a later
 * poll on the message thread turns it into a mapping and writes it to the settings. Until that
 * poll the mapping list stays as it was. Once mapped, matching messages set the value straight
 * away, while change listeners hear of it only after the next poll. Most tests run both steps
 * through learn(), and those about threads take them apart.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "core/MidiLearner.h"
#include "core/MidiParam.h"
#include "tests/core/ParamTestHelpers.h"

using paramtest::bufferOf;
using paramtest::pumpUntil;

namespace
{
// The range 0 to 1 makes the value equal to its normalised form, so expectations can be written
// either way. Settings are stored under the id, so two parameters made with the same id read the
// same stored triggers, which the reload tests depend on.
std::unique_ptr<MidiParam> makeLevel (const juce::String& id = "Level")
{
    return std::make_unique<MidiParam> (id, juce::NormalisableRange<float> (0.0f, 1.0f));
}

// Learns one message through the audio-thread path and lets the message
// thread take it over (the owner's poll).
void learn (MidiParam& p, const juce::MidiMessage& message, const juce::String& device = {})
{
    // Counting first lets a test learn several triggers on one parameter. A failed ASSERT leaves
    // only this helper, so the calling test still carries on after it.
    const int before = p.getMappings().size();
    p.startWaitingForMidi();
    p.processMidi (bufferOf ({ message }), device, p.getValue());
    p.poll();
    ASSERT_EQ (p.getMappings().size(), before + 1);
    ASSERT_FALSE (p.isWaitingForMidi());
}

// The path is the parameter's own settings, then the node named by its learn key, then midiMap. If
// a level is missing, ValueTree gives an invalid tree with no children, so a count of 0 also
// covers a map that was never created.
juce::ValueTree mapOf (MidiParam& p)
{
    return p.getMidiSettings().getChildWithName (p.getLearnKey()).getChildWithName ("midiMap");
}
} // namespace

TEST (MidiLearner, LearnsAControllerIntoTheSettingsAndReloadsIt)
{
    juce::ValueTree settings ("Pixelgrind");

    auto p = makeLevel();
    p->loadMidiSettings (settings);
    learn (*p, juce::MidiMessage::controllerEvent (3, 74, 100));

    const auto map = mapOf (*p);
    ASSERT_EQ (map.getNumChildren(), 1);
    const auto entry = map.getChild (0);
    EXPECT_EQ (entry["type"].toString(), "Control");
    EXPECT_EQ ((int) entry["channel"], 3);
    EXPECT_EQ ((int) entry["number"], 74);
    EXPECT_EQ ((int) entry["controllerNumber"], 74);
    EXPECT_EQ ((int) entry["controllerValue"], 100);
    // Despite the property's name, a controller keeps its raw value here: 100, not 100 / 127.
    EXPECT_FLOAT_EQ ((float) entry["midiValueNormalized"], 100.0f);
    EXPECT_FALSE ((bool) entry["fine"]);
    EXPECT_EQ (entry["device"].toString(), "");
    EXPECT_TRUE (p->isMapped());

    // The settings child is the grandchild of the same type in the settings tree.
    EXPECT_TRUE (settings.getChildWithName ("Level").getChildWithName ("Level").getChildWithName ("midiMap").isValid());

    // A fresh parameter rebuilt from the settings reacts to the same controller
    // on the same channel at any value, and to nothing else.
    auto q = makeLevel();
    // The second parameter never learned anything itself, so its single mapping can only come from
    // the tree the first one wrote.
    q->loadMidiSettings (settings);
    ASSERT_EQ (q->getMappings().size(), 1);

    // The result says whether a trigger matched, not whether the value moved. The trigger was
    // learned at 100, yet 0 and 127 both match and give 0 and 1.
    EXPECT_TRUE (q->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (3, 74, 0) }), {}, q->getValue()));
    EXPECT_FLOAT_EQ (q->getValue(), 0.0f);
    EXPECT_TRUE (q->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (3, 74, 127) }), {}, q->getValue()));
    EXPECT_FLOAT_EQ (q->getValue(), 1.0f);
    EXPECT_FALSE (q->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (4, 74, 10) }), {}, q->getValue()));
    EXPECT_FALSE (q->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (3, 75, 10) }), {}, q->getValue()));
    EXPECT_FLOAT_EQ (q->getValue(), 1.0f);

    // Loading the same settings again adds nothing.
    q->loadMidiSettings (settings);
    EXPECT_EQ (q->getMappings().size(), 1);
}

TEST (MidiLearner, NoteTriggersMatchAnyVelocityAndIgnoreNoteOffs)
{
    auto p = makeLevel();
    learn (*p, juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));

    EXPECT_EQ (mapOf (*p).getChild (0)["type"].toString(), "NoteOn");
    // The controller property is written for controllers alone; a note entry must not carry it.
    EXPECT_FALSE (mapOf (*p).getChild (0).hasProperty ("controllerNumber"));

    EXPECT_TRUE (p->processMidi (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 127) }), {}, p->getValue()));
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);

    EXPECT_FALSE (p->processMidi (bufferOf ({ juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0) }), {}, p->getValue()));
    // In MIDI a note-on with velocity 0 means note-off. It must be ignored like the real one
    // above, or letting go of the key would pull the value from 1 down to 0.
    EXPECT_FALSE (p->processMidi (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 0) }), {}, p->getValue()));
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);

    EXPECT_TRUE (p->processMidi (bufferOf ({ juce::MidiMessage::noteOn (1, 60, (juce::uint8) 32) }), {}, p->getValue()));
    // Velocity scales the value: 32 / 127 is about 0.252.
    EXPECT_NEAR (p->getValue(), 32.0f / 127.0f, 1.0e-6f);

    // Channel and note number must both agree, so channel 2 and note 61 are each turned away.
    EXPECT_FALSE (p->processMidi (bufferOf ({ juce::MidiMessage::noteOn (2, 60, (juce::uint8) 100) }), {}, p->getValue()));
    EXPECT_FALSE (p->processMidi (bufferOf ({ juce::MidiMessage::noteOn (1, 61, (juce::uint8) 100) }), {}, p->getValue()));
}

TEST (MidiLearner, LearningSkipsMessagesThatAreNotNotesOrControllers)
{
    auto p = makeLevel();
    p->startWaitingForMidi();

    // The result is false although the controller at the end is caught: a message taken for
    // learning does not count as a match. The three before it are passed over and leave the wait
    // running.
    EXPECT_FALSE (p->processMidi (bufferOf ({ juce::MidiMessage::pitchWheel (1, 9000),
                                             juce::MidiMessage::programChange (1, 4),
                                             juce::MidiMessage::noteOff (1, 40),
                                             juce::MidiMessage::controllerEvent (2, 7, 64) }),
                                  {}, 0.0f));

    p->poll();
    ASSERT_EQ (p->getMappings().size(), 1);
    EXPECT_TRUE (p->getMappings()[0].message.isController());
    EXPECT_FALSE (p->isWaitingForMidi());
}

TEST (MidiLearner, LearnedTriggerIsHandedOverFromTheAudioThread)
{
    juce::ValueTree settings ("Pixelgrind");
    auto p = makeLevel();
    p->loadMidiSettings (settings);
    p->startWaitingForMidi();

    // The thread is joined before anything is checked, so its writes are visible here without
    // further locking.
    std::thread audio ([&]
    {
        p->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 64) }), "Keys", 0.0f);
    });
    audio.join();

    // Nothing was changed from the audio thread itself.
    EXPECT_TRUE (p->getMappings().isEmpty());
    EXPECT_EQ (mapOf (*p).getNumChildren(), 0);
    // The wait ends as soon as the message is caught, before poll has made a mapping of it. In
    // between, the parameter is neither waiting nor mapped.
    EXPECT_FALSE (p->isWaitingForMidi());

    // No timer of the parameter's own takes it over: the owner's poll does.
    paramtest::pump (100);
    EXPECT_TRUE (p->getMappings().isEmpty());
    p->poll();
    ASSERT_EQ (p->getMappings().size(), 1);
    const auto entry = p->getMappings()[0];
    EXPECT_EQ (entry.device, "Keys");
    EXPECT_EQ (entry.message.getControllerNumber(), 20);
    EXPECT_EQ (mapOf (*p).getNumChildren(), 1);
    EXPECT_EQ (mapOf (*p).getChild (0)["device"].toString(), "Keys");
    EXPECT_TRUE (p->getDevices().contains ("Keys"));

    // The trigger then works from the audio thread, for its device only.
    std::thread audio2 ([&]
    {
        // The entry remembers the device it was learned from. The same controller message from
        // Pads is refused, and from Keys it sets the value to 1.
        EXPECT_FALSE (p->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 127) }), "Pads", p->getValue()));
        EXPECT_TRUE (p->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 20, 127) }), "Keys", p->getValue()));
    });
    audio2.join();
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
}

TEST (MidiLearner, AudioThreadReadsWhileTheMessageThreadEditsTriggers)
{
    juce::ValueTree settings ("Pixelgrind");
    auto p = makeLevel();
    p->loadMidiSettings (settings);

    std::atomic<bool> stop { false };
    std::atomic<int> passes { 0 };

    std::thread audio ([&]
    {
        // The two controllers are the ones the loop below keeps adding and clearing, so a pass may
        // find either, both or neither mapped. The note never has a mapping and covers the path
        // with no match.
        const auto buffer = bufferOf ({ juce::MidiMessage::controllerEvent (1, 1, 10),
                                        juce::MidiMessage::controllerEvent (1, 2, 20),
                                        juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100) });

        while (! stop.load())
        {
            p->processMidi (buffer, {}, p->getValue());
            ++passes;
        }
    });

    // Mixes adding, changing and clearing at different rhythms so that the edits fall in many
    // orders. At i = 0 controller 1 is added, setFine names controller 2, which is not mapped yet,
    // and then the list is cleared. Pumping now and then lets messages posted by the edits be
    // delivered while the audio thread is still reading.
    for (int i = 0; i < 300; ++i)
    {
        p->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 1 + (i % 2), 0), {}));
        p->setFine (juce::MidiMessage::controllerEvent (1, 2, 0), (i % 3) == 0);

        if (i % 7 == 0)
            p->clearMappings();

        if (i % 25 == 0)
            paramtest::pump (1);
    }

    // The edits could finish before the other thread has done much, so the test holds on until at
    // least 100 passes have really run.
    while (passes.load() < 100)
        std::this_thread::yield();

    stop = true;
    // The thread uses p, stop and passes by reference, so it has to end before they go out of
    // scope. It also leaves no reader behind for the final clear.
    audio.join();

    p->clearMappings();
    EXPECT_TRUE (p->getMappings().isEmpty());
    EXPECT_FALSE (p->isMapped());
}

TEST (MidiLearner, EntriesFromSettingsBuildTheirTemplates)
{
    struct Case { const char* type; int channel, number, controllerValue; float value; juce::MidiMessage expected; };

    // The data byte comes from different fields by type. A note takes its velocity from the value
    // field, while a controller takes controllerValue: the last row has the value 1 and still
    // expects 127. That row also shows channel 0 raised to 1 and number 300 cut to 127.
    const Case cases[] = {
        { "NoteOn", 2, 61, 0, 0.5f, juce::MidiMessage::noteOn (2, 61, 0.5f) },
        { "Control", 16, 1, 33, 33.0f, juce::MidiMessage::controllerEvent (16, 1, 33) },
        { "Program", 5, 12, 0, 12.0f, juce::MidiMessage::programChange (5, 12) },
        { "PitchWheel", 1, 100, 0, 0.5f, juce::MidiMessage::pitchWheel (1, 100) },
        { "Control", 0, 300, 900, 1.0f, juce::MidiMessage::controllerEvent (1, 127, 127) }, // out of range: clamped
    };

    for (const auto& c : cases)
    {
        juce::ValueTree settings ("Pixelgrind");
        // The outer Level is the parameter's id and the inner one its learn key. loadMidiSettings
        // looks for the map at exactly this depth.
        auto map = settings.getOrCreateChildWithName ("Level", nullptr)
                       .getOrCreateChildWithName ("Level", nullptr)
                       .getOrCreateChildWithName ("midiMap", nullptr);
        juce::ValueTree entry ("mapEntry");
        entry.setProperty ("device", "", nullptr);
        entry.setProperty ("type", c.type, nullptr);
        entry.setProperty ("channel", c.channel, nullptr);
        entry.setProperty ("number", c.number, nullptr);
        entry.setProperty ("controllerValue", c.controllerValue, nullptr);
        entry.setProperty ("midiValueNormalized", c.value, nullptr);
        entry.setProperty ("deviceMode", 3, nullptr);
        entry.setProperty ("fine", true, nullptr);
        map.appendChild (entry, nullptr);

        auto p = makeLevel();
        p->loadMidiSettings (settings);
        // Kept as a local copy because m below refers into it.
        const auto mappings = p->getMappings();
        ASSERT_EQ (mappings.size(), 1) << c.type;

        const auto& m = mappings.getReference (0);
        EXPECT_EQ (m.message.getRawDataSize(), c.expected.getRawDataSize()) << c.type;
        // Comparing the raw bytes checks type, channel, number and value in one go.
        EXPECT_EQ (juce::MemoryBlock (m.message.getRawData(), (size_t) m.message.getRawDataSize()),
                   juce::MemoryBlock (c.expected.getRawData(), (size_t) c.expected.getRawDataSize())) << c.type;
        EXPECT_EQ (m.deviceMode, 3);
        EXPECT_TRUE (m.fine);
        EXPECT_FLOAT_EQ (m.value, c.value);
    }
}

TEST (MidiLearner, FineTriggerMovesWithinOneStep)
{
    auto p = makeLevel();
    learn (*p, juce::MidiMessage::controllerEvent (1, 10, 5));
    p->setFine (juce::MidiMessage::controllerEvent (9, 10, 0), true); // any channel
    EXPECT_TRUE (p->getMappings()[0].fine);
    EXPECT_TRUE ((bool) mapOf (*p).getChild (0)["fine"]);

    for (int cc : { 0, 64, 127 })
    {
        // A fine trigger works from the current value, so each round must start again from 0.5.
        // Otherwise the result of one controller value would move the base of the next.
        p->setNormalisedValue (0.5f, true);
        EXPECT_TRUE (p->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 10, cc) }), {}, p->getValue()));

        // The current value is first rounded down to a step of 1 / 127, then the controller moves
        // it within that step. From 0.5 the base is 63 steps, about 0.496063. Controller 0 stays
        // there, 64 adds 0.003968 to give 0.500031, and 127 adds a whole step to give 0.503937.
        const double expected = 0.5 - std::fmod (0.5, 0.007874016) + ((double) cc / 127.0) / 127.0;
        EXPECT_NEAR (p->getValue(), expected, 1.0e-6) << cc;
    }

    p->setFine (juce::MidiMessage::controllerEvent (1, 10, 0), false);
    EXPECT_FALSE ((bool) mapOf (*p).getChild (0)["fine"]);
    // With fine off the same controller covers the whole range again, so 127 gives 1 rather than a
    // small move.
    EXPECT_TRUE (p->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 10, 127) }), {}, p->getValue()));
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
}

TEST (MidiLearner, KeyModesThroughMidi)
{
    auto p = makeLevel();
    learn (*p, juce::MidiMessage::noteOn (1, 36, (juce::uint8) 100));
    // The controller is needed beside the note because a note-on with velocity 0 is ignored. Only
    // the pedal can deliver a zero to a trigger.
    learn (*p, juce::MidiMessage::controllerEvent (1, 64, 10));
    const auto pad = [] (int velocity) { return bufferOf ({ juce::MidiMessage::noteOn (1, 36, (juce::uint8) velocity) }); };
    const auto pedal = [] (int value) { return bufferOf ({ juce::MidiMessage::controllerEvent (1, 64, value) }); };

    // Toggle: every press flips between 0 and 1; zero values do nothing.
    p->setKeyMode (1);
    // From 0 the first press gives 1 and the second gives 0, whatever the velocity. The pedal's
    // zero comes while the value is 0, so a wrong flip would show as 1.
    p->setNormalisedValue (0.0f, true);
    p->processMidi (pad (20), {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    p->processMidi (pad (20), {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    p->processMidi (pedal (0), {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);

    // Mode 2: any value above 0 is full; a zero that follows a trigger at
    // full value is ignored.
    p->setKeyMode (2);
    p->processMidi (pad (127), {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    EXPECT_TRUE (p->hasTriggerAtFullValue());
    // The pad's trigger is still at full value, so the pedal's zero must not switch the parameter
    // off although it comes from another trigger.
    p->processMidi (pedal (0), {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);

    p->setKeyMode (0);
    // The same pedal message that mode 2 ignored now goes through and takes the value from 1 to 0.
    p->processMidi (pedal (0), {}, p->getValue());
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    EXPECT_EQ (p->getMidiValue(), 0);
}

TEST (MidiLearner, KeyboardShortcutTogglesInToggleMode)
{
    juce::ValueTree settings ("Pixelgrind");
    auto p = makeLevel();
    p->loadMidiSettings (settings);

    // While waiting, the next key press becomes the shortcut and ends the wait.
    p->setWaitingForKey (true);
    const juce::KeyPress key ('k', juce::ModifierKeys::shiftModifier, 'K');
    EXPECT_TRUE (p->keyPressed (key, true));
    EXPECT_EQ (p->getMappedKey(), key);
    EXPECT_FALSE (p->isWaitingForKey());
    // The shortcut is a property of the node that holds midiMap, not an entry inside the map. It
    // is stored as text, so reloading has to turn that text back into an equal KeyPress.
    EXPECT_EQ (mapOf (*p).getParent()["mappedKey"].toString(), key.getTextDescription());
    EXPECT_TRUE (p->isMapped());

    p->setKeyMode (1);
    p->setNormalisedValue (0.0f, true);

    // In toggle mode only presses count: the first gives 1, the release is consumed but changes
    // nothing, and the next press gives 0.
    EXPECT_TRUE (p->keyPressed (key, true));
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    EXPECT_TRUE (p->keyPressed (key, false)); // release consumed
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    EXPECT_TRUE (p->keyPressed (key, true));
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    // A key that is not the shortcut is reported as unused, so others can still handle it.
    EXPECT_FALSE (p->keyPressed (juce::KeyPress ('j'), true));

    // Momentary: press 1, release 0.
    p->setKeyMode (0);
    EXPECT_TRUE (p->keyPressed (key, true));
    EXPECT_FLOAT_EQ (p->getValue(), 1.0f);
    EXPECT_TRUE (p->keyPressed (key, false));
    EXPECT_FLOAT_EQ (p->getValue(), 0.0f);
    // The release must also close any gesture the press opened, or the parameter would seem held
    // for good.
    EXPECT_FALSE (p->isInGesture());

    // The shortcut comes back with the settings.
    auto q = makeLevel();
    q->loadMidiSettings (settings);
    EXPECT_EQ (q->getMappedKey(), key);

    // A shortcut without modifiers also answers to the key with them.
    p->clearMappings();
    p->setWaitingForKey (true);
    p->keyPressed (juce::KeyPress ('m'), true);
    EXPECT_TRUE (p->keyPressed (juce::KeyPress ('m', juce::ModifierKeys::ctrlModifier, 'm'), true));
}

TEST (MidiLearner, ClearMappingsGoesThroughTheSharingParameter)
{
    paramtest::TestProcessor product (true);
    paramtest::TestProcessor embedded (false);

    juce::ValueTree settings ("Pixelgrind");
    // The processor takes ownership through the unique_ptr. The raw pointer stays usable here for
    // as long as embedded exists.
    auto* inner = new MidiParam ("Cutoff", juce::NormalisableRange<float> (20.0f, 20000.0f));
    embedded.addHostedParameter (std::unique_ptr<juce::AudioPluginInstance::HostedParameter> (inner));
    embedded.params.add (inner);

    auto* proxy = new MidiParam ("Filter Cutoff", inner);
    product.addHostedParameter (std::unique_ptr<juce::AudioPluginInstance::HostedParameter> (proxy));
    product.params.add (proxy);
    proxy->loadMidiSettings (settings);

    // Finds the parameter that shares this one. The learn calls made on inner below depend on this
    // link to reach proxy.
    inner->findSharingParam();
    ASSERT_EQ (inner->getSharingParam(), proxy);
    proxy->findSharingParam();
    EXPECT_EQ (proxy->getSharingParam(), nullptr); // a top-level parameter keeps its own

    // Learn operations of the embedded parameter land on the product's.
    inner->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 5, 1), {}));
    inner->setWaitingForKey (true);
    inner->keyPressed (juce::KeyPress ('q'), true);

    // Naming MidiLearner selects the base version, which reads a parameter's own state without
    // going through the sharing one. That is how the test can tell that inner's list is empty
    // while inner->isMapped() is true on proxy's behalf.
    EXPECT_EQ (proxy->MidiLearner::getMappings().size(), 1);
    EXPECT_TRUE (proxy->MidiLearner::getMappedKey().isValid());
    EXPECT_TRUE (inner->MidiLearner::getMappings().isEmpty());
    EXPECT_TRUE (inner->isMapped());
    EXPECT_EQ (mapOf (*proxy).getNumChildren(), 1);

    // Clearing through inner has to remove the mapping, the shortcut and the stored entries, all
    // of which belong to proxy.
    inner->clearMappings();
    EXPECT_TRUE (proxy->MidiLearner::getMappings().isEmpty());
    EXPECT_FALSE (proxy->MidiLearner::getMappedKey().isValid());
    EXPECT_EQ (mapOf (*proxy).getNumChildren(), 0);
    EXPECT_FALSE (inner->isMapped());

    embedded.params.clear();
    product.params.clear();
}

TEST (MidiLearner, MenuItemsAndResults)
{
    auto p = makeLevel();
    p->addMapping (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 1), {}));
    p->addMapping (MidiMapEntry (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 1), {}));
    p->setMappedKey (juce::KeyPress ('x'));

    juce::PopupMenu menu;
    p->addMidiMenuItems (menu);

    juce::Array<int> ids;
    // Section headers are left out so that only the ids of selectable items are compared, in menu
    // order.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (! it.getItem().isSectionHeader)
            ids.add (it.getItem().itemID);

    EXPECT_EQ (ids, juce::Array<int> ({ 221, 223, 222, 9999, 4, 3 }));

    // 221 starts waiting for a MIDI message and 223 for a key. 222 has to drop the mappings and
    // the shortcut alike, because isMapped() is true while either remains.
    p->handleMidiMenuResult (221);
    EXPECT_TRUE (p->isWaitingForMidi());
    p->handleMidiMenuResult (223);
    EXPECT_TRUE (p->isWaitingForKey());
    p->handleMidiMenuResult (222);
    EXPECT_FALSE (p->isMapped());
    p->handleMidiMenuResult (4);

    // Without the right button down the menu does not open.
    EXPECT_FALSE (p->showMidiMenu (static_cast<juce::Component*> (nullptr)));
}

TEST (MidiLearner, EntryValuesAndMatching)
{
    // A controller value of 3 is taken as 0 when a device is named, but kept as 3 without one.
    // With the same device, 4 is kept, so the limit lies between 3 and 4.
    EXPECT_FLOAT_EQ (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 3), "Device").value, 0.0f);
    EXPECT_FLOAT_EQ (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 3), {}).value, 3.0f);
    EXPECT_FLOAT_EQ (MidiMapEntry (juce::MidiMessage::controllerEvent (1, 7, 4), "Device").value, 4.0f);
    // Each type has its own scale: a note's velocity is divided by 127, a program keeps its plain
    // number, and the pitch wheel reaches 1 at 16129, which is 127 * 127, not at its 14-bit
    // maximum of 16383.
    EXPECT_NEAR (MidiMapEntry (juce::MidiMessage::noteOn (1, 7, (juce::uint8) 127), {}).value, 1.0f, 1.0e-6f);
    EXPECT_FLOAT_EQ (MidiMapEntry (juce::MidiMessage::programChange (1, 9), {}).value, 9.0f);
    EXPECT_NEAR (MidiMapEntry (juce::MidiMessage::pitchWheel (1, 16129), {}).value, 1.0f, 1.0e-6f);

    // An entry made from a note-off is turned into a note-on for the same channel and note. Kept
    // as it was it could never fire, since note-offs do not trigger.
    const MidiMapEntry fromNoteOff (juce::MidiMessage::noteOff (4, 50), {});
    EXPECT_TRUE (fromNoteOff.message.isNoteOn());
    EXPECT_TRUE (fromNoteOff.matches (juce::MidiMessage::noteOn (4, 50, (juce::uint8) 3)));
    EXPECT_EQ (fromNoteOff.getTypeName(), "NoteOn");

    const MidiMapEntry cc (juce::MidiMessage::controllerEvent (2, 7, 100), {});
    // Type, channel and number decide a match. The value does not, so an entry made at 100 also
    // accepts 0.
    EXPECT_TRUE (cc.matches (juce::MidiMessage::controllerEvent (2, 7, 0)));
    EXPECT_FALSE (cc.matches (juce::MidiMessage::controllerEvent (3, 7, 100)));
    EXPECT_FALSE (cc.matches (juce::MidiMessage::noteOn (2, 7, (juce::uint8) 100)));
    EXPECT_EQ (MidiMapEntry().getTypeName(), "");
}

TEST (MidiLearner, LearnNamesAndKeys)
{
    MidiLearner learner;
    // Before any name is set the key is the word none, not an empty string.
    EXPECT_EQ (learner.getLearnKey().toString(), "none");

    learner.setLearnName ("Mod Depth (%)");
    EXPECT_EQ (learner.getName(), "Mod Depth (%)");
    EXPECT_EQ (learner.getHostName(), "Mod Depth (%)");
    // Spaces and punctuation are dropped, which makes the name usable as the type of a settings
    // node.
    EXPECT_EQ (learner.getLearnKey().toString(), "ModDepth");

    // The host name follows the learn name until it is fixed (a host has
    // been given the parameter); then only a forced name changes it.
    learner.setLearnName ("Depth");
    EXPECT_EQ (learner.getHostName(), "Depth");
    // The key stays with the first name. Triggers are stored under it, so a key that followed
    // every rename would lose touch with what was saved earlier.
    EXPECT_EQ (learner.getLearnKey().toString(), "ModDepth");

    learner.fixHostName();
    learner.setLearnName ("Amount");
    EXPECT_EQ (learner.getName(), "Amount");
    EXPECT_EQ (learner.getHostName(), "Depth");
    learner.setLearnName ("Mod Amount", true);
    EXPECT_EQ (learner.getHostName(), "Mod Amount");
    learner.setHostName ("Modulation Amount");
    EXPECT_EQ (learner.getHostName(), "Modulation Amount");
    EXPECT_EQ (learner.getName(), "Mod Amount");

    // Nothing in this name can go into a key, so the old key is kept instead of becoming empty.
    learner.setLearnKeyFromName ("!!!");
    EXPECT_EQ (learner.getLearnKey().toString(), "ModDepth");

    // The base learner does nothing with values.
    learner.handleMidiValue (1.0f, 0.0);
    EXPECT_EQ (learner.getMidiValue(), 0);
    EXPECT_FALSE (learner.processMidi (juce::MidiBuffer(), {}, 0.0f));
}

TEST (MidiLearner, AudioThreadChangesReachListenersLater)
{
    struct Counter : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++calls; }
        std::atomic<int> calls { 0 };
    };

    auto p = makeLevel();
    // Created after p, so it is destroyed first, while the parameter it shares still exists.
    auto sharing = std::make_unique<MidiParam> ("Level Copy", p.get());
    learn (*p, juce::MidiMessage::controllerEvent (1, 30, 1));
    // Learning may have posted change messages of its own. They are delivered here, before the
    // counters are attached, so that the counts start from nothing.
    paramtest::pump (50);

    Counter own, other;
    p->addChangeListener (&own);
    sharing->addChangeListener (&other);

    std::thread audio ([&]
    {
        p->processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (1, 30, 99) }), {}, p->getValue());
    });
    audio.join();

    // The shared value is current at once, 99 / 127 or about 0.78; only the notification is put
    // off.
    EXPECT_NEAR (sharing->getValue(), 99.0f / 127.0f, 1.0e-6f);

    // Flagged until the owner polls.
    paramtest::pump (100);
    EXPECT_EQ (own.calls.load(), 0);
    EXPECT_EQ (other.calls.load(), 0);

    // Polling p alone is enough to notify the listeners of the parameter that shares it as well.
    p->poll();
    EXPECT_TRUE (pumpUntil ([&] { return own.calls > 0 && other.calls > 0; }));

    // The counters are destroyed before the two parameters, so they must be taken off first.
    p->removeChangeListener (&own);
    sharing->removeChangeListener (&other);
}

TEST (MidiLearner, ALearnerNoOwnerPollsRunsItsPollOnTheTicker)
{
    // Lives outside the block so that it outlasts the learner, whose callback has to be gone by
    // the checks at the end.
    InstanceTicker ticker;

    {
        MidiLearner learner;
        learner.setLearnName ("Depth");
        learner.startWaitingForMidi();

        std::thread audio ([&]
        {
            // A plain learner has no value to set, yet it catches a message for learning just as a
            // parameter does.
            learner.processMidi (bufferOf ({ juce::MidiMessage::controllerEvent (2, 11, 90) }), "Keys", 0.0f);
        });
        audio.join();

        // No timer of its own takes the trigger over.
        paramtest::pump (100);
        EXPECT_TRUE (learner.getMappings().isEmpty());

        // Registers the learner's poll as the ticker's callback, which sets the tick interval. The
        // first tick then finds the message caught earlier, so nothing is lost by joining the
        // ticker late.
        learner.pollOn (ticker);
        EXPECT_EQ (ticker.getTickInterval(), MidiLearner::learnPollIntervalMs);
        ASSERT_TRUE (pumpUntil ([&] { return learner.getMappings().size() == 1; }));

        const auto entry = learner.getMappings()[0];
        EXPECT_EQ (entry.device, "Keys");
        EXPECT_EQ (entry.message.getControllerNumber(), 11);
        EXPECT_FALSE (learner.isWaitingForMidi());
    }

    // The learner's poll goes with it.
    EXPECT_EQ (ticker.getNumCallbacks(), 0);
    // With no callbacks left the ticker reports an interval of 0.
    EXPECT_EQ (ticker.getTickInterval(), 0);
}
