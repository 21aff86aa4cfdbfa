/*
 * Checks when a HostGestureBridge passes the begin and end of a gesture on to the host, which a
 * GestureCounter listening to the parameter stands in for. Gestures arrive directly, through
 * open() and openUntilRest(), or as a request from the audio thread that is taken up later on the
 * message thread. Time is handed to poll() as plain numbers, so the rest rule is tested without
 * waiting. The direct mode is a global flag, which a scoped object sets and puts back.
 */
#include <JuceHeader.h>
#include <gtest/gtest.h>

#include <thread>

#include "core/HostGestureBridge.h"
#include "tests/core/BareProcessor.h"

namespace
{
// Sets the global flag for one scope. previous is initialised before the constructor's body
// overwrites the flag, so the destructor restores the value found and no case affects the next.
struct DirectGestures
{
    explicit DirectGestures (bool direct) : previous (directHostGestures.load()) { directHostGestures = direct; }
    ~DirectGestures() { directHostGestures = previous; }
    const bool previous;
};

// A parameter held by a processor (so a host sees its gestures) and its bridge.
struct BridgeFixture
{
    BridgeFixture()
    {
        parameter.addListener (&host);
    }

    // Members are destroyed in reverse order: the bridge, then host, then the processor with the
    // parameter. The listener has to be removed here, before host goes.
    ~BridgeFixture() { parameter.removeListener (&host); }

    BareProcessor processor;
    juce::AudioParameterFloat& parameter { processor.hold (std::make_unique<juce::AudioParameterFloat> ("drive", "Drive", 0.0f, 1.0f, 0.5f)) };
    GestureCounter host;
    HostGestureBridge bridge { parameter };
};
} // namespace

TEST (HostGestureBridge, DirectGesturesReachTheHostAtOnceWhenItHoldsTheParameter)
{
    struct Case { bool direct, held; int expected; };
    const Case cases[] = { { true, true, 1 }, { false, true, 0 }, { true, false, 0 } };

    for (const auto& c : cases)
    {
        const DirectGestures mode (c.direct);
        BridgeFixture f;
        juce::AudioParameterFloat loose ("loose", "Loose", 0.0f, 1.0f, 0.5f);
        loose.addListener (&f.host);
        // loose belongs to no processor, so its bridge is not connected. The same host counter
        // listens to both parameters, which lets one set of checks serve either bridge.
        HostGestureBridge looseBridge (loose);
        auto& bridge = c.held ? f.bridge : looseBridge;

        EXPECT_EQ (bridge.isConnected(), c.held);
        bridge.beginDirect();
        EXPECT_EQ (f.host.begins.load(), c.expected) << c.direct << c.held;
        bridge.endDirect();
        EXPECT_EQ (f.host.ends.load(), c.expected) << c.direct << c.held;

        loose.removeListener (&f.host);
    }
}

TEST (HostGestureBridge, AGestureOpenedUntilRestEndsAtTheFirstPollAfterTheRest)
{
    BridgeFixture f;
    const juce::uint32 set = 5000;

    f.bridge.openUntilRest();
    f.bridge.openUntilRest(); // a later change: still one host gesture
    EXPECT_EQ (f.host.begins.load(), 1);
    EXPECT_TRUE (f.bridge.isHostGestureOpen());

    struct Poll { juce::uint32 now; bool gestureRunning; bool expectOpen; };
    const Poll polls[] = {
        { set + 10, false, true },
        { set + 99, false, true },
        { set + 150, true, true },   // a gesture runs: held
        { set + 150, false, false }, // rested
        { set + 400, false, false },
    };

    for (const auto& p : polls)
    {
        // With set at 5000, the gesture is still open at 5099 and ends at 5150, but not while
        // another gesture is running.
        f.bridge.poll (p.now, set, p.gestureRunning);
        EXPECT_EQ (f.bridge.isHostGestureOpen(), p.expectOpen) << p.now - set;
    }

    EXPECT_EQ (f.host.begins.load(), 1);
    EXPECT_EQ (f.host.ends.load(), 1);
    EXPECT_FALSE (f.bridge.isWaitingForRest());
}

TEST (HostGestureBridge, RestIsMeasuredAcrossTheClocksWrap)
{
    BridgeFixture f;
    // 0x40 (64) ms before the 32-bit counter returns to 0. The second poll's time is therefore
    // 0x30, smaller than set, yet unsigned subtraction still gives 0x70.
    const juce::uint32 set = 0xffffffc0u;

    f.bridge.openUntilRest();
    f.bridge.poll (set + 0x30u, set, false); // 48 ms later
    EXPECT_TRUE (f.bridge.isHostGestureOpen());
    f.bridge.poll (set + 0x70u, set, false); // 112 ms later, past the wrap
    EXPECT_FALSE (f.bridge.isHostGestureOpen());
}

TEST (HostGestureBridge, AnOpenGestureIsHeldUntilItIsLeftToRest)
{
    BridgeFixture f;

    f.bridge.open();
    f.bridge.open();
    // Long past any rest and with no gesture running, but open() alone does not put the gesture
    // under the rest rule. The same poll ends it after openUntilRest().
    f.bridge.poll (100000, 0, false);
    EXPECT_TRUE (f.bridge.isHostGestureOpen());
    EXPECT_EQ (f.host.begins.load(), 1);

    // The gesture's end hands it to the rest rule.
    f.bridge.openUntilRest();
    EXPECT_EQ (f.host.begins.load(), 1);
    f.bridge.poll (100000, 0, false);
    EXPECT_EQ (f.host.ends.load(), 1);
}

TEST (HostGestureBridge, AudioThreadRequestsOpenTheGestureOnTheMessageThread)
{
    BridgeFixture f;

    std::thread audio ([&] { f.bridge.requestFromAudioThread(); });
    audio.join();

    // The request has been made in full, as the thread is joined, but the host hears nothing until
    // it is taken on this thread.
    EXPECT_EQ (f.host.begins.load(), 0);
    f.bridge.takeAudioThreadRequest();
    EXPECT_EQ (f.host.begins.load(), 1);
    EXPECT_TRUE (f.bridge.isWaitingForRest());
    EXPECT_TRUE (f.host.onMessageThread.load());

    // Taken once.
    f.bridge.poll (100000, 0, false);
    // The poll has ended the gesture, so a request that was still pending would open a second one
    // here.
    f.bridge.takeAudioThreadRequest();
    EXPECT_EQ (f.host.begins.load(), 1);
    EXPECT_EQ (f.host.ends.load(), 1);

    // A parameter no host holds has nothing to open.
    juce::AudioParameterFloat loose ("loose", "Loose", 0.0f, 1.0f, 0.5f);
    HostGestureBridge looseBridge (loose);
    looseBridge.requestFromAudioThread();
    looseBridge.takeAudioThreadRequest();
    EXPECT_FALSE (looseBridge.isHostGestureOpen());
}
