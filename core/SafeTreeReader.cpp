#include "core/SafeTreeReader.h"

#include <climits>

namespace
{
// The var type markers of the framework's binary format.
enum VarMarker
{
    intMarker = 1,
    trueMarker = 2,
    falseMarker = 3,
    doubleMarker = 4,
    stringMarker = 5,
    int64Marker = 6,
    arrayMarker = 7,
    binaryMarker = 8,
    undefinedMarker = 9
};

// Walks one tree in the layout juce::ValueTree::writeToStream produces and
// juce::ValueTree::readFromStream consumes, checking everything the reader
// would trust.
class TreeWalker
{
public:
    TreeWalker (const juce::uint8* d, size_t n) noexcept : data (d), size (n) {}

    bool tree (int depth)
    {
        if (depth > SafeTreeReader::maxDepth || ! text (false))
            return false;

        int numProperties = 0;

        // A property takes at least three bytes (a name of one character,
        // its terminator and an empty value).
        if (! count (numProperties, 3))
            return false;

        for (int i = 0; i < numProperties; ++i)
            if (! text (false) || ! value (0))
                return false;

        int numChildren = 0;

        // A child takes at least four bytes (a type of one character, its
        // terminator and two zero counts).
        if (! count (numChildren, 4))
            return false;

        for (int i = 0; i < numChildren; ++i)
            if (! tree (depth + 1))
                return false;

        return true;
    }

    size_t position = 0;

private:
    size_t remaining() const noexcept { return size - position; }

    // The framework's compressed int: a size byte (bit 7 the sign, bits 0..6
    // the number of bytes, at most 4) and the little-endian magnitude.
    bool compressedInt (int& result)
    {
        if (remaining() < 1)
            return false;

        const auto sizeByte = data[position++];
        const int numBytes = sizeByte & 0x7f;

        if (numBytes > 4 || remaining() < (size_t) numBytes)
            return false;

        juce::uint32 magnitude = 0;

        for (int i = 0; i < numBytes; ++i)
            magnitude |= (juce::uint32) data[position++] << (8 * i);

        if (magnitude > (juce::uint32) INT_MAX)
            return false;

        result = (sizeByte & 0x80) != 0 ? -(int) magnitude : (int) magnitude;
        return true;
    }

    // A count of items that each take at least minBytesEach bytes.
    bool count (int& result, int minBytesEach)
    {
        return compressedInt (result) && result >= 0 && (size_t) result <= remaining() / (size_t) minBytesEach;
    }

    // A zero-terminated UTF-8 text.
    bool text (bool allowEmpty)
    {
        const auto* start = data + position;
        const auto* end = static_cast<const juce::uint8*> (std::memchr (start, 0, remaining()));

        if (end == nullptr)
            return false;

        const auto length = (size_t) (end - start);

        if ((length == 0 && ! allowEmpty) || length > (size_t) INT_MAX
            || ! juce::CharPointer_UTF8::isValidString (reinterpret_cast<const char*> (start), (int) length))
            return false;

        position += length + 1;
        return true;
    }

    // A var: its length, then a type marker and the payload, which must take
    // exactly that length.
    bool value (int arrayDepth)
    {
        int numBytes = 0;

        if (! compressedInt (numBytes) || numBytes < 0 || (size_t) numBytes > remaining())
            return false;

        if (numBytes == 0)
            return true; // a void var

        const auto start = position;
        const auto marker = data[position++];
        const auto payload = (size_t) numBytes - 1;

        switch (marker)
        {
            case intMarker:       return skipExactly (payload, 4);
            case int64Marker:
            case doubleMarker:    return skipExactly (payload, 8);
            case trueMarker:
            case falseMarker:     return payload == 0;
            case undefinedMarker:
            case binaryMarker:    position += payload; return true;

            case stringMarker:
            {
                const auto* chars = reinterpret_cast<const char*> (data + position);

                if (payload > (size_t) INT_MAX || ! juce::CharPointer_UTF8::isValidString (chars, (int) payload))
                    return false;

                position += payload;
                return true;
            }

            case arrayMarker:
            {
                int numElements = 0;

                if (arrayDepth >= SafeTreeReader::maxDepth || ! count (numElements, 1))
                    return false;

                for (int i = 0; i < numElements; ++i)
                    if (! value (arrayDepth + 1))
                        return false;

                return position == start + (size_t) numBytes;
            }

            default:
                return false;
        }
    }

    bool skipExactly (size_t payload, size_t expected)
    {
        if (payload != expected)
            return false;

        position += payload;
        return true;
    }

    const juce::uint8* data;
    size_t size;
};
} // namespace

size_t SafeTreeReader::measure (const void* data, size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return 0;

    TreeWalker walker (static_cast<const juce::uint8*> (data), numBytes);
    return walker.tree (0) ? walker.position : 0;
}

juce::ValueTree SafeTreeReader::read (const void* data, size_t numBytes)
{
    const auto length = measure (data, numBytes);

    if (length == 0)
        return {};

    return juce::ValueTree::readFromData (data, length);
}

juce::ValueTree SafeTreeReader::readHex (const juce::String& hexText)
{
    if (hexText.isEmpty())
        return {};

    juce::MemoryBlock block;
    block.loadFromHexString (hexText);
    return read (block);
}
