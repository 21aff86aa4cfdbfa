#include "online/API_Adaptor.h"

#include "core/Constants.h"

namespace
{
constexpr juce::uint32 resultLifetimeMs = 5000;

juce::ValueTree& sharedUserData()
{
    static juce::ValueTree tree;
    return tree;
}

juce::String addressWithoutFields (const juce::URL& url)
{
    return url.toString (false);
}
} // namespace

const juce::String API_Adaptor::unavailableMessage = "The web service is not available";

API_Adaptor::API_Adaptor() : juce::Thread ("API connection")
{
}

API_Adaptor::~API_Adaptor()
{
    signalThreadShouldExit();
    stopThread (2000);
    masterReference.clear();
    onResultStored = nullptr;
}

//==============================================================================
void API_Adaptor::setUserData (juce::ValueTree tree)
{
    sharedUserData() = tree;
}

juce::ValueTree API_Adaptor::getUserData()
{
    return sharedUserData();
}

//==============================================================================
ApiResult API_Adaptor::getLatestResult() const
{
    const juce::ScopedLock sl (resultsLock);
    return results.isEmpty() ? ApiResult() : results.getLast();
}

void API_Adaptor::purgeOldResults()
{
    const auto now = juce::Time::getMillisecondCounter();
    const juce::ScopedLock sl (resultsLock);

    for (int i = results.size(); --i >= 0;)
        if ((juce::uint32) (now - results.getReference (i).time) > resultLifetimeMs)
            results.remove (i);
}

void API_Adaptor::removeResult (const ApiResult& result)
{
    const auto key = result.url.toString (true);
    const juce::ScopedLock sl (resultsLock);

    for (int i = results.size(); --i >= 0;)
        if (results.getReference (i).url.toString (true) == key)
            results.remove (i);
}

int API_Adaptor::getNumResults() const
{
    const juce::ScopedLock sl (resultsLock);
    return results.size();
}

void API_Adaptor::clearAll()
{
    const juce::ScopedLock sl (resultsLock);
    results.clear();
}

//==============================================================================
juce::URL API_Adaptor::endpoint (const juce::String& path)
{
    // No service address is configured: requests keep their endpoint path
    // only, so they can still be told apart.
    return juce::URL ("https://service.invalid/").getChildURL (path);
}

ApiResult API_Adaptor::answer (const juce::URL& url, bool notify)
{
    ApiResult result;
    result.url = juce::URL (url); // copied by construction (see ApiResult)
    result.tree.setProperty ("error_message", unavailableMessage, nullptr);
    result.time = juce::Time::getMillisecondCounter();

    storeResult (result);

    if (notify)
        sendChangeMessage();

    return result;
}

void API_Adaptor::storeResult (const ApiResult& result)
{
    const auto key = addressWithoutFields (result.url);

    {
        const juce::ScopedLock sl (resultsLock);

        for (int i = results.size(); --i >= 0;)
            if (addressWithoutFields (results.getReference (i).url) == key)
                results.remove (i);

        results.add (result);
    }

    if (onResultStored)
        onResultStored();
}

//==============================================================================
juce::ValueTree API_Adaptor::getUserInfoByEmail (const juce::String& email, bool blocking)
{
    const auto url = endpoint ("registration/get_user_info/").withParameter ("user_email", email);
    auto result = answer (url, true);
    return blocking ? result.tree : juce::ValueTree();
}

ApiResult API_Adaptor::getPresetById (int id, bool blocking)
{
    auto result = answer (endpoint ("presets/get_preset/").withParameter ("id", juce::String (id)), true);
    return blocking ? result : ApiResult();
}

ApiResult API_Adaptor::getPresetByName (const juce::String& product, const juce::String& presetName, bool blocking)
{
    const auto url = endpoint ("presets/get_preset/").withParameter ("product_name", product)
                                                     .withParameter ("preset_name", presetName);
    auto result = answer (url, true);
    return blocking ? result : ApiResult();
}

