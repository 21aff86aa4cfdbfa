/*
 * Checks the store that keeps the client's replies: one result per request address, in the order
 * of storing, with old ones removed by age. Storing stamps a result with the store's clock, and
 * purging compares that stamp with the clock's current value. The tests pass in a clock that reads
 * a local variable, so they can set a result's age exactly, also across the wrap of the 32-bit
 * millisecond counter. Nothing here needs a service or a thread.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/ApiResultStore.h"

namespace
{
// Fills in just the address and the text. The time is left alone because the store sets it when
// the result goes in.
ApiResult resultFor (const juce::String& address, const juce::String& text = {})
{
    ApiResult r;
    r.url = juce::URL (address);
    r.text = text;
    return r;
}

// Joins key and text per result, so that one comparison covers the order, the addresses and which
// reply was kept.
juce::StringArray keysOf (ApiResultStore& store)
{
    juce::StringArray keys;

    for (const auto& r : store.copy().results)
        keys.add (r.getKey() + " " + r.text);

    return keys;
}
} // namespace

TEST (ApiResultStore, EveryRequestKeepsItsOwnReply)
{
    ApiResultStore store;
    const auto endpoint = juce::URL ("https://service.example/presets/get_preset/");

    // Two requests to one endpoint, both answered before their owner reads.
    store.store (resultFor (endpoint.withParameter ("preset_id", "5").toString (true), "five"));
    store.store (resultFor (endpoint.withParameter ("preset_id", "6").toString (true), "six"));
    // The same request again: its newer reply replaces the older one.
    store.store (resultFor (endpoint.withParameter ("preset_id", "5").toString (true), "five again"));
    // Same fields in another order are another request.
    store.store (resultFor ("https://service.example/presets/get_preset/?a=1&b=2", "ab"));
    store.store (resultFor ("https://service.example/presets/get_preset/?b=2&a=1", "ba"));

    // The renewed id 5 moved behind id 6: replacing drops the older entry and adds the newer one
    // at the end. This is what makes getLatest give the reply that came in last.
    EXPECT_EQ (keysOf (store), juce::StringArray ({ "https://service.example/presets/get_preset/?preset_id=6 six",
                                                    "https://service.example/presets/get_preset/?preset_id=5 five again",
                                                    "https://service.example/presets/get_preset/?a=1&b=2 ab",
                                                    "https://service.example/presets/get_preset/?b=2&a=1 ba" }));

    EXPECT_EQ (store.getLatest().text, "ba");
    EXPECT_EQ (store.get (0).text, "six");
    EXPECT_EQ (store.get (4).text, "");  // out of range: a default result
    // An index outside the range gives a result whose tree is still a valid, empty-handed
    // "response", so callers can read from it without a check.
    EXPECT_EQ (store.get (-1).tree.getType().toString(), "response");

    // Matched by address alone: this result has no text, yet it removes the one that holds "five
    // again".
    store.remove (resultFor ("https://service.example/presets/get_preset/?preset_id=5"));
    EXPECT_EQ (store.size(), 3);
    EXPECT_EQ (store.getLatest().text, "ba");

    store.clear();
    EXPECT_EQ (store.size(), 0);
    EXPECT_EQ (store.getLatest().text, "");
}

TEST (ApiResultStore, PurgeRemovesResultsOlderThanFiveSeconds)
{
    struct Case
    {
        const char* what;
        juce::uint32 storedAt, purgedAt;
        bool kept;
    };

    // Ages are unsigned differences, which stay right when the counter wraps. From 0xffffff00 to
    // 0x00000100 is 0x200, or 512 ms, and the result is kept. From 0xfffff000 to 0x00002000 is
    // 0x3000, or 12288 ms, and it goes.
    const Case cases[] = {
        { "just stored", 1000, 1000, true },
        { "exactly 5000 ms old", 1000, 6000, true },
        { "5001 ms old", 1000, 6001, false },
        { "an hour old", 1000, 3601000, false },
        { "stored before the counter wrapped", 0xffffff00u, 0x00000100u, true },
        { "stored long before the counter wrapped", 0xfffff000u, 0x00002000u, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::uint32 now = c.storedAt;
        ApiResultStore store ([&now] { return now; });

        store.store (resultFor ("https://service.example/a/"));
        EXPECT_EQ (store.getLatest().time, c.storedAt);

        now = c.purgedAt;
        // Without a purge it stays, whatever its age.
        EXPECT_EQ (store.size(), 1);
        store.purgeOld();
        EXPECT_EQ (store.size(), c.kept ? 1 : 0);
    }
}

TEST (ApiResultStore, CopyPurgesOnlyWhenMoreThanNineAreStored)
{
    for (const int count : { 9, 10 })
    {
        SCOPED_TRACE (count);
        juce::uint32 now = 0;
        ApiResultStore store ([&now] { return now; });

        for (int i = 0; i < count; ++i)
        {
            // The first four are old by the time of the copy.
            now = i < 4 ? 0u : 9000u;
            store.store (resultFor ("https://service.example/a/?i=" + juce::String (i)));
        }

        now = 9000;
        const auto copy = store.copy();
        // At 9000 the first four are 9000 ms old and the others 0 ms. With 9 stored, the copy
        // leaves even the old ones in and has 9. With 10 it purges first and has 10 - 4 = 6.
        EXPECT_EQ (copy.size(), count > ApiResultStore::purgeThreshold ? count - 4 : count);
        EXPECT_EQ (copy.getLatest().getKey(), "https://service.example/a/?i=" + juce::String (count - 1));
    }
}
