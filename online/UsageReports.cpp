/*
 * Builds the requests for the crash report and the session start, and hands out the right to send
 * each of them once per process. The make functions only assemble a URL with its fields; a caller
 * claims the report separately and does the sending. Both requests describe the system with the
 * same text, and the session start adds a region read from the environment.
 */
#include "online/UsageReports.h"

#include "core/Constants.h"
#include "online/EndpointCatalogue.h"
#include "online/ServiceAddress.h"

#include <atomic>
#include <cstdlib>

namespace
{
std::atomic<bool> crashReportClaimed { false };
std::atomic<bool> sessionStartClaimed { false };

// The locale's name from the environment ("en_US.UTF-8"), as the C library
// picks it. The framework's getUserRegion and getDisplayLanguage switch the
// whole process's locale with setlocale (LC_ALL) to read it, which other
// threads (a host's among them) would see.
juce::String localeName()
{
    // The first variable that is set and not empty wins, so an empty LC_ALL falls through to
    // LC_MESSAGES.
    for (const char* variable : { "LC_ALL", "LC_MESSAGES", "LANG" })
        if (const char* value = std::getenv (variable))
            if (*value != 0)
                return juce::String::fromUTF8 (value);

    return {};
}
} // namespace

juce::File UsageReports::getCrashLogFile()
{
    return userRoot.getChildFile ("crashLog");
}

juce::String UsageReports::getOperatingSystemText()
{
    return juce::SystemStats::getOperatingSystemName()
         + (juce::SystemStats::isOperatingSystem64Bit() ? " (64)" : " (32)");
}

juce::String UsageReports::getRegionText()
{
    // "en_US.UTF-8@euro": language "en", territory "US"; "C" and "POSIX" name neither.
    const auto name = localeName().upToFirstOccurrenceOf (".", false, false)
                                  .upToFirstOccurrenceOf ("@", false, false);
    juce::String language, region;

    if (name != "C" && name != "POSIX")
    {
        // "de_AT.UTF-8" arrives here as "de_AT" and gives "de" and "AT". Without a "_", as in
        // "fr", the whole name is the language and the region stays empty.
        language = name.upToFirstOccurrenceOf ("_", false, false).toLowerCase().retainCharacters ("abcdefghijklmnopqrstuvwxyz");
        region = name.fromFirstOccurrenceOf ("_", false, false).toUpperCase().retainCharacters ("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
    }

    // The display language as the framework writes it: "en-US".
    if (language.isNotEmpty() && region.isNotEmpty())
        language << "-" << region;

    // "de_AT" ends as "AT de-AT", "fr" as "US fr", and "C" or no locale as "US en".
    return (region.isNotEmpty() ? region : juce::String ("US")) + " "
         + (language.isNotEmpty() ? language : juce::String ("en"));
}

juce::URL UsageReports::makeCrashReport (const juce::String& accountEmail, const juce::File& crashLog)
{
    // The file part makes this a multipart upload. The log is only referred to here, so it has to
    // exist until the request has been sent.
    return ServiceAddress::endpoint ("crashlogs/report_crash/")
        .withParameter ("product_name", "API")
        .withParameter ("version", "1")
        .withParameter ("OS", getOperatingSystemText())
        .withParameter ("user_email", accountEmail.isNotEmpty() ? accountEmail : EndpointCatalogue::placeholderEmail)
        .withFileToUpload ("crash_file", crashLog, "text/plain");
}

juce::URL UsageReports::makeSessionStart (const juce::String& accountEmail, const juce::String& productName, float version)
{
    // The version always carries two decimals: 1.5f is sent as "1.50".
    return ServiceAddress::endpoint ("usage/start_session/")
        .withParameter ("user_email", accountEmail)
        .withParameter ("product_name", productName)
        .withParameter ("version", juce::String (version, 2))
        .withParameter ("OS", getOperatingSystemText())
        .withParameter ("region", getRegionText());
}

bool UsageReports::claimCrashReport()
{
    // exchange returns the previous value in one atomic step, so of several threads calling at
    // once just one gets true. The claim stays taken even if the report then fails.
    return ! crashReportClaimed.exchange (true);
}

bool UsageReports::claimSessionStart()
{
    return ! sessionStartClaimed.exchange (true);
}

void UsageReports::resetOncePerProcessFlags()
{
    crashReportClaimed = false;
    sessionStartClaimed = false;
}
