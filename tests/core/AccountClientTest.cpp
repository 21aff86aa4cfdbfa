#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/AccountClient.h"
#include "core/MySharedData.h"

namespace
{
struct ScopedAccount
{
    explicit ScopedAccount (const juce::var& email, const juce::var& userId = {})
    {
        shared->clearUserData();

        if (! email.isVoid())
            shared->getUserData().setProperty ("email", email, nullptr);

        if (! userId.isVoid())
            shared->getUserData().setProperty ("userId", userId, nullptr);
    }

    ~ScopedAccount() { shared->clearUserData(); }

    std::shared_ptr<MySharedData> shared = getSharedData();
};
} // namespace

TEST (AccountClient, AsksForTheAccountOnlyWhenAnEmailIsKnownAndTheDetailsAreNot)
{
    struct Case { juce::var email; juce::var userId; bool asks; };

    const Case cases[] = { { {}, {}, false },
                           { juce::var (MySharedData::placeholderEmail), {}, false },
                           { juce::var ("player@example.com"), juce::var (7), false },
                           { juce::var ("player@example.com"), {}, true } };

    for (const auto& c : cases)
    {
        ScopedAccount account (c.email, c.userId);
        AccountClient client (*account.shared);
        const auto before = account.shared->getUserData().createCopy();

        client.requestUserInfo (true);

        EXPECT_EQ (client.getWebClient().getNumResults(), c.asks ? 1 : 0) << c.email.toString();
        // The service is not available: the failed reply leaves the record alone.
        EXPECT_TRUE (account.shared->getUserData().isEquivalentTo (before));

        if (c.asks)
        {
            const auto reply = client.getWebClient().getLatestResult();
            EXPECT_TRUE (reply.isError());
            EXPECT_TRUE (reply.url.toString (true).contains ("player%40example.com")
                         || reply.url.toString (true).contains ("player@example.com"));
        }
    }
}

TEST (AccountClient, ReportsTheStartOfUseOnce)
{
    ScopedAccount account ({});
    AccountClient client (*account.shared);

    client.reportSessionStart ("Pixelgrind", 9.37f);
    client.reportSessionStart ("Pixelgrind", 9.37f);

    ASSERT_EQ (client.getWebClient().getNumResults(), 1);
    EXPECT_TRUE (client.getWebClient().getLatestResult().url.toString (true).contains ("start_session"));
}
