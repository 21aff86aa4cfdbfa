/*
 * Compares the URL parameters that SearchQuery builds with tables of expected fields. One query is
 * turned into four searches, for audio, clip packs, presets and preset packs, which differ in
 * field names and in when a field is sent. The searches for the contents of one pack are static
 * and take their values as arguments.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/SearchQuery.h"

namespace
{
using Fields = std::vector<std::pair<juce::String, juce::String>>;

// Pairs names and values by index and keeps their order, so comparing two lists also checks the
// order of the fields and any repeated name.
Fields fieldsOf (const juce::URL& url)
{
    Fields fields;

    for (int i = 0; i < url.getParameterNames().size(); ++i)
        fields.emplace_back (url.getParameterNames()[i], url.getParameterValues()[i]);

    return fields;
}

// Lets a table row start from the default query and change only the members its case is about.
SearchQuery makeQuery (std::function<void (SearchQuery&)> edit)
{
    SearchQuery q;
    edit (q);
    return q;
}
} // namespace

TEST (SearchQuery, EachSearchSendsItsFieldsUnderItsConditions)
{
    struct Case
    {
        const char* what;
        SearchQuery query;
        const char* email;
        // What each search must send. A field missing here must be missing from the URL too, not
        // sent empty.
        Fields audio, clipPacks, presets, presetPacks;
    };

    // An empty email is left out of three searches, but the preset search sends user_email even
    // when it is empty. The preset search in turn leaves out an empty search text, which the
    // others send.
    const Case cases[] = {
        { "the defaults", SearchQuery(), "",
          { { "search", "" }, { "page", "1" } },
          { { "search", "" }, { "searchPlatform", "" }, { "page", "1" } },
          { { "product_name", "" }, { "user_email", "" }, { "page", "1" } },
          { { "search", "" }, { "product_name", "" }, { "page", "1" } } },
        { "everything set", makeQuery ([] (SearchQuery& q)
          {
              // Artist and pack have both an id and a name here, and the id wins: artist is "3"
              // rather than "Ada", and pack_id is "4" with no pack_name. Whole tempi are written
              // without decimals, so 90.0f gives "90".
              q.search = "kick"; q.productName = "Pixelgrind"; q.artistName = "Ada"; q.artistId = 3; q.genre = "House";
              q.packName = "Drums"; q.packId = 4; q.bpmLow = 90.0f; q.bpmHigh = 130.0f; q.clipType = "loop";
              q.ownedOnly = true; q.page = 2; q.pages = 5;
          }), "ada@example.com",
          { { "search", "kick" }, { "pack_id", "4" }, { "page", "2" }, { "bpm_low", "90" }, { "bpm_high", "130" },
            { "artist", "3" }, { "type", "loop" }, { "genre", "House" }, { "email", "ada@example.com" } },
          { { "search", "kick" }, { "searchPlatform", "Pixelgrind" }, { "page", "2" }, { "bpm_low", "90" }, { "bpm_high", "130" },
            { "artist", "3" }, { "type", "loop" }, { "genre", "House" }, { "email", "ada@example.com" } },
          { { "product_name", "Pixelgrind" }, { "user_email", "ada@example.com" }, { "page", "2" }, { "pack_id", "4" },
            { "search", "kick" }, { "owned_only", "1" } },
          { { "search", "kick" }, { "product_name", "Pixelgrind" }, { "page", "2" }, { "email", "ada@example.com" } } },
        { "names stand in for missing ids; slow tempi go to clip packs only", makeQuery ([] (SearchQuery& q)
          {
              // With pages at 0 the audio and clip pack searches send no page, while both preset
              // searches still send page 1. The tempo range 79.5 to 84 is left out of the audio
              // search only.
              q.artistName = "Ada"; q.packName = "Drums"; q.bpmLow = 79.5f; q.bpmHigh = 84.0f; q.pages = 0;
          }), "",
          { { "search", "" }, { "pack_name", "Drums" }, { "artist", "Ada" } },
          { { "search", "" }, { "searchPlatform", "" }, { "bpm_low", "79.5" }, { "bpm_high", "84" }, { "artist", "Ada" } },
          { { "product_name", "" }, { "user_email", "" }, { "page", "1" } },
          { { "search", "" }, { "product_name", "" }, { "page", "1" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (fieldsOf (c.query.makeAudioSearch (c.email)), c.audio);
        EXPECT_EQ (fieldsOf (c.query.makeClipPackSearch (c.email)), c.clipPacks);
        EXPECT_EQ (fieldsOf (c.query.makePresetSearch (c.email)), c.presets);
        EXPECT_EQ (fieldsOf (c.query.makePresetPackSearch (c.email)), c.presetPacks);
    }
}

TEST (SearchQuery, PackSearchesAskForOnePack)
{
    EXPECT_EQ (fieldsOf (SearchQuery::makeAudioByPack (4, 3, "Pixelgrind", "ada@example.com")),
               (Fields { { "pack", "4" }, { "search", "" }, { "searchPlatform", "Pixelgrind" }, { "page", "3" }, { "email", "ada@example.com" } }));
    // Without an email user_email is left out here, unlike in makePresetSearch. The pack goes
    // under "pack_id", whereas the audio search by pack calls it "pack".
    EXPECT_EQ (fieldsOf (SearchQuery::makePresetsByPack (4, "")),
               (Fields { { "pack_id", "4" }, { "search", "" }, { "page", "1" } }));
    EXPECT_EQ (fieldsOf (SearchQuery::makePresetsByPack (4, "ada@example.com")),
               (Fields { { "pack_id", "4" }, { "search", "" }, { "page", "1" }, { "user_email", "ada@example.com" } }));
}
