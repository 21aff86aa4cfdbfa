/*
 * Checks when AccountClient asks the web service for account details and what its replies do to
 * the shared user data. Each test prepares that data through ScopedAccount, puts a client on it
 * and then looks at the data, the client's stored results or the request log of a FakeService.
 * Tests that create no FakeService expect their calls to fail. Queued calls finish later, so their
 * effects are awaited with waitUntil.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/AccountClient.h"
#include "core/MySharedData.h"
#include "online/UsageReports.h"
#include "tests/online/FakeService.h"

namespace
{
// Clears the shared user data on entry and on exit, so no test sees another's account. A void
// argument leaves its property unset, which differs from setting it to an empty value.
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

    // Initialised before the constructor's body runs, which already uses it.
    std::shared_ptr<MySharedData> shared = getSharedData();
};
} // namespace

TEST (AccountClient, AsksForTheAccountOnlyWhenAnEmailIsKnownAndTheDetailsAreNot)
{
    struct Case { juce::var email; juce::var userId; bool asks; };

    // In order: no e-mail, the placeholder address, an e-mail whose user id is known, and an
    // e-mail alone. Only the last one lacks just the details, so only it asks.
    const Case cases[] = { { {}, {}, false },
                           { juce::var (MySharedData::placeholderEmail), {}, false },
                           { juce::var ("player@example.com"), juce::var (7), false },
                           { juce::var ("player@example.com"), {}, true } };

    for (const auto& c : cases)
    {
        ScopedAccount account (c.email, c.userId);
        AccountClient client (*account.shared);
        // A deep copy is needed: a plain ValueTree copy shares its data with the original and
        // would always compare equal.
        const auto before = account.shared->getUserData().createCopy();

        client.requestUserInfo (true);

        // The call is blocking, so the result can be counted at once; a failed request counts as a
        // result too.
        EXPECT_EQ (client.getWebClient().getNumResults(), c.asks ? 1 : 0) << c.email.toString();
        // The service is not available: the failed reply leaves the record alone.
        EXPECT_TRUE (account.shared->getUserData().isEquivalentTo (before));

        if (c.asks)
        {
            const auto reply = client.getWebClient().getLatestResult();
            EXPECT_TRUE (reply.isError());
            // Accepts the address with its @ sign escaped as %40 or left as it is.
            EXPECT_TRUE (reply.url.toString (true).contains ("player%40example.com")
                         || reply.url.toString (true).contains ("player@example.com"));
        }
    }
}

TEST (AccountClient, ReportsTheStartOfUseOnce)
{
    ScopedAccount account ({});
    // The once-only flags last for the whole process, so an earlier test could otherwise have used
    // up the report.
    UsageReports::resetOncePerProcessFlags();
    AccountClient client (*account.shared);

    client.reportSessionStart ("Pixelgrind", 9.37f);
    client.reportSessionStart ("Pixelgrind", 9.37f);

    // Queued: without a service it ends at once as a connection error.
    ASSERT_TRUE (onlinetest::waitUntil ([&] { return client.getWebClient().getNumResults() > 0; }, 2000));
    // Gives a second report time to show up; without the pause, the count of 1 could be read too
    // early to prove anything.
    juce::Thread::sleep (50);
    ASSERT_EQ (client.getWebClient().getNumResults(), 1);
    EXPECT_TRUE (client.getWebClient().getLatestResult().url.toString (true).contains ("start_session"));
    EXPECT_TRUE (client.getWebClient().getLatestResult().isConnectionError());
}

TEST (AccountClient, MergesTheAccountDetailsTheServiceSends)
{
    onlinetest::FakeService service;
    service.seed (onlinetest::object ({ { "users", onlinetest::array ({ onlinetest::object ({
        { "id", 7 }, { "email", "player@example.com" }, { "user_name", "Player" }, { "balance", 12 } }) }) } }));

    // Both ways of asking must end in the same record. The account is rebuilt in each pass, so the
    // second one starts without a user id again.
    for (const bool blocking : { true, false })
    {
        SCOPED_TRACE (blocking ? "blocking" : "queued");
        ScopedAccount account ("player@example.com");
        AccountClient client (*account.shared);

        client.requestUserInfo (blocking);
        ASSERT_TRUE (onlinetest::waitUntil ([&] { return account.shared->getUserData().hasProperty ("userId"); }));

        const auto record = account.shared->getUserData();
        // The service's "id" of 7 is expected under two names, "userId" and "id".
        EXPECT_EQ ((int) record["userId"], 7);
        EXPECT_EQ ((int) record["id"], 7);
        EXPECT_EQ (record["user_name"].toString(), "Player");
        EXPECT_EQ ((int) record["balance"], 12);

        // Applied and removed from the client.
        ASSERT_TRUE (onlinetest::waitUntil ([&] { return client.getWebClient().getNumResults() == 0; }));

        // Known now: not asked again.
        const auto asked = service.log().size();
        // Blocking, so a request sent by mistake would be in the log before the sizes are
        // compared.
        client.requestUserInfo (true);
        EXPECT_EQ (service.log().size(), asked);
    }
}

TEST (AccountClient, RepliesWithoutTheAccountChangeNothing)
{
    struct Case
    {
        const char* what;
        juce::var failure;
    };

    // The void case scripts no failure: the service simply has no users seeded. The last case does
    // carry a user name, which must not be taken over without an e-mail.
    const Case cases[] = {
        { "an unknown user", {} },
        { "no reply", onlinetest::object ({ { "drop", true } }) },
        { "a reply without an e-mail", onlinetest::object ({ { "body", "{\"user_name\":\"Mallory\"}" } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        onlinetest::FakeService service;

        if (! c.failure.isVoid())
        {
            auto failure = c.failure;
            // Limits the scripted failure to the account request by its path.
            failure.getDynamicObject()->setProperty ("path", "registration/get_user_info/");
            service.script (failure);
        }

        ScopedAccount account ("player@example.com");
        AccountClient client (*account.shared);
        const auto before = account.shared->getUserData().createCopy();

        client.requestUserInfo (false);
        // An absent change cannot be waited for. The test waits for the request to be logged, then
        // allows fixed times for the reply and its message; the condition that is always false
        // makes the last wait run its full 100 ms.
        ASSERT_TRUE (onlinetest::waitUntil ([&] { return service.log().size() == 1; }));
        juce::Thread::sleep (50);
        onlinetest::waitUntil ([] { return false; }, 100); // deliver the change message
        EXPECT_TRUE (account.shared->getUserData().isEquivalentTo (before));
    }
}

TEST (AccountClient, TakesTheBalanceOfAPurchase)
{
    onlinetest::FakeService service;
    service.seed (onlinetest::object ({ { "users", onlinetest::array ({ onlinetest::object ({ { "id", 7 }, { "email", "player@example.com" }, { "balance", 10 } }) }) },
                                        { "clips", onlinetest::array ({ onlinetest::object ({ { "id", 9 }, { "price", 4 } }) }) } }));
    ScopedAccount account ("player@example.com", 7);
    account.shared->getUserData().setProperty ("id", 7, nullptr);
    AccountClient client (*account.shared);

    client.getWebClient().purchaseClip (9);
    // The record starts without a balance, so the property's appearance marks the applied reply:
    // 10 in the account less the price of 4 leaves 6.
    ASSERT_TRUE (onlinetest::waitUntil ([&] { return account.shared->getUserData().hasProperty ("balance"); }));
    EXPECT_EQ ((int) account.shared->getUserData()["balance"], 6);
}
