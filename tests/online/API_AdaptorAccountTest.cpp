/*
 * Exercises account, purchase, upload and login calls by running an API_Adaptor against a
 * FakeService that holds seeded users, presets and clips. A test seeds or scripts the service,
 * sets up a ScopedAccount where the client needs account values, and only then makes its calls.
 * Blocking calls are judged by what they return, queued ones by waiting until their reply is
 * stored as a result on the client. The service's log shows how many requests went out and what
 * they carried, and the notice handler collects what the user is told.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/API_Adaptor.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
const char* const email = "ada@example.com";

// One user with id 7 and one preset with id 5 that costs 10. The purchase cases rest on these
// numbers: a balance of 25 leaves 15, while a balance of 5 is too little. With ownsPreset set, id
// 5 is already in the user's list, so buying it succeeds and leaves the account record's balance
// alone.
juce::var seededAccount (int balance, bool ownsPreset)
{
    return object ({ { "users", array ({ object ({ { "id", 7 }, { "email", email }, { "password", "pw" }, { "user_name", "Ada" },
                                                   { "balance", balance },
                                                   { "owned_presets", ownsPreset ? array ({ 5 }) : array ({}) } }) }) },
                     { "presets", array ({ object ({ { "id", 5 }, { "name", "Warm Pad" }, { "product_name", "Pixelgrind" }, { "price", 10 } }) }) } });
}
} // namespace

TEST (API_Adaptor, APresetPurchaseSetsTheBalanceAndTellsTheUser)
{
    struct Case
    {
        const char* what;
        int balance;
        bool owns;
        // Void lets the service answer normally. Otherwise it is an object of script settings,
        // completed with the path of the purchase request further down.
        juce::var failure;
        bool loggedIn;
        bool bought;
        juce::StringArray notices;
        juce::var balanceAfter; // in the account record; void: unchanged
        // Zero only for the case without a login, which must be turned down before anything is
        // sent. A dropped request still counts as one, because the service logs it.
        size_t requests;
    };

    const Case cases[] = {
        { "bought", 25, false, {}, true, true, { "Purchase Complete!" }, 15, 1 },
        { "already owned", 25, true, {}, true, true, {}, {}, 1 },
        { "too little credit", 5, false, {}, true, false, { "Insufficient Balance" }, {}, 1 },
        { "no reply", 25, false, object ({ { "drop", true } }), true, false, { "Purchase Failed!" }, {}, 1 },
        { "a reply that is not JSON", 25, false, object ({ { "bad_json", true } }), true, false, { "Purchase Failed!" }, {}, 1 },
        { "a reply without balance or error", 25, false, object ({ { "body", "{}" } }), true, false, { "Purchase Failed!" }, {}, 1 },
        { "nobody logged in", 25, false, {}, false, false, { "Not Logged In!" }, {}, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeService service;
        service.seed (seededAccount (c.balance, c.owns));

        if (! c.failure.isVoid())
        {
            // Copying a var that holds an object shares that object, so the path is written into
            // the table's entry as well. Each case builds an object of its own, so no other case
            // sees it.
            auto failure = c.failure;
            failure.getDynamicObject()->setProperty ("path", "presets/purchase/");
            service.script (failure);
        }

        // The record starts at 99, which differs from the balance the service holds. After a
        // purchase it must read 15 (25 - 10), a value that can only come from the reply;
        // subtracting the price locally would give 89.
        ScopedAccount account ({ { "email", email }, { "balance", 99 } });

        // The "id" property is what makes the account logged in. The e-mail address alone is not
        // enough for a purchase.
        if (c.loggedIn)
            account.tree.setProperty ("id", 7, nullptr);

        API_Adaptor client;
        juce::StringArray notices;
        client.setNoticeHandler ([&notices] (const juce::String& text) { notices.add (text); });

        // The call returns once the outcome is known, so the notices, the record and the log can
        // be read straight after it without waiting.
        EXPECT_EQ (client.purchasePreset (5), c.bought);
        EXPECT_EQ (notices, c.notices);
        EXPECT_EQ (account.tree["balance"], c.balanceAfter.isVoid() ? juce::var (99) : c.balanceAfter);
        EXPECT_EQ (service.log().size(), c.requests);

        // The reply is stored for the listeners too.
        if (c.requests > 0)
        {
            EXPECT_TRUE (client.getLatestResult().getAddress().endsWith ("presets/purchase/"));
        }
    }
}

// Unlike a preset purchase, this call returns nothing, so the test has to wait for the stored
// result. The service starts the user at 10 and the clip costs 4, so the reply must report a
// balance of 6.
TEST (API_Adaptor, AClipPurchaseIsQueuedAndItsReplyCarriesTheBalance)
{
    FakeService service;
    service.seed (object ({ { "users", array ({ object ({ { "id", 7 }, { "email", email }, { "balance", 10 } }) }) },
                            { "clips", array ({ object ({ { "id", 9 }, { "name", "Kick" }, { "price", 4 } }) }) } }));
    ScopedAccount account ({ { "email", email }, { "id", 7 } });
    API_Adaptor client;

    client.purchaseClip (9);
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 1; }));
    const auto reply = client.getLatestResult().tree;
    EXPECT_EQ ((int) reply["clip_id"], 9);
    EXPECT_TRUE ((bool) reply["owned"]);
    EXPECT_EQ ((int) reply["balance"], 6);
}

TEST (API_Adaptor, AProfileImageUploadTellsTheOutcomeAndReportsFailures)
{
    struct Case
    {
        const char* what;
        // When false the service is left unseeded, so it has no user for the account's address and
        // refuses the upload with an error of its own.
        bool knownUser;
        juce::var failure;
        bool ok;
        const char* notice;
        const char* errorReport; // the message of send_error_email/, or nullptr
    };

    const Case cases[] = {
        { "taken", true, {}, true, "Profile Updated", nullptr },
        { "refused by the service", false, {}, false, "User not found", "connection error User not found" },
        { "no reply", true, object ({ { "drop", true } }), false, "connection error", "connection error trying to upload preset" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeService service;

        if (c.knownUser)
            service.seed (seededAccount (0, false));

        if (! c.failure.isVoid())
        {
            auto failure = c.failure;
            failure.getDynamicObject()->setProperty ("path", "registration/upload_profile_image/");
            service.script (failure);
        }

        ScopedAccount account ({ { "email", email }, { "id", 7 } });
        ScopedTempFolder temp ("ProfileImageTest");
        const auto image = temp.folder.getChildFile ("Profile Image.jpeg");
        // The length is passed explicitly because the data contains zero bytes, where a string
        // length would stop. It also contains a line break followed by two dashes, the way a
        // multipart boundary begins, so a body treated as text or split in the wrong place would
        // fail the comparison below.
        image.replaceWithData ("\xff\xd8\xff\xe0\x00\x10JFIF\x00\r\n\r\n--x\xff\xd9", 20);

        API_Adaptor client;
        juce::StringArray notices;
        client.setNoticeHandler ([&notices] (const juce::String& text) { notices.add (text); });

        EXPECT_EQ (client.uploadProfileImage (image), c.ok);
        EXPECT_EQ (notices, juce::StringArray (c.notice));

        const auto log = service.log();
        // A failed upload is followed by a second request carrying the error report, so the log
        // then has two entries with the upload first. This also holds when the upload got no
        // reply. The assertion protects the indexing below.
        ASSERT_EQ (log.size(), c.errorReport != nullptr ? 2u : 1u);
        ASSERT_EQ (log[0].files.size(), 1);
        // The file's bytes arrive unchanged.
        juce::MemoryOutputStream received;
        ASSERT_TRUE (juce::Base64::convertFromBase64 (received, log[0].files[0]["base64"].toString()));
        juce::MemoryBlock sent;
        image.loadFileAsData (sent);
        EXPECT_EQ (received.getMemoryBlock(), sent);

        if (c.errorReport != nullptr)
        {
            EXPECT_EQ (log[1].path, "send_error_email/");
            EXPECT_EQ (log[1].fields, (Fields { { "subject", "ERROR" }, { "message", c.errorReport } }));
        }
    }
}

TEST (API_Adaptor, LoginAndRegistrationReturnTheServicesReply)
{
    FakeService service;
    service.seed (seededAccount (3, false));
    API_Adaptor client;

    const auto good = client.login (email, "pw");
    EXPECT_EQ (good.getType().toString(), "response");
    EXPECT_EQ ((int) good["id"], 7);
    EXPECT_EQ (good["user_name"].toString(), "Ada");

    // A refused login still returns a valid reply; the refusal is found in its "error_message"
    // property.
    EXPECT_EQ (client.login (email, "wrong")["error_message"].toString(), "Invalid email or password");

    const auto registered = client.registerUser ("bob@example.com", "Bob", "pw2");
    EXPECT_EQ (registered["email"].toString(), "bob@example.com");
    EXPECT_EQ (client.registerUser ("bob@example.com", "Bob", "pw2")["error_message"].toString(), "Email already registered");

    // User info comes back as a "userData" tree with the id under "userId", whereas the login
    // reply is a "response" tree with the id under "id".
    const auto info = client.getUserInfoById (7, true);
    EXPECT_EQ (info.getType().toString(), "userData");
    EXPECT_EQ (info["email"].toString(), email);
    EXPECT_EQ ((int) info["userId"], 7);

    // Queued: nothing to return; the reply arrives as a result.
    EXPECT_FALSE (client.getUserInfoByEmail (email, false).isValid());
    // Waiting on the key instead of a result count means that a result stored earlier cannot end
    // the wait unless its key also mentions user_email.
    ASSERT_TRUE (waitUntil ([&] { return client.getLatestResult().getKey().contains ("user_email"); }));
    EXPECT_EQ (client.getLatestResult().tree["user_name"].toString(), "Ada");
}

TEST (API_Adaptor, NoBlockingCallOnAThreadThatConstructsAPlugIn)
{
    FakeService service;
    service.seed (seededAccount (3, false));
    API_Adaptor client;

    {
        // While this object exists, blocking calls on this thread must fail at once with a
        // connection error instead of waiting for the network.
        const API_Adaptor::ScopedConstruction constructing;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (client.login (email, "pw")[ApiResult::errorMessageId].toString(), ApiResult::connectionError);
        EXPECT_TRUE (client.getPresetById (5, true).isConnectionError());
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 100.0);

        // Queued requests still go out, on the client's thread.
        client.getNews();
        // A count of one also proves that the two blocking calls above never reached the service,
        // since only the news request is in the log.
        EXPECT_EQ (service.waitForLog (1).size(), 1u);
    }

    // The same login works again once the scope has ended, so the restriction does not outlast the
    // object.
    EXPECT_EQ ((int) client.login (email, "pw")["id"], 7);
}
