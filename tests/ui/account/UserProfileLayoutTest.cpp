/*
 * Exercises the profile page against the shared account record: switching between login view and
 * profile, the minimum height, copying the service's reply into the record, and saving edits back.
 * Each test holds the shared data, sets the record through logIn where it needs a user, and lets a
 * Page fixture own the component. Because the page follows the record asynchronously, expectations
 * come after Page::settle or a bounded waitUntil.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/account/UserProfileLayout.h"
#include "ui/look/StyleSheet.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
void logIn (int id, const juce::String& email)
{
    juce::ValueTree reply ("response");
    reply.setProperty ("id", id, nullptr);
    reply.setProperty ("email", email, nullptr);
    reply.setProperty ("balance", 5, nullptr);
    // Cleared first, because merging alone would keep properties of an earlier login that this
    // reply does not name.
    getSharedData()->clearUserData();
    getSharedData()->mergeUserData (reply);
}

// Owns the page together with its style sheet and counts the page's change messages. The
// destructor undoes the listener and the look-and-feel before the members go, then clears the
// account record so that the next test starts logged out.
struct Page : juce::ChangeListener
{
    Page()
    {
        page.setLookAndFeel (&sheet);
        page.setSize (380, 352);
        page.addChangeListener (this);
    }

    ~Page() override
    {
        page.removeChangeListener (this);
        page.setLookAndFeel (nullptr);
        getSharedData()->clearUserData();
    }

    void changeListenerCallback (juce::ChangeBroadcaster*) override { ++changes; }

    // Lets the page's asynchronous refresh run.
    static void settle() { juce::MessageManager::getInstance()->runDispatchLoopUntil (30); }

    // Declared before page, so it is destroyed after it and the page never outlives its
    // look-and-feel.
    StyleSheet sheet;
    UserProfileLayout page;
    int changes = 0;
};

// Returns copies of the matching log entries in log order, so index 0 is the earliest request to
// that path.
std::vector<LoggedRequest> requestsTo (FakeService& service, const juce::String& path)
{
    std::vector<LoggedRequest> found;

    for (auto& r : service.log())
        if (r.path == path)
            found.push_back (r);

    return found;
}
} // namespace

TEST (UserProfileLayout, ShowsTheLoginViewUntilSomebodyLogsInAndAfterLogout)
{
    const auto shared = getSharedData(); // keeps the account record alive
    getSharedData()->clearUserData();
    Page p;
    Page::settle();

    EXPECT_TRUE (p.page.getLoginLayout().isVisible());
    // The login view is centred at a fixed size: x = (380 - 400) / 2 = -10 and y = (352 - 200) / 2
    // = 76. At this page width it therefore reaches 10 pixels past both sides.
    EXPECT_EQ (p.page.getLoginLayout().getBounds(), juce::Rectangle<int> ((380 - 400) / 2, (352 - 200) / 2, 400, 200));
    EXPECT_FALSE (p.page.getNameEditor().isVisible());

    logIn (12, "ada@example.com");
    Page::settle();
    EXPECT_FALSE (p.page.getLoginLayout().isVisible());
    EXPECT_TRUE (p.page.getNameEditor().isVisible());
    EXPECT_EQ (p.page.getLoginButton().getButtonText(), "Logout");
    EXPECT_EQ (p.page.getImageBox().getUserId(), 12);

    // triggerClick only posts the click, so the message loop has to run before the logout shows
    // any effect.
    p.page.getLoginButton().triggerClick();
    Page::settle();
    EXPECT_EQ (p.changes, 1);
    EXPECT_FALSE (getSharedData()->isLoggedIn());
    EXPECT_TRUE (p.page.getLoginLayout().isVisible());
    EXPECT_EQ (p.page.getLoginButton().getButtonText(), "Login");
    EXPECT_EQ (p.page.getImageBox().getUserId(), -1);
}

TEST (UserProfileLayout, KeepsAtLeastItsMinimumHeight)
{
    const auto shared = getSharedData(); // keeps the account record alive
    Page p;
    // The 120 pixels asked for lie below the minimum, so the page has to correct its own height
    // while being resized.
    p.page.setSize (380, 120);
    EXPECT_EQ (p.page.getHeight(), UserProfileLayout::minimumHeight);
}

TEST (UserProfileLayout, TheProfileReplyIsCopiedIntoTheRecord)
{
    const auto shared = getSharedData(); // keeps the account record alive
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 12 }, { "email", "ada@example.com" }, { "user_name", "ada_l" },
                                                           { "headline", "Sound designer" }, { "url", "https://ada.example/" } }) }) } }));
    logIn (12, "ada@example.com");
    Page p;

    ASSERT_TRUE (waitUntil ([&] { return getSharedData()->getUserData()["headline"].toString() == "Sound designer"; }));
    const auto record = getSharedData()->getUserData();
    EXPECT_EQ (record["user_name"].toString(), "ada_l");
    EXPECT_EQ (record["url"].toString(), "https://ada.example/");
    // Neither logIn nor the seeded user sets userId; the record is still expected to carry it,
    // equal to the id 12.
    EXPECT_EQ ((int) record["userId"], 12);
    EXPECT_EQ (p.page.getHeadlineEditor().getText(), "Sound designer");
    EXPECT_EQ (p.page.getNameEditor().getText(), "ada_l");
}

TEST (UserProfileLayout, AClearedFieldIsSentEmptyAndClearedAtTheService)
{
    const auto shared = getSharedData(); // keeps the account record alive
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 12 }, { "email", "ada@example.com" },
                                                           { "headline", "Old headline" } }) }) } }));
    logIn (12, "ada@example.com");
    Page p;
    // The edits have to wait for the reply: before it arrives there is no old headline in the
    // editor, and emptying it would change nothing.
    ASSERT_TRUE (waitUntil ([&] { return p.page.getHeadlineEditor().getText() == "Old headline"; }));

    p.page.getNameEditor().setText ("Ada");
    p.page.getHeadlineEditor().setText ({});
    p.page.saveProfile();
    ASSERT_TRUE (p.page.getSaveRequest().waitUntilDone (5000));

    const auto sent = requestsTo (service, "registration/set_user_info/");
    ASSERT_EQ (sent.size(), 1u);
    EXPECT_EQ (sent[0].field ("user_email"), "ada@example.com");
    EXPECT_EQ (sent[0].field ("name"), "Ada");
    // Checks that the field is present as well as empty, since a field left out of the request
    // would not tell the service to clear the headline.
    EXPECT_TRUE (sent[0].fieldNames().contains ("headline"));
    EXPECT_EQ (sent[0].field ("headline"), "");
    EXPECT_EQ (service.state()["users"][0]["headline"].toString(), "");
    EXPECT_EQ (getSharedData()->getUserData()["userHeadline"].toString(), "");

    // Nothing changed since: nothing is sent again.
    p.page.saveProfile();
    EXPECT_FALSE (p.page.getSaveRequest().isBusy());
}
