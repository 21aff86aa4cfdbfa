/*
 * Holds the shared error texts and builds failed results: setting error_message on the tree makes
 * isError() true, and time stays 0 until a store stamps it.
 */
#include "online/ApiResult.h"

const juce::Identifier ApiResult::errorMessageId ("error_message");
const juce::String ApiResult::connectionError ("connection error");
const juce::String ApiResult::downloadFailed ("download failed");

ApiResult ApiResult::makeFailure (const juce::URL& url, const juce::String& message, const juce::String& text)
{
    ApiResult result;
    result.url = juce::URL (url); // copied by construction (see operator=)
    result.text = text;
    result.tree.setProperty (errorMessageId, message, nullptr);
    return result;
}
