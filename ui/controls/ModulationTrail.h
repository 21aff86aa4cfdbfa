#pragma once

#include <JuceHeader.h>

#include <array>

// What a control shows of a parameter's recent modulation: while modulation
// runs, a ring of its last upper and lower offsets; once it stops, a trail of
// those offsets that fades out. Fed once per display tick.
//
// States: idle (nothing to show), modulating (the ring fills) and fading
// (the trail fades by 0.9 per tick until it falls below 0.001). Modulating
// again drops the trail. Message thread.
class ModulationTrail
{
public:
    static constexpr int size = 48;
    static constexpr float fadePerTick = 0.9f;
    static constexpr float fadeFloor = 0.001f;
    static constexpr float silence = 1.0e-6f;

    // One tick with the current upper and lower offsets (normalised). True
    // when what is shown changed.
    bool push (float upper, float lower) noexcept;

    void clear() noexcept;

    bool isModulating() const noexcept { return ringCount > 0; }
    bool isFading() const noexcept { return trailLength > 0; }
    int getRingCount() const noexcept { return ringCount; }
    int getTrailLength() const noexcept { return trailLength; }
    float getFade() const noexcept { return trailFade; }

    // Calls fn (upper, lower, alpha) for each entry to draw, oldest first:
    // the fading trail, else the ring's newest entries. Older entries are
    // fainter: alpha = (i / count * step + 0.005), times the fade for the trail.
    template <typename Fn>
    void forEachEntry (float step, Fn&& fn) const
    {
        if (trailLength > 0)
        {
            for (int i = 0; i < trailLength; ++i)
                fn (trailUpper[(size_t) i], trailLower[(size_t) i],
                    ((float) i / (float) trailLength * step + 0.005f) * trailFade);
        }
        else if (ringCount > 0)
        {
            const int n = juce::jmin (ringCount, size);

            for (int i = 0; i < n; ++i)
            {
                const auto index = (size_t) ((i + ringCount - n) % size);
                fn (ringUpper[index], ringLower[index], (float) i / (float) n * step + 0.005f);
            }
        }
    }

private:
    std::array<float, size> ringUpper {}, ringLower {};
    int ringCount = 0;
    std::array<float, size> trailUpper {}, trailLower {};
    int trailLength = 0;
    float trailFade = 0.0f;
};
