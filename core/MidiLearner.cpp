/*
 * Maps MIDI notes and controllers to a value, learns new mappings and stores them in a settings
 * tree. processMidi reads a published copy of the triggers without taking mapLock, while editing
 * methods change the triggers under that lock and publish a new copy. Before such a change the
 * last values are copied back, or the new copy would start with old ones. A message caught in
 * learn mode waits in a small queue until pollLearner, which pollOn schedules, turns it into a
 * mapping. loadMidiMap sets the tree that later edits write to.
 */
#include "core/MidiLearner.h"

#include "core/ParameterValueObject.h"
#include "core/UiHooks.h"

#include <algorithm>
#include <cmath>

namespace
{
const juce::Identifier midiMapId ("midiMap");
const juce::Identifier mapEntryId ("mapEntry");
const juce::Identifier mappedKeyId ("mappedKey");
const juce::Identifier deviceId ("device");
const juce::Identifier typeId ("type");
const juce::Identifier channelId ("channel");
const juce::Identifier numberId ("number");
const juce::Identifier valueNormalizedId ("midiValueNormalized");
const juce::Identifier deviceModeId ("deviceMode");
const juce::Identifier fineId ("fine");
const juce::Identifier controllerNumberId ("controllerNumber");
const juce::Identifier controllerValueId ("controllerValue");

// The distance between two neighbouring controller values once they are scaled to 0..1.
// processMidi uses it to find the coarse step that a fine trigger moves within.
constexpr double fineStep = 0.007874016; // 1 / 127

const juce::Colour keyItemColour (0xffffb347);
const juce::Colour triggerItemColour (0xff7fd4ff);

bool isNoteOnTemplate (const juce::MidiMessage& m) noexcept
{
    return m.isNoteOn (true);
}

// Both controllers with the same number, or both note-ons with the same
// note; the channel is not compared.
bool sameControllerOrNote (const juce::MidiMessage& a, const juce::MidiMessage& b) noexcept
{
    if (a.isController() && b.isController())
        return a.getControllerNumber() == b.getControllerNumber();

    if (isNoteOnTemplate (a) && isNoteOnTemplate (b))
        return a.getNoteNumber() == b.getNoteNumber();

    return false;
}

// A missing property converts to 0, not to the fallback. The fallback is used only when the result
// is NaN or infinite.
float finiteOr (const juce::var& v, float fallback)
{
    const auto f = (float) (double) v;
    return std::isfinite (f) ? f : fallback;
}
} // namespace

//==============================================================================
MidiMapEntry::MidiMapEntry (const juce::MidiMessage& m, const juce::String& deviceName)
    : device (deviceName), message (m)
{
    // A trigger is stored as a note-on even if it was made from a release. A note-off, or a
    // note-on with velocity 0, becomes a note-on with velocity 127, because matches looks for
    // note-ons.
    if (m.isNoteOff (true) && ! m.isNoteOn())
        message = juce::MidiMessage::noteOn (m.getChannel(), m.getNoteNumber(), (juce::uint8) 127);

    if (message.isController())
    {
        value = (float) message.getControllerValue();

        // With a named device, a controller value from 0 to 3 is stored as 0: a value of 2 becomes
        // 0, while 4 stays 4. Only value changes; the message keeps its own byte. This value is
        // the raw 0..127 number, unlike the scaled result of getMessageValue.
        if (deviceName.isNotEmpty() && value <= 3.0f)
            value = 0.0f;
    }
    else if (message.isNoteOn (true))
        value = message.getFloatVelocity();
    else if (message.isProgramChange())
        value = (float) message.getProgramChangeNumber();
    else if (message.isPitchWheel())
        value = (float) message.getPitchWheelValue() / 16129.0f;
}

// Compares what identifies a message and ignores how hard or how far: two note-ons match at any
// velocity, and two controller messages match at any position, as long as channel and number
// agree.
bool MidiMapEntry::matches (const juce::MidiMessage& incoming) const noexcept
{
    if (message.getRawDataSize() != incoming.getRawDataSize())
        return false;

    if (isNoteOnTemplate (message) && incoming.isNoteOn())
        return message.getChannel() == incoming.getChannel()
            && message.getNoteNumber() == incoming.getNoteNumber();

    const auto size = message.getRawDataSize();

    if (size < 2)
        return size == 1 && message.getRawData()[0] == incoming.getRawData()[0];

    // Status byte (kind and channel) and first data byte (note or controller number). A note-on
    // with velocity 0 skips the note test above and ends here, so loadMidiMap still recognises a
    // stored note whose velocity is 0.
    return message.getRawData()[0] == incoming.getRawData()[0]
        && message.getRawData()[1] == incoming.getRawData()[1];
}

