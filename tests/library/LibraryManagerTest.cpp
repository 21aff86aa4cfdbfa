#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "library/LibraryManager.h"

namespace
{
struct ScopedProductFolders
{
    explicit ScopedProductFolders (const juce::String& p) : product (p) {}
    ~ScopedProductFolders() { userPresetsFolder.getChildFile (product).deleteRecursively(); }

    void add (const juce::String& pack, const juce::String& preset = {})
    {
        const auto folder = userPresetsFolder.getChildFile (product).getChildFile (pack);
        folder.createDirectory();

        if (preset.isNotEmpty())
            folder.getChildFile (preset).create();
    }

    const juce::String product;
};
} // namespace

TEST (LibraryManager, PacksAreFoundByNameOrDisplayFormAndAskedForOnce)
{
    LibraryManager library;
    EXPECT_TRUE (library.isLoaded());

    auto pack = library.getOrCreatePack ("Rig", "My Pack");
    EXPECT_EQ (pack["name"].toString(), "My Pack");
    EXPECT_TRUE ((bool) pack["checkedServer"]);

    for (const auto* spelling : { "my pack", "my_pack", "myPack", "My Pack" })
        EXPECT_EQ (library.getOrCreatePack ("Rig", spelling), pack) << spelling;

    // Another product's pack of the same name is another record.
    EXPECT_NE (library.getOrCreatePack ("Other Rig", "My Pack"), pack);

    // A pack the service knows is not asked about.
    auto known = library.getOrCreatePack ("Rig", "Known");
    known.removeProperty ("checkedServer", nullptr);
    known.setProperty ("id", 12, nullptr);
    EXPECT_FALSE (library.getOrCreatePack ("Rig", "Known").hasProperty ("checkedServer"));
}

TEST (LibraryManager, PresetEntriesAreSharedAndFoundByExactName)
{
    LibraryManager library;
    auto tree = library.getPresetsTree ("Rig");
    EXPECT_EQ (library.getPresetsTree ("Rig"), tree);
    EXPECT_EQ (library.getPresetsTree ("Grainbox").getType().toString(), "Samples");

    juce::ValueTree entry ("Preset");
    entry.setProperty ("name", "Warm Pad", nullptr);
    {
        const juce::ScopedLock sl (library.getLock());
        tree.appendChild (entry, nullptr);
    }

    EXPECT_EQ (library.findPresetEntry ("Rig", "Warm Pad"), entry);
    EXPECT_FALSE (library.findPresetEntry ("Rig", "warm pad").isValid());
    EXPECT_FALSE (library.findPresetEntry ("Other", "Warm Pad").isValid());
}

TEST (LibraryManager, FoldersAndPresetNamesOnDiskStayInsideThePresetsRoot)
{
    ScopedProductFolders folders ("Listing Rig");
    folders.add ("Pack 10", "Ten.fx");
    folders.add ("Pack 9", "Nine.fx");
    folders.add ("Pack 9", "notes.txt");
    folders.add ("alpha");

    EXPECT_EQ (LibraryManager::listPackFolders ("Listing Rig"), juce::StringArray ({ "alpha", "Pack 9", "Pack 10" }));
    EXPECT_EQ (LibraryManager::listPresetNames ("Listing Rig", "Pack 9"), juce::StringArray ({ "Nine" }));

    // Names that would leave the folder list nothing.
    for (const auto* hostile : { "..", "../..", "/", "*" })
    {
        EXPECT_TRUE (LibraryManager::listPackFolders (hostile).isEmpty()) << hostile;
        EXPECT_TRUE (LibraryManager::listPresetNames ("Listing Rig", hostile).isEmpty()) << hostile;
    }
}
