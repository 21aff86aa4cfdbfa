/*
 * Runs a whole test effect, with its preset manager and web client, against a fake service and
 * checks what replies do to its records, preset files and Drive parameter. Each test seeds the
 * service before it starts a request. The tests that download then pump the message loop until the
 * client and the state restore have settled, because both finish after the call that began them.
 * Drive carries a different value in each source, so its final value tells which copy won.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "tests/core/PresetTestHelpers.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;
using presettest::PresetRig;

// The processor's replies and reloads against the stand-in.
namespace
{
// The text of a preset file of the product with Drive at value (written
// before the rig saves anything: the author removes the product's folder).
juce::String presetText (const juce::String& product, const juce::String& name, float drive)
{
    // The text is read into memory before the author goes out of scope, since its destructor
    // deletes the folder holding the file.
    PresetRig author (product);
    const auto file = author.saveWithDrive (name, drive);
    return file.loadFileAsString();
}

juce::var servicePreset (int id, const juce::String& name, const juce::String& product, const juce::String& content)
{
    return object ({ { "id", id }, { "name", name }, { "product_name", product }, { "tags", "grit,lofi" }, { "content", content } });
}
} // namespace

TEST (PresetReplies, TheProcessorsRecordOfALoadedPresetMergesTheServicesRecord)
{
    FakeService service;
    PresetRig rig;
    service.seed (object ({ { "presets", array ({ servicePreset (41, "Grit", rig.product, {}) }) } }));

    rig.saveWithDrive ("Grit", 0.2f);
    // The checks follow without any pumping, so this call must have fetched and merged the record
    // by the time it returns.
    rig.refreshCurrentPreset (true);

    auto& records = rig.getPresetManager().getRecords();
    // The entry found below is a handle to a node in the shared tree, so the lock is held until
    // the checks have read it.
    const juce::ScopedLock sl (records.getTreeLock());
    const auto entry = records.findPresetEntry ("Grit");
    ASSERT_TRUE (entry.isValid());
    EXPECT_EQ ((int) entry["id"], 41);
    EXPECT_EQ (entry["tags"].toString(), "grit,lofi");
    // A handled reply is removed from the client's store.
    EXPECT_EQ (rig.getWebClient().getNumResults(), 0);
}

TEST (PresetReplies, TheProcessorReloadsAFreshCopyOnlyAfterAGoodDownload)
{
    for (const bool good : { true, false })
    {
        SCOPED_TRACE (good ? "good download" : "failed download");
        FakeService service;
        PresetRig rig;
        service.seed (object ({ { "presets", array ({ servicePreset (41, "Grit", rig.product, presetText (rig.product, "Grit", 0.9f)) }) } }));

        if (! good)
            service.script (object ({ { "path", "presets/download_preset/" }, { "status", 500 }, { "body", "broken" } }));

        const auto file = rig.saveWithDrive ("Grit", 0.2f);
        const auto before = file.loadFileAsString();
        ASSERT_TRUE (rig.loadPreset ("Grit", true));
        ASSERT_TRUE (rig.waitForLoad());

        rig.reloadCurrentPreset();
        // The pending name is cleared after a failed download too. A load may still be queued at
        // that point, hence the extra pumping and the second wait.
        ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getPresetReplies().getPendingReload().isEmpty(); }, 10000));
        paramtest::pump (100);
        ASSERT_TRUE (rig.waitForLoad());

        EXPECT_TRUE (file.existsAsFile());
        EXPECT_EQ (rig.getLoadedPresetName(), "Grit");
        // A good download must change the text, a failed one must leave it identical.
        EXPECT_EQ (file.loadFileAsString() == before, ! good);
        EXPECT_NEAR (rig.drive->getCurrentValue(), good ? 0.9f : 0.2f, 1.0e-4f);
    }
}

TEST (PresetReplies, ADefaultArrivingAfterAHostRestoreLeavesTheRestoredSession)
{
    FakeService service;
    PresetRig rig;
    service.seed (object ({ { "presets", array ({ servicePreset (7, "Default", rig.product, presetText (rig.product, "Default", 0.75f)) }) } }));
    // The download arrives after the host's restore.
    service.script (object ({ { "path", "presets/download_preset/" }, { "delay", 0.5 } }));

    rig.drive->setPlainValue (0.3f);
    juce::MemoryBlock blob; // a session that names no preset
    rig.getStateInformation (blob);
    // Drive now differs from the saved 0.3 and from the 0.75 of the download, so a final 0.3 can
    // only come from the restore.
    rig.drive->setPlainValue (0.1f);

    rig.loadDefaultAtStart = true;
    rig.prepareToPlay (48000.0, 64);
    // The restore has to happen while the download is still running.
    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getWebClient().getNumRunningDownloads() > 0; }, 3000));

    rig.setStateInformation (blob.getData(), (int) blob.getSize());
    ASSERT_TRUE (rig.waitForLoad());

    ASSERT_TRUE (paramtest::pumpUntil ([&] { return rig.getWebClient().getNumRunningDownloads() == 0; }, 10000));
    paramtest::pump (200);
    ASSERT_TRUE (rig.waitForLoad());

    EXPECT_EQ (rig.getLoadedPresetName(), "");
    EXPECT_NEAR (rig.drive->getCurrentValue(), 0.3f, 1.0e-4f);
}
