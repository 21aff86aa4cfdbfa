#pragma once

#include <JuceHeader.h>

#include <atomic>

// Whether parameter gestures call the host's begin and end of a gesture
// directly. Cleared by the processor's prepare step for hosts that need the
// gestures on the message thread (Bitwig Studio).
extern std::atomic<bool> directHostGestures;

// The gestures a host sees of one parameter. With directHostGestures set, a
// gesture's begin and end reach the host at once. Without it they reach the
// host on the message thread: a running gesture holds a host gesture open,
// and a change outside one is wrapped in a host gesture that ends once the
// value has rested (restMs after its last change) and no gesture runs. Only
// a parameter a host holds (one with a parameter index) has host gestures.
//
// Threads: beginDirect and endDirect where the gesture is made (at once in
// the host's begin and end); requestFromAudioThread on the audio thread
// (it only sets a flag); everything else on the message thread. Nothing
// here runs a timer: the owner's poll ends rested gestures.
class HostGestureBridge
{
public:
    static constexpr juce::uint32 restMs = 100;

    explicit HostGestureBridge (juce::AudioProcessorParameter& parameter) noexcept;

    // The host's begin or end of a gesture, when gestures go to it directly.
    void beginDirect();
    void endDirect();

    // Opens the host gesture (once) and leaves it open.
    void open();
    // Opens the host gesture (once); it ends at a poll after the value has rested.
    void openUntilRest();

    // A change made on the audio thread, to be wrapped in a host gesture that
    // ends after the value has rested.
    void requestFromAudioThread() noexcept { pendingRequest.store (true, std::memory_order_release); }
    // Opens the host gesture for a request of the audio thread.
    void takeAudioThreadRequest();

    // Ends the host gesture opened until rest once lastChangeMs lies restMs
    // before nowMs and no gesture runs.
    void poll (juce::uint32 nowMs, juce::uint32 lastChangeMs, bool gestureRunning);

    bool isHostGestureOpen() const noexcept { return hostGestureOpen; }
    bool isWaitingForRest() const noexcept { return waitingForRest; }
    // The parameter is held by a host (gestures reach it).
    bool isConnected() const noexcept { return parameter.getParameterIndex() != -1; }

private:
    juce::AudioProcessorParameter& parameter;

    // Message thread.
    bool hostGestureOpen = false;
    bool waitingForRest = false;
    std::atomic<bool> pendingRequest { false };

    JUCE_DECLARE_NON_COPYABLE (HostGestureBridge)
};
