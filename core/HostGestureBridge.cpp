/*
 * Passes gestures to the host directly, or holds one host gesture open, with hostGestureOpen
 * keeping begin and end paired, until poll closes it.
 */
#include "core/HostGestureBridge.h"

std::atomic<bool> directHostGestures { true };

HostGestureBridge::HostGestureBridge (juce::AudioProcessorParameter& p) noexcept
    : parameter (p)
{
}

void HostGestureBridge::beginDirect()
{
    if (directHostGestures.load() && isConnected())
        parameter.beginChangeGesture();
}

void HostGestureBridge::endDirect()
{
    if (directHostGestures.load() && isConnected())
        parameter.endChangeGesture();
}

void HostGestureBridge::open()
{
    if (! hostGestureOpen)
    {
        parameter.beginChangeGesture();
        hostGestureOpen = true;
    }
}

void HostGestureBridge::openUntilRest()
{
    open();
    waitingForRest = true;
}

void HostGestureBridge::takeAudioThreadRequest()
{
    // The exchange clears the request even when the parameter isn't connected, so it is dropped
    // rather than kept for later.
    if (pendingRequest.exchange (false) && isConnected())
        openUntilRest();
}

void HostGestureBridge::poll (juce::uint32 nowMs, juce::uint32 lastChangeMs, bool gestureRunning)
{
    // The unsigned difference stays right when the millisecond counter wraps round to 0.
    if (! waitingForRest || nowMs - lastChangeMs < restMs || gestureRunning)
        return;

    if (hostGestureOpen)
    {
        parameter.endChangeGesture();
        hostGestureOpen = false;
    }

    waitingForRest = false;
}
