#pragma once

#include <JuceHeader.h>

// Where the web service is, and which addresses a client may reach.
//
// The base address is a setting with no built-in default: empty means the
// service is not configured, and every request then ends at once as a
// connection error, with nothing sent. The environment variable
// PIXELGRIND_SERVICE_URL, when set and not empty, overrides the setting.
//
// Reachable are https addresses (TLS verified by curl) on any host, and plain
// http only on the loopback interface (127.0.0.1, ::1, localhost). Anything
// else (other schemes, "file:" among them, relative paths) is never opened.
//
// Every time-out of a request is multiplied by a process-wide scale (1 by
// default; tests make time-outs short with it).
//
// Threads: any. The setting and the scale are guarded by a lock.
class ServiceAddress
{
public:
    static constexpr const char* environmentVariable = "PIXELGRIND_SERVICE_URL";

    // The setting (from the settings file); empty for not configured.
    static void setConfigured (const juce::String& address);
    static juce::String getConfigured();

    // The base address in use, ending in "/": the environment's or the
    // setting's; empty when neither is set or it is not a reachable address.
    static juce::String getBase();
    static bool isConfigured() { return getBase().isNotEmpty(); }

    // The address of an endpoint path ("presets/get_preset/"). Without a
    // service, the path alone: such a URL names its endpoint but is never
    // opened.
    static juce::URL endpoint (const juce::String& path);

    // True when the URL (without fields) is the address of the endpoint path.
    static bool isEndpoint (const juce::URL& url, const juce::String& path);

    // True for the addresses a client may open (see above).
    static bool isReachable (const juce::URL& url);
    static bool isReachable (const juce::String& address);

    static void setTimeoutScale (double scale);
    static double getTimeoutScale();
    // A time-out in milliseconds after the scale; at least 1.
    static int scaleTimeout (int ms);

    ServiceAddress() = delete;
};
