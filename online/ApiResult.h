#pragma once

#include <JuceHeader.h>

// One finished request of a web-service client: the reply text (for a
// finished download the local file's full path), the reply tree (root
// "response"; a reply that carries "error_message" is an error), when it was
// stored (milliseconds of juce::Time::getMillisecondCounter) and the
// request's URL (for a finished download the "file:" URL of the file).
//
// A request that got no usable reply (no service configured, no connection,
// a time-out, a dropped connection, a reply that is not JSON) is stored with
// "error_message" = connectionError; a failed download with downloadFailed.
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

    bool isError() const { return tree.hasProperty (errorMessageId); }
    bool isConnectionError() const { return tree[errorMessageId].toString() == connectionError; }
    juce::String getErrorMessage() const { return tree[errorMessageId].toString(); }

    // A finished download (its URL is the "file:" URL of the file written).
    bool isDownload() const { return url.toString (false).startsWith ("file"); }

    // The request's key: its address with every field, in order.
    juce::String getKey() const { return url.toString (true); }
    // The endpoint's address, without fields.
    juce::String getAddress() const { return url.toString (false); }

    // A result of a request that got no usable reply.
    static ApiResult makeFailure (const juce::URL& url, const juce::String& message, const juce::String& text = {});

    static const juce::Identifier errorMessageId;
    static const juce::String connectionError;
    static const juce::String downloadFailed;
};

// A snapshot of a client's stored results, oldest first.
struct ApiResultList
{
    juce::Array<ApiResult> results;

    // The newest entry, or a default result when there is none.
    ApiResult getLatest() const { return results.isEmpty() ? ApiResult() : results.getLast(); }
    int size() const noexcept { return results.size(); }
};
