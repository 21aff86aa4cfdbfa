#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <vector>

#include "core/SafeTreeReader.h"
#include "tests/AllocationCounter.h"

namespace
{
// A tree with every kind of value the binary format knows.
juce::ValueTree makeRichTree()
{
    juce::ValueTree root ("state");
    root.setProperty ("name", juce::String (juce::CharPointer_UTF8 ("Warm Pad \xc3\xa9\xe2\x82\xac")), nullptr);
    root.setProperty ("count", 42, nullptr);
    root.setProperty ("big", (juce::int64) 1 << 40, nullptr);
    root.setProperty ("depth", -0.125, nullptr);
    root.setProperty ("on", true, nullptr);
    root.setProperty ("off", false, nullptr);
    root.setProperty ("empty", juce::String(), nullptr);

    juce::Array<juce::var> inner { 1, "two", 3.5 };
    juce::Array<juce::var> outer { juce::var (inner), juce::var(), false };
    root.setProperty ("list", outer, nullptr);

    juce::MemoryBlock bytes;
    bytes.append ("\x00\x01\x02\xff", 4);
    root.setProperty ("blob", bytes, nullptr);

    juce::ValueTree session ("Pixelgrind");
    session.setProperty ("numOfMods", 2, nullptr);

    for (int i = 0; i < 3; ++i)
    {
        juce::ValueTree mod ("mod" + juce::String (i));
        mod.setProperty ("modType", i, nullptr);
        mod.appendChild (juce::ValueTree ("modLinks"), nullptr);
        session.appendChild (mod, nullptr);
    }

    root.appendChild (juce::ValueTree ("asset"), nullptr);
    root.appendChild (session, nullptr);
    return root;
}

juce::MemoryBlock toBlob (const juce::ValueTree& tree)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    tree.writeToStream (out);
    return block;
}

juce::MemoryBlock bytesOf (std::initializer_list<int> values)
{
    juce::MemoryBlock block;

    for (int v : values)
    {
        const auto b = (juce::uint8) v;
        block.append (&b, 1);
    }

    return block;
}
} // namespace

TEST (SafeTreeReader, ReadsEveryKindOfValueBackUnchanged)
{
    const auto tree = makeRichTree();
    const auto blob = toBlob (tree);

    const auto read = SafeTreeReader::read (blob);
    ASSERT_TRUE (read.isValid());
    EXPECT_TRUE (read.isEquivalentTo (tree));
    EXPECT_EQ (SafeTreeReader::measure (blob.getData(), blob.getSize()), blob.getSize());
    EXPECT_EQ (toBlob (read), blob);

    // Bytes after the tree are ignored.
    auto padded = blob;
    padded.append ("\0\0garbage", 9);
    EXPECT_TRUE (SafeTreeReader::read (padded).isEquivalentTo (tree));

    // The older form: the same tree as hexadecimal text.
    EXPECT_TRUE (SafeTreeReader::readHex (juce::String::toHexString (blob.getData(), (int) blob.getSize(), 0)).isEquivalentTo (tree));
}

TEST (SafeTreeReader, EveryTruncationIsRefused)
{
    const auto blob = toBlob (makeRichTree());

    for (size_t length = 0; length < blob.getSize(); ++length)
    {
        EXPECT_FALSE (SafeTreeReader::read (blob.getData(), length).isValid()) << "length " << length;

        // The framework's own reader gives a partly filled tree for most of them.
        if (length == blob.getSize() - 1)
        {
            EXPECT_TRUE (juce::ValueTree::readFromData (blob.getData(), length).isValid());
        }
    }

    EXPECT_FALSE (SafeTreeReader::read (nullptr, 10).isValid());
    EXPECT_FALSE (SafeTreeReader::readHex ({}).isValid());
    EXPECT_FALSE (SafeTreeReader::readHex ("not hex at all").isValid());
}

