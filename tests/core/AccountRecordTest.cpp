/*
 * Checks how AccountRecord reads, merges, clears, loads and stores the account. The record is
 * given its file and a flag that permits writing; tests that look at the stored file raise the
 * flag and read the file back through SettingsStore, independently of the record's own tree. Many
 * edits go straight to the tree returned by getTree, so the tests also show that such changes
 * reach the file without an explicit save.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/AccountRecord.h"
#include "core/SettingsStore.h"
#include "tests/core/ScopedTempFolder.h"

#include <sys/stat.h>

namespace
{
struct RecordFixture
{
    RecordFixture() : record (temp.folder.getChildFile ("Settings").getChildFile ("user"), writingAllowed) {}

    juce::ValueTree readFile() const { return SettingsStore::readTreeFile (record.getFile()); }

    // The order of these members matters: the record's constructor uses the folder and the flag,
    // so both must be built before it and destroyed after it.
    ScopedTempFolder temp { "AccountRecordTest" };
    std::atomic<bool> writingAllowed { false };
    AccountRecord record;
};
} // namespace

TEST (AccountRecord, NamesAndAddressesFromTheRecord)
{
    struct Case
    {
        const char* what;
        std::vector<std::pair<const char*, juce::var>> properties;
        // -1 stands for a record without an id, which is also what counts as not logged in.
        int id;
        const char* name;
        const char* email;
        juce::StringArray developers;
        bool developer;
    };

    const juce::StringArray team { "dev@marrowlite.example", "admin@marrowlite.example" };

    // The rows fix the precedence and the matching: "name" beats "user_name", a developer is found
    // by e-mail or by name, and "DEV@" matches "dev@", so case is ignored. In the last row the
    // list holds the placeholder address and an empty string, yet a record with neither name nor
    // e-mail must not match.
    const Case cases[] = {
        { "empty", {}, -1, "", "guest@marrowlite.invalid", team, false },
        { "name wins over user_name", { { "id", 4 }, { "name", "Ada" }, { "user_name", "ada_l" } }, 4, "Ada", "guest@marrowlite.invalid", team, false },
        { "user_name alone", { { "user_name", "ada_l" }, { "email", "ada@example.com" } }, -1, "ada_l", "ada@example.com", team, false },
        { "developer by address", { { "id", 1 }, { "email", "DEV@marrowlite.example" } }, 1, "", "DEV@marrowlite.example", team, true },
        { "developer by name", { { "name", "admin@marrowlite.example" } }, -1, "admin@marrowlite.example", "guest@marrowlite.invalid", team, true },
        { "no developers unless set", { { "id", 1 }, { "email", "dev@marrowlite.example" } }, 1, "", "dev@marrowlite.example", {}, false },
        { "the placeholder is no developer", {}, -1, "", "guest@marrowlite.invalid", { "guest@marrowlite.invalid", "" }, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RecordFixture f;
        f.record.setDeveloperAccounts (c.developers);

        for (const auto& [key, value] : c.properties)
            f.record.getTree().setProperty (key, value, nullptr);

        EXPECT_EQ (f.record.getUserId(), c.id);
        EXPECT_EQ (f.record.isLoggedIn(), c.id != -1);
        EXPECT_EQ (f.record.getUserName(), c.name);
        EXPECT_EQ (f.record.getUserEmail(), c.email);
        EXPECT_EQ (f.record.isDeveloperAccount(), c.developer);
    }
}

TEST (AccountRecord, ChangesAreWrittenAtOnceOnlyOnceWritingIsAllowed)
{
    RecordFixture f;
    f.record.setBalance (5);
    // The flag is still false, so the change stays in memory and no file appears.
    EXPECT_FALSE (f.record.getFile().existsAsFile());

    f.writingAllowed = true;
    f.record.userFolder = f.temp.folder;
    // Uses a value other than the 5 already held, so that this is a real change and causes a
    // write. The folder set just before is stored along with it as "directory".
    f.record.setBalance (12);

    const auto stored = f.readFile();
    EXPECT_EQ ((int) stored["balance"], 12);
    EXPECT_EQ (stored["directory"].toString(), f.temp.folder.getFullPathName());

    // A change inside a child is written too.
    juce::ValueTree info ("userInfo");
    // The child is attached first and edited afterwards, so the last write has to come from a
    // change below the root.
    f.record.getTree().appendChild (info, nullptr);
    info.setProperty ("headline", "hello", nullptr);
    EXPECT_EQ (f.readFile().getChildWithName ("userInfo")["headline"].toString(), "hello");
}

TEST (AccountRecord, LoadKeepsTheTreeThatOthersHold)
{
    RecordFixture f;
    f.writingAllowed = true;
    // Stores id and e-mail in the file for the second record to load. The reply's root type,
    // "response", plays no part in the result.
    f.record.merge ([]
    {
        juce::ValueTree reply ("response");
        reply.setProperty ("id", 7, nullptr);
        reply.setProperty ("email", "ada@example.com", nullptr);
        return reply;
    }());

    // Another record of the same file, whose tree is held elsewhere.
    std::atomic<bool> allowed { false };
    AccountRecord next (f.record.getFile(), allowed);
    // A second handle to the same tree, taken before loading. If load swapped in a new tree, this
    // handle would stay empty.
    const auto held = next.getTree();
    next.load();

    // ValueTree's == tells whether both handles refer to the same tree, not whether their contents
    // are equal.
    EXPECT_EQ (held, next.getTree());
    EXPECT_EQ ((int) held["id"], 7);
    EXPECT_EQ (next.getUserEmail(), "ada@example.com");
}

TEST (AccountRecord, MergingReplacesChildrenOfTheSameType)
{
    RecordFixture f;

    juce::ValueTree reply ("response");
    reply.setProperty ("id", 7, nullptr);
    juce::ValueTree info ("userInfo");
    info.setProperty ("headline", "first", nullptr);
    reply.appendChild (info, nullptr);

    f.record.merge (reply);
    // The handle refers to the child inside the reply, so this edit changes the reply before it is
    // merged again.
    info.setProperty ("headline", "second", nullptr);
    f.record.merge (reply);

    const auto tree = f.record.getTree();
    // One child after two merges shows that the second replaced the first and was not added beside
    // it.
    EXPECT_EQ (tree.getNumChildren(), 1);
    EXPECT_EQ (tree.getChildWithName ("userInfo")["headline"].toString(), "second");

    // The record keeps copies: later edits of the reply do not reach it.
    info.setProperty ("headline", "third", nullptr);
    EXPECT_EQ (tree.getChildWithName ("userInfo")["headline"].toString(), "second");
}

TEST (AccountRecord, ClearWritesTheEmptyRecord)
{
    RecordFixture f;
    f.writingAllowed = true;
    // With writing allowed, these edits put the id and the child into the file first, so their
    // absence later proves that clear wrote it again.
    f.record.getTree().setProperty ("id", 3, nullptr);
    f.record.getTree().appendChild (juce::ValueTree ("userInfo"), nullptr);

    f.record.clear();

    EXPECT_EQ (f.record.getUserId(), -1);
    EXPECT_EQ (f.record.getTree().getNumChildren(), 0);
    const auto stored = f.readFile();
    EXPECT_FALSE (stored.hasProperty ("id"));
    EXPECT_EQ (stored.getNumChildren(), 0);
}

TEST (AccountRecord, FolderComesFromTheFileOnlyWhileItExists)
{
    ScopedTempFolder temp ("AccountRecordTest");
    const auto file = temp.folder.getChildFile ("user");
    const auto kept = temp.folder.getChildFile ("kept");
    kept.createDirectory();

    struct Case { juce::String directory; juce::File expected; };
    // Serves only for comparison and need not exist.
    const juce::File fallback ("/fallback");
    // Only the first row names an existing folder by its full path. A folder that is gone, a
    // relative path and an empty string must each leave the folder set beforehand.
    const Case cases[] = {
        { kept.getFullPathName(), kept },
        { temp.folder.getChildFile ("gone").getFullPathName(), fallback },
        { "relative/path", fallback },
        { {}, fallback },
    };

    for (const auto& c : cases)
    {
        juce::ValueTree stored ("userData");
        stored.setProperty ("directory", c.directory, nullptr);
        ASSERT_TRUE (SettingsStore::writeTreeFile (stored, file));

        std::atomic<bool> allowed { false };
        AccountRecord record (file, allowed);
        // Set before load, because load is expected to leave it alone when the stored directory is
        // of no use.
        record.userFolder = fallback;
        record.load();
        EXPECT_EQ (record.userFolder, c.expected) << c.directory;
    }
}

TEST (AccountRecord, DamagedFileLeavesTheRecordAndTheFile)
{
    ScopedTempFolder temp ("AccountRecordTest");
    const auto file = temp.folder.getChildFile ("user");
    ASSERT_TRUE (file.replaceWithText ("garbage"));

    std::atomic<bool> allowed { false };
    AccountRecord record (file, allowed);
    // Put in before loading, so that a failed load which emptied the record would show as -1 and
    // not 9.
    record.getTree().setProperty ("id", 9, nullptr);
    record.load();

    EXPECT_EQ (record.getUserId(), 9);
    EXPECT_EQ (file.loadFileAsString(), "garbage");
}

TEST (AccountRecord, TheFileIsReadableByItsOwnerOnly)
{
    RecordFixture f;
    f.writingAllowed = true;

    // Even a file that was readable by others before is replaced by a private one.
    f.record.getFile().getParentDirectory().createDirectory();
    f.record.getFile().replaceWithText ("old");
    ::chmod (f.record.getFile().getFullPathName().toRawUTF8(), 0644);

    // The first change with writing allowed; it has to replace the file of mode 0644 and not just
    // refill it with the old permissions.
    f.record.getTree().setProperty ("id", 3, nullptr);
    f.record.getTree().setProperty ("email", "ada@example.com", nullptr);

    // The word struct is required, since the function stat hides the type of the same name.
    struct stat info {};
    ASSERT_EQ (::stat (f.record.getFile().getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits: a regular file's mode of 0100600 becomes 0600, read and
    // write for the owner alone.
    EXPECT_EQ (info.st_mode & 0777, 0600u);
    EXPECT_EQ (f.readFile()["email"].toString(), "ada@example.com");
}
