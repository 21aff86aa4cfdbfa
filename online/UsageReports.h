#pragma once

#include <JuceHeader.h>

// The reports that go to the web service without the user asking: the crash
// log left by a crashed run (uploaded by the first web-service client of a
// process that finds it) and the start-of-use report (once per process).
//
// The crash log is deleted only once the service has taken it; a failed
// upload keeps it for a later run. There is only ever one log: a new crash
// overwrites it.
//
// Threads: any. The once-per-process flags are atomic.
class UsageReports
{
public:
    // "crashLog" in the user data folder.
    static juce::File getCrashLogFile();

    // The operating system's name and width: "Linux (64)".
    static juce::String getOperatingSystemText();
    // The user's country code and display language ("US en-US"), from the
    // locale's environment variables; "US" and "en" stand in for either
    // when the system gives none.
    static juce::String getRegionText();

    // crashlogs/report_crash/: "product_name" "API", "version" "1", "OS",
    // "user_email" (the placeholder without an account e-mail); file part
    // "crash_file" (text/plain).
    static juce::URL makeCrashReport (const juce::String& accountEmail, const juce::File& crashLog);

    // usage/start_session/: "user_email" (empty without one), "product_name",
    // "version" with two decimals, "OS", "region".
    static juce::URL makeSessionStart (const juce::String& accountEmail, const juce::String& productName, float version);

    // True for the first caller in the process, false afterwards.
    static bool claimCrashReport();
    static bool claimSessionStart();

    // Clears both flags, for tests that run several "processes" in one.
    static void resetOncePerProcessFlags();

    UsageReports() = delete;
};
