/*
 * Checks the search side of the client against a fake service: which endpoints a search mode asks,
 * what a clearing search throws away, and how paging moves on. Requests leave on the client's own
 * thread, so a test sets up the service first, calls the client, then waits until the service's
 * log or the client's result count reaches the expected number. The log tells what was sent and in
 * which order, and the result count tells what came back. Where nothing more may be sent, a short
 * sleep gives a stray request time to show up.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/API_Adaptor.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
juce::StringArray pathsOf (const std::vector<LoggedRequest>& log)
{
    juce::StringArray paths;

    for (const auto& r : log)
        paths.add (r.path);

    return paths;
}
} // namespace

TEST (API_Adaptor, ASearchSendsTheRequestsOfItsMode)
{
    struct Case
    {
        int mode;
        juce::StringArray paths;
    };

    const Case cases[] = {
        { 0, { "audioclip/search_audio/", "clip/search_packs/" } },
        { 1, { "clip/search_packs/" } },
        { 2, { "presets/get_presets/", "presets/search_packs/" } },
        { 3, { "presets/search_packs/" } },
        { 7, {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.mode);
        FakeService service;
        API_Adaptor client;

        SearchQuery query;
        query.search = "pad";
        query.searchMode = c.mode;
        client.search (query, false);

        // Mode 7 expects an empty list, so there is no request to wait for. It gets the short
        // limit of 200, while the other modes may take up to 5000 for their one or two requests.
        EXPECT_EQ (pathsOf (service.waitForLog ((size_t) c.paths.size(), c.paths.isEmpty() ? 200 : 5000)), c.paths);
        // The query is kept, also when the mode sends nothing.
        EXPECT_EQ (client.lastQuery.searchMode, c.mode);
        EXPECT_EQ (client.lastQuery.search, "pad");
    }
}

TEST (API_Adaptor, ASearchThatClearsDropsEveryStoredResultAndQueuedRequest)
{
    FakeService service;
    API_Adaptor client;

    client.getNews();
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 1; }));

    // Held by a slow request, two more wait in the queue.
    service.script (object ({ { "path", "presets/get_pack/" }, { "delay", 0.5 } }));
    client.getPackById (1);
    // The second log entry proves that the slow pack request has left the queue. Without this wait
    // it could still be queued when the search clears, and the expected log would differ.
    ASSERT_EQ (service.waitForLog (2).size(), 2u);
    client.getPackById (2);
    client.getAllCurrentVersions();

    SearchQuery query;
    query.searchMode = 3;
    client.search (query, true);
    // Read straight after the call: the stored news result is already gone when search returns.
    EXPECT_EQ (client.getNumResults(), 0);

    const auto log = service.waitForLog (3);
    // Clearing does not take back the request in flight. Its reply is stored after the clear, next
    // to that of the search, which makes two.
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 2; }));
    juce::Thread::sleep (100);
    EXPECT_EQ (pathsOf (service.log()), juce::StringArray ({ "marketing/get_news/", "presets/get_pack/", "presets/search_packs/" }));
}

TEST (API_Adaptor, NextPageFetchesTheFollowingPageUntilTheLast)
{
    FakeService service;
    auto presets = juce::Array<juce::var>();

    for (int i = 0; i < 25; ++i)
        presets.add (object ({ { "id", i + 1 }, { "name", "Preset " + juce::String (i + 1) }, { "product_name", "Pixelgrind" } }));

    service.seed (object ({ { "presets", presets }, { "page_size", 10 } }));
    API_Adaptor client;

    SearchQuery query;
    query.productName = "Pixelgrind";
    query.searchMode = 2;
    client.search (query, true);
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 2; }));

    // The browser reads the page count from the reply's pagination.
    const auto presetsReply = client.copyResults().results.getFirst().tree;
    EXPECT_EQ (presetsReply.getChildWithName ("presets").getNumChildren(), 10);
    // 25 presets at 10 a page give 3 pages, the last with 5 presets.
    client.lastQuery.pages = (int) presetsReply.getChildWithName ("pagination")["pages"];
    EXPECT_EQ (client.lastQuery.pages, 3);

    // Starting from page 2 of 3, one step reaches the last page. Mode 2 sends two requests per
    // page, so results and log grow from 2 to 4, and entries 2 and 3 of the log are the new ones.
    client.lastQuery.page = 2;
    client.nextPage();
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 4; }));
    EXPECT_EQ (client.lastQuery.page, 3);

    const auto log = service.log();
    ASSERT_EQ (log.size(), 4u);
    EXPECT_EQ (log[2].field ("page"), "3");
    EXPECT_EQ (log[3].field ("page"), "3");
    EXPECT_EQ (client.getLatestResult().tree.getChildWithName ("pagination")["page"].toString(), "3");

    // On the last page: nothing more.
    client.nextPage();
    juce::Thread::sleep (150);
    EXPECT_EQ (service.log().size(), 4u);
    EXPECT_EQ (client.lastQuery.page, 3);
}
