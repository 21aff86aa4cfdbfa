/*
 * Builds the addresses of the online searches by adding fields to an endpoint from ServiceAddress.
 * Optional fields are left out while they hold their unset value, such as -1 for an id or an empty
 * text. Fields are added in a fixed order, so equal searches give equal addresses, which the key
 * of an ApiRequest relies on to recognise duplicates. withParameter() returns a new URL, so each
 * result has to be assigned back.
 */
#include "online/SearchQuery.h"

#include "online/ServiceAddress.h"

namespace
{
juce::URL withArtistTypeGenreEmail (juce::URL url, const SearchQuery& q, const juce::String& email)
{
    // Id and name share the field "artist", and the id wins: artistId 12 with a name set sends
    // artist=12, and the name goes out only when the id is -1.
    if (q.artistId != -1)
        url = url.withParameter ("artist", juce::String (q.artistId));
    else if (q.artistName.isNotEmpty())
        url = url.withParameter ("artist", q.artistName);

    if (q.clipType.isNotEmpty())
        url = url.withParameter ("type", q.clipType);

    if (q.genre.isNotEmpty())
        url = url.withParameter ("genre", q.genre);

    if (email.isNotEmpty())
        url = url.withParameter ("email", email);

    return url;
}
} // namespace

juce::URL SearchQuery::makeAudioSearch (const juce::String& accountEmail) const
{
    auto url = ServiceAddress::endpoint ("audioclip/search_audio/").withParameter ("search", search);

    // Unlike the artist, the pack has a separate field for id and name; at most one of them is
    // sent, the id first.
    if (packId != -1)
        url = url.withParameter ("pack_id", juce::String (packId));
    else if (packName.isNotEmpty())
        url = url.withParameter ("pack_name", packName);

    // The test is on pages, the value sent is page: with pages at 0 no page field goes out,
    // whatever page holds.
    if (pages > 0)
        url = url.withParameter ("page", juce::String (page));

    // Each tempo bound is tested alone against its own threshold. A range of 70 to 120 sends only
    // bpm_high, as 70 is below 80; the default 0 is below both thresholds, so unset bounds are
    // never sent.
    if (bpmLow >= clipSearchMinBpmLow)
        url = url.withParameter ("bpm_low", juce::String (bpmLow));

    if (bpmHigh >= clipSearchMinBpmHigh)
        url = url.withParameter ("bpm_high", juce::String (bpmHigh));

    return withArtistTypeGenreEmail (url, *this, accountEmail);
}

juce::URL SearchQuery::makeClipPackSearch (const juce::String& accountEmail) const
{
    auto url = ServiceAddress::endpoint ("clip/search_packs/").withParameter ("search", search)
                                                              .withParameter ("searchPlatform", productName);

    if (pages > 0)
        url = url.withParameter ("page", juce::String (page));

    // Here any bound other than 0 is sent, so a low bound of 70 reaches this search although
    // makeAudioSearch() drops it.
    if (bpmLow != 0.0f)
        url = url.withParameter ("bpm_low", juce::String (bpmLow));

    if (bpmHigh != 0.0f)
        url = url.withParameter ("bpm_high", juce::String (bpmHigh));

    return withArtistTypeGenreEmail (url, *this, accountEmail);
}

juce::URL SearchQuery::makePresetSearch (const juce::String& accountEmail) const
{
    // These three fields always go out: user_email even when the account has none, and page
    // without a look at pages. Artist, genre, clip type and tempo are not used by this search.
    auto url = ServiceAddress::endpoint ("presets/get_presets/").withParameter ("product_name", productName)
                                                                .withParameter ("user_email", accountEmail)
                                                                .withParameter ("page", juce::String (page));

    if (packId != -1)
        url = url.withParameter ("pack_id", juce::String (packId));

    if (search.isNotEmpty())
        url = url.withParameter ("search", search);

    if (ownedOnly)
        url = url.withParameter ("owned_only", "1");

    return url;
}

juce::URL SearchQuery::makePresetPackSearch (const juce::String& accountEmail) const
{
    // Only text, product, page and email count here; packId and ownedOnly have no effect on a
    // search for preset packs.
    auto url = ServiceAddress::endpoint ("presets/search_packs/").withParameter ("search", search)
                                                                 .withParameter ("product_name", productName)
                                                                 .withParameter ("page", juce::String (page));

    if (accountEmail.isNotEmpty())
        url = url.withParameter ("email", accountEmail);

    return url;
}

juce::URL SearchQuery::makeAudioByPack (int id, int pageToFetch, const juce::String& platform, const juce::String& accountEmail)
{
    // The pack id travels as "pack" here, not as "pack_id" as in makeAudioSearch(). It is sent
    // unchecked, so the caller must pass a real id rather than -1.
    auto url = ServiceAddress::endpoint ("audioclip/search_audio/").withParameter ("pack", juce::String (id))
                                                                   .withParameter ("search", {})
                                                                   .withParameter ("searchPlatform", platform)
                                                                   .withParameter ("page", juce::String (pageToFetch));

    if (accountEmail.isNotEmpty())
        url = url.withParameter ("email", accountEmail);

    return url;
}

juce::URL SearchQuery::makePresetsByPack (int id, const juce::String& accountEmail)
{
    auto url = ServiceAddress::endpoint ("presets/get_presets/").withParameter ("pack_id", juce::String (id))
                                                                .withParameter ("search", {})
                                                                .withParameter ("page", "1");

    // The email field is left out when empty, whereas makePresetSearch() sends it to the same
    // endpoint regardless.
    if (accountEmail.isNotEmpty())
        url = url.withParameter ("user_email", accountEmail);

    return url;
}
