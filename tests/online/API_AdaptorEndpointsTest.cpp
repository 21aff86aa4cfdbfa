/*
 * Pins down the requests that API_Adaptor sends: method, path, encoding, the order of the fields
 * and the attached files. Most of it is one table whose cases run in turn through a single client,
 * with a running count that ties each case to its entry in the FakeService's log. The other tests
 * cover the raw form encoding, account values that are left out, ids for which nothing may be
 * sent, and replies that are JSON arrays. Many calls are queued, so the tests wait for the log or
 * for stored results, and sleep briefly where they expect nothing to arrive.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/API_Adaptor.h"
#include "tests/core/ScopedTempFolder.h"
#include "tests/online/FakeService.h"

using namespace onlinetest;

namespace
{
// Describes one file of a multipart request without its contents. Comparison and stream output are
// defined so that GoogleTest can compare whole vectors of parts and print them readably when they
// differ.
struct FilePart
{
    juce::String name, filename, contentType;
    bool operator== (const FilePart& o) const { return name == o.name && filename == o.filename && contentType == o.contentType; }
};

std::ostream& operator<< (std::ostream& os, const FilePart& f)
{
    return os << f.name << " " << f.filename << " " << f.contentType;
}

// Reduces the logged files to the three values the table states and keeps their order, which the
// vector comparison depends on.
std::vector<FilePart> filesOf (const LoggedRequest& r)
{
    std::vector<FilePart> parts;

    for (const auto& f : r.files)
        parts.push_back ({ f["name"].toString(), f["filename"].toString(), f["content_type"].toString() });

    return parts;
}

const char* const email = "ada@example.com";
} // namespace

TEST (API_Adaptor, EveryEndpointSendsItsFieldsInOrderWithItsMethodAndEncoding)
{
    FakeService service;
    // The user has to exist for the profile image case. An upload that the service refuses is
    // followed by an error report, and that second request would upset the count of one request
    // per case.
    service.seed (object ({ { "users", array ({ object ({ { "id", 7 }, { "email", email }, { "password", "pw" }, { "balance", 0 } }) }) } }));
    // The client fills in "user_email" and "user_id" from this record, which is why the table
    // expects them in requests whose calls never pass them.
    ScopedAccount account ({ { "email", email }, { "id", 7 } });
    ScopedTempFolder temp ("EndpointTest");
    const auto image = temp.folder.getChildFile ("Profile Image.jpeg");
    image.replaceWithText ("jpeg bytes");
    const auto presetFile = temp.folder.getChildFile ("Warm Pad.fx");
    presetFile.replaceWithText ("<preset/>");

    // The headline is deliberately empty: a profile sends empty values, so that "userHeadline" is
    // expected with no text. The preset below follows the opposite rule, and its empty "comments"
    // must be missing.
    juce::ValueTree info ("userData");
    info.setProperty ("user_name", "Ada L", nullptr);
    info.setProperty ("userHeadline", "", nullptr);
    info.setProperty ("userURL", "https://ada.example/", nullptr);

    // A preset's properties: "state" and "owned" (any case) and empty ones are not sent.
    juce::ValueTree preset ("preset");
    preset.setProperty ("name", "Warm Pad", nullptr);
    preset.setProperty ("state", "xyz", nullptr);
    preset.setProperty ("Owned", true, nullptr);
    preset.setProperty ("comments", "", nullptr);
    preset.setProperty ("pack", "Core", nullptr);
    // Child assets are sent as fields too: this one must arrive as "asset_id" with the value 12.
    preset.appendChild (juce::ValueTree ("asset").setProperty ("id", 12, nullptr), nullptr);

    struct Case
    {
        const char* what;
        // Makes the one call under test. Return values are ignored, because only the request that
        // reaches the service matters here.
        std::function<void (API_Adaptor&)> call;
        const char* method;
        const char* path;
        // The GET request has no body, so its encoding is "none".
        const char* encoding;
        // Compared including the order. For a GET these are the query parameters, otherwise the
        // fields of the body.
        Fields fields;
        std::vector<FilePart> files;
    };

    // Some expected values differ from the arguments because the client rewrites names. The preset
    // download turns "warm_pad" into "Warm Pad" and "ML Pixelgrind" into "Pixelgrind", and the
    // search by file name drops "#", "(" and ")" but keeps the underscore, so "kick
    // #(1)_sample.flac" is sent as "kick 1_sample.flac". The order of fields also differs between
    // calls to the same path: the two clip calls with id 9 place "owned" and "email" differently.
    const std::vector<Case> cases = {
        { "register", [] (API_Adaptor& c) { c.registerUser ("new@example.com", "Newbie", "s3cret"); },
          "POST", "customer/register/", "form", { { "email", "new@example.com" }, { "password", "s3cret" }, { "user_name", "Newbie" } }, {} },
        { "login", [] (API_Adaptor& c) { c.login (email, "pw"); },
          "POST", "customer/login/", "form", { { "email", email }, { "password", "pw" } }, {} },
        { "identity-provider login", [] (API_Adaptor& c) { c.googleLogin ("c0de", "http://127.0.0.1:1/cb"); },
          "POST", "customer/google_login/", "form", { { "code", "c0de" }, { "redirect_uri", "http://127.0.0.1:1/cb" } }, {} },
        { "user by id, blocking", [] (API_Adaptor& c) { c.getUserInfoById (42, true); },
          "POST", "registration/get_user_info/", "form", { { "user_id", "42" } }, {} },
        { "user by e-mail, queued", [] (API_Adaptor& c) { c.getUserInfoByEmail ("bob@example.com", false); },
          "POST", "registration/get_user_info/", "form", { { "user_email", "bob@example.com" } }, {} },
        { "profile", [&info] (API_Adaptor& c) { c.setUserInfo (info); },
          "POST", "registration/set_user_info/", "form", { { "user_email", email }, { "user_name", "Ada L" }, { "userHeadline", "" }, { "userURL", "https://ada.example/" } }, {} },
        { "profile image", [&image] (API_Adaptor& c) { c.uploadProfileImage (image); },
          "POST", "registration/upload_profile_image/", "multipart", { { "user_email", email } },
          { { "profile_image", "Profile Image.jpeg", "image/jpeg" } } },
        { "error report", [] (API_Adaptor& c) { c.sendErrorEmail ("ERROR", "connection error x"); },
          "POST", "send_error_email/", "form", { { "subject", "ERROR" }, { "message", "connection error x" } }, {} },
        { "preset by id", [] (API_Adaptor& c) { c.getPresetById (5, true); },
          "POST", "presets/get_preset/", "form", { { "preset_id", "5" }, { "user_email", email } }, {} },
        { "preset by name", [] (API_Adaptor& c) { c.getPresetByName ("Pixelgrind", "Warm Pad", false); },
          "POST", "presets/get_preset/", "form", { { "preset_name", "Warm Pad" }, { "product_name", "Pixelgrind" }, { "user_email", email } }, {} },
        { "pack by id", [] (API_Adaptor& c) { c.getPackById (3); },
          "POST", "presets/get_pack/", "form", { { "id", "3" } }, {} },
        { "pack by name", [] (API_Adaptor& c) { c.getPackByName ("Pixelgrind", "Core"); },
          "POST", "presets/get_pack/", "form", { { "product_name", "Pixelgrind" }, { "pack_name", "Core" } }, {} },
        { "preset download", [] (API_Adaptor& c) { c.downloadPreset ("warm_pad", "ML Pixelgrind", "Core"); },
          "GET", "presets/download_preset/", "none", { { "preset_name", "Warm Pad" }, { "product_name", "Pixelgrind" } }, {} },
        { "preset upload", [&preset, &presetFile] (API_Adaptor& c) { c.uploadPreset (preset, presetFile, false); },
          "POST", "presets/upload_preset/", "multipart", { { "name", "Warm Pad" }, { "pack", "Core" }, { "asset_id", "12" }, { "user_email", email } },
          { { "preset_file", "Warm Pad.fx", "txt" } } },
        { "preset purchase", [] (API_Adaptor& c) { c.purchasePreset (5); },
          "POST", "presets/purchase/", "form", { { "user_id", "7" }, { "preset_id", "5" } }, {} },
        { "clip purchase", [] (API_Adaptor& c) { c.purchaseClip (9); },
          "POST", "clip/purchase/", "form", { { "user_id", "7" }, { "clip_id", "9" } }, {} },
        { "clip links", [] (API_Adaptor& c) { c.getAudioInfoLinks (9, "Drums", true); },
          "POST", "clip/get_audio_info/", "form", { { "id", "9" }, { "email", email }, { "pack", "Drums" }, { "owned", "1" } }, {} },
        { "clip", [] (API_Adaptor& c) { c.getAudioInfo (9, false, true); },
          "POST", "clip/get_audio_info/", "form", { { "id", "9" }, { "owned", "1" }, { "email", email } }, {} },
        { "clip by file name", [] (API_Adaptor& c) { c.getAudioInfoByFilename ("kick #(1)_sample.flac", true, "Drums"); },
          "POST", "clip/get_audio_info/", "form", { { "pack", "Drums" }, { "email", email }, { "filename", "kick 1_sample.flac" } }, {} },
        { "clip pack by id", [] (API_Adaptor& c) { c.getClipPackInfoById (4); },
          "POST", "clip/get_pack_info/", "form", { { "id", "4" } }, {} },
        { "clip pack by name", [] (API_Adaptor& c) { c.getClipPackInfoByName ("Drums"); },
          "POST", "clip/get_pack_info/", "form", { { "name", "Drums" } }, {} },
        { "versions", [] (API_Adaptor& c) { c.getAllCurrentVersions(); },
          "POST", "updates/get_all_current_versions/", "form", { { "OS", "Linux" } }, {} },
        { "news", [] (API_Adaptor& c) { c.getNews(); },
          "POST", "marketing/get_news/", "form", { { "OS", "Linux" } }, {} },
        { "clip pack image", [&image] (API_Adaptor& c) { c.updatePackImage (true, 4, image); },
          "POST", "clips/pack/update/", "multipart", { { "id", "4" } }, { { "pack_image", "Profile Image.jpeg", "image" } } },
        { "preset pack image", [&image] (API_Adaptor& c) { c.updatePackImage (false, 4, image); },
          "POST", "presets/pack/update/", "multipart", { { "id", "4" } }, { { "pack_image", "Profile Image.jpeg", "image" } } },
    };

    API_Adaptor client;
    // Number of log entries already checked, and so also the index of the next one. The log is not
    // cleared between cases.
    size_t seen = 0;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        c.call (client);
        // Waiting serves blocking and queued calls alike: a queued request may not have reached
        // the service when the call returns.
        const auto log = service.waitForLog (seen + 1);
        // Fails if the request never came and also if more than one did. Stopping here keeps the
        // index below in range and prevents later cases from being compared with the wrong entry.
        ASSERT_EQ (log.size(), seen + 1);
        const auto& r = log[seen++];

        EXPECT_EQ (r.method, c.method);
        EXPECT_EQ (r.path, c.path);
        EXPECT_EQ (r.encoding, c.encoding);
        EXPECT_EQ (juce::String (c.method) == "GET" ? r.query : r.fields, c.fields);
        EXPECT_EQ (filesOf (r), c.files);

        // No cookies, tokens or headers of our own.
        for (const auto* header : { "cookie", "authorization", "x-api-key" })
            EXPECT_FALSE (r.headers.contains (header)) << header;
    }

    // Nothing else was sent.
    juce::Thread::sleep (100);
    // The pause before this gives a late extra request, for instance from the last case, time to
    // show up in the log.
    EXPECT_EQ (service.log().size(), seen);
}

TEST (API_Adaptor, FormFieldsArePercentEncodedAndAnEmptyValueIsItsNameAlone)
{
    FakeService service;
    // The plus sign is there on purpose: sent as it is, it would be read as a space in form data.
    ScopedAccount account ({ { "email", "a+b@example.com" } });
    API_Adaptor client;

    SearchQuery query;
    // An empty search text must still be sent, as the bare name "search" without an equals sign.
    query.search = {};
    query.productName = "Pixel grind & co";
    query.searchMode = 1;
    client.search (query, false);

    const auto log = service.waitForLog (1);
    ASSERT_EQ (log.size(), 1u);
    EXPECT_EQ (log[0].contentType, "application/x-www-form-urlencoded");
    // The raw body is compared because decoded fields would look the same for several encodings. A
    // space must be %20 and not a plus sign, "&" must be %26 so that it does not start a new
    // field, and "+" must be %2B.
    EXPECT_EQ (log[0].rawBody, "search&searchPlatform=Pixel%20grind%20%26%20co&page=1&email=a%2Bb%40example.com");
}

TEST (API_Adaptor, AccountValuesAreLeftOutWhereTheServiceWantsNone)
{
    FakeService service;

    struct Case
    {
        const char* what;
        juce::var email;
        // There are two lists because the calls treat the placeholder address differently: the
        // preset request leaves it out, while the clip request sends it like a real one. Without
        // any address both omit the field.
        Fields presetFields, clipFields;
    };

    const Case cases[] = {
        { "no e-mail in the record", {}, { { "preset_id", "5" } }, { { "id", "9" } } },
        { "the placeholder address", juce::var (API_Adaptor::placeholderEmail),
          { { "preset_id", "5" } }, { { "id", "9" }, { "email", API_Adaptor::placeholderEmail } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Starts each case with an empty log, so that waiting for two entries and reading them by
        // position works in the second case too.
        service.reset();
        ScopedAccount account ({});

        if (! c.email.isVoid())
            account.tree.setProperty ("email", c.email, nullptr);

        API_Adaptor client;
        // The order of these two calls matters, since the checks below take the preset request
        // from the first entry and the clip request from the second.
        client.getPresetById (5, true);
        client.getAudioInfoLinks (9, {}, false);

        const auto log = service.waitForLog (2);
        ASSERT_EQ (log.size(), 2u);
        EXPECT_EQ (log[0].fields, c.presetFields);
        EXPECT_EQ (log[1].fields, c.clipFields);
    }
}

TEST (API_Adaptor, IdsThatNameNothingSendNothing)
{
    FakeService service;
    // The record has an address but no "id", so both a queued clip purchase and a blocking preset
    // purchase count as made by nobody.
    ScopedAccount account ({ { "email", email } });
    API_Adaptor client;

    // Zero and negative ids and an empty file name are tried on blocking and queued calls, because
    // neither kind may send a request for them.
    client.getUserInfoById (0, true);
    client.getUserInfoById (-3, false);
    client.getAudioInfo (0, true, false);
    client.getAudioInfo (-1, false, false);
    client.getAudioInfoLinks (-1, {}, false);
    client.getAudioInfoByFilename ({}, true, {});
    client.purchaseClip (-1);
    client.purchaseClip (9);   // nobody logged in (no "id")
    EXPECT_FALSE (client.purchasePreset (5));

    // There is no event to wait for when nothing should happen, so the test allows time in which a
    // wrongly queued request would reach the service.
    juce::Thread::sleep (200);
    EXPECT_TRUE (service.log().empty());
}

TEST (API_Adaptor, NewsAndVersionsArriveAsTopLevelArrays)
{
    FakeService service;
    // The first entry has every field and the second only a headline, so the reply is read with
    // incomplete entries as well.
    service.seed (object ({ { "news", array ({ object ({ { "headline", "New pack" }, { "body", "Drums" }, { "action", "url" },
                                                         { "action_url", "https://marrowlite.example/" }, { "news_image", "" } }),
                                               object ({ { "headline", "Update" } }) }) },
                            { "versions", array ({ object ({ { "product", "Pixelgrind" }, { "version", "1.2.0" }, { "download", "https://marrowlite.example/d" } }) }) } }));
    API_Adaptor client;

    client.getNews();
    client.getAllCurrentVersions();
    // Both replies have to be stored before the list is read by index below. The news request was
    // queued first, and its result is expected first.
    ASSERT_TRUE (waitUntil ([&] { return client.getNumResults() == 2; }));

    const auto results = client.copyResults().results;
    const auto news = results[0].tree;
    // A JSON array at the top level becomes a tree with one child per element, in the same order.
    // An element that is an object has the type "object" and carries its fields as properties.
    ASSERT_EQ (news.getNumChildren(), 2);
    EXPECT_EQ (news.getChild (0).getType().toString(), "object");
    EXPECT_EQ (news.getChild (0)["headline"].toString(), "New pack");
    EXPECT_EQ (news.getChild (0)["action_url"].toString(), "https://marrowlite.example/");
    EXPECT_EQ (news.getChild (1)["headline"].toString(), "Update");

    const auto versions = results[1].tree;
    ASSERT_EQ (versions.getNumChildren(), 1);
    EXPECT_EQ (versions.getChild (0)["version"].toString(), "1.2.0");
}
