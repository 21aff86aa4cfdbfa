#pragma once

#include <JuceHeader.h>

#include "online/API_Adaptor.h"

#include <functional>
#include <memory>

class MySharedData;

// Runs one blocking web-service call of an account page off the message
// thread, so the page stays responsive (it shows a busy indicator meanwhile),
// and hands the reply to the page on the message thread.
//
// Threads: start, isBusy and the destructor on the message thread; the job
// runs on the "Account Request" thread with the request's own client; done
// runs on the message thread, only while the request still exists. The
// destructor cancels the call in flight and waits for the thread.
class AccountRequest : private juce::Thread
{
public:
    using Job = std::function<juce::ValueTree (API_Adaptor&)>;
    using Done = std::function<void (const juce::ValueTree&)>;

    AccountRequest();
    ~AccountRequest() override;

    // False (and nothing done) while another call runs.
    bool start (Job job, Done done);
    // From start until done has run.
    bool isBusy() const noexcept { return busy; }

    // Points the web-service clients at the process's account record (their
    // requests carry its e-mail), unless they use it already.
    static void shareAccountRecord (const std::shared_ptr<MySharedData>& shared);

    // Waits, running the message loop, until the call is done; false at the
    // time-out. For tests and shutdown paths.
    bool waitUntilDone (int timeoutMs);

private:
    void run() override;

    API_Adaptor adaptor;
    Job job;
    Done done;
    bool busy = false;
    // Made on the message thread, copied by the worker.
    juce::WeakReference<AccountRequest> selfReference;

    JUCE_DECLARE_WEAK_REFERENCEABLE (AccountRequest)
    JUCE_DECLARE_NON_COPYABLE (AccountRequest)
};