// Controllers and notes give 0..1, so controller value 64 gives about 0.504. A program change
// gives its plain number, and a kind not handled here gives 0.
float MidiMapEntry::getMessageValue (const juce::MidiMessage& m) noexcept
{
    if (m.isController())
        return (float) m.getControllerValue() / 127.0f;

    if (m.isNoteOn (true))
        return m.getFloatVelocity();

    if (m.isProgramChange())
        return (float) m.getProgramChangeNumber();

    if (m.isPitchWheel())
        return (float) m.getPitchWheelValue() / 16129.0f;

    return 0.0f;
}

juce::String MidiMapEntry::getTypeName() const
{
    if (message.isNoteOn (true))
        return "NoteOn";

    if (message.isController())
        return "Control";

    if (message.isProgramChange())
        return "Program";

    if (message.isPitchWheel())
        return "PitchWheel";

    return {};
}

//==============================================================================
MidiLearner::MidiLearner() = default;

// Ends the poll first, since its callback uses this object, then clears the weak references so
// that the callback of a menu still open finds no learner.
MidiLearner::~MidiLearner()
{
    learnPoll.reset();
    masterReference.clear();
}

//==============================================================================
juce::String MidiLearner::makeLearnKey (const juce::String& name)
{
    return name.retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_");
}

juce::Identifier MidiLearner::getRecordKey() const
{
    if (learnKey.isNull() || learnKey.toString().isEmpty())
        return "invalid";

    return learnKey;
}

void MidiLearner::setLearnName (const juce::String& name, bool force)
{
    learnName = name;

    if (name.isNotEmpty())
    {
        if (hostName.isEmpty() || force || ! hostNameFixed)
            hostName = name;

        // Only a key that is still "none" is derived from the name. A later rename keeps the key,
        // so mappings stored under it are still found.
        if (learnKey == juce::Identifier ("none"))
        {
            const auto key = makeLearnKey (name);

            if (key.isNotEmpty())
                learnKey = key;
        }
    }

    broadcastChange();
}

void MidiLearner::setHostName (const juce::String& name)
{
    if (name.isNotEmpty())
        hostName = name;

    // Set even when the name is empty. From here on setLearnName replaces a non-empty host name
    // only when forced.
    hostNameFixed = true;
}

void MidiLearner::setLearnKeyFromName (const juce::String& name)
{
    const auto key = makeLearnKey (name);

    if (key.isEmpty())
        return;

    // The key is set before setLearnName runs, so that call normally finds a key other than "none"
    // and leaves it alone.
    learnKey = key;

    if (learnName.isEmpty())
        setLearnName (name);
}

//==============================================================================
void MidiLearner::broadcastChange()
{
    if (ScopedRealtimeNotifications::isActive())
        pendingChange.store (true, std::memory_order_release);
    else
        sendChangeMessage();
}

bool MidiLearner::isMapped() const
{
    return numTriggers.load() > 0 || mappedKey.isValid();
}

bool MidiLearner::isWaitingForKey() const
{
    return waitingForKey;
}

void MidiLearner::setWaitingForKey (bool shouldWait)
{
    waitingForKey = shouldWait;
    broadcastChange();
}

juce::KeyPress MidiLearner::getMappedKey() const
{
    return mappedKey;
}

// Creates this learner's record when it is missing, so even a call meant only to read can add an
// empty child to the settings.
juce::ValueTree MidiLearner::getMapChild()
{
    return settings.getOrCreateChildWithName (getRecordKey(), nullptr);
}

void MidiLearner::setMappedKey (const juce::KeyPress& key)
{
    mappedKey = key;
    waitingForKey = false;

    auto child = getMapChild();

    // An invalid key means no shortcut: its property is removed, so the next load finds no key
    // text to restore.
    if (key.isValid())
        child.setProperty (mappedKeyId, key.getTextDescription(), nullptr);
    else
        child.removeProperty (mappedKeyId, nullptr);

    broadcastChange();
}

juce::Array<MidiMapEntry> MidiLearner::getMappings() const
{
    const juce::ScopedLock sl (mapLock);
    auto result = triggers;

    // The audio thread's last values live in the published copy.
    if (const auto set = liveTriggers.read())
        for (int i = 0; i < juce::jmin (result.size(), set->entries.size()); ++i)
            result.getReference (i).lastValue = set->lastValues[(size_t) i].load (std::memory_order_relaxed);

    return result;
}

