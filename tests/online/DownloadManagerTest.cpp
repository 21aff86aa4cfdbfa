/*
 * Tests file downloads on two levels: the manager, which names the target, limits how many run at
 * once and reports to its listener, and the single task that transfers one address to one file. A
 * download goes from start to a running or waiting state, then to one report with its success, and
 * the owner calls startPending to move waiting ones into freed slots. Faults are scripted into the
 * fake service beforehand. After each run the tests compare the folder's whole content, so that a
 * forgotten temporary file is noticed as well as a wrong result.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/DownloadManager.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/online/FakeService.h"

#include <mutex>

using namespace onlinetest;

namespace
{
// Collects what the manager reports, from the tasks' threads.
struct Reports : DownloadManager::Listener
{
    struct Report
    {
        juce::String source;
        juce::File file;
        bool ok;
    };

    // Several downloads can end at the same moment on different threads, so the list is changed
    // under the lock.
    void downloadFinished (const juce::URL& source, const juce::File& file, bool ok) override
    {
        const std::lock_guard<std::mutex> guard (mutex);
        reports.push_back ({ source.toString (true), file, ok });
    }

    size_t count()
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return reports.size();
    }

    // Returns a copy, because a reference into the vector could be left dangling by a report that
    // arrives after the lock is released.
    Report get (size_t i)
    {
        const std::lock_guard<std::mutex> guard (mutex);
        return reports.at (i);
    }

    std::mutex mutex;
    std::vector<Report> reports;
};

// Lists files in subfolders too, as paths relative to the folder. They are sorted because a
// directory is read in no fixed order.
juce::StringArray filesBelow (const juce::File& folder)
{
    juce::StringArray names;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFiles))
        names.add (entry.getFile().getRelativePathFrom (folder));

    names.sort (false);
    return names;
}
} // namespace

TEST (DownloadManager, WritesThroughATemporaryFileAndKeepsOnlyACompleteDownload)
{
    // One download with the state before and after it. The target is the name asked for and
    // finalFile the name it ends up with; a null finalFile means that there is no content to
    // check.
    struct Case
    {
        const char* what;
        const char* target;       // below the folder
        const char* existing;     // its content before, or nullptr
        juce::var failure;        // scripted for the download, or void
        DownloadManager::Outcome outcome;
        bool ok;
        juce::StringArray filesAfter;
        const char* finalFile;
        const char* finalContent;
    };

    // Underscores in the target turn into spaces: Big_Kit.fx is written as Big Kit.fx. Presets
    // replace an existing file, but only after a complete transfer, so a 404 or a cut one leaves
    // "old" in place. An existing clip is not fetched at all and gives the outcome present.
    const Case cases[] = {
        { "a new preset", "P/Big_Kit.fx", nullptr, {}, DownloadManager::Outcome::started, true,
          { "P/Big Kit.fx" }, "P/Big Kit.fx", "new" },
        { "an existing preset is replaced", "P/Big_Kit.fx", "old", {}, DownloadManager::Outcome::started, true,
          { "P/Big Kit.fx" }, "P/Big Kit.fx", "new" },
        { "a failed preset leaves the old one", "P/Big_Kit.fx", "old", object ({ { "status", 404 } }),
          DownloadManager::Outcome::started, false, { "P/Big Kit.fx" }, "P/Big Kit.fx", "old" },
        { "a cut transfer leaves the old one", "P/Big Kit.fx", "old", object ({ { "truncate", true } }),
          DownloadManager::Outcome::started, false, { "P/Big Kit.fx" }, "P/Big Kit.fx", "old" },
        { "a new image", "img/cover_art.png", nullptr, {}, DownloadManager::Outcome::started, true,
          { "img/cover art.png" }, "img/cover art.png", "new" },
        { "a new clip goes straight to its file", "API/kick.wav", nullptr, {}, DownloadManager::Outcome::started, true,
          { "API/kick.wav" }, "API/kick.wav", "new" },
        { "a failed clip leaves no file", "API/kick.wav", nullptr, object ({ { "drop", true } }),
          DownloadManager::Outcome::started, false, {}, nullptr, nullptr },
        { "an existing clip is left alone", "API/kick.wav", "old", {}, DownloadManager::Outcome::present, false,
          { "API/kick.wav" }, "API/kick.wav", "old" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeService service;
        ScopedTempFolder temp ("DownloadManagerTest");
        service.seed (object ({ { "files", object ({ { "media/file", "new" } }) } }));

        if (! c.failure.isVoid())
        {
            // The case's object is shared by this copy, not duplicated. The path ties the failure
            // to the one file this test downloads.
            auto failure = c.failure;
            failure.getDynamicObject()->setProperty ("path", "media/file");
            service.script (failure);
        }

        const auto target = temp.folder.getChildFile (c.target);

        if (c.existing != nullptr)
        {
            target.getParentDirectory().createDirectory();
            // The earlier content goes under the final name, not the requested one. Written to
            // Big_Kit.fx it would be a different file, and the replacing cases would test nothing.
            DownloadManager::getFinalFile (target).replaceWithText (c.existing);
        }

        Reports reports;
        // Declared after the listener it refers to, so the manager and its tasks are gone before
        // the listener is destroyed.
        DownloadManager downloads (reports, 2000);
        EXPECT_EQ (downloads.start (juce::URL (service.link ("media/file")), target), c.outcome);

        if (c.outcome == DownloadManager::Outcome::started)
        {
            // A download is looked up by its final file, not by the name passed to start.
            EXPECT_TRUE (downloads.isDownloading (DownloadManager::getFinalFile (target)));
            ASSERT_TRUE (waitUntil ([&] { return reports.count() == 1; }));
            EXPECT_EQ (reports.get (0).ok, c.ok);
            EXPECT_EQ (reports.get (0).source, service.link ("media/file"));
        }
        else
        {
            // A file that is present leads to neither a report nor a request. The short sleep
            // gives either one time to appear before the check.
            juce::Thread::sleep (50);
            EXPECT_EQ (reports.count(), 0u);
            EXPECT_TRUE (service.log().empty());
        }

        downloads.startPending();
        EXPECT_FALSE (downloads.isDownloading ({}));
        // The full list is compared, so a leftover temporary file fails the case even when the
        // final file is right.
        EXPECT_EQ (filesBelow (temp.folder), c.filesAfter);

        if (c.finalFile != nullptr)
        {
            EXPECT_EQ (temp.folder.getChildFile (c.finalFile).loadFileAsString(), c.finalContent);
        }
    }
}

TEST (DownloadManager, The33rdDownloadWaitsForAFreeSlotAndAllRunInParallel)
{
    FakeService service;
    ScopedTempFolder temp ("DownloadManagerTest");
    // One more than the limit. The files are numbered from 0, so the last one, 32.wav, is the one
    // that has to wait.
    const int count = DownloadManager::defaultMaxParallel + 1;

    auto files = new juce::DynamicObject();
    juce::Array<juce::var> delays;

    for (int i = 0; i < count; ++i)
    {
        files->setProperty ("media/" + juce::String (i) + ".wav", "clip " + juce::String (i));
        // Each reply takes 0.6 s, which keeps the first ones running until the last has been asked
        // for. With quick replies a slot could be free by then and nothing would wait.
        delays.add (object ({ { "path", "media/" + juce::String (i) + ".wav" }, { "delay", 0.6 } }));
    }

    // The var takes shared ownership of the object made with new above, so there is no delete.
    service.seed (object ({ { "files", juce::var (files) } }));
    service.script (delays);

    Reports reports;
    DownloadManager downloads (reports, 5000);
    const auto start = juce::Time::getMillisecondCounterHiRes();

    for (int i = 0; i < count; ++i)
    {
        const auto outcome = downloads.start (juce::URL (service.link ("media/" + juce::String (i) + ".wav")),
                                              temp.folder.getChildFile (juce::String (i) + ".wav"));
        EXPECT_EQ (outcome, i < DownloadManager::defaultMaxParallel ? DownloadManager::Outcome::started
                                                                    : DownloadManager::Outcome::waiting);
    }

    EXPECT_EQ (downloads.getNumRunning(), DownloadManager::defaultMaxParallel);
    EXPECT_EQ (downloads.getNumWaiting(), 1);
    // A waiting download counts as downloading too, although no transfer has begun for it.
    EXPECT_TRUE (downloads.isDownloading (temp.folder.getChildFile ("32.wav")));

    // The owner starts waiting downloads as slots free up.
    ASSERT_TRUE (waitUntil ([&] { downloads.startPending(); return reports.count() == (size_t) count; }, 10000));
    // One after another, 33 downloads of 0.6 s would take 19.8 s. In parallel it is 32 and then 1,
    // about 1.2 s, well below the limit of 5 s.
    const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;

    // Two rounds of 0.6 s, not 33 of them.
    EXPECT_LT (elapsed, 5000.0);
    EXPECT_EQ (filesBelow (temp.folder).size(), count);
    EXPECT_EQ (temp.folder.getChildFile ("32.wav").loadFileAsString(), "clip 32");

    for (size_t i = 0; i < (size_t) count; ++i)
        EXPECT_TRUE (reports.get (i).ok);
}

TEST (DownloadManager, CancellingEndsEveryDownloadAtOnceAndLeavesNoFiles)
{
    FakeService service (1.0);
    ScopedTempFolder temp ("DownloadManagerTest");
    service.seed (object ({ { "files", object ({ { "media/slow.fx", "x" } }) } }));
    service.script (object ({ { "path", "media/slow.fx" }, { "delay", 10.0 }, { "times", -1 } }));

    Reports reports;
    // With one slot, a.fx runs and b.fx waits, so the destructor meets both kinds.
    auto downloads = std::make_unique<DownloadManager> (reports, 10000, 1);
    downloads->start (juce::URL (service.link ("media/slow.fx")), temp.folder.getChildFile ("a.fx"));
    downloads->start (juce::URL (service.link ("media/slow.fx")), temp.folder.getChildFile ("b.fx"));
    EXPECT_EQ (downloads->getNumWaiting(), 1);
    // Waits until the transfer has reached the service, so that the manager is destroyed in the
    // middle of a request and not before it.
    ASSERT_EQ (service.waitForLog (1).size(), 1u);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    downloads = nullptr;
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1500.0);
    // Cancelled downloads are not reported, neither the running nor the waiting one. A listener
    // that is itself being taken down gets no late call.
    EXPECT_EQ (reports.count(), 0u);
    EXPECT_TRUE (filesBelow (temp.folder).isEmpty());
}

TEST (FileDownloadTask, ReportsFailureOnceAndLeavesNoFile)
{
    // The placeholder in the address is needed because each case starts its own service, whose
    // base is known only then. An address without it is used as it stands.
    struct Case
    {
        const char* what;
        const char* address; // with {} for the session's base
        juce::var failure;
    };

    // The redirect leads back to a file that exists, so its failure shows that redirects are not
    // followed. The last three do not reach the fake service at all, and they must still end with
    // a report like any other failure.
    const Case cases[] = {
        { "an HTTP error", "{}media/missing.wav", {} },
        { "a dropped connection", "{}media/file.wav", object ({ { "drop", true } }) },
        { "no reply in time", "{}media/file.wav", object ({ { "delay", 5.0 } }) },
        { "a transfer that stalls", "{}media/file.wav", object ({ { "stall", 5.0 } }) },
        { "a redirect, even to the same file", "{}media/file.wav", object ({ { "location", "/media/file.wav" } }) },
        { "nobody listening", "http://127.0.0.1:9/x.wav", {} },
        { "an address a client may not open", "http://service.example/x.wav", {} },
        { "a local file", "file:///etc/hostname", {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeService service;
        ScopedTempFolder temp ("FileDownloadTaskTest");
        service.seed (object ({ { "files", object ({ { "media/file.wav", "RIFF" } }) } }));

        if (! c.failure.isVoid())
        {
            auto failure = c.failure;
            failure.getDynamicObject()->setProperty ("path", "media/file.wav");
            service.script (failure);
        }

        // The success flag starts as true, so the false expected below can only come from a call.
        // Both members are atomic because the test reads them while the task may still be running.
        struct Listener : juce::URL::DownloadTaskListener
        {
            void finished (juce::URL::DownloadTask*, bool success) override
            {
                ok = success;
                ++calls;
            }

            std::atomic<int> calls { 0 };
            std::atomic<bool> ok { true };
        } listener;

        const auto target = temp.folder.getChildFile ("x.wav.tmp");
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The task comes last, after the listener it points to, and is therefore destroyed first.
        // Its limit of 500 ms has to cut off both the delayed reply and the stalled transfer,
        // which would take 5 s.
        FileDownloadTask task (juce::URL (juce::String (c.address).replace ("{}", service.getBase())), target, &listener, 500);

        // Ending and reporting are two events, and the checks below need both to have happened.
        ASSERT_TRUE (waitUntil ([&] { return task.hasEnded() && listener.calls > 0; }, 5000));
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 3000.0);
        // Leaves a moment for a second report, which would raise the count to 2.
        juce::Thread::sleep (20);
        EXPECT_EQ (listener.calls.load(), 1);
        EXPECT_FALSE (listener.ok.load());
        // Even a transfer that had begun, as in the stalled case, takes its partly written file
        // away again.
        EXPECT_FALSE (target.exists());
    }
}
