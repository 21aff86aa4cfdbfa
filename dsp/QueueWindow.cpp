#include "dsp/QueueWindow.h"

void QueueWindow::clear()
{
    // An empty history has no storage (a null pointer) to clear.
    if (! history.isEmpty())
        juce::FloatVectorOperations::clear (history.getRawDataPointer(), history.size());

    writeIndex = 0;
}

int QueueWindow::readLatest (float* dest, int W)
{
    if (W <= 0)
        return 0;

    if (history.size() != W)
    {
        history.clearQuick();
        history.insertMultiple (0, 0.0f, W);
        writeIndex = 0;
    }

    writeIndex = juce::jlimit (0, W - 1, writeIndex);

    // Drops the surplus beyond W (oldest first) and reads the rest in from
    // writeIndex on, wrapping at W.
    const int q = queue != nullptr ? queue->readIntoRing (history, writeIndex) : 0;
    writeIndex = (writeIndex + q) % W;

    if (dest != nullptr)
    {
        const auto* h = history.getRawDataPointer();
        const int tail = W - writeIndex;
        juce::FloatVectorOperations::copy (dest, h + writeIndex, tail);
        juce::FloatVectorOperations::copy (dest + tail, h, writeIndex);
    }

    return q;
}
