/*
 * Checks against a fake service with two seeded users that a user card fills its name field from
 * the service's reply, and that just the card of the logged-in account can be edited. The login is
 * a record in the shared data, so it has to be set before the boxes are made; the test holds that
 * data throughout and clears the record at the end.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "core/MySharedData.h"
#include "ui/account/UserInfoBox.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
void logIn (int id, const juce::String& email)
{
    juce::ValueTree reply ("response");
    reply.setProperty ("id", id, nullptr);
    reply.setProperty ("email", email, nullptr);
    getSharedData()->clearUserData();
    getSharedData()->mergeUserData (reply);
}
} // namespace

TEST (UserInfoBox, ShowsTheCardAndEditsOnlyTheOwnOne)
{
    const auto shared = getSharedData(); // keeps the account record alive
    FakeService service;
    // User 12 has both a name and a label_name, and the card is expected to show the label, "Ada
    // Sounds"; user 13 has no label, so "Bob" is the name itself.
    service.seed (object ({ { "users", array ({ object ({ { "id", 12 }, { "email", "ada@example.com" }, { "name", "Ada" },
                                                           { "label_name", "Ada Sounds" } }),
                                                 object ({ { "id", 13 }, { "email", "bob@example.com" }, { "name", "Bob" } }) }) } }));
    logIn (12, "ada@example.com");

    UserInfoBox own (12), other (13);
    ASSERT_TRUE (waitUntil ([&] { return own.getNameEditor().getText() == "Ada Sounds" && other.getNameEditor().getText() == "Bob"; }));

    EXPECT_TRUE (own.isOwnCard());
    EXPECT_TRUE (own.getNameEditor().isEnabled());
    EXPECT_FALSE (other.isOwnCard());
    EXPECT_FALSE (other.getNameEditor().isEnabled());
    EXPECT_EQ (other.getHeadlineEditor().getText(), "-");
    getSharedData()->clearUserData();
}