juce::StringArray MidiLearner::getDevices() const
{
    const juce::ScopedLock sl (mapLock);
    return devices;
}

void MidiLearner::addMapping (const MidiMapEntry& entry)
{
    learnerAddMapping (entry);
}

void MidiLearner::learnerAddMapping (const MidiMapEntry& entry)
{
    mappingsAboutToChange();

    {
        const juce::ScopedLock sl (mapLock);
        // publishTriggers fills the new copy from triggers, so the values that processMidi stored
        // in the old copy are fetched first. This has to come before the add, since the two lists
        // are matched by index.
        syncLastValues();
        triggers.add (entry);
        devices.addIfNotAlreadyThere (entry.device);
        publishTriggers();
    }

    waitingForMidi = false;

    auto map = getMapChild().getOrCreateChildWithName (midiMapId, nullptr);
    juce::ValueTree record (mapEntryId);
    const auto& m = entry.message;
    const auto* raw = m.getRawData();

    record.setProperty (deviceId, entry.device, nullptr);
    record.setProperty (typeId, entry.getTypeName(), nullptr);
    // A message without a channel reports 0; it is stored as 1, the lowest channel that
    // loadMidiMap accepts.
    record.setProperty (channelId, m.getChannel() > 0 ? m.getChannel() : 1, nullptr);
    record.setProperty (numberId, m.getRawDataSize() > 1 ? (int) raw[1] : 0, nullptr);
    record.setProperty (valueNormalizedId, (double) entry.value, nullptr);
    record.setProperty (deviceModeId, entry.deviceMode, nullptr);
    record.setProperty (fineId, entry.fine, nullptr);

    if (m.isController())
    {
        record.setProperty (controllerNumberId, m.getControllerNumber(), nullptr);
        record.setProperty (controllerValueId, m.getControllerValue(), nullptr);
    }

    // New records go to the front while triggers grow at the back. After adding A and then B, the
    // tree holds B, A and triggers holds A, B. The first record that loadMidiMap meets is
    // therefore the newest mapping.
    map.addChild (record, 0, nullptr);

    mappingsChanged();
    broadcastChange();
}

// Does nothing here; processMidi has already stored the value in currentMidiValue when it calls
// this.
void MidiLearner::handleMidiValue (float, double) {}

int MidiLearner::getMidiValue() const
{
    return 0;
}

// Removes the MIDI triggers and the keyboard shortcut, both live and stored. The last values
// aren't fetched first, because no trigger is left to hold them.
void MidiLearner::clearMappings()
{
    mappingsAboutToChange();

    {
        const juce::ScopedLock sl (mapLock);
        triggers.clear();
        devices.clear();
        publishTriggers();
    }

    auto child = getMapChild();
    child.getOrCreateChildWithName (midiMapId, nullptr).removeAllChildren (nullptr);
    child.removeProperty (mappedKeyId, nullptr);
    mappedKey = juce::KeyPress();

    mappingsChanged();
    broadcastChange();
}

//==============================================================================
void MidiLearner::publishTriggers()
{
    std::unique_ptr<TriggerSet> fresh;

    if (! triggers.isEmpty())
    {
        fresh = std::make_unique<TriggerSet>();
        fresh->entries = triggers;
        fresh->lastValues.reset (new std::atomic<float>[(size_t) triggers.size()]);

        for (int i = 0; i < triggers.size(); ++i)
            fresh->lastValues[(size_t) i].store (triggers.getReference (i).lastValue);
    }

    liveTriggers.publish (std::move (fresh));
    numTriggers = triggers.size();
}

// Call with mapLock held and before triggers gains, loses or reorders entries: values are matched
// by index alone, so a later call could give them to the wrong trigger.
void MidiLearner::syncLastValues()
{
    if (const auto set = liveTriggers.read())
        for (int i = 0; i < juce::jmin (triggers.size(), set->entries.size()); ++i)
            triggers.getReference (i).lastValue = set->lastValues[(size_t) i].load (std::memory_order_relaxed);
}

//==============================================================================
bool MidiLearner::hasTriggerAtFullValue() const noexcept
{
    // Full value means exactly 1, which a controller reaches at 127 and a note-on at velocity 127.
    // A note's value stays after its release, since processMidi skips note-offs.
    if (const auto set = liveTriggers.read())
        for (int i = 0; i < set->entries.size(); ++i)
            if (set->lastValues[(size_t) i].load (std::memory_order_relaxed) == 1.0f)
                return true;

    return false;
}

