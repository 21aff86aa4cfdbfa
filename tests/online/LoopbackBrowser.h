#pragma once

#include <JuceHeader.h>

// Plays the user's browser in the login tests: plain GETs on 127.0.0.1 that
// do not follow redirects, with the status and headers of the reply.
namespace onlinetest
{
struct BrowserReply
{
    int status = 0;
    juce::String body;
    juce::StringPairArray headers;
    bool answered = false;
};

inline BrowserReply browserGet (const juce::String& address, int timeoutMs = 3000)
{
    BrowserReply reply;
    const juce::URL url (address);

    if (! url.getDomain().startsWith ("127.0.0.1"))
        return reply; // loopback only

    auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                       .withConnectionTimeoutMs (timeoutMs)
                       .withNumRedirectsToFollow (0)
                       .withResponseHeaders (&reply.headers)
                       .withStatusCode (&reply.status);

    if (auto stream = url.createInputStream (options))
    {
        reply.body = stream->readEntireStreamAsString();
        reply.answered = reply.status != 0;
    }

    return reply;
}

// Follows the provider's redirect to the listener.
inline juce::String redirectOf (const BrowserReply& reply)
{
    return reply.headers.getValue ("Location", reply.headers.getValue ("location", {}));
}

// True when a TCP port of 127.0.0.1 accepts connections.
inline bool isListeningOnLoopback (int port)
{
    juce::StreamingSocket socket;
    return socket.connect ("127.0.0.1", port, 500);
}

// The local addresses on which something listens on the port, from the
// kernel's table ("0100007F" is 127.0.0.1, "00000000" every address).
inline juce::StringArray listeningAddresses (int port)
{
    juce::StringArray addresses;
    const auto portHex = juce::String::toHexString (port).paddedLeft ('0', 4).toUpperCase();

    for (const auto* table : { "/proc/net/tcp", "/proc/net/tcp6" })
    {
        juce::StringArray lines;
        lines.addLines (juce::File (table).loadFileAsString());

        for (const auto& line : lines)
        {
            const auto fields = juce::StringArray::fromTokens (line.trim(), " ", {});

            if (fields.size() > 3 && fields[3] == "0A" && fields[1].endsWith (":" + portHex))
                addresses.add (fields[1].upToFirstOccurrenceOf (":", false, false));
        }
    }

    return addresses;
}
} // namespace onlinetest
