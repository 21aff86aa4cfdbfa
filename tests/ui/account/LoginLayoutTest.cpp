/*
 * Tests the login form against a local fake service, from filled fields to the shared account
 * record. Most tests build a Form, fill it, submit and then compare the record and the messages;
 * failure cases first store a known earlier user and expect that user to survive. The provider
 * tests replace the browser launch with a callback and play the browser themselves with
 * browserGet. The record is shared with the layout, so Form empties it at both ends of its life.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/account/LoginLayout.h"
#include "ui/look/StyleSheet.h"
#include "tests/online/FakeService.h"
#include "tests/online/LoopbackBrowser.h"

using namespace onlinetest;

namespace
{
// A layout with its look, the shared record and the messages it reported. Anything a test wants in
// the record beforehand must be merged after construction, because the constructor clears it.
// sheet is declared before layout and so outlives it.
struct Form
{
    Form()
    {
        layout.setLookAndFeel (&sheet);
        layout.setSize (400, 200);
        layout.onMessage = [this] (const juce::String& text) { messages.add (text); };
        shared->clearUserData();
    }

    ~Form()
    {
        layout.setLookAndFeel (nullptr);
        shared->clearUserData();
    }

    // For a login the e-mail address goes into user, and email and confirmation stay empty.
    void fill (bool signUp, const juce::String& email, const juce::String& user,
               const juce::String& password, const juce::String& confirmation)
    {
        auto& form = layout.getFormPage();
        form.setSignUp (signUp);
        form.emailField.setText (email);
        form.userField.setText (user);
        form.passwordField.setText (password);
        form.confirmField.setText (confirmation);
    }

    // The assertion leaves only this function when the wait of 8 seconds runs out; the calling
    // test goes on to its own checks.
    void submitAndWait()
    {
        layout.submit();
        ASSERT_TRUE (layout.getRequest().waitUntilDone (8000));
    }

    std::shared_ptr<MySharedData> shared = getSharedData();
    StyleSheet sheet;
    LoginLayout layout;
    juce::StringArray messages;
};

// Counts logged requests whose path matches exactly.
int countRequests (FakeService& service, const juce::String& path)
{
    int n = 0;

    for (const auto& r : service.log())
        n += r.path == path ? 1 : 0;

    return n;
}

// Id 77 belongs to no user seeded in these tests, so finding it afterwards shows that the record
// was not overwritten.
juce::ValueTree previousUser()
{
    juce::ValueTree reply ("response");
    reply.setProperty ("id", 77, nullptr);
    reply.setProperty ("email", "old@example.com", nullptr);
    reply.setProperty ("balance", 3, nullptr);
    return reply;
}
} // namespace

TEST (LoginLayout, SignUpAndLoginWriteTheAccountRecord)
{
    FakeService service;
    Form f;

    f.fill (true, "ada@example.com", "ada", "s3cret", "s3cret");
    f.submitAndWait();

    const auto record = f.shared->getUserData();
    EXPECT_TRUE (f.shared->isLoggedIn());
    EXPECT_EQ (record["email"].toString(), "ada@example.com");
    EXPECT_TRUE (record.hasProperty ("balance"));
    EXPECT_TRUE (f.messages.isEmpty());
    // Passwords do not stay in the form.
    EXPECT_TRUE (f.layout.getFormPage().passwordField.isEmpty());
    EXPECT_TRUE (f.layout.getFormPage().confirmField.isEmpty());

    // The id from the sign-up is kept and the record emptied, so the second half can pass only if
    // the login itself writes the same account back.
    const int id = f.shared->getUserId();
    f.shared->clearUserData();

    f.fill (false, {}, "ada@example.com", "s3cret", {});
    f.submitAndWait();
    EXPECT_EQ (f.shared->getUserId(), id);
    EXPECT_EQ (f.shared->getUserData()["email"].toString(), "ada@example.com");
}

TEST (LoginLayout, AFailedOrUnansweredLoginKeepsTheOldRecord)
{
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 9 }, { "email", "bob@example.com" }, { "password", "right" } }) }) } }));

    // Each case makes the login fail in a different way. A void script leaves the service to
    // answer normally, and the wrong password does the rest.
    struct Case
    {
        const char* what;
        juce::var script; // void: none
    };

    const Case cases[] = {
        { "wrong password", {} },
        { "no connection", object ({ { "path", "customer/login/" }, { "drop", true } }) },
        { "server error", object ({ { "path", "customer/login/" }, { "status", 500 }, { "body", "oops" } }) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Form f;
        f.shared->mergeUserData (previousUser());

        if (! c.script.isVoid())
            service.script (c.script);

        // The scripted cases use the right password, so only the dropped connection or the status
        // 500 can be the cause of the failure.
        f.fill (false, {}, "bob@example.com", c.script.isVoid() ? "wrong" : "right", {});
        f.submitAndWait();

        EXPECT_EQ (f.shared->getUserId(), 77);
        EXPECT_EQ (f.shared->getUserData()["email"].toString(), "old@example.com");
        // Comparing the whole array also rules out a second message for the same failure.
        EXPECT_EQ (f.messages, juce::StringArray ("Login Failed"));
    }
}

TEST (LoginLayout, SignUpRefusesEmptyFieldsAndADifferentConfirmation)
{
    FakeService service;

    struct Case
    {
        const char* what;
        bool signUp;
        const char* email;
        const char* user;
        const char* password;
        const char* confirmation;
    };

    // A user name of one blank counts as empty, and the confirmation is compared with case, so pw
    // and pW differ.
    const Case cases[] = {
        { "untouched sign-up", true, "", "", "", "" },
        { "no e-mail", true, "", "ada", "pw", "pw" },
        { "no user name", true, "ada@example.com", " ", "pw", "pw" },
        { "no confirmation", true, "ada@example.com", "ada", "pw", "" },
        { "different confirmation", true, "ada@example.com", "ada", "pw", "pW" },
        { "untouched login", false, "", "", "", "" },
        { "login without password", false, "", "ada@example.com", "", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Form f;
        f.shared->mergeUserData (previousUser());
        f.fill (c.signUp, c.email, c.user, c.password, c.confirmation);
        // There is no wait here: a refusal has to happen inside submit itself, leaving the form
        // idle, with a status text and emptied password fields, when it returns.
        f.layout.submit();

        EXPECT_FALSE (f.layout.isBusy());
        EXPECT_FALSE (f.layout.getFormPage().status.isEmpty());
        EXPECT_TRUE (f.layout.getFormPage().passwordField.isEmpty());
        EXPECT_TRUE (f.layout.getFormPage().confirmField.isEmpty());
        EXPECT_EQ (f.shared->getUserId(), 77);
    }

    // One service is shared by all the cases, so a sum of zero shows that none of them sent
    // anything.
    EXPECT_EQ (countRequests (service, "customer/register/") + countRequests (service, "customer/login/"), 0);
}

TEST (LoginLayout, PasswordsAreMaskedByFieldNotByContent)
{
    Form f;
    auto& form = f.layout.getFormPage();
    form.passwordField.setText ("my password");
    form.confirmField.setText ("plain");
    // Contains the word password on purpose: the field must still show its text in the clear.
    form.userField.setText ("password@example.com");

    EXPECT_EQ (form.passwordField.getPasswordCharacter(), (juce::juce_wchar) '*');
    EXPECT_EQ (form.confirmField.getPasswordCharacter(), (juce::juce_wchar) '*');
    // A password character of 0 means that a JUCE text editor shows what is typed.
    EXPECT_EQ (form.userField.getPasswordCharacter(), (juce::juce_wchar) 0);
    EXPECT_EQ (form.emailField.getPasswordCharacter(), (juce::juce_wchar) 0);

    // Placeholders are hints, never values.
    EXPECT_TRUE (form.userField.getText().isNotEmpty());
    form.resetFields();
    EXPECT_TRUE (form.userField.getText().isEmpty());
    EXPECT_EQ (form.passwordField.getTextToShowWhenEmpty(), "password");
}

// Follows a provider login to its end: the launched address, the redirect back to the local
// listener, the exchange with the service, and the token that can then be fetched from the
// listener but must not be in the record.
TEST (LoginLayout, TheProviderLoginKeepsTheTokenOutOfTheRecord)
{
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 12 }, { "email", "gina@example.com" }, { "balance", 40 },
                                                           { "sso_token", "tok-123" } }) }) },
                            { "google_codes", object ({ { "test-code", "gina@example.com" } }) } }));

    Form f;
    juce::StringArray launched;
    // The callback stands in for opening a browser: it keeps the address and reports success.
    f.layout.setProviderSettings ({ service.link ("__test/idp/authorize"), "installed-client", {} },
                                  [&launched] (const juce::URL& url)
                                  {
                                      launched.add (url.toString (true));
                                      return true;
                                  });

    int changes = 0;
    // Counts change messages, since the test expects the layout to announce a completed login
    // once.
    struct Counter : juce::ChangeListener
    {
        explicit Counter (int& n) : count (n) {}
        void changeListenerCallback (juce::ChangeBroadcaster*) override { ++count; }
        int& count;
    } counter (changes);
    f.layout.addChangeListener (&counter);

    f.layout.startProviderLogin();
    ASSERT_EQ (launched.size(), 1);
    auto* manager = f.layout.getPartnerLogin();
    ASSERT_NE (manager, nullptr);

    // Reads from the inside out: the first request asks the authorize page, redirectOf takes the
    // address from its reply, and the second request delivers the code there, as a browser
    // following the redirect would.
    const auto page = browserGet (redirectOf (browserGet (launched[0])));
    EXPECT_TRUE (page.body.contains ("Login Successful!"));

    ASSERT_TRUE (waitUntil ([&] { return changes == 1 && ! f.layout.isBusy(); }, 8000));
    EXPECT_EQ (f.shared->getUserId(), 12);
    EXPECT_EQ ((int) f.shared->getUserData()["balance"], 40);
    EXPECT_FALSE (f.shared->getUserData().hasProperty ("sso_token"));

    // The exchange carried the code and the port the browser was sent to.
    bool exchanged = false;

    for (const auto& r : service.log())
        if (r.path == "customer/google_login/")
            exchanged = r.field ("code") == "test-code" && r.field ("redirect_uri") == manager->getRedirectUri();

    EXPECT_TRUE (exchanged);

    const auto token = browserGet (manager->getRedirectUri() + "/sso-token");
    EXPECT_EQ (juce::JSON::parse (token.body)["token"].toString(), "tok-123");
    // counter is declared after the form and is destroyed first, so it has to be unregistered
    // before the test ends.
    f.layout.removeChangeListener (&counter);
}

// Here no user or code is seeded, unlike in the test before, so the redirect succeeds but the
// exchange behind it does not.
TEST (LoginLayout, AFailedProviderExchangeKeepsTheRecordAndServesNoToken)
{
    FakeService service;
    Form f;
    f.shared->mergeUserData (previousUser());
    juce::StringArray launched;
    f.layout.setProviderSettings ({ service.link ("__test/idp/authorize"), "installed-client", {} },
                                  [&launched] (const juce::URL& url)
                                  {
                                      launched.add (url.toString (true));
                                      return true;
                                  });

    f.layout.startProviderLogin();
    ASSERT_EQ (launched.size(), 1);
    browserGet (redirectOf (browserGet (launched[0])));
    ASSERT_TRUE (waitUntil ([&] { return f.messages.contains ("Login Failed"); }, 8000));

    EXPECT_EQ (f.shared->getUserId(), 77);
    // After the failure the listener still answers, but reports the token as pending instead of
    // handing one out.
    const auto poll = browserGet (f.layout.getPartnerLogin()->getRedirectUri() + "/sso-token");
    EXPECT_TRUE ((bool) juce::JSON::parse (poll.body)["pending"]);
}