void MidiLearner::startWaitingForMidi()
{
    waitingForMidi = true;

    if (juce::MessageManager::getInstanceWithoutCreating() != nullptr)
        UiHooks::notifyUser (" Waiting for Midi ");

    broadcastChange();
}

void MidiLearner::pushLearned (const juce::MidiMessage& message, const juce::String& deviceName) noexcept
{
    int start1, size1, start2, size2;
    learnFifo.prepareToWrite (1, start1, size1, start2, size2);

    // One entry was asked for, so the free slot is in either the first or the second range. If
    // both are empty the queue is full.
    if (size1 + size2 < 1)
    {
        // No room: stay in learn mode and take a later message.
        waitingForMidi = true;
        return;
    }

    // The slot was emptied on the message thread: the entry shares the device
    // string and keeps the three-byte message inline, so nothing is allocated
    // or freed here.
    learnSlots[(size_t) (size1 > 0 ? start1 : start2)] = MidiMapEntry (message, deviceName);
    // Called after the slot is filled, because this is what lets pollLearner see it. Called
    // earlier, it could expose a half-written entry.
    learnFifo.finishedWrite (1);
}

// Returns true only if a trigger matched; a message used for learning doesn't count. For each
// message, normal triggers are tried first and fine ones only when none matched, and the first
// match in list order wins.
bool MidiLearner::processMidi (const juce::MidiBuffer& buffer, const juce::String& deviceName, float currentValue)
{
    const ScopedRealtimeNotifications realtime;
    // Read once and held for the whole buffer, so entries and lastValues belong to the same set
    // even if an edit publishes another meanwhile.
    const auto reader = liveTriggers.read();

    // The caller's current value is the starting point for fine triggers. It is stored even when
    // the method returns early below.
    currentMidiValue.store (currentValue, std::memory_order_relaxed);

    const auto* set = reader.get();
    const bool hasTriggers = set != nullptr && ! set->entries.isEmpty();

    if ((! waitingForMidi.load() && ! hasTriggers) || buffer.isEmpty())
        return false;

    bool changed = false;

    for (const auto metadata : buffer)
    {
        // Note-ons and controllers are three bytes long. Program changes have two and are dropped
        // here; pitch wheel messages pass this test but not the status test below.
        if (metadata.numBytes != 3)
            continue;

        const auto status = metadata.data[0] & 0xf0;
        const bool isNoteOn = status == 0x90 && metadata.data[2] > 0;
        const bool isController = status == 0xb0;

        if (! isNoteOn && ! isController)
            continue;

        const auto timeStamp = (double) metadata.samplePosition;
        const juce::MidiMessage message (metadata.data, metadata.numBytes, timeStamp);

        // The plain load keeps the usual case cheap, and the exchange lets exactly one message
        // claim the learn request. That message isn't also applied to existing triggers.
        if (waitingForMidi.load() && waitingForMidi.exchange (false))
        {
            pushLearned (message, deviceName);
            lastMidiTime.store (timeStamp, std::memory_order_relaxed);
            continue;
        }

        if (! hasTriggers)
            continue;

        const float v = MidiMapEntry::getMessageValue (message);
        const auto& entries = set->entries;
        bool matched = false;

        for (int i = 0; i < entries.size() && ! matched; ++i)
        {
            const auto& t = entries.getReference (i);

            // Fine triggers are left for the second loop. An empty deviceName accepts triggers of
            // every device.
            if (t.fine || ! (deviceName.isEmpty() || t.device == deviceName) || ! t.matches (message))
                continue;

            set->lastValues[(size_t) i].store (v, std::memory_order_relaxed);
            currentMidiValue.store (v, std::memory_order_relaxed);
            handleMidiValue (v, timeStamp);
            lastMidiTime.store (timeStamp, std::memory_order_relaxed);
            matched = changed = true;
        }

        for (int i = 0; i < entries.size() && ! matched; ++i)
        {
            const auto& t = entries.getReference (i);

            if (! (deviceName.isEmpty() || t.device == deviceName) || ! t.matches (message))
                continue;

            const double c = currentMidiValue.load (std::memory_order_relaxed);
            // Keeps the coarse step of the current value and places the message inside it. With c
            // = 0.5, fmod leaves 0.003937, so the base is 0.496063 (63/127); controller value 64
            // gives v = 0.503937, which adds 0.003968, and the result is about 0.500031.
            const auto fineValue = (float) (c - std::fmod (c, fineStep) + (double) v / 127.0);

            set->lastValues[(size_t) i].store (v, std::memory_order_relaxed);
            currentMidiValue.store (fineValue, std::memory_order_relaxed);
            handleMidiValue (fineValue, timeStamp);
            lastMidiTime.store (timeStamp, std::memory_order_relaxed);
            matched = changed = true;
        }
    }

    return changed;
}