void API_Adaptor::getAudioInfo (int id, bool, bool)
{
    answer (endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (id)), true);
}

juce::ValueTree API_Adaptor::getAudioInfoByFilename (const juce::String& fileName, bool blocking, const juce::String& pack)
{
    auto url = endpoint ("clip/get_audio_info/").withParameter ("filename", fileName);

    if (pack.isNotEmpty())
        url = url.withParameter ("pack", pack);

    auto result = answer (url, true);
    return blocking ? result.tree : juce::ValueTree();
}

juce::ValueTree API_Adaptor::getAudioInfoLinks (int id, const juce::String& pack, bool)
{
    return answer (endpoint ("clip/get_audio_info/").withParameter ("id", juce::String (id))
                                                     .withParameter ("pack", pack), true).tree;
}

void API_Adaptor::downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& pack)
{
    answer (endpoint ("presets/download_preset/").withParameter ("product_name", productName)
                                                  .withParameter ("preset_name", presetName)
                                                  .withParameter ("pack", pack), true);
}

void API_Adaptor::downloadFile (const juce::String& url)
{
    if (url.isNotEmpty())
        answer (juce::URL (url), true);
}

bool API_Adaptor::isDownloading (const juce::File&) const
{
    return false; // no download is ever started
}

void API_Adaptor::startSession (const juce::String& productName, float version)
{
    answer (endpoint ("usage/start_session/").withParameter ("product_name", productName)
                                              .withParameter ("version", juce::String (version)), true);
}

ApiResult API_Adaptor::uploadPreset (juce::ValueTree presetMeta, const juce::File&, bool blocking)
{
    auto result = answer (endpoint ("presets/upload_preset/").withParameter ("preset_name", presetMeta["name"].toString()), true);
    return blocking ? result : ApiResult();
}

ApiResult API_Adaptor::request (const juce::URL& url, bool blocking)
{
    auto result = answer (url, true);
    return blocking ? result : ApiResult();
}

//==============================================================================
juce::File API_Adaptor::localFileForURL (const juce::URL& url, bool alternateRoot)
{
    auto path = makeNativePath (juce::URL::removeEscapeChars (url.getSubPath (false).replace ("+", " ")));
    path = path.replace ("_", " ").replace ("+", " ");

    // Components are made legal and "." and ".." dropped, so the result stays
    // below its root.
    auto safeChild = [] (juce::File root, const juce::String& relative)
    {
        for (auto part : juce::StringArray::fromTokens (relative, juce::File::getSeparatorString(), {}))
        {
            part = juce::File::createLegalFileName (part.trim());

            if (part.isNotEmpty() && part != "." && part != "..")
                root = root.getChildFile (part);
        }

        return root;
    };

    juce::File file;

    if (url.toString (false).endsWith ("presets/download_preset/"))
    {
        const auto names = url.getParameterNames();
        const auto values = url.getParameterValues();
        const auto product = values[names.indexOf ("product_name")];
        const auto preset = values[names.indexOf ("preset_name")];
        file = safeChild (userPresetsFolder, product).getChildFile (juce::File::createLegalFileName (preset + ".fx"));
    }
    else
    {
        file = safeChild (userDownloadsFolder, path);

        if (alternateRoot && ! file.exists())
            file = safeChild (commonDownloadsFolder, path);
    }

    if (file.getFileName().endsWith ("_p.mp3") || file.getFileName().endsWith (" p.mp3"))
    {
        const auto base = file.getFileNameWithoutExtension().dropLastCharacters (2);

        for (auto ext : audioFileExtensions)
        {
            const auto candidate = file.getSiblingFile (base + ext);

            if (candidate.existsAsFile())
                return candidate;
        }
    }

    return file;
}

//==============================================================================
void API_Adaptor::run()
{
    // Requests are answered on the caller's thread in this build; the thread
    // has nothing to do and ends at once.
}

