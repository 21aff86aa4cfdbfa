/*
 * Checks how entries of the preset list are made, found and filled from other trees. An entry is a
 * handle on a shared node, so a test can hold it across a merge and read the outcome from it.
 * Whether a merge applies depends on product, name, ids, force and the main lock. The last tests
 * cover the order in which asset ids and version texts fall back, and the packs that the library
 * gets from the entries.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/PresetRecords.h"
#include "library/LibraryManager.h"
#include "tests/core/PresetTestHelpers.h"

using presettest::PresetRig;

namespace
{
// Builds the kind of tree that mergePresetInfo() takes. The pairs are set last, so one with the
// key "name" would replace the argument.
juce::ValueTree record (const juce::String& product, const juce::String& name, std::initializer_list<std::pair<const char*, juce::var>> properties)
{
    juce::ValueTree tree ("Preset");
    tree.setProperty ("product_name", product, nullptr);
    tree.setProperty ("name", name, nullptr);

    for (const auto& [key, value] : properties)
        tree.setProperty (key, value, nullptr);

    return tree;
}
} // namespace

TEST (PresetRecords, MergesFollowTheirRules)
{
    struct Case
    {
        const char* what;
        std::initializer_list<std::pair<const char*, juce::var>> entry;
        const char* mergedName;
        std::initializer_list<std::pair<const char*, juce::var>> merged;
        bool force;
        std::initializer_list<std::pair<const char*, juce::var>> expected; // properties of the entry afterwards
        std::initializer_list<const char*> absent;
    };

    // The ids decide how much changes. In the first case 43 meets 42, so the record takes over the
    // entry, down to its spelling "warm pad". In the second the record has no id: 42 stays and the
    // tags are added. With force, ids must be there and match, as 5 and 5 do; without any, nothing
    // is merged.
    const Case cases[] = {
        { "another id, same name ignoring case: replaced", { { "id", 42 }, { "tags", "old" } }, "warm pad", { { "id", 43 }, { "tags", "new" } }, false,
          { { "id", 43 }, { "tags", "new" }, { "name", "warm pad" } }, {} },
        { "another id, without force and no id in the tree: properties", { { "id", 42 } }, "Warm Pad", { { "tags", "t" } }, false,
          { { "id", 42 }, { "tags", "t" } }, {} },
        { "owned never goes back", { { "owned", true } }, "Warm Pad", { { "owned", false }, { "id", 7 } }, false,
          { { "owned", true }, { "id", 7 } }, {} },
        { "owned goes forward", { { "owned", false } }, "Warm Pad", { { "owned", true } }, false, { { "owned", true } }, {} },
        { "an id of -1 is never copied", {}, "Warm Pad", { { "id", -1 } }, false, {}, { "id" } },
        { "the same id merges, force replaces the id only with force", { { "id", 5 } }, "Warm Pad", { { "id", 5 }, { "pack", "Core" } }, true,
          { { "id", 5 }, { "pack", "Core" } }, {} },
        { "an empty name is not copied", {}, "Warm Pad", { { "preset_name", "" } }, false, { { "name", "Warm Pad" } }, { "preset_name" } },
        { "state, dirty and fx links stay out; old keys go", { { "group", "g" }, { "userEmail", "x" } }, "Warm Pad",
          { { "state", "abc" }, { "dirty", true }, { "download_link", "http://a/b.fx" }, { "comments", "c" } }, false,
          { { "comments", "c" } }, { "state", "dirty", "download_link", "group", "userEmail" } },
        { "force without an id merges nothing", {}, "Warm Pad", { { "tags", "x" } }, true, {}, { "tags" } },
    };

    for (const auto& c : cases)
    {
        // A new rig for each case keeps properties of one merge out of the next.
        PresetRig rig;
        auto entry = rig.getOrCreatePresetEntry ("Warm Pad");

        for (const auto& [key, value] : c.entry)
            entry.setProperty (key, value, nullptr);

        rig.mergePresetInfo (record (rig.getName(), c.mergedName, c.merged), c.force);

        // The handle taken before the merge sees the new values, so even a replaced entry is
        // refilled in place and not swapped for another node.
        for (const auto& [key, value] : c.expected)
            EXPECT_EQ (entry[key].toString(), value.toString()) << c.what << ": " << key;

        // Asks for the property itself, because a missing one and an empty one give the same text.
        for (const auto* key : c.absent)
            EXPECT_FALSE (entry.hasProperty (key)) << c.what << ": " << key;
    }
}

TEST (PresetRecords, MergesOfOtherProductsUnnamedTreesOrABusyLockChangeNothing)
{
    PresetRig rig;
    auto entry = rig.getOrCreatePresetEntry ("Warm Pad");
    entry.setProperty ("id", 42, nullptr);

    rig.mergePresetInfo (record ("Another Product", "Warm Pad", { { "tags", "x" } }), false);
    rig.mergePresetInfo (record (rig.getName(), "", { { "tags", "x" } }), false);
    // Allowed by product, name and id, so its success shows that the two merges above were turned
    // down for their own content.
    rig.mergePresetInfo (record (rig.getName(), "warm pad", { { "id", 43 }, { "tags", "y" } }).createCopy(), false);
    EXPECT_EQ (entry["tags"].toString(), "y"); // the one that may merge did

    entry.setProperty ("tags", "kept", nullptr);
    std::atomic<bool> held { false }, release { false };
    // The lock has to be held by another thread, since a CriticalSection lets its own thread enter
    // again.
    std::thread holder ([&]
    {
        const juce::ScopedLock sl (rig.mainLock);
        held = true;

        while (! release)
            juce::Thread::sleep (1);
    });

    // Without this wait the merge could run before the lock is taken.
    while (! held)
        juce::Thread::yield();

    // The merge must give up and not wait: release is set only after it returns, so waiting would
    // hang the test.
    rig.mergePresetInfo (record (rig.getName(), "Warm Pad", { { "tags", "busy" } }), false);
    release = true;
    holder.join();
    EXPECT_EQ (entry["tags"].toString(), "kept");
}

TEST (PresetRecords, EntriesAreFoundByDisplayNameAndTheLoadedSpelling)
{
    PresetRig rig;
    const auto a = rig.getOrCreatePresetEntry ("my_bass lead");
    EXPECT_EQ (a["name"].toString(), "My Bass Lead");
    // Both spellings have the display name "My Bass Lead", and == holds only for the same node, so
    // no second entry was made.
    EXPECT_EQ (rig.getOrCreatePresetEntry ("myBass lead"), a);
    EXPECT_FALSE (rig.getOrCreatePresetEntry ("").isValid());

    rig.nameCurrent ("DUB Siren");
    // The spelling of the loaded preset wins over the usual display form, which would be "Dub
    // Siren".
    const auto loaded = rig.getOrCreatePresetEntry ("dub siren");
    EXPECT_EQ (loaded["name"].toString(), "DUB Siren");
}

TEST (PresetRecords, AssetIdAndVersionTextFallBackInOrder)
{
    PresetRig rig;
    auto meta = rig.getPresetMeta();

    EXPECT_EQ (rig.getAssetId(), -1);
    // The asset child exists by now, and the lines below rely on that when they set properties on
    // it.
    EXPECT_TRUE (meta.getChildWithName ("asset").isValid());
    // The text joins the version of the preset and that of its asset, with 0 for a missing one.
    EXPECT_EQ (rig.getVersionText(), "0 0");

    // The sources are filled from weakest to strongest, so each new one hides the last: asset_clip
    // gives 9, asset_id 8 and the id of the asset child 7.
    meta.setProperty ("asset_clip", 9, nullptr);
    EXPECT_EQ (rig.getAssetId(), 9);
    meta.setProperty ("asset_id", 8, nullptr);
    EXPECT_EQ (rig.getAssetId(), 8);
    meta.getChildWithName ("asset").setProperty ("id", 7, nullptr);
    EXPECT_EQ (rig.getAssetId(), 7);

    meta.setProperty ("plugin_version", "1.2", nullptr);
    meta.getChildWithName ("asset").setProperty ("plugin_version", "3", nullptr);
    EXPECT_EQ (rig.getVersionText(), "1.2 3");
}

TEST (PresetRecords, PacksOfTheEntriesAreKeptByTheLibrary)
{
    PresetRig rig;
    // Two spellings of one pack, which have to end up as a single pack under its display name.
    rig.getOrCreatePresetEntry ("One").setProperty ("pack", "glitch_kit", nullptr);
    rig.getOrCreatePresetEntry ("Two").setProperty ("pack", "Glitch Kit", nullptr);
    // Called for its effect and not its result: it passes the packs of the entries on to the
    // library.
    rig.getPacksTree();

    auto* library = rig.sharedData->getLibraryManager();
    // Held to the end of the test, as the pack is read straight from the library's data.
    const juce::ScopedLock sl (library->getLock());
    const auto pack = library->getOrCreatePack (rig.getName(), "glitch kit");
    EXPECT_EQ (pack["name"].toString(), "Glitch Kit");
    EXPECT_TRUE (pack.getChildWithName ("presets").isValid());
    EXPECT_TRUE ((bool) pack["checkedServer"]);
}
