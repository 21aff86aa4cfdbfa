/*
 * Exercises the online client as a whole: storing and purging results, the request queue, blocking
 * calls, time-outs, stopping, and downloads. Queued calls return at once and are worked off one
 * after another on the client's thread, while blocking calls hand their reply to the caller.
 * Either way a failure ends up as a connection error instead of a missing answer. Most tests
 * script a delay or fault into the fake service before the client calls it, then wait on the
 * request log to know that a request is really in flight. Upper limits on elapsed time show that
 * nothing waits longer than it must.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/Constants.h"
#include "online/API_Adaptor.h"
#include "online/ServiceAddress.h"
#include "tests/online/FakeService.h"

#include <cstdlib>
#include <thread>

using namespace onlinetest;

namespace
{
double millisecondsSince (double start)
{
    return juce::Time::getMillisecondCounterHiRes() - start;
}

// No service configured: neither the environment nor the setting names one.
struct NoService
{
    // The configured address is saved in the initialiser, before the body clears it, so that the
    // destructor can put it back for the tests that follow.
    NoService() : saved (ServiceAddress::getConfigured())
    {
        ::unsetenv (ServiceAddress::environmentVariable);
        ServiceAddress::setConfigured ({});
    }

    ~NoService() { ServiceAddress::setConfigured (saved); }

    juce::String saved;
};
} // namespace

TEST (API_Adaptor, ResultsWithoutPostDataCopyAndAssign)
{
    // Requests carry no POST data: the results' URLs have empty post data,
    // which the framework's own copy assignment cannot copy.
    API_Adaptor client;
    // Results are put in directly here, so this test needs no service and no request.
    client.storeResult (juce::URL ("https://service.example/one?a=1"), "{\"error_message\":\"x\"}");
    const auto first = client.getLatestResult();
    EXPECT_TRUE (first.isError());
    EXPECT_TRUE (first.url.getPostDataAsMemoryBlock().isEmpty());

    ApiResult copy;
    copy = first;
    EXPECT_EQ (copy.url.toString (true), "https://service.example/one?a=1");
    EXPECT_EQ (copy.time, first.time);
    EXPECT_TRUE (copy.isError());

    // Each request keeps its own result; the same request replaces its own.
    client.storeResult (juce::URL ("https://service.example/two"), "{}");
    client.storeResult (juce::URL ("https://service.example/one?a=2"), "{}");
    client.storeResult (juce::URL ("https://service.example/one?a=2"), "{\"again\":1}");
    // Four texts were stored under three addresses: one?a=1, two and one?a=2. The parameter is
    // part of what tells requests apart, so a=1 and a=2 stay separate, while the second a=2 took
    // the place of the first.
    EXPECT_EQ (client.getNumResults(), 3);
    EXPECT_EQ (client.getLatestResult().url.toString (true), "https://service.example/one?a=2");
    EXPECT_TRUE (client.getLatestResult().tree.hasProperty ("again"));

    client.removeResult (client.getLatestResult());
    EXPECT_EQ (client.getNumResults(), 2);

    // A stored text that is not JSON is a connection error.
    client.storeResult (juce::URL ("https://service.example/three"), "<html>");
    EXPECT_TRUE (client.getLatestResult().isConnectionError());
    EXPECT_EQ (client.getLatestResult().text, "<html>");
}

TEST (API_Adaptor, WithoutAServiceEveryRequestEndsAtOnceAsAConnectionError)
{
    NoService none;
    ScopedAccount account ({ { "email", "ada@example.com" }, { "id", 7 } });
    API_Adaptor client;
    int stored = 0;
    client.setOnResultStored ([&stored] { ++stored; });

    const auto start = juce::Time::getMillisecondCounterHiRes();

    const auto blocking = client.getPresetById (5, true);
    EXPECT_TRUE (blocking.isConnectionError());
    // With no service there is no base address to put in front, so the result's URL is just the
    // endpoint's path.
    EXPECT_EQ (blocking.url.toString (false), "presets/get_preset/");
    // The login gives back a reply tree instead of a result, and the error is read from its
    // property. It adds nothing to the stored results, as the count of 4 below shows.
    EXPECT_TRUE (client.login ("ada@example.com", "pw")[ApiResult::errorMessageId] == ApiResult::connectionError);
    EXPECT_FALSE (client.purchasePreset (5));

    client.getPackById (3);
    client.getNews();
    // The two blocking calls stored their results before they returned. The two queued ones end on
    // the client's thread, so the count has to be waited for.
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() >= 4; }, 2000));

    EXPECT_LT (millisecondsSince (start), 1000.0);
    EXPECT_EQ (client.getNumResults(), 4); // get_preset, purchase, get_pack, get_news
    // The callback runs once for each stored result, whether it came from a blocking or a queued
    // call.
    EXPECT_EQ (stored, 4);

    for (const auto& r : client.copyResults().results)
        EXPECT_TRUE (r.isConnectionError()) << r.getKey();
}

TEST (API_Adaptor, QueuedRequestsGoOutInOrderAndADuplicateOnlyOnce)
{
    FakeService service;
    API_Adaptor client;

    // The first request holds the thread while the others are queued.
    service.script (object ({ { "path", "marketing/get_news/" }, { "delay", 0.4 } }));
    client.getNews();
    // Only when the news request has reached the service is it out of the queue and holding the
    // thread. The calls below then pile up behind it for the 0.4 s of its delay.
    ASSERT_EQ (service.waitForLog (1).size(), 1u);

    client.getPackById (1);
    client.getPackById (2);
    client.getPackById (1); // still queued: dropped
    client.getClipPackInfoByName ("Drums");

    const auto log = service.waitForLog (4);
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 4; }));
    ASSERT_EQ (log.size(), 4u);
    // Entry 0 is the news request, so the queued ones start at 1. Had the repeated id 1 been sent,
    // it would stand at entry 3 in place of the clip pack.
    EXPECT_EQ (log[1].fields, (Fields { { "id", "1" } }));
    EXPECT_EQ (log[2].fields, (Fields { { "id", "2" } }));
    EXPECT_EQ (log[3].path, "clip/get_pack_info/");

    // Performed: the same request may go out again.
    client.getPackById (1);
    EXPECT_EQ (service.waitForLog (5).size(), 5u);
}

TEST (API_Adaptor, EveryRequestToOneEndpointGetsItsOwnReply)
{
    FakeService service;
    service.seed (object ({ { "presets", array ({ object ({ { "id", 5 }, { "name", "Warm Pad" }, { "product_name", "Pixelgrind" } }),
                                                  object ({ { "id", 6 }, { "name", "Cold Lead" }, { "product_name", "Pixelgrind" } }) }) } }));
    API_Adaptor client;

    // Both answered before anyone reads them.
    client.getPresetById (5, false);
    client.getPresetById (6, false);
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 2; }));

    juce::StringArray names;

    for (const auto& r : client.copyResults().results)
        names.add (r.url.getParameterValues()[0] + "=" + r.tree.getChildWithName ("preset")["name"].toString());

    // Results are listed in the order they were stored, and each one pairs the id in its own URL
    // with the preset in its own reply. A mix-up between the two requests would show as 5=Cold
    // Lead.
    EXPECT_EQ (names, juce::StringArray ({ "5=Warm Pad", "6=Cold Lead" }));
}

TEST (API_Adaptor, ResultsArePurgedFiveSecondsAfterTheyWereStored)
{
    FakeService service;
    API_Adaptor client;
    juce::uint32 now = 1000;
    // The clock is replaced by a variable, so that five seconds can pass without waiting for them.
    // The lambda refers to the variable, and later assignments move the client's time.
    client.setClock ([&now] { return now; });

    client.getNews();
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 1; }));
    EXPECT_EQ (client.getLatestResult().time, 1000u);

    now = 6000;
    client.purgeOldResults();
    // Age is 6000 - 1000 = 5000 ms, which is still kept. At 6001 it is 5001 ms and the result
    // goes.
    EXPECT_EQ (client.getNumResults(), 1);

    // The client's own thread purges too, while results are stored.
    now = 6001;
    EXPECT_TRUE (waitUntil ([&] { return client.getNumResults() == 0; }, 3000));
}

TEST (API_Adaptor, RepliesThatAreNoUsableReplyAreConnectionErrorsAndNeverAHang)
{
    // One failing reply each. The flag separates replies that cannot be used from those that count
    // as an answer of the service, even when that answer is an error or empty.
    struct Case
    {
        const char* what;
        juce::var script;
        bool connectionError;
    };

    const Case cases[] = {
        { "a time-out", object ({ { "delay", 3.0 } }), true },
        { "a dropped connection", object ({ { "drop", true } }), true },
        { "a reply cut short", object ({ { "truncate", true } }), true },
        { "a reply that is not JSON", object ({ { "bad_json", true } }), true },
        { "an error page", object ({ { "status", 502 }, { "body", "<html>Bad gateway</html>" } }), true },
        { "an error reply of the service counts as a reply", object ({ { "status", 404 }, { "error_message", "Pack not found" } }), false },
        { "an empty reply is a reply without content", object ({ { "body", "" } }), false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeService service (0.1); // the queued 3000 ms become 300 ms
        auto failure = c.script;
        // Copying a var shares its DynamicObject, so this adds the path to the case's own object.
        // That does no harm, since each case runs once.
        failure.getDynamicObject()->setProperty ("path", "presets/get_pack/");
        service.script (failure);

        API_Adaptor client;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        client.getPackById (1);

        ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 1; }, 3000));
        // A scripted delay of 3 s must not be sat out: the time-out is scaled to 300 ms, and the
        // limit leaves room for a slow machine.
        EXPECT_LT (millisecondsSince (start), 2000.0);
        // The 404 comes with a reply the client can read and is no connection error, while the 502
        // carries an HTML page and is one.
        EXPECT_EQ (client.getLatestResult().isConnectionError(), c.connectionError);
    }
}

TEST (API_Adaptor, BlockingCallsEndWithinTheirTimeOut)
{
    FakeService service (0.1); // 5000 ms become 500 ms
    service.script (object ({ { "path", "presets/get_preset/" }, { "delay", 5.0 } }));
    API_Adaptor client;

    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto result = client.getPresetById (5, true);
    const auto elapsed = millisecondsSince (start);

    EXPECT_TRUE (result.isConnectionError());
    // The lower limit shows that the call really waited for its time-out and did not fail for
    // another reason at once. It lies 50 ms under the scaled 500 ms to allow for timer
    // differences.
    EXPECT_GE (elapsed, 450.0);
    EXPECT_LT (elapsed, 1500.0);
}

TEST (API_Adaptor, DestroyingTheClientMidRequestReturnsAtOnceAndStoresNothing)
{
    FakeService service (1.0); // the request would wait its full 3000 ms
    service.script (object ({ { "path", "presets/get_pack/" }, { "delay", 10.0 } }));

    auto client = std::make_unique<API_Adaptor>();
    int stored = 0;
    client->setOnResultStored ([&stored] { ++stored; });
    client->getPackById (1);
    client->getPackById (2); // queued behind it: never sent
    // The first request must be in flight before the client goes, otherwise the test would only
    // cover a client with a full queue.
    ASSERT_EQ (service.waitForLog (1).size(), 1u);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Destruction has to break off the running request: waiting for its time-out would take 3000
    // ms and miss the limit below. Once it returns, no callback may touch the local counter any
    // more.
    client = nullptr;
    EXPECT_LT (millisecondsSince (start), 1000.0);
    EXPECT_EQ (stored, 0);
    EXPECT_EQ (service.log().size(), 1u);
}

TEST (API_Adaptor, ABlockingCallOnAnotherThreadEndsWhenTheClientStops)
{
    FakeService service (1.0);
    service.script (object ({ { "path", "customer/login/" }, { "delay", 10.0 } }));
    API_Adaptor client;

    juce::ValueTree reply;
    juce::WaitableEvent done;
    // The login blocks its caller, so it needs a thread of its own. The event is signalled after
    // the reply is assigned, which lets the test wait with a limit where join has none.
    std::thread caller ([&] { reply = client.login ("ada@example.com", "pw"); done.signal(); });
    ASSERT_EQ (service.waitForLog (1).size(), 1u);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    client.stop();
    EXPECT_TRUE (done.wait (1000));
    EXPECT_LT (millisecondsSince (start), 1000.0);
    // The join comes before the reply is read, as the other thread writes to it. It also has to
    // happen before the thread object is destroyed, which would otherwise end the program.
    caller.join();
    // The interrupted caller gets an ordinary connection error, so it needs no special case for a
    // client that is being stopped.
    EXPECT_EQ (reply[ApiResult::errorMessageId].toString(), ApiResult::connectionError);

    // Stopped: nothing more is sent.
    client.getNews();
    juce::Thread::sleep (100);
    EXPECT_EQ (service.log().size(), 1u);
}

TEST (API_Adaptor, ResultsAreStoredOnTheClientsThreadAndAnnouncedOnTheMessageThread)
{
    FakeService service;
    API_Adaptor client;

    // The flag is set before the counter is raised. Once the wait below sees a message, the flag
    // already holds the answer for it.
    struct Listener : juce::ChangeListener
    {
        void changeListenerCallback (juce::ChangeBroadcaster*) override
        {
            onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
            ++messages;
        }

        std::atomic<int> messages { 0 };
        std::atomic<bool> onMessageThread { false };
    } listener;

    client.addChangeListener (&listener);
    juce::String storingThread;
    // Runs on whichever thread stores the result, and notes that thread's name. getCurrentThread
    // gives null on a thread that JUCE did not start, hence the check.
    client.setOnResultStored ([&storingThread]
    {
        if (auto* t = juce::Thread::getCurrentThread())
            storingThread = t->getThreadName();
    });

    client.getNews();
    ASSERT_TRUE (waitUntil ([&] { return listener.messages > 0; }));
    EXPECT_EQ (storingThread, "API connection");
    EXPECT_TRUE (listener.onMessageThread);
    // The listener is declared after the client and is destroyed first, so it has to be taken out
    // while both exist.
    client.removeChangeListener (&listener);
}

TEST (API_Adaptor, ANewDownloadAbandonsTheFormRequestInFlight)
{
    FakeService service (1.0);
    service.script (object ({ { "path", "presets/get_pack/" }, { "delay", 10.0 } }));
    service.seed (object ({ { "files", object ({ { "API/Media/1/a.wav", "RIFF" } }) } }));
    // A clip that is already on disk is not downloaded again, so a file left by an earlier run
    // would keep this test from sending its request.
    userDownloadsFolder.deleteRecursively();

    API_Adaptor client;
    client.getPackById (1);
    ASSERT_EQ (service.waitForLog (1).size(), 1u);

    const auto start = juce::Time::getMillisecondCounterHiRes();
    client.downloadURL (service.link ("API/Media/1/a.wav"));
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 1; }));
    // The form request could hold the client for its full 3000 ms. Ending below 2000 shows that
    // the download did not wait behind it.
    EXPECT_LT (millisecondsSince (start), 2000.0);

    // The abandoned request stores nothing; the download its file.
    EXPECT_TRUE (client.getLatestResult().isDownload());
    // For a download the result's text is not a reply but the full path of the local file, the
    // same one that localFileForURL works out from the address.
    EXPECT_EQ (client.getLatestResult().text, API_Adaptor::localFileForURL (juce::URL (service.link ("API/Media/1/a.wav")), false).getFullPathName());
}
