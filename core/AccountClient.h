#pragma once

#include <JuceHeader.h>

#include <atomic>

#include "online/API_Adaptor.h"

class MySharedData;

// The web-service client of a product instance and the account requests
// made through it. The top-level processor makes one when the instance
// first talks to the service; its embedded effects use that one.
//
// Replies that concern the account reach the shared account record here:
// the user's details (registration/get_user_info/, when the reply names an
// "email") are merged into it, and a purchase's "balance" is taken over.
// Replies that carry "error_message" change nothing. The user's details are
// removed from the client once applied; purchases stay for other listeners.
//
// Threads: requests on any thread (a blocking one waits for the reply on the
// calling thread, up to its time-out). Replies are applied on the message
// thread, where the account record lives. The destructor stops the client
// (cancelling what is in flight) before it goes.
class AccountClient : private juce::ChangeListener
{
public:
    explicit AccountClient (MySharedData& shared);
    ~AccountClient() override;

    // Asks for the details of the account of the known e-mail, unless there
    // is none or they are known already. A blocking request merges a good
    // reply into the account record; a failed one leaves the record alone.
    void requestUserInfo (bool blocking);
    // The start-of-use report; only the first call sends it.
    void reportSessionStart (const juce::String& productName, float version);

    // Applies the stored replies that concern the account (message thread).
    void applyAccountReplies();

    API_Adaptor& getWebClient() noexcept { return client; }

private:
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void applyUserInfo (const juce::ValueTree& reply);

    MySharedData& shared;
    API_Adaptor client;
    std::atomic<bool> sessionReported { false };

    JUCE_DECLARE_NON_COPYABLE (AccountClient)
};
