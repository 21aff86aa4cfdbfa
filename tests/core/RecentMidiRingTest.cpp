/*
 * Checks a fixed-size ring of MIDI messages: what it keeps, in what order, and what it drops or
 * refuses. Messages go in through push or fill and come back through get, with the newest index
 * and the received count as the guides for reading. The received count goes on rising past the
 * ring's size, so readers have to cap it themselves. The last test runs one writer thread against
 * one polling reader and counts the writer's allocations.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/RecentMidiRing.h"
#include "tests/AllocationCounter.h"

#include <cstring>
#include <thread>

namespace
{
// The kept messages, oldest first (at most the ring's size).
std::vector<juce::MidiMessage> keptInOrder (const RecentMidiRing& ring)
{
    std::vector<juce::MidiMessage> result;
    // Once the ring has wrapped, the count is larger than the number of entries. With nothing
    // received n is 0 and the loop below does not run.
    const int n = juce::jmin (ring.getNumReceived(), RecentMidiRing::size);

    // Adding the size before the modulo keeps the index from going negative: newest index 2 with
    // back 5 gives size - 3, where % alone would leave -3.
    for (int back = n - 1; back >= 0; --back)
        result.push_back (ring.get ((ring.getNewestIndex() - back + RecentMidiRing::size) % RecentMidiRing::size));

    return result;
}

bool sameBytes (const juce::MidiMessage& a, const juce::MidiMessage& b)
{
    // The sizes are compared first so that memcmp cannot read past the shorter message. Timestamps
    // play no part.
    return a.getRawDataSize() == b.getRawDataSize()
        && std::memcmp (a.getRawData(), b.getRawData(), (size_t) a.getRawDataSize()) == 0;
}
} // namespace

TEST (RecentMidiRing, KeepsMessagesInTheOrderTheyCame)
{
    RecentMidiRing ring;
    EXPECT_EQ (ring.getNumReceived(), 0);

    const juce::MidiMessage sent[] = {
        juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100),
        juce::MidiMessage::controllerEvent (2, 7, 64),
        juce::MidiMessage::programChange (3, 5),   // two bytes
        juce::MidiMessage::midiClock(),            // one byte
        juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0),
    };

    for (const auto& m : sent)
        ring.push (m);

    const auto kept = keptInOrder (ring);
    // An assertion that ends the test, because the loop below indexes sent by the size of kept.
    ASSERT_EQ (kept.size(), std::size (sent));

    for (size_t i = 0; i < kept.size(); ++i)
        EXPECT_TRUE (sameBytes (kept[i], sent[i])) << i << ": " << kept[i].getDescription();
}

TEST (RecentMidiRing, AFullRingDropsItsOldestMessages)
{
    RecentMidiRing ring;
    // Seven more than fit, so values 0 to 6 are overwritten and the oldest one kept is 7.
    // Controller values have seven bits, so total must not pass 128.
    const int total = RecentMidiRing::size + 7;

    for (int i = 0; i < total; ++i)
        ring.push (juce::MidiMessage::controllerEvent (1, 20, i));

    EXPECT_EQ (ring.getNumReceived(), total);

    const auto kept = keptInOrder (ring);
    ASSERT_EQ ((int) kept.size(), RecentMidiRing::size);

    for (int i = 0; i < RecentMidiRing::size; ++i)
        EXPECT_EQ (kept[(size_t) i].getControllerValue(), total - RecentMidiRing::size + i);
}

TEST (RecentMidiRing, MessagesItCannotHoldAreNotKept)
{
    RecentMidiRing ring;
    ring.push (juce::MidiMessage::controllerEvent (1, 1, 1));

    // With its start and end bytes this message takes six bytes, which is more than an entry
    // holds.
    ring.push (juce::MidiMessage::createSysExMessage ("abcd", 4));
    ring.push (juce::MidiMessage::createSysExMessage ("", 0)); // two bytes: kept
    ring.push (juce::MidiMessage::createSysExMessage ("abcdefgh", 8));

    EXPECT_EQ (ring.getNumReceived(), 2);
    EXPECT_TRUE (ring.get (ring.getNewestIndex()).isSysEx());
    // The index is not wrapped here, so this relies on the newest index being at least 1 after two
    // kept messages.
    EXPECT_EQ (ring.get (ring.getNewestIndex() - 1).getControllerValue(), 1);

    // Indices outside the ring are clamped.
    EXPECT_TRUE (sameBytes (ring.get (-3), ring.get (0)));
    EXPECT_TRUE (sameBytes (ring.get (1000), ring.get (RecentMidiRing::size - 1)));
}

TEST (RecentMidiRing, FillSetsEveryEntry)
{
    RecentMidiRing ring;
    const auto filler = juce::MidiMessage::noteOn (1, 127, (juce::uint8) 1);
    ring.fill (filler);

    for (int i = 0; i < RecentMidiRing::size; ++i)
        EXPECT_TRUE (sameBytes (ring.get (i), filler)) << i;

    // Filling sets the entries but does not count as receiving.
    EXPECT_EQ (ring.getNumReceived(), 0);

    ring.fill (juce::MidiMessage::createSysExMessage ("abcd", 4)); // too long: no change
    EXPECT_TRUE (sameBytes (ring.get (3), filler));
}

TEST (RecentMidiRing, TheAudioThreadWritesWithoutAllocatingWhileAReaderSeesWholeMessages)
{
    // If the counter were not active, the zero expected at the end would prove nothing.
    ASSERT_TRUE (testalloc::isCounting());

    RecentMidiRing ring;
    constexpr int numMessages = 200000;
    std::atomic<bool> done { false };
    // Starts at -1 so that a count that was never stored cannot pass for zero.
    std::atomic<int> allocations { -1 };

    // Every message has its controller number equal to its value, so a
    // message put together from two different ones shows.
    std::thread audio ([&]
    {
        const auto before = testalloc::allocationCount.load();

        {
            const testalloc::ScopedAllocationCounter counter;

            for (int i = 0; i < numMessages; ++i)
            {
                // Stays within 0 to 119, valid both as controller number and as value. For i = 125
                // it is 5, sent on channel 14.
                const int v = i % 120;
                ring.push (juce::MidiMessage::controllerEvent (1 + i % 16, v, v));
            }
        }

        allocations = testalloc::allocationCount.load() - before;
        done = true;
    });

    int mismatches = 0, reads = 0;

    while (! done.load())
    {
        if (ring.getNumReceived() == 0)
            continue;

        // The writer may push between the two calls, so this entry need not be the newest any
        // more; it must still be one whole message.
        const auto m = ring.get (ring.getNewestIndex());
        ++reads;

        if (! m.isController() || m.getControllerNumber() != m.getControllerValue())
            ++mismatches;
    }

    audio.join();

    EXPECT_EQ (allocations.load(), 0);
    EXPECT_EQ (mismatches, 0) << "of " << reads << " reads";
    EXPECT_EQ (ring.getNumReceived(), numMessages);
}
