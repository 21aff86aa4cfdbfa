/*
 * Checks the local preset search: which properties a query is matched against, which pack name a
 * preset is shown under, and how a walk over a library tree reports its matches or stops early.
 * Entries are built in memory as ValueTrees; only the pack name test creates files, since there
 * the answer also depends on what is on disk. The last test puts a time limit on searching a large
 * tree.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "library/LocalPresetSearch.h"

namespace
{
juce::ValueTree entry (std::initializer_list<juce::NamedValueSet::NamedValue> properties)
{
    juce::ValueTree e ("Preset");

    for (const auto& p : properties)
        e.setProperty (p.name, p.value, nullptr);

    return e;
}
} // namespace

TEST (LocalPresetSearch, EachSearchedKeyMatchesWithoutRegardToCase)
{
    struct Case
    {
        const char* key;
        bool searched;
    };

    for (const auto& c : { Case { "name", true }, Case { "pack", true }, Case { "title", true }, Case { "tags", true },
                           Case { "producer", true }, Case { "path", false }, Case { "author", false } })
    {
        // The text sits under one key only, so a match can come from nowhere else.
        const auto e = entry ({ { c.key, "Warm Hiss Bed" } });
        EXPECT_EQ (LocalPresetSearch::presetMatches (e, "HISS"), c.searched) << c.key;
        // An empty query matches even an entry whose only text is under an unsearched key.
        EXPECT_TRUE (LocalPresetSearch::presetMatches (e, {})) << c.key;
    }

    juce::ValueTree pack ("pack");
    pack.setProperty ("pack_name", "Dust Kit", nullptr);
    EXPECT_TRUE (LocalPresetSearch::packMatches (pack, "dust"));
    EXPECT_FALSE (LocalPresetSearch::packMatches (pack, "warm"));
}

TEST (LocalPresetSearch, PresetsAreListedUnderTheirPackOrTheFolderTheyCameIn)
{
    const auto media = mediaCacheFolder;
    const auto inPack = media.getChildFile ("presets/Lo-Fi/Dust.fx");
    const auto direct = media.getChildFile ("presets/Loose.fx");
    const auto plain = userDownloadsFolder.getChildFile ("Kits/Kit.fx");
    ASSERT_TRUE (inPack.create());
    ASSERT_TRUE (direct.create());
    ASSERT_TRUE (plain.create());

    struct Case
    {
        juce::ValueTree e;
        juce::String pack;
    };

    // Without a path the pack property decides, or `User` when there is none. C keeps its pack
    // although no file is created at its path under the user presets folder. For D the folder wins
    // over the property: presets/Lo-Fi/Dust.fx gives `Lo-Fi`, not `Core`. E lies directly in
    // presets, so its own file name comes back, and G, whose file does not exist, gives an empty
    // name.
    const Case cases[] = {
        { entry ({ { "name", "A" }, { "pack", "Core" } }), "Core" },
        { entry ({ { "name", "B" } }), "User" },
        { entry ({ { "name", "C" }, { "pack", "Core" }, { "path", userPresetsFolder.getChildFile ("P/Core/C.fx").getFullPathName() } }), "Core" },
        { entry ({ { "name", "D" }, { "pack", "Core" }, { "path", inPack.getFullPathName() } }), "Lo-Fi" },
        { entry ({ { "name", "E" }, { "path", direct.getFullPathName() } }), "Loose.fx" },
        { entry ({ { "name", "F" }, { "path", plain.getFullPathName() } }), "Kits" },
        { entry ({ { "name", "G" }, { "path", userDownloadsFolder.getChildFile ("gone.fx").getFullPathName() } }), {} },
    };

    juce::ValueTree presets ("Pixelgrind");

    for (const auto& c : cases)
    {
        EXPECT_EQ (LocalPresetSearch::packNameFor (c.e), c.pack) << c.e["name"].toString();
        presets.appendChild (c.e, nullptr);
    }

    // The gone file is not listed.
    juce::StringArray found;
    EXPECT_TRUE (LocalPresetSearch::findPresets (presets, {}, {}, [&] (const juce::String&, const juce::ValueTree& e) { found.add (e["name"].toString()); }));
    EXPECT_EQ (found, juce::StringArray ({ "A", "B", "C", "D", "E", "F" }));

    // A stop at the first match ends the walk.
    found.clear();
    EXPECT_FALSE (LocalPresetSearch::findPresets (presets, {}, [] { return true; }, [&] (const juce::String&, const juce::ValueTree& e) { found.add (e["name"].toString()); }));
    EXPECT_TRUE (found.isEmpty());

    userDownloadsFolder.deleteRecursively();
}

TEST (LocalPresetSearch, AThousandPresetsAnswerWithinATenthOfASecond)
{
    juce::ValueTree presets ("Pixelgrind");
    const char* words[] = { "Warm", "Dust", "Crush", "Hiss", "Tape", "Grit", "Lo-Fi", "Glass" };

    // The differing strides spread `Tape` (index 4) over three properties: i = 4 has it in the
    // name (4 % 8), i = 32 in the pack (32 / 8 = 4) and i = 13 in the tags (13 / 3 = 4).
    for (int i = 0; i < 1000; ++i)
        presets.appendChild (entry ({ { "name", juce::String (words[i % 8]) + " " + juce::String (i) },
                                      { "pack", words[(i / 8) % 8] },
                                      { "tags", "bits, noise, " + juce::String (words[(i / 3) % 8]) },
                                      { "producer", "Marrow" },
                                      { "path", userPresetsFolder.getChildFile ("Pixelgrind/Core/p" + juce::String (i) + ".fx").getFullPathName() } }),
                             nullptr);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    int matches = 0;
    // The deep copy is inside the timed span, so the limit covers copying the tree as well as
    // searching it.
    const auto copy = presets.createCopy();
    LocalPresetSearch::findPresets (copy, "tape", {}, [&] (const juce::String&, const juce::ValueTree&) { ++matches; });
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    EXPECT_GT (matches, 0);
    EXPECT_LT (elapsed, 100.0);
}
