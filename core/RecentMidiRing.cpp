/*
 * Packs each short message into one atomic word, with 0 meaning nothing kept, and unpacks it again
 * for readers.
 */
#include "core/RecentMidiRing.h"

juce::uint32 RecentMidiRing::pack (const juce::MidiMessage& message) noexcept
{
    const int numBytes = message.getRawDataSize();

    if (numBytes < 1 || numBytes > 3)
        return 0;

    const auto* raw = message.getRawData();
    // The bytes 90 3C 64 (hex) pack to 0x03643C90; a kept message is nonzero because its size is.
    juce::uint32 packed = (juce::uint32) numBytes << 24;

    for (int i = 0; i < numBytes; ++i)
        packed |= (juce::uint32) raw[i] << (8 * i);

    return packed;
}

void RecentMidiRing::fill (const juce::MidiMessage& message) noexcept
{
    if (const auto packed = pack (message); packed != 0)
        for (auto& entry : entries)
            entry.store (packed);
}

void RecentMidiRing::push (const juce::MidiMessage& message) noexcept
{
    const auto packed = pack (message);

    if (packed == 0)
        return;

    // newest starts at 0, so the first push lands in entry 1; after 19 comes 0.
    const int next = (newest.load (std::memory_order_relaxed) + 1) % size;
    entries[(size_t) next].store (packed, std::memory_order_relaxed);
    // Published after the entry, so a reader that sees this index finds its message stored.
    newest.store (next, std::memory_order_release);
    count.fetch_add (1, std::memory_order_relaxed);
}

juce::MidiMessage RecentMidiRing::get (int ringIndex) const
{
    const auto packed = entries[(size_t) juce::jlimit (0, size - 1, ringIndex)].load();
    const int numBytes = (int) (packed >> 24);
    const juce::uint8 bytes[3] = { (juce::uint8) packed, (juce::uint8) (packed >> 8), (juce::uint8) (packed >> 16) };

    // An entry not yet written is 0 and ends here.
    if (numBytes < 1 || numBytes > 3)
        return {};

    return juce::MidiMessage (bytes, numBytes);
}
