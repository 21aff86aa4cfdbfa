/*
 * Plays a whole browser login against PartnerLoginManager, with the test as the browser and
 * FakeService as the provider. start finds a free loopback port, listens on it and hands the
 * authorize address to the launcher, which records it. The test fetches that address, follows the
 * redirect back to the listener, and then polls /sso-token until setToken supplies a token. Change
 * messages arrive through the message loop, so the tests wait with waitUntil before they count
 * them. The remaining tests cover the request parser, the JSON replies and the cases where start
 * refuses.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/PartnerLoginManager.h"
#include "tests/online/FakeService.h"
#include "tests/online/LoopbackBrowser.h"

#include <memory>
#include <vector>

using namespace onlinetest;

namespace
{
// A login whose browser is the test: the launcher records the address.
struct Login : juce::ChangeListener
{
    // The launcher captures this and writes to launched, which is constructed after manager. It
    // may therefore run only once the Login is complete, and a Login must stay where it was built.
    explicit Login (const juce::String& authorizeEndpoint, const juce::String& clientId = "installed-client")
        : manager ({ authorizeEndpoint, clientId, "https://account.example/" },
                   [this] (const juce::URL& url)
                   {
                       // true keeps the query in the text; the tests read state and redirect_uri
                       // from it.
                       launched.add (url.toString (true));
                       return true;
                   })
    {
        manager.addChangeListener (this);
    }

    // Runs before the members are destroyed, so manager still exists when the listener is removed.
    ~Login() override { manager.removeChangeListener (this); }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

    PartnerLoginManager manager;
    juce::StringArray launched;
    int changes = 0;
};

juce::String queryField (const juce::String& address, const juce::String& name)
{
    const juce::URL url (address);
    const auto names = url.getParameterNames();
    const auto index = names.indexOf (name);
    // Names and values are parallel lists, already unescaped. A missing field gives an empty
    // string, so the length check on state also catches its absence.
    return index >= 0 ? url.getParameterValues()[index] : juce::String();
}

juce::String authorizeEndpoint (FakeService& service)
{
    // The address lies on the session's own port, so what idp/configure sets there belongs to this
    // test's session.
    return service.link ("__test/idp/authorize");
}

// Holds the first free login ports on 127.0.0.1.
std::vector<std::unique_ptr<juce::StreamingSocket>> occupyPorts (int count, std::vector<int>& taken)
{
    // The ports stay taken only while the returned sockets live, so callers must keep the result.
    // A port that another program holds is passed over and not listed in taken: if the first is
    // busy, a count of 2 takes the second and third. Fewer sockets than asked for may come back.
    std::vector<std::unique_ptr<juce::StreamingSocket>> sockets;

    for (int p = PartnerLoginManager::firstPort; p <= PartnerLoginManager::lastPort && (int) sockets.size() < count; ++p)
    {
        auto socket = std::make_unique<juce::StreamingSocket>();

        if (socket->createListener (p, "127.0.0.1"))
        {
            taken.push_back (p);
            sockets.push_back (std::move (socket));
        }
    }

    return sockets;
}

// Searches from firstPort, not from the last taken port, because start is expected to pick the
// lowest free one. Returns -1 if none is left.
int firstFreePortAfter (const std::vector<int>& taken)
{
    for (int p = PartnerLoginManager::firstPort; p <= PartnerLoginManager::lastPort; ++p)
    {
        if (std::find (taken.begin(), taken.end(), p) != taken.end())
            continue;

        // Listening is the test for a free port. The socket closes on return, which frees the port
        // again for the manager.
        juce::StreamingSocket probe;

        if (probe.createListener (p, "127.0.0.1"))
            return p;
    }

    return -1;
}
} // namespace

TEST (PartnerLoginManager, TakesFieldsFromTheRequestLineOnly)
{
    struct Case
    {
        const char* line;
        const char* path;
        const char* code; // nullptr: no code field
    };

    // Values are decoded: 4%2Fabc becomes 4/abc, and + and %20 both become spaces. A method other
    // than GET or a line without the HTTP version yields an empty path and no fields.
    const Case cases[] = {
        { "GET /?code=4%2Fabc&scope=email HTTP/1.1", "/", "4/abc" },
        { "GET /?state=s&code=plain HTTP/1.1", "/", "plain" },
        { "GET /?code=a+b%20c&x=1 HTTP/1.0", "/", "a b c" },
        { "GET /sso-token HTTP/1.1", "/sso-token", nullptr },
        { "GET /favicon.ico HTTP/1.1", "/favicon.ico", nullptr },
        { "GET /?error=access_denied HTTP/1.1", "/", nullptr },
        { "POST /?code=x HTTP/1.1", "", nullptr },
        { "GET /?code=x", "", nullptr },
        { "", "", nullptr },
    };

    for (const auto& c : cases)
    {
        juce::String path;
        const auto fields = PartnerLoginManager::parseRequestLine (c.line, path);
        EXPECT_EQ (path, juce::String (c.path)) << c.line;
        // containsKey tells a missing code from an empty one, which reading the value could not.
        EXPECT_EQ (fields.containsKey ("code"), c.code != nullptr) << c.line;

        if (c.code != nullptr)
        {
            EXPECT_EQ (fields["code"], juce::String (c.code)) << c.line;
        }
    }
}

TEST (PartnerLoginManager, TokenRepliesAreJson)
{
    // Quotes, backslashes and line breaks would break the reply if the token were pasted in
    // unescaped; parsing it back proves the escaping.
    for (const juce::String token : { "abc", "with \"quotes\" and \\ slash", "line\nbreak", "" })
    {
        const auto parsed = juce::JSON::parse (PartnerLoginManager::tokenReply (token));
        ASSERT_TRUE (parsed.isObject()) << token;
        EXPECT_EQ (parsed["token"].toString(), token);
    }

    EXPECT_TRUE ((bool) juce::JSON::parse (PartnerLoginManager::pendingReply())["pending"]);
}

TEST (PartnerLoginManager, WithoutProviderSettingsNothingStarts)
{
    // Each pair leaves out one of the two settings, so either gap alone must stop start before it
    // listens or launches.
    for (const auto& [endpoint, id] : { std::pair<juce::String, juce::String> { "", "client" },
                                        std::pair<juce::String, juce::String> { "https://idp.example/auth", "" } })
    {
        Login login (endpoint, id);
        EXPECT_EQ (login.manager.start(), PartnerLoginManager::StartResult::notConfigured);
        EXPECT_TRUE (login.launched.isEmpty());
        EXPECT_FALSE (login.manager.isListening());
    }
}

TEST (PartnerLoginManager, SkipsTakenPortsAndCompletesTheLogin)
{
    FakeService service;
    // The & makes this code a test of the escaping: left bare in the redirect, it would end the
    // value at "4/a b".
    service.control ("idp/configure", object ({ { "code", "4/a b&c" }, { "extra", "authuser=0" } }));

    std::vector<int> taken;
    // Must live to the end of the test; dropping it would free the lower ports and make
    // expectedPort wrong.
    const auto held = occupyPorts (2, taken);
    const int expectedPort = firstFreePortAfter (taken);
    ASSERT_GT (expectedPort, 0);

    Login login (authorizeEndpoint (service));
    ASSERT_EQ (login.manager.start(), PartnerLoginManager::StartResult::started);
    EXPECT_EQ (login.manager.getPort(), expectedPort);

    // Loopback only.
    const auto addresses = listeningAddresses (expectedPort);
    // Without this check an empty list would let the loop below pass without testing anything.
    ASSERT_FALSE (addresses.isEmpty());

    for (const auto& a : addresses)
        EXPECT_EQ (a, "0100007F");

    ASSERT_EQ (login.launched.size(), 1);
    const auto address = login.launched[0];
    // The redirect must name the port actually found, not the first of the range.
    EXPECT_EQ (queryField (address, "redirect_uri"), "http://127.0.0.1:" + juce::String (expectedPort));
    EXPECT_EQ (queryField (address, "client_id"), "installed-client");
    EXPECT_EQ (queryField (address, "response_type"), "code");
    EXPECT_EQ (queryField (address, "scope"), "email profile");
    EXPECT_EQ (queryField (address, "state").length(), 32);

    // The provider answers with the redirect; the browser follows it.
    const auto authorize = browserGet (address);
    // browserGet does not follow redirects, so the 302 itself is seen and its target can be
    // checked before it is fetched.
    ASSERT_EQ (authorize.status, 302);
    const auto redirect = redirectOf (authorize);
    ASSERT_TRUE (redirect.startsWith ("http://127.0.0.1:" + juce::String (expectedPort) + "/?"));

    // Other paths are closed unanswered.
    EXPECT_FALSE (browserGet ("http://127.0.0.1:" + juce::String (expectedPort) + "/favicon.ico").answered);

    // browserGet blocks this thread, so the listener has to answer without the message loop
    // running.
    const auto page = browserGet (redirect);
    EXPECT_EQ (page.status, 200);
    EXPECT_TRUE (page.body.contains ("Login Successful!"));
    EXPECT_TRUE (page.body.contains ("/sso-token"));
    EXPECT_TRUE (page.body.contains ("auth/plugin-login/?token="));
    // The code is already readable when the page arrives, while the change message still needs the
    // message loop.
    EXPECT_EQ (login.manager.getCode(), "4/a b&c");
    ASSERT_TRUE (waitUntil ([&] { return login.changes == 1; }));

    // A repeated redirect is closed unanswered and sends no second message.
    EXPECT_FALSE (browserGet (redirect).answered);

    const auto tokenAddress = "http://127.0.0.1:" + juce::String (expectedPort) + "/sso-token";
    // Before setToken the poll gets a pending reply, which tells the page to ask again.
    EXPECT_TRUE ((bool) juce::JSON::parse (browserGet (tokenAddress).body)["pending"]);

    login.manager.setToken ("sso\"token");
    EXPECT_EQ (juce::JSON::parse (browserGet (tokenAddress).body)["token"].toString(), "sso\"token");

    // About two seconds later the listener is gone and the port free.
    const auto served = juce::Time::getMillisecondCounter();
    ASSERT_TRUE (waitUntil ([&] { return ! login.manager.isListening(); }, 5000));
    const auto lingered = juce::Time::getMillisecondCounter() - served;
    EXPECT_GE (lingered, (juce::uint32) PartnerLoginManager::lingerAfterTokenMs - 100);
    EXPECT_LT (lingered, (juce::uint32) PartnerLoginManager::lingerAfterTokenMs + 1500);
    EXPECT_FALSE (isListeningOnLoopback (expectedPort));
    // Neither handing over the token nor closing the listener sends a further message.
    EXPECT_EQ (login.changes, 1);
}

TEST (PartnerLoginManager, RefusesARedirectWithAnotherState)
{
    FakeService service;
    Login login (authorizeEndpoint (service));
    ASSERT_EQ (login.manager.start(), PartnerLoginManager::StartResult::started);
    const auto base = login.manager.getRedirectUri();

    // A wrong, a missing and an empty state. The empty one matters because a listener that skipped
    // the comparison for an empty value would accept it.
    for (const juce::String query : { "/?code=forged&state=0123", "/?code=forged", "/?state=&code=forged" })
    {
        const auto reply = browserGet (base + query);
        EXPECT_EQ (reply.status, 400) << query;
    }

    // A refused redirect must not store its code, and the listener must stay open for the real
    // one.
    EXPECT_TRUE (login.manager.getCode().isEmpty());

    // The genuine redirect still gets through.
    const auto page = browserGet (redirectOf (browserGet (login.launched[0])));
    EXPECT_EQ (page.status, 200);
    EXPECT_EQ (login.manager.getCode(), "test-code");
    EXPECT_TRUE (waitUntil ([&] { return login.changes == 1; }));
}

TEST (PartnerLoginManager, ASecondStartRestartsCleanly)
{
    FakeService service;
    Login login (authorizeEndpoint (service));

    ASSERT_EQ (login.manager.start(), PartnerLoginManager::StartResult::started);
    const int firstPort = login.manager.getPort();
    const auto firstState = login.manager.getState();
    browserGet (redirectOf (browserGet (login.launched[0])));
    ASSERT_TRUE (waitUntil ([&] { return login.changes == 1; }));
    // Set before the restart on purpose: a token left over would be served to the second login,
    // where the poll must report pending again.
    login.manager.setToken ("first-token");

    // Pressed again: the old listener ends, the same port is probed again
    // and listened on, and nothing of the first login is left.
    ASSERT_EQ (login.manager.start(), PartnerLoginManager::StartResult::started);
    EXPECT_EQ (login.manager.getPort(), firstPort);
    // A fresh state means that a late redirect from the first login no longer matches.
    EXPECT_NE (login.manager.getState(), firstState);
    EXPECT_TRUE (login.manager.getCode().isEmpty());
    EXPECT_TRUE (login.manager.isListening());
    ASSERT_EQ (login.launched.size(), 2);
    EXPECT_EQ (queryField (login.launched[1], "redirect_uri"), login.manager.getRedirectUri());

    const auto tokenAddress = login.manager.getRedirectUri() + "/sso-token";
    EXPECT_TRUE ((bool) juce::JSON::parse (browserGet (tokenAddress).body)["pending"]);

    // Can follow start, because the code is chosen when the authorize address is fetched.
    service.control ("idp/configure", object ({ { "code", "second-code" } }));
    EXPECT_EQ (browserGet (redirectOf (browserGet (login.launched[1]))).status, 200);
    EXPECT_EQ (login.manager.getCode(), "second-code");
    // The counter belongs to Login and is not reset by start, so the second login brings it to 2.
    EXPECT_TRUE (waitUntil ([&] { return login.changes == 2; }));
}

TEST (PartnerLoginManager, WithEveryPortTakenTheBrowserIsNotOpened)
{
    std::vector<int> taken;
    // The count must reach the number of ports from firstPort to lastPort, or one stays free and
    // start succeeds. held keeps them taken until the test ends.
    const auto held = occupyPorts (6, taken);

    // Ports the test could not take are held by another program: taken all the same.
    Login login ("https://idp.example/auth");
    EXPECT_EQ (login.manager.start(), PartnerLoginManager::StartResult::noFreePort);
    // The authorize address carries the listener's port, so without one there is nothing to open.
    // No request is sent, which is why this test needs no FakeService.
    EXPECT_TRUE (login.launched.isEmpty());
    EXPECT_FALSE (login.manager.isListening());
}
