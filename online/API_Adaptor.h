#pragma once

#include <JuceHeader.h>

#include <functional>

// One finished request of a web-service client: the reply text (for a
// download the local file path), the reply tree (root "response"; a reply
// that carries "error_message" is an error), when it was stored (milliseconds
// of juce::Time::getMillisecondCounter) and the request's URL.
struct ApiResult
{
    juce::String text;
    juce::ValueTree tree { "response" };
    juce::uint32 time = 0;
    juce::URL url;

    ApiResult() = default;
    ApiResult (const ApiResult&) = default;
    ApiResult (ApiResult&&) = default;
    ApiResult& operator= (ApiResult&&) = default;
    // Through a copy: the framework's URL copy assignment copies empty POST
    // data with memcpy on null pointers; its copy constructor does not.
    ApiResult& operator= (const ApiResult& other) { return *this = ApiResult (other); }

    bool isError() const { return tree.hasProperty ("error_message"); }
};

// The client of the web service. Every owner that talks to the service holds
// its own. Queued requests are answered on the client's side and stored as
// ApiResult records (at most one per endpoint address, for about 5 s); the
// owner's onResultStored callback runs after each one is stored, and a change
// message tells the owner's listeners on the message thread.
//
// No service is configured in this build: every request is answered at once
// with a reply that carries "error_message"; nothing is sent anywhere.
class API_Adaptor : public juce::ChangeBroadcaster,
                    public juce::ChangeListener,
                    public juce::Thread,
                    public juce::URL::DownloadTaskListener
{
public:
    API_Adaptor();
    ~API_Adaptor() override;

    //==============================================================================
    // Results
    ApiResult getLatestResult() const;
    void purgeOldResults();
    void removeResult (const ApiResult& result);
    int getNumResults() const;
    void clearAll();

    // Called after every stored result, on the storing thread.
    std::function<void()> onResultStored;

    //==============================================================================
    // Account record shared by every client of the process.
    static void setUserData (juce::ValueTree tree);
    static juce::ValueTree getUserData();

    //==============================================================================
    // Requests used by the processor. Blocking ones return the reply; queued
    // ones store it and return an empty tree or a default result.
    juce::ValueTree getUserInfoByEmail (const juce::String& email, bool blocking);
    ApiResult getPresetById (int id, bool blocking);
    ApiResult getPresetByName (const juce::String& product, const juce::String& presetName, bool blocking);
    void getAudioInfo (int id, bool blocking, bool flag);
    juce::ValueTree getAudioInfoByFilename (const juce::String& fileName, bool blocking, const juce::String& pack);
    juce::ValueTree getAudioInfoLinks (int id, const juce::String& pack, bool flag);
    void downloadPreset (const juce::String& presetName, const juce::String& productName, const juce::String& pack);
    void downloadFile (const juce::String& url);
    bool isDownloading (const juce::File& file) const;
    void startSession (const juce::String& productName, float version);
    ApiResult uploadPreset (juce::ValueTree presetMeta, const juce::File& presetFile, bool blocking);
    ApiResult request (const juce::URL& url, bool blocking);

    // The local file a download address maps to (see the online client).
    static juce::File localFileForURL (const juce::URL& url, bool alternateRoot);

    // The text stored in the "error_message" of every reply of this build.
    static const juce::String unavailableMessage;

    //==============================================================================
    void changeListenerCallback (juce::ChangeBroadcaster*) override {}
    void run() override;
    void finished (juce::URL::DownloadTask*, bool) override {}
    void progress (juce::URL::DownloadTask*, juce::int64, juce::int64) override {}

private:
    static juce::URL endpoint (const juce::String& path);
    ApiResult answer (const juce::URL& url, bool notify);
    void storeResult (const ApiResult& result);

    juce::CriticalSection resultsLock;
    juce::Array<ApiResult> results;

    JUCE_DECLARE_WEAK_REFERENCEABLE (API_Adaptor)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (API_Adaptor)
};
