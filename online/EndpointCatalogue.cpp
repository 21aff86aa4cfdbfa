/*
 * Builds the request URLs of the web service: an endpoint path becomes an address through at(),
 * then fields and files are attached. Nothing is sent here. juce::URL's with... methods return a
 * new URL, so an optional field takes effect only when the result is assigned back to url. The
 * order of fields matters, because ApiResult::getKey() includes them in order: the same fields in
 * another order make a different key in the result store.
 */
#include "online/EndpointCatalogue.h"

#include "core/Constants.h"
#include "online/ServiceAddress.h"

namespace
{
// Every address below is made here, so ServiceAddress alone decides what stands before the path.
juce::URL at (const juce::String& path)
{
    return ServiceAddress::endpoint (path);
}

// What audioInfoByFilename() keeps of a file name. Other characters are dropped, not replaced:
// "Kick (1).wav" is sent as "Kick 1.wav".
const juce::String fileNameCharacters ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_:/=+- .");
} // namespace

const juce::String EndpointCatalogue::placeholderEmail ("guest@marrowlite.invalid");

bool EndpointCatalogue::isUserEmail (const juce::String& email)
{
    // The comparison is exact, case included; both an empty address and the placeholder mean that
    // there is no account.
    return email.isNotEmpty() && email != placeholderEmail;
}

juce::String EndpointCatalogue::getOperatingSystemName()
{
    return juce::SystemStats::getOperatingSystemName();
}

//==============================================================================
juce::URL EndpointCatalogue::registerUser (const juce::String& email, const juce::String& userName, const juce::String& password)
{
    return at ("customer/register/").withParameter ("email", email)
                                    .withParameter ("password", password)
                                    .withParameter ("user_name", userName);
}

juce::URL EndpointCatalogue::login (const juce::String& email, const juce::String& password)
{
    return at ("customer/login/").withParameter ("email", email)
                                 .withParameter ("password", password);
}

juce::URL EndpointCatalogue::googleLogin (const juce::String& code, const juce::String& redirectUri)
{
    return at ("customer/google_login/").withParameter ("code", code)
                                        .withParameter ("redirect_uri", redirectUri);
}

// Shares its endpoint with userInfoByEmail(); the field sent, user_id or user_email, tells the two
// lookups apart.
juce::URL EndpointCatalogue::userInfoById (int userId)
{
    return at ("registration/get_user_info/").withParameter ("user_id", juce::String (userId));
}

juce::URL EndpointCatalogue::userInfoByEmail (const juce::String& email)
{
    return at ("registration/get_user_info/").withParameter ("user_email", email);
}

juce::URL EndpointCatalogue::setUserInfo (const juce::String& accountEmail, const juce::ValueTree& info)
{
    // Property names become field names unchanged. withParameter() appends and does not replace,
    // so info must not carry a user_email of its own, or the field would be sent twice.
    auto url = at ("registration/set_user_info/").withParameter ("user_email", accountEmail);

    // Every property, a cleared one as empty text: that is how a field is cleared.
    for (int i = 0; i < info.getNumProperties(); ++i)
    {
        const auto name = info.getPropertyName (i);
        url = url.withParameter (name.toString(), info[name].toString());
    }

    return url;
}

juce::URL EndpointCatalogue::uploadProfileImage (const juce::String& accountEmail, const juce::File& image)
{
    // An empty address is sent as "none", so the field always has a value. The URL keeps only a
    // reference to the image, which is read when the request is made and must still exist then.
    return at ("registration/upload_profile_image/")
        .withParameter ("user_email", accountEmail.isNotEmpty() ? accountEmail : juce::String ("none"))
        .withFileToUpload ("profile_image", image, "image/jpeg");
}

juce::URL EndpointCatalogue::errorEmail (const juce::String& subject, const juce::String& message)
{
    return at ("send_error_email/").withParameter ("subject", subject)
                                   .withParameter ("message", message);
}

//==============================================================================
juce::URL EndpointCatalogue::presetById (int presetId, const juce::String& accountEmail)
{
    auto url = at ("presets/get_preset/").withParameter ("preset_id", juce::String (presetId));

    // Without an account the field is left out altogether, so an empty address and the placeholder
    // give the same request and the same key.
    if (isUserEmail (accountEmail))
        url = url.withParameter ("user_email", accountEmail);

    return url;
}

juce::URL EndpointCatalogue::presetByName (const juce::String& product, const juce::String& presetName, const juce::String& accountEmail)
{
    // Both names are sent as given, without the title-casing and shortening that downloadPreset()
    // applies.
    auto url = at ("presets/get_preset/").withParameter ("preset_name", presetName)
                                         .withParameter ("product_name", product);

    if (isUserEmail (accountEmail))
        url = url.withParameter ("user_email", accountEmail);

    return url;
}

juce::URL EndpointCatalogue::packById (int packId)
{
    return at ("presets/get_pack/").withParameter ("id", juce::String (packId));
}

juce::URL EndpointCatalogue::packByName (const juce::String& product, const juce::String& packName)
{
    return at ("presets/get_pack/").withParameter ("product_name", product)
                                   .withParameter ("pack_name", packName);
}

