/*
 * Builds and serves a set of step residuals that smooth jumps in a waveform. makeMasterStep turns
 * a windowed sinc into a minimum-phase impulse by way of its cepstrum, then integrates that into
 * one master curve. The constructor stretches the master to a length per level, longer for lower
 * cutoffs, and fades out each tail. Callers go through getInstance and must pair getLevel with
 * getLength for the same level, since lengths differ.
 */
#include "modulation/MinBlepTable.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace
{
constexpr double pi = 3.14159265358979323846;

using Complex = std::complex<double>;

// Direct transforms: the table is built once and has only 161 points.
std::vector<Complex> dft (const std::vector<Complex>& x, bool inverse)
{
    const size_t n = x.size();
    const double sign = inverse ? 1.0 : -1.0;
    std::vector<Complex> out (n);

    for (size_t k = 0; k < n; ++k)
    {
        Complex sum;

        for (size_t j = 0; j < n; ++j)
        {
            // Reducing k * j modulo n in integers keeps the angle within one turn, so large
            // products cost no precision.
            const double angle = sign * 2.0 * pi * (double) ((k * j) % n) / (double) n;
            sum += x[j] * Complex (std::cos (angle), std::sin (angle));
        }

        out[k] = inverse ? sum / (double) n : sum;
    }

    return out;
}
} // namespace

std::vector<double> MinBlepTable::makeMasterStep()
{
    const int m = masterLength;

    // Windowed sinc over -9..9.
    std::vector<Complex> signal ((size_t) m);

    for (int k = 0; k < m; ++k)
    {
        const double x = -9.0 + (double) k / (m - 1) * 18.0;
        // At the middle point, k = 80, x is exactly 0 and sin(x)/x would be 0/0, so its limit of 1
        // is used.
        const double sinc = x == 0.0 ? 1.0 : std::sin (pi * x) / (pi * x);
        const double window = 0.42 - 0.5 * std::cos (2.0 * pi * k / (m - 1))
                                    + 0.08 * std::cos (4.0 * pi * k / (m - 1));
        signal[(size_t) k] = sinc * window;
    }

    // Real cepstrum. A bin of zero magnitude would give -infinity: floor it.
    auto spectrum = dft (signal, false);

    for (auto& bin : spectrum)
        bin = std::log (std::max (std::abs (bin), 1.0e-30));

    auto cepstrum = dft (spectrum, true);

    for (auto& value : cepstrum)
        value = value.real();

    // Fold into the minimum-phase cepstrum.
    std::vector<Complex> folded ((size_t) m);
    folded[0] = cepstrum[0];

    for (int k = 1; k < m / 2; ++k)
        folded[(size_t) k] = 2.0 * cepstrum[(size_t) k];

    if (m % 2 == 0)
        folded[(size_t) (m / 2)] = cepstrum[(size_t) (m / 2)];

    auto minimumPhase = dft (folded, false);

    // Undoes the logarithm: the real part restores the magnitude, and the imaginary part, created
    // by the folding, becomes the minimum phase.
    for (auto& bin : minimumPhase)
        bin = std::exp (bin.real()) * Complex (std::cos (bin.imag()), std::sin (bin.imag()));

    const auto impulse = dft (minimumPhase, true);

    // Integrate into a step, normalise, and turn it into the residual 1 - step.
    std::vector<double> step ((size_t) m);
    double sum = 0.0;

    for (int k = 0; k < m; ++k)
    {
        sum += impulse[(size_t) k].real();
        step[(size_t) k] = sum;
    }

    const double last = step.back() != 0.0 ? step.back() : 1.0;

    for (auto& value : step)
        value /= last;

    const double first = step.front();

    // The normalised step ends at 1, so this gives exactly 1 at the first point and the small
    // value of first at the last.
    for (auto& value : step)
        value = 1.0 + first - value;

    return step;
}

double MinBlepTable::getCutoff (int level) noexcept
{
    static constexpr double cutoffs[numLevels] = { 0.9, 0.45, 0.225, 0.112, 0.056, 0.028,
                                                   0.014, 0.007, 0.0035, 0.00175, 0.000875 };
    level = std::clamp (level, 0, numLevels - 1);
    // The lower clamp takes effect at the last level, where 0.000875 becomes 0.001.
    return std::clamp (cutoffs[level], 0.001, 1.0);
}

MinBlepTable::MinBlepTable()
{
    const auto master = makeMasterStep();

    for (int i = 0; i < numLevels; ++i)
    {
        // Level 0 gets 161 / 1.8, cut to 89 points; the last level gets about 80500.
        const int length = std::max (1, (int) (masterLength / (getCutoff (i) * 0.5 * 4.0)));
        auto& level = levels[(size_t) i];
        level.resize ((size_t) length);

        for (int k = 0; k < length; ++k)
        {
            const double position = (double) k * masterLength / length;
            // Levels longer than the master can land past its last point: with 178 points, k = 177
            // maps to about 160.1. Both indices then stay at 160.
            const int lower = std::min ((int) position, masterLength - 1);
            const int upper = std::min (lower + 1, masterLength - 1);
            const double t = position - lower;
            level[(size_t) k] = (float) (master[(size_t) lower] + (master[(size_t) upper] - master[(size_t) lower]) * t);
        }

        // Fade the last tenth out so the correction ends at 0.
        const int fadeStart = (int) (length * 0.9);

        // For 89 points the fade starts at 80 with a gain of 1 and reaches 1/9 at point 88.
        for (int k = fadeStart; k < length; ++k)
            level[(size_t) k] *= 1.0f - (float) (k - fadeStart) / (float) (length - fadeStart);
    }
}

const MinBlepTable& MinBlepTable::getInstance()
{
    // Initialisation of a local static is thread-safe in C++. The first caller pays for the whole
    // build, including its allocations.
    static const MinBlepTable table;
    return table;
}

const float* MinBlepTable::getLevel (int level) const noexcept
{
    return levels[(size_t) std::clamp (level, 0, numLevels - 1)].data();
}

int MinBlepTable::getLength (int level) const noexcept
{
    return (int) levels[(size_t) std::clamp (level, 0, numLevels - 1)].size();
}
