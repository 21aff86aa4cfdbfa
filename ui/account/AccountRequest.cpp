/*
 * Runs one job at a time on a worker thread and brings its reply back in a message posted to the
 * message thread. start sets busy and that message clears it, so the flag stays on the message
 * thread and the worker leaves it alone.
 */
#include "ui/account/AccountRequest.h"

#include "core/MySharedData.h"

AccountRequest::AccountRequest()
    : juce::Thread ("Account Request")
{
}

AccountRequest::~AccountRequest()
{
    // Cancelling first lets a blocked job return, so the wait below can end early.
    adaptor.stop();
    stopThread (10000);
}

bool AccountRequest::start (Job newJob, Done newDone)
{
    if (busy)
        return false;

    // The thread of the last call may still be returning from run().
    stopThread (1000);

    busy = true;
    selfReference = this;
    job = std::move (newJob);
    done = std::move (newDone);
    startThread();
    return true;
}

void AccountRequest::run()
{
    auto reply = job (adaptor);

    juce::MessageManager::callAsync ([weak = selfReference, reply]
                                     {
                                         if (auto* self = weak.get())
                                         {
                                             // Cleared and moved out before the call, so the
                                             // callback can start the next request without
                                             // overwriting itself.
                                             self->busy = false;
                                             auto callback = std::move (self->done);
                                             self->done = {};

                                             if (callback)
                                                 callback (reply);
                                         }
                                     });
}

bool AccountRequest::waitUntilDone (int timeoutMs)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMs;

    // Sleeping here would last until the time-out: busy is cleared by a message that this loop
    // must deliver.
    while (busy)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    return true;
}

void AccountRequest::shareAccountRecord (const std::shared_ptr<MySharedData>& shared)
{
    // Trees compare by identity, not by content.
    if (shared != nullptr && API_Adaptor::getUserData() != shared->getUserData())
        API_Adaptor::setUserData (shared->getUserData());
}