TEST (SafeTreeReader, HostileHeadersAreRefusedWithoutAllocating)
{
    struct Case
    {
        const char* what;
        juce::MemoryBlock data;
    };

    const Case cases[] = {
        // "s", then a property count of 0x7fffffff
        { "huge property count", bytesOf ({ 's', 0, 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        // "s", no properties, a child count of 0x7fffffff
        { "huge child count", bytesOf ({ 's', 0, 0, 0x04, 0xff, 0xff, 0xff, 0x7f }) },
        // a negative child count
        { "negative child count", bytesOf ({ 's', 0, 0, 0x81, 0x05 }) },
        // "s", one property "p" whose value claims 0x7fffffff bytes of binary
        { "huge binary", bytesOf ({ 's', 0, 0x01, 0x01, 'p', 0, 0x04, 0xff, 0xff, 0xff, 0x7f, 8, 0, 0 }) },
        // one property whose array claims 0x7fffffff elements
        { "huge array", bytesOf ({ 's', 0, 0x01, 0x01, 'p', 0, 0x06, 7, 0x04, 0xff, 0xff, 0xff, 0x7f, 0 }) },
        // an int whose length says 9 bytes
        { "int of the wrong length", bytesOf ({ 's', 0, 0x01, 0x01, 'p', 0, 0x01, 9, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0 }) },
        // an unknown value type
        { "unknown value type", bytesOf ({ 's', 0, 0x01, 0x01, 'p', 0, 0x01, 0x01, 42, 0 }) },
        // a compressed int of five bytes
        { "five-byte count", bytesOf ({ 's', 0, 0x05, 1, 0, 0, 0, 0 }) },
        // a type that is not UTF-8
        { "bad UTF-8", bytesOf ({ 0xc3, 0x28, 0, 0, 0 }) },
        // an empty property name
        { "empty name", bytesOf ({ 's', 0, 0x01, 0x01, 0, 0, 0 }) },
        // an empty type
        { "empty type", bytesOf ({ 0, 0, 0 }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const int before = testalloc::allocationCount.load();
        {
            testalloc::ScopedAllocationCounter counter;
            EXPECT_EQ (SafeTreeReader::measure (c.data.getData(), c.data.getSize()), (size_t) 0);
        }
        EXPECT_EQ (testalloc::allocationCount.load(), before);
        EXPECT_FALSE (SafeTreeReader::read (c.data).isValid());
    }
}

TEST (SafeTreeReader, DeepNestingIsRefused)
{
    const auto nested = [] (int depth)
    {
        juce::ValueTree root ("n");
        auto t = root;

        for (int i = 0; i < depth; ++i)
        {
            juce::ValueTree child ("n");
            t.appendChild (child, nullptr);
            t = child;
        }

        return toBlob (root);
    };

    EXPECT_TRUE (SafeTreeReader::read (nested (SafeTreeReader::maxDepth)).isValid());
    EXPECT_FALSE (SafeTreeReader::read (nested (SafeTreeReader::maxDepth + 1)).isValid());

    // Hand-made: 100000 levels, each "n", no properties, one child.
    juce::MemoryBlock deep;

    for (int i = 0; i < 100000; ++i)
        deep.append ("n\0\0\x01\x01", 5);

    EXPECT_FALSE (SafeTreeReader::read (deep).isValid());
}

TEST (SafeTreeReader, RandomAndDamagedDataNeverCrash)
{
    juce::Random random (1234);
    const auto blob = toBlob (makeRichTree());

    for (int round = 0; round < 20000; ++round)
    {
        juce::MemoryBlock data;

        if (round % 2 == 0)
        {
            // Pure garbage of random length.
            data.setSize ((size_t) random.nextInt (200));

            for (size_t i = 0; i < data.getSize(); ++i)
                data[i] = (char) random.nextInt (256);
        }
        else
        {
            // The valid blob with a few bytes changed.
            data = blob;

            for (int k = 1 + random.nextInt (4); --k >= 0;)
                data[(size_t) random.nextInt ((int) data.getSize())] = (char) random.nextInt (256);
        }

        const auto length = SafeTreeReader::measure (data.getData(), data.getSize());
        ASSERT_LE (length, data.getSize());
        ASSERT_EQ (SafeTreeReader::read (data).isValid(), length > 0);
    }
}
