/*
 * Builds a whole archive in memory and writes it to disk in one step. For each entry write()
 * appends a local header with the data to one stream and the matching central directory record to
 * another, then joins the two and adds the end record. The directory refers to the local headers
 * by offset, so the body has to come first in the file.
 */
#pragma once

#include <JuceHeader.h>

#include <vector>

// Writes small stored (uncompressed) zip archives whose entries may carry
// any name and the Unix file type of a symbolic link, which the framework's
// zip builder cannot write.
namespace ziptest
{
struct Entry
{
    juce::String name;
    juce::String content;
    bool symlink = false;
};

// Computes the CRC-32 that zip uses, bit by bit and without a table. Empty data gives 0, as the
// start value and the final inversion cancel out.
inline juce::uint32 crc32 (const void* data, size_t size)
{
    juce::uint32 crc = 0xffffffffu;
    const auto* bytes = static_cast<const juce::uint8*> (data);

    for (size_t i = 0; i < size; ++i)
    {
        crc ^= bytes[i];

        // The negated low bit is a mask of all ones or all zeros, so the polynomial is applied
        // only when a 1 is shifted out.
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }

    return crc ^ 0xffffffffu;
}

// Names go in unaltered. The result reports only whether the final file was written.
inline bool write (const juce::File& file, const std::vector<Entry>& entries)
{
    juce::MemoryOutputStream body, directory;

    for (const auto& e : entries)
    {
        // Converted to UTF-8 first, so the lengths below count bytes and not characters.
        const auto name = e.name.toStdString();
        const auto data = e.content.toStdString();
        const auto crc = crc32 (data.data(), data.size());
        const auto offset = (int) body.getPosition();
        // Unix "made by"; the file type sits in the top bits of the external attributes.
        const juce::uint32 attributes = (e.symlink ? 0120777u : 0100644u) << 16;

        body.writeInt (0x04034b50);
        body.writeShort (20);
        body.writeShort (0);
        body.writeShort (0);       // stored
        body.writeShort (0);       // time
        body.writeShort (0x5a21);  // date (2025-01-01)
        body.writeInt ((int) crc);
        // Stored data has the same size packed and unpacked, hence the same value twice.
        body.writeInt ((int) data.size());
        body.writeInt ((int) data.size());
        body.writeShort ((short) name.size());
        body.writeShort (0);
        body.write (name.data(), name.size());
        body.write (data.data(), data.size());

        directory.writeInt (0x02014b50);
        directory.writeShort (0x031e);
        directory.writeShort (20);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0x5a21);
        directory.writeInt ((int) crc);
        directory.writeInt ((int) data.size());
        directory.writeInt ((int) data.size());
        directory.writeShort ((short) name.size());
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeShort (0);
        directory.writeInt ((int) attributes);
        // Counted from the start of the body, which is also the start of the file.
        directory.writeInt (offset);
        directory.write (name.data(), name.size());
    }

    juce::MemoryOutputStream out;
    out << body.getMemoryBlock();
    const auto directoryOffset = (int) out.getPosition();
    out << directory.getMemoryBlock();

    out.writeInt (0x06054b50);
    out.writeShort (0);
    out.writeShort (0);
    // The number of entries on this disk, then in the whole archive: equal for a single-part file.
    out.writeShort ((short) entries.size());
    out.writeShort ((short) entries.size());
    out.writeInt ((int) directory.getDataSize());
    out.writeInt (directoryOffset);
    out.writeShort (0);

    file.getParentDirectory().createDirectory();
    return file.replaceWithData (out.getData(), out.getDataSize());
}
} // namespace ziptest
