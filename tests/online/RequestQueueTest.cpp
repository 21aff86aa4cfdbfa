/*
 * Runs a request queue through adding, looking up, taking and clearing. The duplicate test puts a
 * fixed request and one variant into a fresh queue per case, so no case depends on the one before.
 * The order test drives a single queue, and its steps build on each other.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/RequestQueue.h"

TEST (RequestQueue, DropsARequestThatIsQueuedAlready)
{
    const juce::URL endpoint ("https://service.example/presets/get_presets/");

    struct Case
    {
        const char* what;
        ApiRequest second;
        bool queued;
    };

    const Case cases[] = {
        { "the same address and fields", { endpoint.withParameter ("page", "1"), ApiRequest::form, {} }, false },
        { "another field value", { endpoint.withParameter ("page", "2"), ApiRequest::form, {} }, true },
        { "another field", { endpoint.withParameter ("page", "1").withParameter ("search", ""), ApiRequest::form, {} }, true },
        { "a download of the same address", { endpoint.withParameter ("page", "1"), ApiRequest::download, "/tmp/x" }, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        RequestQueue queue;
        EXPECT_TRUE (queue.add ({ endpoint.withParameter ("page", "1"), ApiRequest::form, {} }));
        // Built anew from the case's parts, so a refusal can only come from equal contents.
        EXPECT_EQ (queue.add (ApiRequest (c.second.url, c.second.type, c.second.target)), c.queued);
        EXPECT_EQ (queue.size(), c.queued ? 2 : 1);
    }
}

TEST (RequestQueue, GivesRequestsInOrderAndForgetsThemOnceTaken)
{
    RequestQueue queue;
    const juce::URL a ("https://service.example/a/"), b ("https://service.example/b/");

    queue.add ({ a, ApiRequest::form, {} });
    queue.add ({ b, ApiRequest::download, "/data/Downloads/b.wav" });
    EXPECT_TRUE (queue.hasDownloadTo (juce::File ("/data/Downloads/b.wav")));
    // An empty File is expected to match although the queued download has a target, so it is not
    // compared like an ordinary path.
    EXPECT_TRUE (queue.hasDownloadTo (juce::File()));
    EXPECT_FALSE (queue.hasDownloadTo (juce::File ("/data/Downloads/a.wav")));

    ApiRequest taken;
    ASSERT_TRUE (queue.takeFirst (taken));
    EXPECT_EQ (taken.url.toString (true), a.toString (true));

    // Taken: the same request may be queued again.
    EXPECT_TRUE (queue.add ({ a, ApiRequest::form, {} }));

    ASSERT_TRUE (queue.takeFirst (taken));
    // b comes before the a that was queued again behind it.
    EXPECT_EQ (taken.target, "/data/Downloads/b.wav");

    // That second a is still queued, so clear has something to remove.
    queue.clear();
    EXPECT_TRUE (queue.isEmpty());
    EXPECT_FALSE (queue.takeFirst (taken));
}
