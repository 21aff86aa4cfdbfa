#pragma once

#include <JuceHeader.h>

#include <functional>

// The identity-provider login (OAuth 2.0 authorisation code for installed
// programs): opens the provider's authorisation page in the user's browser
// with a loopback redirect address, takes the code from the redirect on a
// small HTTP listener, and later serves the web service's sign-on token at
// "/sso-token" to the completion page, which forwards the browser to the
// account site.
//
// The listener binds 127.0.0.1 only, on the first free port of 8080 to 8085.
// Each login sends a fresh random "state" and takes a code only from a
// redirect that carries it back. Every start ends the previous listener and
// forgets the previous code and token. The token lives in memory only.
//
// Threads: start(), setToken() and the destructor on the message thread;
// the "Partner Login Listener" thread accepts and answers connections. The
// change message (one per login, once the code is stored) is delivered on
// the message thread. Code and token are guarded by a lock.
class PartnerLoginManager : public juce::ChangeBroadcaster,
                            private juce::Thread
{
public:
    struct Settings
    {
        juce::String authorizeEndpoint; // the provider's authorisation page
        juce::String clientId;          // the installed-program client id (no secret)
        juce::String accountSite;       // the maker's account site, ends in "/"; may be empty
    };

    // Opens an address in the user's browser; true when it was handed over.
    using BrowserLauncher = std::function<bool (const juce::URL&)>;

    explicit PartnerLoginManager (Settings settings, BrowserLauncher launcher = {});
    ~PartnerLoginManager() override;

    static constexpr int firstPort = 8080;
    static constexpr int lastPort = 8085;
    static constexpr int maxRequestBytes = 4095;
    static constexpr int readTimeoutMs = 1000;
    static constexpr int lingerAfterTokenMs = 2000;

    enum class StartResult
    {
        started,
        notConfigured, // no authorisation page or no client id
        noFreePort,
        browserFailed
    };

    // Ends an earlier listener, probes the ports, starts listening and opens
    // the authorisation page.
    StartResult start();

    // Stores the token served at "/sso-token".
    void setToken (const juce::String& newToken);

    // Ends the listener (it is also ended by the next start and the destructor).
    void stopListening();

    juce::String getCode() const;
    int getPort() const noexcept { return port; }
    juce::String getRedirectUri() const { return "http://127.0.0.1:" + juce::String (port); }
    juce::String getState() const;
    bool isListening() const { return isThreadRunning(); }
    const juce::URL& getAuthorizationUrl() const noexcept { return authorizationUrl; }

    // The parts of a redirect's request line: the query fields of its
    // target, or an empty array when the line is not "GET <target> HTTP/x".
    static juce::StringPairArray parseRequestLine (const juce::String& requestLine, juce::String& path);

    // The replies of the listener.
    juce::String completionPage() const;
    static juce::String tokenReply (const juce::String& token);
    static juce::String pendingReply();
    static juce::String refusedPage();

private:
    void run() override;
    void serve (juce::StreamingSocket& connection);
    static juce::String readRequest (juce::StreamingSocket& connection);
    static void reply (juce::StreamingSocket& connection, const juce::String& contentType, const juce::String& body,
                       const juce::String& status = "200 OK");
    juce::URL buildAuthorizationUrl() const;

    const Settings settings;
    BrowserLauncher launcher;

    std::unique_ptr<juce::StreamingSocket> listener;
    int port = firstPort;
    juce::URL authorizationUrl;

    mutable juce::CriticalSection lock;
    juce::String code, token, state;
    bool codeTaken = false, tokenServed = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PartnerLoginManager)
};
