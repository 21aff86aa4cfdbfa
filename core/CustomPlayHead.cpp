/*
 * Keeps one song position that a single writer updates and other threads copy. Both kinds of
 * update, the own clock's advance and the copy from the host, run between beginWrite and endWrite,
 * which hold a counter odd meanwhile; a reader retries when the counter was odd or has moved.
 * Tempo requests wait apart in an atomic slot until the next update takes them.
 */
#include "core/CustomPlayHead.h"

#include <cmath>

namespace
{
// The time signature, with 4/4 for one that is missing or unusable.
juce::AudioPlayHead::TimeSignature usableSignature (const juce::AudioPlayHead::PositionInfo& p) noexcept
{
    if (const auto sig = p.getTimeSignature(); sig && sig->numerator > 0 && sig->denominator > 0)
        return *sig;

    return { 4, 4 };
}
} // namespace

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
    // The count turns odd before any field changes; the release fence keeps the writes that follow
    // from showing first.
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

            // An unchanged count means no update began during the copy.
            if (sequence.load (std::memory_order_relaxed) == before)
                break;
        }

        std::this_thread::yield();
    }

    // A tempo still waiting for an update overlays the copy, so it shows at once.
    const float bpm = pendingBpm.load (std::memory_order_relaxed);

    if (bpm > 0.0f)
        copy.setBpm (bpm);

    return copy;
}

void CustomPlayHead::setBpm (float bpm)
{
    // Zero marks the empty slot, so it is never stored; NaN fails the first test.
    if (bpm > 0.0f && std::isfinite (bpm))
        pendingBpm.store (bpm, std::memory_order_relaxed);
}

void CustomPlayHead::takePendingTempo() noexcept
{
    // Reading and emptying in one step keeps a tempo set at the same moment from being lost.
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
        // At 120 bpm and 48000 Hz, 480 samples advance 120 / 60 / 48000 * 480 = 0.02 quarter
        // notes.
        const float advance = (float) bpm * (1.0f / 60.0f) * (1.0f / sampleRate) * (float) numSamples;
        position.setPpqPosition (lastPpq + (double) advance);
    }
    else
    {
        position.setPpqPosition (lastPpq);
    }

    const double ppq = *position.getPpqPosition();
    const double barStart = position.getPpqPositionOfLastBarStart().orFallback (0.0);
    // In 4/4, with the bar start at 0 and ppq at 9, floor (9 / 4) * 4 moves the bar start to 8.
    const double barLength = getQuarterNotesPerBar (position);

    // Whole bars on from the last bar start, so bar lines off the quarter
    // note grid (7/8) stay where they are.
    if (ppq - barStart > barLength)
        position.setPpqPositionOfLastBarStart (barStart + std::floor ((ppq - barStart) / barLength) * barLength);

    if (sampleRate > 0.0f)
        position.setTimeInSeconds ((double) *position.getTimeInSamples() / (double) sampleRate);

    endWrite();
}

void CustomPlayHead::copyHostPosition (juce::AudioPlayHead* host)
{
    if (host == nullptr)
        return;

    // Asked before beginWrite, so readers don't wait on the host and the early return cannot leave
    // the counter odd.
    const auto hostPosition = host->getPosition();

    if (! hostPosition.hasValue())
        return;

    const auto& h = *hostPosition;

    beginWrite();
    takePendingTempo();

    if (auto sig = h.getTimeSignature())
        position.setTimeSignature (*sig);

    // The host's tempo replaces one just taken from the slot, which stays only when the host
    // reports none.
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

    // A missing bar start becomes 0, not the previous one.
    position.setPpqPositionOfLastBarStart (h.getPpqPositionOfLastBarStart().orFallback (0.0));

    position.setFrameRate (h.getFrameRate());
    position.setTimeInSeconds (h.getTimeInSeconds());
    position.setTimeInSamples (h.getTimeInSamples());

    endWrite();
}

double CustomPlayHead::getQuarterNotesPerBar (const PositionInfo& p) noexcept
{
    const auto sig = usableSignature (p);
    return (double) sig.numerator * 4.0 / (double) sig.denominator;
}

int CustomPlayHead::getBeatsPerBar (const PositionInfo& p) noexcept
{
    return usableSignature (p).numerator;
}

int CustomPlayHead::getBeatInBar (const PositionInfo& p) noexcept
{
    const auto sig = usableSignature (p);
    const double ppq = p.getPpqPosition().orFallback (0.0);

    // fmod would turn an infinity into NaN, whose conversion to int is undefined.
    if (! std::isfinite (ppq))
        return 1;

    // Quarter notes into the bar, positive for a pre-roll position before 0.
    const double barLength = getQuarterNotesPerBar (p);
    double inBar = std::fmod (ppq, barLength);

    if (inBar < 0.0)
        inBar += barLength;

    // In 6/8 at ppq 4, inBar is 1, so 1 * 8 / 4 = 2 gives beat 3. The limit catches a tiny
    // negative ppq that rounds up to a full bar.
    const int beat = (int) std::floor (inBar * (double) sig.denominator / 4.0);
    return juce::jlimit (0, sig.numerator - 1, beat) + 1;
}
