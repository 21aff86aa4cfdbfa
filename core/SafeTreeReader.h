#pragma once

#include <JuceHeader.h>

// Reads the framework's binary value-tree format from data that may be
// truncated, corrupt or hostile (host state blobs, older sessions kept as
// hexadecimal text, files).
//
// juce::ValueTree::readFromData trusts its input: a count read from garbage
// makes it reserve or loop without bound, a string or binary length makes it
// allocate as much, deep nesting exhausts the stack, and a cut-off stream
// still gives a partly filled tree. Here the whole tree is walked first and
// checked: every count and length must fit into the bytes that are left,
// texts must be valid UTF-8, the nesting is limited, and each value must be
// exactly as long as its header says. Only a tree that is complete is then
// handed to the framework's reader. Bytes after the tree are ignored.
struct SafeTreeReader
{
    // Nesting of trees (and, separately, of arrays inside a property).
    static constexpr int maxDepth = 64;

    // The tree, or an invalid tree when the data do not hold one complete
    // and well-formed tree.
    static juce::ValueTree read (const void* data, size_t numBytes);
    static juce::ValueTree read (const juce::MemoryBlock& block) { return read (block.getData(), block.getSize()); }

    // The tree stored as hexadecimal text (juce::MemoryBlock::toHexString),
    // or an invalid tree.
    static juce::ValueTree readHex (const juce::String& hexText);

    // The number of bytes the tree at the start of the data takes; 0 when
    // the data do not start with a complete, well-formed tree.
    static size_t measure (const void* data, size_t numBytes);
};
