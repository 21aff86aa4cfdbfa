#pragma once

#include <JuceHeader.h>

// The addresses of the web service's endpoints with their fields, in the
// order and under the conditions the service expects. Form requests carry
// the fields in a POST body (URL-encoded; multipart when a file part is
// attached, the file after the fields); downloads carry them in the address.
//
// Every builder takes the account values it needs as arguments: accountEmail
// is the account record's "email" (empty when the record has none), so the
// builders are plain functions of their inputs.
//
// Threads: any (no state).
class EndpointCatalogue
{
public:
    // The e-mail address of a user who is not logged in.
    static const juce::String placeholderEmail;

    // Not empty and not the placeholder.
    static bool isUserEmail (const juce::String& email);

    // The operating system the service is told of ("Linux").
    static juce::String getOperatingSystemName();

    //==============================================================================
    // Account
    static juce::URL registerUser (const juce::String& email, const juce::String& userName, const juce::String& password);
    static juce::URL login (const juce::String& email, const juce::String& password);
    static juce::URL googleLogin (const juce::String& code, const juce::String& redirectUri);
    static juce::URL userInfoById (int userId);
    static juce::URL userInfoByEmail (const juce::String& email);
    // "user_email", then every property of the tree (an emptied one as empty text).
    static juce::URL setUserInfo (const juce::String& accountEmail, const juce::ValueTree& info);
    // "user_email" ("none" without an account e-mail); file part "profile_image".
    static juce::URL uploadProfileImage (const juce::String& accountEmail, const juce::File& image);
    static juce::URL errorEmail (const juce::String& subject, const juce::String& message);

    //==============================================================================
    // Presets and packs
    static juce::URL presetById (int presetId, const juce::String& accountEmail);
    static juce::URL presetByName (const juce::String& product, const juce::String& presetName, const juce::String& accountEmail);
    static juce::URL packById (int packId);
    static juce::URL packByName (const juce::String& product, const juce::String& packName);
    // A download (GET): the name title-cased, the product without "ML ".
    static juce::URL downloadPreset (const juce::String& presetName, const juce::String& product);
    // Every property but "state" and "owned" with a name and a text, then
    // "asset_id" (of the "asset" child, unless -1), "user_email"; file part
    // "preset_file" last.
    static juce::URL uploadPreset (const juce::ValueTree& preset, const juce::File& presetFile, const juce::String& accountEmail);
    static juce::URL purchasePreset (int userId, int presetId);
    // "id"; file part "pack_image" (MIME "image").
    static juce::URL packImageUpdate (bool clipPack, int packId, const juce::File& image);

    // The product name as the preset download sends it ("ML " dropped).
    static juce::String shortProductName (const juce::String& product);

    //==============================================================================
    // Clips
    static juce::URL purchaseClip (int userId, int clipId);
    // "id"; "email" when the record has one; "pack" when not empty; "owned" "1".
    static juce::URL audioInfoLinks (int clipId, bool recordHasEmail, const juce::String& accountEmail,
                                     const juce::String& pack, bool owned);
    // "id"; "owned" "1"; "email" when not empty.
    static juce::URL audioInfo (int clipId, bool owned, const juce::String& accountEmail);
    // "pack" when not empty; "email" when the record has one; "filename"
    // (only letters, digits and "_:/=+- .").
    static juce::URL audioInfoByFilename (const juce::String& fileName, const juce::String& pack,
                                          bool recordHasEmail, const juce::String& accountEmail);
    static juce::URL clipPackById (int packId);
    static juce::URL clipPackByName (const juce::String& name);

    //==============================================================================
    // News and versions: "OS" = the operating system's name.
    static juce::URL allCurrentVersions();
    static juce::URL news();

    EndpointCatalogue() = delete;
};
