#pragma once

#include <array>
#include <cmath>
#include <complex>
#include <limits>

/**
    The frequency response of a linear one-sample update with N state values, found by
    probing it: next = A state + B input, output = C state + D input, then
    H (z) = D + C (z I - A)^-1 B at z = e^(j omega). The filters use it for their display,
    running the same update as the audio path with its saturations at their small-signal slope,
    so the display is the exact small-signal response, leaks and all.

    Step: double (const std::array<double, N>& state, double input, std::array<double, N>& next),
    returning the output sample.
*/
template <size_t N, typename Step>
std::complex<double> stateSpaceResponse (Step&& step, double omega)
{
    using Complex = std::complex<double>;
    std::array<double, N> zero {}, next {};

    std::array<Complex, N> b {};
    const double d = step (zero, 1.0, next);
    for (size_t i = 0; i < N; ++i)
        b[i] = next[i];

    // m = z I - A, solved against b by Gaussian elimination with partial pivoting.
    std::array<std::array<Complex, N>, N> m {};
    std::array<double, N> c {};
    const Complex z = std::polar (1.0, omega);

    for (size_t j = 0; j < N; ++j)
    {
        std::array<double, N> unit {};
        unit[j] = 1.0;
        c[j] = step (unit, 0.0, next);

        for (size_t i = 0; i < N; ++i)
            m[i][j] = (i == j ? z : Complex (0.0)) - next[i];
    }

    for (size_t col = 0; col < N; ++col)
    {
        size_t pivot = col;
        for (size_t r = col + 1; r < N; ++r)
            if (std::abs (m[r][col]) > std::abs (m[pivot][col]))
                pivot = r;

        if (std::abs (m[pivot][col]) < 1.0e-300)
            return Complex (std::numeric_limits<double>::infinity());

        std::swap (m[pivot], m[col]);
        std::swap (b[pivot], b[col]);

        for (size_t r = col + 1; r < N; ++r)
        {
            const Complex f = m[r][col] / m[col][col];
            for (size_t k = col; k < N; ++k)
                m[r][k] -= f * m[col][k];
            b[r] -= f * b[col];
        }
    }

    std::array<Complex, N> x {};
    for (size_t r = N; r-- > 0;)
    {
        Complex sum = b[r];
        for (size_t k = r + 1; k < N; ++k)
            sum -= m[r][k] * x[k];
        x[r] = sum / m[r][r];
    }

    Complex h = d;
    for (size_t i = 0; i < N; ++i)
        h += c[i] * x[i];
    return h;
}
