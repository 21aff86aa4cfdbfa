#pragma once

#include <array>
#include <vector>

// Band-limited step residuals (minimum-phase, from a windowed sinc) at eleven
// bandwidths, for correcting the restarts of a hard-synced wave. Each level
// starts near 1 and falls to 0: multiplied by the size of a jump and added
// after it, it replaces the jump by a band-limited one.
// Built once per process on first use; read-only afterwards, so any thread may
// use it.
class MinBlepTable
{
public:
    static constexpr int numLevels = 11;
    static constexpr int masterLength = 161;   // 2 * 10 zero crossings * 8 + 1

    static const MinBlepTable& getInstance();

    const float* getLevel (int level) const noexcept;
    int getLength (int level) const noexcept;

    // Relative cutoff of a level (0.9 halving per level, clamped to 0.001..1).
    static double getCutoff (int level) noexcept;

    // 1 minus the minimum-phase band-limited step: starts at 1, ends near 0.
    static std::vector<double> makeMasterStep();

private:
    MinBlepTable();

    std::array<std::vector<float>, numLevels> levels;
};