juce::String EndpointCatalogue::shortProductName (const juce::String& product)
{
    // The 3 is the length of the prefix with its blank: "ML Drums" becomes "Drums". The test is
    // case-sensitive and one prefix is removed at most.
    return product.startsWith ("ML ") ? product.substring (3) : product;
}

juce::URL EndpointCatalogue::downloadPreset (const juce::String& presetName, const juce::String& product)
{
    // Has to stay in step with DownloadPaths: presetFile() applies the same two conversions, and
    // localFileForURL() reads these two fields back to find the local file. A change here alone
    // would make the two disagree.
    return at ("presets/download_preset/").withParameter ("preset_name", makeDisplayName (presetName))
                                          .withParameter ("product_name", shortProductName (product));
}

juce::URL EndpointCatalogue::uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile, const juce::String& accountEmail)
{
    auto url = at ("presets/upload_preset/");

    for (int i = 0; i < preset.getNumProperties(); ++i)
    {
        const auto name = preset.getPropertyName (i).toString();
        const auto value = preset[preset.getPropertyName (i)].toString();

        // These two are kept out of the upload whatever their case, so "State" is skipped as well.
        if (name.equalsIgnoreCase ("state") || name.equalsIgnoreCase ("owned"))
            continue;

        // Unlike in setUserInfo(), an empty value is not sent, so an upload cannot clear a field
        // this way.
        if (name.isNotEmpty() && value.isNotEmpty())
            url = url.withParameter (name, value);
    }

    const auto asset = preset.getChildWithName ("asset");

    // An id of -1 counts as none, also when stored as the text "-1". hasProperty() is needed
    // because a missing id converts to 0, which would pass the comparison and send an empty
    // asset_id.
    if (asset.isValid() && asset.hasProperty ("id") && (int) asset["id"] != -1)
        url = url.withParameter ("asset_id", asset["id"].toString());

    return url.withParameter ("user_email", accountEmail)
              .withFileToUpload ("preset_file", presetFile, "txt");
}

juce::URL EndpointCatalogue::purchasePreset (int userId, int presetId)
{
    return at ("presets/purchase/").withParameter ("user_id", juce::String (userId))
                                   .withParameter ("preset_id", juce::String (presetId));
}

juce::URL EndpointCatalogue::packImageUpdate (bool clipPack, int packId, const juce::File& image)
{
    // clipPack changes only the path; the fields are the same for both kinds of pack.
    return at (clipPack ? "clips/pack/update/" : "presets/pack/update/")
        .withParameter ("id", juce::String (packId))
        .withFileToUpload ("pack_image", image, "image");
}

//==============================================================================
juce::URL EndpointCatalogue::purchaseClip (int userId, int clipId)
{
    return at ("clip/purchase/").withParameter ("user_id", juce::String (userId))
                                .withParameter ("clip_id", juce::String (clipId));
}

juce::URL EndpointCatalogue::audioInfoLinks (int clipId, bool recordHasEmail, const juce::String& accountEmail,
                                             const juce::String& pack, bool owned)
{
    auto url = at ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));

    // The flag alone decides: with it set, accountEmail is sent even when empty, whereas
    // audioInfo() looks at the address itself.
    if (recordHasEmail)
        url = url.withParameter ("email", accountEmail);

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    if (owned)
        url = url.withParameter ("owned", "1");

    return url;
}

juce::URL EndpointCatalogue::audioInfo (int clipId, bool owned, const juce::String& accountEmail)
{
    // Adds owned before email, while audioInfoLinks() adds it after. For an owned clip 7 with an
    // address, one sends id, owned, email and the other id, email, owned, so their replies are
    // stored under separate keys.
    auto url = at ("clip/get_audio_info/").withParameter ("id", juce::String (clipId));

    if (owned)
        url = url.withParameter ("owned", "1");

    if (accountEmail.isNotEmpty())
        url = url.withParameter ("email", accountEmail);

    return url;
}

juce::URL EndpointCatalogue::audioInfoByFilename (const juce::String& fileName, const juce::String& pack,
                                                  bool recordHasEmail, const juce::String& accountEmail)
{
    auto url = at ("clip/get_audio_info/");

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    if (recordHasEmail)
        url = url.withParameter ("email", accountEmail);

    // The name goes last, after the optional pack and email, and is filtered before it is sent.
    return url.withParameter ("filename", fileName.retainCharacters (fileNameCharacters));
}

juce::URL EndpointCatalogue::clipPackById (int packId)
{
    return at ("clip/get_pack_info/").withParameter ("id", juce::String (packId));
}

juce::URL EndpointCatalogue::clipPackByName (const juce::String& name)
{
    return at ("clip/get_pack_info/").withParameter ("name", name);
}

//==============================================================================
juce::URL EndpointCatalogue::allCurrentVersions()
{
    return at ("updates/get_all_current_versions/").withParameter ("OS", getOperatingSystemName());
}

juce::URL EndpointCatalogue::news()
{
    // Values are given unescaped; juce::URL escapes them when it writes the address, so a system
    // name with a blank needs no encoding here.
    return at ("marketing/get_news/").withParameter ("OS", getOperatingSystemName());
}
