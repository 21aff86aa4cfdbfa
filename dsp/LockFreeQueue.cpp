/*
 * Moves floats between the callers' arrays and a circular buffer whose read and write positions
 * the fifo holds. Push, pop and readIntoRing share one order: ask the fifo for a region, which
 * comes as two runs when it wraps past the buffer's end, copy the runs, then report them finished.
 * That last step makes new samples visible to the reader or hands places back to the writer, so it
 * must follow the copies.
 */
#include "dsp/LockFreeQueue.h"

LockFreeQueue::LockFreeQueue()
    : LockFreeQueue (defaultCapacity)
{
}

LockFreeQueue::LockFreeQueue (int capacity)
    : fifo (juce::jmax (2, capacity))
{
    buffer.insertMultiple (0, 0.0f, fifo.getTotalSize());
}

LockFreeQueue::~LockFreeQueue() = default;

void LockFreeQueue::setSize (int capacity)
{
    // The fifo keeps one place empty to tell full from empty, so 2 is the smallest size that can
    // hold a sample.
    capacity = juce::jmax (2, capacity);
    fifo.setTotalSize (capacity);
    fifo.reset();

    buffer.clearQuick();
    buffer.insertMultiple (0, 0.0f, capacity);
}

int LockFreeQueue::push (const float* samples, int n) noexcept
{
    if (samples == nullptr || n <= 0)
        return 0;

    // The newest samples of those offered that fit.
    const int w = juce::jmin (n, fifo.getTotalSize() - 1, fifo.getFreeSpace());

    if (w <= 0)
        return 0;

    // With n = 10 and w = 4 this skips 6, so samples 6 to 9 are queued.
    samples += n - w;

    int start1, size1, start2, size2;
    fifo.prepareToWrite (w, start1, size1, start2, size2);

    auto* data = buffer.getRawDataPointer();

    if (size1 > 0)
        juce::FloatVectorOperations::copy (data + start1, samples, size1);

    if (size2 > 0)
        juce::FloatVectorOperations::copy (data + start2, samples + size1, size2);

    fifo.finishedWrite (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::pop (float* dest, int n) noexcept
{
    if (dest == nullptr || n <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);

    const auto* data = buffer.getRawDataPointer();

    if (size1 > 0)
        juce::FloatVectorOperations::copy (dest, data + start1, size1);

    if (size2 > 0)
        juce::FloatVectorOperations::copy (dest + size1, data + start2, size2);

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::discard (int n) noexcept
{
    if (n <= 0)
        return 0;

    int start1, size1, start2, size2;
    fifo.prepareToRead (n, start1, size1, start2, size2);
    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}

int LockFreeQueue::readIntoRing (juce::Array<float>& ring, int index) noexcept
{
    const int length = ring.size();

    if (index < 0 || length <= 0)
        return 0;

    index %= length;

    // Only the reader takes samples out, so these q stay available while the writer goes on; later
    // arrivals wait for the next call.
    int q = fifo.getNumReady();

    if (q > length)
    {
        discard (q - length);
        q = length;
    }

    int start1, size1, start2, size2;
    fifo.prepareToRead (q, start1, size1, start2, size2);

    const auto* data = buffer.getRawDataPointer();
    auto* out = ring.getRawDataPointer();
    int w = index;

    // w carries over from the first run to the second. With length 8 and index 6, a run of 5 fills
    // places 6 and 7, then 0 to 2.
    const auto copyRun = [&] (const float* source, int count)
    {
        while (count > 0)
        {
            const int chunk = juce::jmin (count, length - w);
            juce::FloatVectorOperations::copy (out + w, source, chunk);
            source += chunk;
            count -= chunk;
            w = (w + chunk) % length;
        }
    };

    copyRun (data + start1, size1);
    copyRun (data + start2, size2);

    fifo.finishedRead (size1 + size2);
    return size1 + size2;
}
