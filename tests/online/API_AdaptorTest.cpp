#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/API_Adaptor.h"

TEST (API_Adaptor, ResultsWithoutPostDataCopyAndAssign)
{
    // Requests carry no POST data: the results' URLs have empty post data,
    // which the framework's own copy assignment cannot copy.
    API_Adaptor client;
    const auto first = client.request (juce::URL ("https://service.invalid/one?a=1"), true);
    EXPECT_TRUE (first.isError());
    EXPECT_TRUE (first.url.getPostDataAsMemoryBlock().isEmpty());

    ApiResult copy;
    copy = first;
    EXPECT_EQ (copy.url.toString (true), "https://service.invalid/one?a=1");
    EXPECT_EQ (copy.time, first.time);
    EXPECT_TRUE (copy.isError());

    // Stored results replace each other by address; each request stores one.
    client.request (juce::URL ("https://service.invalid/two"), true);
    client.request (juce::URL ("https://service.invalid/one?a=2"), true);
    EXPECT_EQ (client.getNumResults(), 2);
    EXPECT_EQ (client.getLatestResult().url.toString (true), "https://service.invalid/one?a=2");

    client.removeResult (client.getLatestResult());
    EXPECT_EQ (client.getNumResults(), 1);
}
