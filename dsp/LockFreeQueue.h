#pragma once

#include <JuceHeader.h>

// A queue of floats from one writer thread (the audio thread) to one reader
// thread (a drawing thread or the message thread), without locks: the
// framework's AbstractFifo keeps the read and write positions as atomics.
// Reference-counted, so a reader can keep the queue alive after its writer
// has gone.
//
// The queue holds at most capacity - 1 samples. A push offers the newest
// samples and keeps what fits into the free room; samples that do not fit are
// dropped (never written over queued ones), so a reader always meets whole,
// ordered runs of samples.
//
// push runs on the writer only, pop, readIntoRing and discard on the reader
// only; getNumReady and getFreeSpace anywhere. setSize must not run while
// either side is active.
class LockFreeQueue : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<LockFreeQueue>;

    static constexpr int defaultCapacity = 1000;

    LockFreeQueue();
    explicit LockFreeQueue (int capacity);
    ~LockFreeQueue() override;

    // Empties the queue and gives it room for capacity - 1 samples (at least 1),
    // zeroed storage.
    void setSize (int capacity);
    int getCapacity() const noexcept { return fifo.getTotalSize(); }

    // Writer: offers the newest min (n, capacity - 1) samples and queues those
    // of them that fit, the newest kept. Returns the number queued.
    int push (const float* samples, int n) noexcept;
    // Writer: queues one value when there is room; returns false when full.
    bool push (float value) noexcept { return push (&value, 1) == 1; }

    // Reader: copies up to n of the oldest queued samples into dest, in
    // order, and frees them. Places of dest beyond the count read keep their
    // contents. Returns the number read (0 for n <= 0).
    int pop (float* dest, int n) noexcept;

    // Reader: reads everything queued into ring from index on, wrapping to 0
    // at the ring's end. When more is queued than the ring holds, the oldest
    // surplus is dropped first. An index past the ring wraps. Returns the
    // number read, 0 when index < 0 or the ring is empty.
    int readIntoRing (juce::Array<float>& ring, int index) noexcept;

    // Reader: frees up to n of the oldest samples unread; returns how many.
    int discard (int n) noexcept;

    int getNumReady() const noexcept { return fifo.getNumReady(); }
    int getFreeSpace() const noexcept { return fifo.getFreeSpace(); }

private:
    juce::AbstractFifo fifo;
    juce::Array<float> buffer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LockFreeQueue)
};
