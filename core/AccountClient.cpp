#include "core/AccountClient.h"

#include "core/MySharedData.h"

namespace
{
const juce::Identifier userIdId ("userId");
} // namespace

AccountClient::AccountClient (MySharedData& s) : shared (s)
{
    API_Adaptor::setUserData (shared.getUserData());
}

AccountClient::~AccountClient()
{
    client.signalThreadShouldExit();
    client.stopThread (10000);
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
    if (blocking && reply.isValid() && ! reply.hasProperty ("error_message"))
        shared.mergeUserData (reply);
}

void AccountClient::reportSessionStart (const juce::String& productName, float version)
{
    if (! sessionReported.exchange (true))
        client.startSession (productName, version);
}
