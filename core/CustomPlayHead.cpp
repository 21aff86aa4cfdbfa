#include "core/CustomPlayHead.h"

CustomPlayHead::CustomPlayHead()
{
    position.setTimeSignature (juce::AudioPlayHead::TimeSignature { 4, 4 });
    position.setBpm (120.0);
    position.setFrameRate (juce::AudioPlayHead::FrameRate().withBaseRate (30));
    position.setPpqPosition (0.0);
    position.setPpqPositionOfLastBarStart (0.0);
    position.setIsPlaying (true);
}

void CustomPlayHead::beginWrite() noexcept
{
    sequence.fetch_add (1, std::memory_order_acq_rel);
    std::atomic_thread_fence (std::memory_order_release);
}

void CustomPlayHead::endWrite() noexcept
{
    std::atomic_thread_fence (std::memory_order_release);
    sequence.fetch_add (1, std::memory_order_release);
}

juce::Optional<juce::AudioPlayHead::PositionInfo> CustomPlayHead::getPosition() const
{
    PositionInfo copy;

    for (;;)
    {
        const auto before = sequence.load (std::memory_order_acquire);

        if ((before & 1u) == 0)
        {
            copy = position;
            std::atomic_thread_fence (std::memory_order_acquire);

            if (sequence.load (std::memory_order_relaxed) == before)
                break;
        }

        std::this_thread::yield();
    }

    const float bpm = pendingBpm.load (std::memory_order_relaxed);

    if (bpm > 0.0f)
        copy.setBpm (bpm);

    return copy;
}

void CustomPlayHead::setBpm (float bpm)
{
    if (bpm > 0.0f && std::isfinite (bpm))
        pendingBpm.store (bpm, std::memory_order_relaxed);
}

void CustomPlayHead::takePendingTempo() noexcept
{
    const float bpm = pendingBpm.exchange (0.0f, std::memory_order_relaxed);

    if (bpm > 0.0f)
        position.setBpm (bpm);
}

void CustomPlayHead::advancePosition (int numSamples, float sampleRate) noexcept
{
    beginWrite();
    takePendingTempo();

    position.setIsPlaying (true);
    position.setTimeInSamples (position.getTimeInSamples().orFallback (0) + numSamples);

    lastPpq = position.getPpqPosition().orFallback (0.0);
    const double bpm = position.getBpm().orFallback (120.0);

    if (sampleRate > 0.0f)
    {
        const float advance = (float) bpm * (1.0f / 60.0f) * (1.0f / sampleRate) * (float) numSamples;
        position.setPpqPosition (lastPpq + (double) advance);
    }
    else
    {
        position.setPpqPosition (lastPpq);
    }

    const double ppq = *position.getPpqPosition();
    const double barStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);
    const int numerator = position.getTimeSignature() ? position.getTimeSignature()->numerator : 4;

    if (ppq - barStart > (double) numerator)
        position.setPpqPositionOfLastBarStart ((double) (juce::int64) ppq);

    if (sampleRate > 0.0f)
        position.setTimeInSeconds ((double) *position.getTimeInSamples() / (double) sampleRate);

    endWrite();
}

void CustomPlayHead::copyHostPosition (juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;

    const auto hostPosition = host->getPosition();

    if (! hostPosition.hasValue())
        return;

    const auto& h = *hostPosition;

    beginWrite();
    takePendingTempo();

    if (auto sig = h.getTimeSignature())
        position.setTimeSignature (*sig);

    if (auto bpm = h.getBpm())
        position.setBpm (*bpm);
    else
        position.setBpm (position.getBpm().orFallback (120.0));

    position.setIsPlaying (h.getIsPlaying());
    position.setIsRecording (h.getIsRecording());
    position.setIsLooping (h.getIsLooping());

    const double ppq = h.getPpqPosition().orFallback (lastPpq);
    position.setPpqPosition (ppq);
    lastPpq = ppq;

    position.setPpqPositionOfLastBarStart (h.getPpqPositionOfLastBarStart().orFallback (0.0));

    position.setFrameRate (h.getFrameRate());
    position.setTimeInSeconds (h.getTimeInSeconds());
    position.setTimeInSamples (h.getTimeInSamples());

    endWrite();
}

int CustomPlayHead::getBeatsPerBar (const PositionInfo& p) noexcept
{
    if (auto sig = p.getTimeSignature())
        return sig->numerator;

    return 4;
}

int CustomPlayHead::getBeatInBar (const PositionInfo& p) noexcept
{
    const double ppq = p.getPpqPosition().orFallback (0.0);
    const int n = p.getTimeSignature() ? p.getTimeSignature()->numerator : 4;

    if (n == 0)
        return 1;

    // Positive modulo, so a pre-roll position before 0 still gives 1..n.
    const int beat = ((int) (float) ppq) % n;
    return (beat < 0 ? beat + std::abs (n) : beat) + 1;
}
