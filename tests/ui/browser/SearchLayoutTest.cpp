/*
 * Runs the local search of SearchLayout over entries placed in a rig's preset records. Building
 * the layout already starts a search, and changing the search text or the local button
 * synchronously starts the next, so a test can wait on isSearching() right after either. The
 * search works in the background and writes into the shared results tree, which is read here under
 * its lock. Other tests measure its speed and stop it halfway.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "tests/core/PresetTestHelpers.h"
#include "tests/ui/browser/BrowserTestHelpers.h"
#include "ui/browser/SearchLayout.h"

using namespace browsertest;

namespace
{
// The lock covers both the creation and the properties, so a search running meanwhile can't see a
// half-filled entry.
void addEntry (InternalPlugin& plugin, const juce::String& name, std::initializer_list<std::pair<const char*, juce::var>> props)
{
    const juce::ScopedLock sl (plugin.getPresetManager().getRecords().getTreeLock());
    auto entry = plugin.getOrCreatePresetEntry (name);

    for (auto& [k, v] : props)
        entry.setProperty (k, v, nullptr);
}

// Sorted without regard to case, so the expectations don't depend on the order in which the search
// adds its finds. A pack that doesn't exist gives an empty list.
juce::StringArray namesIn (SearchLayout& search, const juce::String& pack)
{
    juce::StringArray names;
    const juce::ScopedLock sl (ResultsTree::getLock());

    for (auto child : search.getResults().findPack (pack).getChildWithName ("presets"))
        names.add (child["name"].toString());

    names.sort (true);
    return names;
}

bool waitForSearch (SearchLayout& search)
{
    return pump ([&search] { return ! search.isSearching(); });
}
} // namespace

TEST (SearchLayout, TheLocalSearchMatchesNamePackTagsAndProducer)
{
    presettest::PresetRig rig ("Search Rig");
    addEntry (rig, "Warm Pad", { { "tags", "Bass,soft" }, { "pack", "Keys" } });
    addEntry (rig, "Glass", { { "producer", "BASSMAN" } });
    // Has "bass" only in its path, which is not searched, so it drops out below. "Warm Pad"
    // matches by tag, "Bassline" by name, and "Glass" by producer although that is in capitals.
    addEntry (rig, "Thin Lead", { { "path", "/somewhere/bass/thin lead.fx" } });
    addEntry (rig, "Bassline", {});

    SearchLayout search (&rig, nullptr);
    search.setSize (500, 500);
    ASSERT_TRUE (waitForSearch (search));
    EXPECT_EQ (namesIn (search, "All"), juce::StringArray ({ "Bassline", "Glass", "Thin Lead", "Warm Pad" }));

    search.getSearchBox().setText ("bass", juce::sendNotificationSync);
    ASSERT_TRUE (waitForSearch (search));

    EXPECT_EQ (namesIn (search, "All"), juce::StringArray ({ "Bassline", "Glass", "Warm Pad" }));
    EXPECT_EQ (namesIn (search, "Keys"), juce::StringArray ({ "Warm Pad" }));
    // Entries without a pack are listed under "User".
    EXPECT_EQ (namesIn (search, "User"), juce::StringArray ({ "Bassline", "Glass" }));

    // Local off: a new search only clears.
    search.getLocalButton().setToggleState (false, juce::sendNotificationSync);
    ASSERT_TRUE (waitForSearch (search));
    EXPECT_TRUE (namesIn (search, "All").isEmpty());
}

TEST (SearchLayout, ADownloadedEntryIsListedUnderTheFolderItCameIn)
{
    presettest::PresetRig rig ("Search Rig");
    // The pack name comes from the folder directly around the file, so this one is listed under
    // "Warm Keys" and not "12".
    const auto media = mediaCacheFolder.getChildFile ("12").getChildFile ("Warm Keys").getChildFile ("pad.fx");
    const auto kicks = userDownloadsFolder.getChildFile ("Kicks").getChildFile ("k.fx");
    // This file is never created, and a missing download is left out of the results. In the test
    // above, a missing path outside the download folders is still listed.
    const auto gone = userDownloadsFolder.getChildFile ("Gone").getChildFile ("g.fx");

    for (auto f : { media, kicks })
        f.create();

    addEntry (rig, "Pad", { { "path", media.getFullPathName() } });
    addEntry (rig, "Kick", { { "path", kicks.getFullPathName() } });
    addEntry (rig, "Ghost", { { "path", gone.getFullPathName() } });

    SearchLayout search (&rig, nullptr);
    ASSERT_TRUE (waitForSearch (search));

    EXPECT_EQ (namesIn (search, "Warm Keys"), juce::StringArray ({ "Pad" }));
    EXPECT_EQ (namesIn (search, "Kicks"), juce::StringArray ({ "Kick" }));
    EXPECT_EQ (namesIn (search, "All"), juce::StringArray ({ "Kick", "Pad" }));

    // The two base folders are global and not the rig's, so the test has to remove what it created
    // there.
    mediaCacheFolder.getChildFile ("12").deleteRecursively();
    kicks.getParentDirectory().deleteRecursively();
}

TEST (SearchLayout, ASearchOfAThousandLocalPresetsAnswersWithin100ms)
{
    presettest::PresetRig rig ("Search Rig");

    // i % 40 spreads the presets over 40 packs of 25. i % 3 == 0 holds for 0, 3, ... 999, which
    // tags 334 of them "bass", the count expected at the end.
    for (int i = 0; i < 1000; ++i)
        addEntry (rig, "Preset " + juce::String (i), { { "pack", "Pack " + juce::String (i % 40) }, { "tags", i % 3 == 0 ? "bass" : "pad" } });

    SearchLayout search (&rig, nullptr);
    ASSERT_TRUE (waitForSearch (search));

    for (const char* words : { "preset", "bass" })
    {
        // Taken before the text changes, so starting the search counts towards the 100 ms too.
        const auto start = juce::Time::getMillisecondCounterHiRes();
        search.getSearchBox().setText (words, juce::sendNotificationSync);

        // Sleeps and doesn't pump, so the search has to finish without help from the message loop.
        while (search.isSearching())
            juce::Thread::sleep (1);

        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        std::cout << "note: a local search of 1000 presets (\"" << words << "\") took " << elapsed << " ms" << std::endl;
        EXPECT_LT (elapsed, 100.0) << words;
    }

    EXPECT_EQ (namesIn (search, "All").size(), 334);
}

TEST (SearchLayout, StoppingWaitsForTheSearchToEndOnItsOwn)
{
    presettest::PresetRig rig ("Search Rig");

    for (int i = 0; i < 300; ++i)
        addEntry (rig, "Preset " + juce::String (i), {});

    // Where the stop hits the search depends on timing, so several rounds give it several chances
    // to go wrong.
    for (int round = 0; round < 5; ++round)
    {
        auto search = std::make_unique<SearchLayout> (&rig, nullptr);
        search->getSearchBox().setText ("preset " + juce::String (round), juce::sendNotificationSync);
        search->stopThreads();
        EXPECT_FALSE (search->isSearching());
        // A search asked for after the stop must not be left running, because the layout is
        // destroyed at the end of the round.
        search->runLocalSearch();
        EXPECT_FALSE (search->isSearching());
    }
}
