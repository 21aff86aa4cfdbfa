/*
 * Sends the account requests and folds their replies into the shared account record. A blocking
 * request applies the reply it gets back, while other replies are picked up when the client
 * announces a change and applyAccountReplies() goes through its stored results. User details pass
 * the same check in applyUserInfo() on both ways.
 */
#include "core/AccountClient.h"

#include "core/MySharedData.h"
#include "online/ServiceAddress.h"

namespace
{
const juce::Identifier userIdId ("userId");
const juce::Identifier emailId ("email");
const juce::Identifier balanceId ("balance");
} // namespace

AccountClient::AccountClient (MySharedData& s) : shared (s)
{
    API_Adaptor::setUserData (shared.getUserData());
    client.addChangeListener (this);
}

AccountClient::~AccountClient()
{
    // Detached before the client stops, so that a change announced while stopping no longer
    // reaches this object.
    client.removeChangeListener (this);
    client.stop();
}

void AccountClient::requestUserInfo (bool blocking)
{
    const auto email = shared.getUserEmail();

    if (email.isEmpty() || email == MySharedData::placeholderEmail)
        return;

    if (shared.getUserData().hasProperty (userIdId))
        return;

    auto reply = client.getUserInfoByEmail (email, blocking);

    // A failed request leaves the account record alone.
    if (blocking && reply.isValid())
        applyUserInfo (reply);
}

void AccountClient::applyUserInfo (const juce::ValueTree& reply)
{
    if (! reply.hasProperty (ApiResult::errorMessageId) && reply.hasProperty (emailId))
        shared.mergeUserData (reply);
}

void AccountClient::reportSessionStart (const juce::String& productName, float version)
{
    // exchange() sets the flag and returns its old value in one step, so of several threads
    // calling at once just one sees false and sends the report.
    if (! sessionReported.exchange (true))
        client.startSession (productName, version);
}

void AccountClient::changeListenerCallback (juce::ChangeBroadcaster*)
{
    applyAccountReplies();
}

void AccountClient::applyAccountReplies()
{
    // The loop walks a copy of the results, so removing an entry from the client does not shift
    // the ones still to be visited.
    const auto stored = client.copyResults();

    for (int i = stored.size(); --i >= 0;)
    {
        const auto& result = stored.results.getReference (i);

        if (ServiceAddress::isEndpoint (result.url, "registration/get_user_info/"))
        {
            applyUserInfo (result.tree);
            client.removeResult (result);
        }
        else if (ServiceAddress::isEndpoint (result.url, "presets/purchase/")
                 || ServiceAddress::isEndpoint (result.url, "clip/purchase/"))
        {
            // Left stored for the owner's other listeners.
            if (! result.isError() && result.tree.hasProperty (balanceId))
                shared.getUserData().setProperty (balanceId, result.tree[balanceId], nullptr);
        }
    }
}