//==============================================================================
void MidiLearner::pollOn (InstanceTicker& ticker)
{
    learnPoll = ticker.subscribe (learnPollIntervalMs, [this] { pollLearner(); });
}

void MidiLearner::pollLearner()
{
    juce::Array<MidiMapEntry> learned;

    {
        int start1, size1, start2, size2;
        // The ready entries may wrap round the end of the queue and so come as two ranges. In a
        // queue of 8 slots with three entries from slot 7 on, the first range is slot 7 and the
        // second is slots 0 and 1.
        learnFifo.prepareToRead (learnFifo.getNumReady(), start1, size1, start2, size2);

        for (int i = 0; i < size1; ++i)
        {
            learned.add (learnSlots[(size_t) (start1 + i)]);
            // Emptying the slot here releases its device string on this thread, so pushLearned has
            // nothing to free when it writes the slot again.
            learnSlots[(size_t) (start1 + i)] = MidiMapEntry();
        }

        for (int i = 0; i < size2; ++i)
        {
            learned.add (learnSlots[(size_t) (start2 + i)]);
            learnSlots[(size_t) (start2 + i)] = MidiMapEntry();
        }

        // The slots are given back only after they have been copied and emptied; pushLearned may
        // refill them from this point on.
        learnFifo.finishedRead (size1 + size2);
    }

    for (const auto& entry : learned)
    {
        addMapping (entry);

        auto text = juce::String ("Mapped ");

        if (entry.device.isNotEmpty())
            text << entry.device << " ";

        UiHooks::notifyUser (text + entry.message.getDescription());
    }

    flushDeferredNotifications();

    // The exchange clears the flag as it reads it, so several deferred changes lead to one
    // message, and a change flagged after this point is sent by the next poll.
    if (pendingChange.exchange (false))
        sendChangeMessage();

    liveTriggers.collect();
}

//==============================================================================
void MidiLearner::setFine (const juce::MidiMessage& message, bool fine)
{
    {
        const juce::ScopedLock sl (mapLock);
        syncLastValues();
        bool any = false;

        for (auto& t : triggers)
        {
            // Matches on every channel and device, so setting controller 7 to fine affects each
            // trigger for controller 7.
            if (sameControllerOrNote (t.message, message))
            {
                t.fine = fine;
                any = true;
            }
        }

        if (any)
            publishTriggers();
    }

    const bool isController = message.isController();
    const bool isNote = isNoteOnTemplate (message);

    // Other kinds of message can't have matched a trigger above, so nothing has changed and no
    // notification is needed.
    if (! isController && ! isNote)
        return;

    const int number = isController ? message.getControllerNumber() : message.getNoteNumber();

    // Every stored entry of that controller or note, so a reload gives the
    // same flags as the live triggers.
    for (auto record : getMapChild().getOrCreateChildWithName (midiMapId, nullptr))
    {
        if (isController && record[typeId].toString() == "Control" && (int) record[controllerNumberId] == number)
            record.setProperty (fineId, fine, nullptr);
        else if (isNote && record[typeId].toString() == "NoteOn" && (int) record[numberId] == number)
            record.setProperty (fineId, fine, nullptr);
    }

    broadcastChange();
}

//==============================================================================
void MidiLearner::addMidiMenuItems (juce::PopupMenu& menu) const
{
    menu.addItem (addMidiTriggerId, "Add Midi Trigger");
    menu.addItem (addKeyboardTriggerId, "Add Keyboard Trigger");
    menu.addItem (clearTriggersId, "Clear Triggers");

    const auto key = getMappedKey();

    if (key.isValid())
    {
        menu.addSectionHeader ("Keyboard Shortcut:");
        menu.addColouredItem (mappedKeyItemId, "Key: " + key.getTextDescription(), keyItemColour, false);
    }

    const auto mappings = getMappings();

    if (! mappings.isEmpty())
    {
        menu.addSectionHeader ("Mapped MIDI:");

        // Counts down so that the latest mapping is listed first, while each item id still gives
        // the trigger's index once firstTriggerItemId is subtracted.
        for (int i = mappings.size(); --i >= 0;)
            menu.addColouredItem (i + firstTriggerItemId, mappings.getReference (i).message.getDescription(),
                                  triggerItemColour, true);
    }
}

