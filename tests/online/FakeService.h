#pragma once

#include "tests/MessageLoop.h"
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include "online/ServiceAddress.h"

#include <functional>
#include <utility>
#include <vector>

// A session of its own on the web service's stand-in
// (tests/online/service/fake_service.py): its own port, data and request
// log. CTest starts the stand-in as a fixture and names its state folder;
// a test program run by hand starts a private one (stopped at exit).
//
// While a FakeService lives, the clients of this process talk to its session
// (PIXELGRIND_SERVICE_URL) and every time-out is scaled down.
namespace onlinetest
{
struct LoggedRequest
{
    juce::String method, path, encoding, rawBody, rawQuery, contentType;
    std::vector<std::pair<juce::String, juce::String>> fields, query;
    juce::Array<juce::var> files;
    juce::StringArray headers;

    juce::String field (const juce::String& name) const
    {
        for (const auto& [k, v] : fields)
            if (k == name)
                return v;

        return {};
    }

    juce::StringArray fieldNames() const
    {
        juce::StringArray names;

        for (const auto& f : fields)
            names.add (f.first);

        return names;
    }
};

using Fields = std::vector<std::pair<juce::String, juce::String>>;

// Runs the message loop until the condition holds; false at the time-out.
inline bool waitUntil (const std::function<bool()>& condition, int timeoutMs = 5000)
{
    return testloop::pumpUntil (condition, timeoutMs);
}

class FakeService
{
public:
    // Time-outs of the clients are scaled by timeoutScale while it lives.
    explicit FakeService (double timeoutScale = 0.25);
    ~FakeService();

    int getPort() const noexcept { return port; }
    juce::String getBase() const { return "http://127.0.0.1:" + juce::String (port) + "/"; }
    juce::String link (const juce::String& path) const { return getBase() + path; }

    // The routes under /__test/ of the session.
    juce::var control (const juce::String& route, const juce::var& body = {});
    void reset() { control ("reset", juce::var (new juce::DynamicObject())); }
    void seed (const juce::var& data) { control ("seed", data); }
    // A scripted failure (or an array of them) for a path: "status", "delay"
    // (seconds), "drop", "truncate", "stall" (seconds), "bad_json", "body",
    // "error_message", "location" (a redirect); "times" (1 by default, -1 for ever).
    void script (const juce::var& failure) { control ("script", failure); }
    juce::var state() { return control ("state"); }

    std::vector<LoggedRequest> log();
    // Waits for at least count logged requests (message loop running).
    std::vector<LoggedRequest> waitForLog (size_t count, int timeoutMs = 5000);

    // The port of the stand-in's main server (started when none runs).
    static int getMainPort();

private:
    int port = 0;
    juce::String previousAddress;
    bool hadAddress = false;
    double previousScale = 1.0;

    JUCE_DECLARE_NON_COPYABLE (FakeService)
};

// An object value built from pairs, for seeding and scripting.
juce::var object (std::initializer_list<std::pair<const char*, juce::var>> members);
juce::var array (std::initializer_list<juce::var> elements);

// The account record of the clients, for a test's lifetime.
struct ScopedAccount
{
    explicit ScopedAccount (std::initializer_list<std::pair<const char*, juce::var>> properties);
    ~ScopedAccount();

    juce::ValueTree tree { "userData" };
    juce::ValueTree previous;
};
} // namespace onlinetest
