#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "online/API_Adaptor.h"

class MySharedData;

// The web-service client of a product instance and the account requests
// made through it. The top-level processor makes one when the instance
// first talks to the service; its embedded effects use that one.
//
// Threads: the requests may be made on any thread (a blocking one waits for
// the reply on the calling thread).
class AccountClient
{
public:
    explicit AccountClient (MySharedData& shared);
    ~AccountClient();

    // Asks for the details of the account of the known e-mail, unless there
    // is none or they are known already. A blocking request merges a good
    // reply into the account record; a failed one leaves the record alone.
    void requestUserInfo (bool blocking);
    // The start-of-use report; only the first call sends it.
    void reportSessionStart (const juce::String& productName, float version);

    API_Adaptor& getWebClient() noexcept { return client; }

private:
    MySharedData& shared;
    API_Adaptor client;
    std::atomic<bool> sessionReported { false };

    JUCE_DECLARE_NON_COPYABLE (AccountClient)
};