bool MidiLearner::showMidiMenu (juce::Component* target)
{
    if (! juce::ModifierKeys::currentModifiers.isRightButtonDown())
        return false;

    juce::PopupMenu menu;
    addMidiMenuItems (menu);

    // The menu is asynchronous and may outlive this learner, so its callback holds a weak
    // reference and does nothing once the learner is gone.
    juce::WeakReference<MidiLearner> weakThis (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (target),
                        [weakThis] (int result)
                        {
                            if (auto* learner = weakThis.get())
                                learner->handleMidiMenuResult (result);
                        });
    return true;
}

bool MidiLearner::showMidiMenu (const juce::MouseEvent& event)
{
    return showMidiMenu (event.eventComponent);
}

void MidiLearner::handleMidiMenuResult (int result)
{
    switch (result)
    {
        case addMidiTriggerId:
            startWaitingForMidi();
            break;

        case clearTriggersId:
            clearMappings();
            break;

        case addKeyboardTriggerId:
            setWaitingForKey (true);
            UiHooks::notifyUser ("Press any key to map it to this parameter");
            break;

        default:
            break;
    }
}

//==============================================================================
void MidiLearner::loadMidiMap (juce::ValueTree tree)
{
    if (! tree.isValid() || learnKey.isNull() || learnKey.toString().isEmpty())
        return;

    // A ValueTree refers to shared data, so later edits through getMapChild write straight into
    // the tree passed in here.
    settings = tree;
    auto child = tree.getOrCreateChildWithName (learnKey, nullptr);

    const auto keyText = child[mappedKeyId].toString();

    // A record without key text leaves the current shortcut as it is; loading doesn't clear it.
    if (keyText.isNotEmpty())
        mappedKey = juce::KeyPress::createFromDescription (keyText);

    auto map = child.getOrCreateChildWithName (midiMapId, nullptr);
    bool added = false;

    {
        const juce::ScopedLock sl (mapLock);
        syncLastValues();

        for (auto record : map)
        {
            if (! record.hasType (mapEntryId))
                continue;

            MidiMapEntry entry;
            entry.device = record[deviceId].toString();

            const auto type = record[typeId].toString();
            // Stored numbers are brought into the range that MIDI messages allow: a missing
            // channel reads as 0 and becomes 1, and 20 becomes 16.
            const int channel = juce::jlimit (1, 16, (int) record[channelId]);
            const int number = juce::jlimit (0, 127, (int) record[numberId]);
            const int controllerValue = juce::jlimit (0, 127, (int) record.getProperty (controllerValueId, 0));

            entry.value = finiteOr (record[valueNormalizedId], 0.0f);
            entry.deviceMode = (int) record.getProperty (deviceModeId, 0);

            // Type names must match those of getTypeName. For a note, value is the velocity from 0
            // to 1; a controller is rebuilt from its separately stored raw value.
            if (type == "NoteOn")
                entry.message = juce::MidiMessage::noteOn (channel, number, juce::jlimit (0.0f, 1.0f, entry.value));
            else if (type == "Control")
                entry.message = juce::MidiMessage::controllerEvent (channel, number, controllerValue);
            else if (type == "Program")
                entry.message = juce::MidiMessage::programChange (channel, number);
            else if (type == "PitchWheel")
                entry.message = juce::MidiMessage::pitchWheel (channel, number);

            // A repeated load finds its first entry already there and adds nothing.
            const bool alreadyThere = std::any_of (triggers.begin(), triggers.end(), [&] (const MidiMapEntry& t)
            {
                // An existing trigger without a device covers the record whatever device it names;
                // otherwise the two device names must be equal.
                return t.matches (entry.message) && (t.device.isEmpty() || t.device == entry.device);
            });

            if (alreadyThere)
                break;

            entry.fine = (bool) record.getProperty (fineId, false);
            triggers.add (entry);
            devices.addIfNotAlreadyThere (entry.device);
            added = true;
        }

        if (added)
            publishTriggers();
    }

    // Sent even when no trigger was added, since the shortcut may have changed.
    broadcastChange();
}
