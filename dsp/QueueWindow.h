#pragma once

#include <JuceHeader.h>

#include "dsp/LockFreeQueue.h"

// The reading end of a LockFreeQueue that always yields a full window of the
// latest W samples: it keeps the last W samples it has read in a circular
// history, so a read that finds only a few new samples still returns W of
// them (the older ones from earlier reads, zeros at first).
//
// Reader thread only. The queue is held by reference, so the writer may go
// away first.
class QueueWindow
{
public:
    QueueWindow() = default;
    explicit QueueWindow (LockFreeQueue::Ptr q) : queue (std::move (q)) {}

    // Replaces the queue; the history is kept (callers reset it with clear
    // when the new queue carries a different signal).
    void setQueue (LockFreeQueue::Ptr q) { queue = std::move (q); }
    LockFreeQueue* getQueue() const noexcept { return queue.get(); }

    // Zeroes the history.
    void clear();

    // Takes everything queued (keeping only the newest W when more is
    // queued) and writes the last W samples into dest, oldest first. A change
    // of W starts a new, zeroed history. Returns the number of new samples.
    int readLatest (float* dest, int W);

    int getNumReady() const noexcept { return queue != nullptr ? queue->getNumReady() : 0; }

    LockFreeQueue::Ptr queue;
    juce::Array<float> history;
    int writeIndex = 0;
};
