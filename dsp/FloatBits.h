#pragma once

#include <cstdint>
#include <cstring>

// The bits of a float and back, without undefined behaviour.
namespace FloatBits
{
inline std::uint32_t bitsOf (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof (b));
    return b;
}

inline float floatOf (std::uint32_t b) noexcept
{
    float x;
    std::memcpy (&x, &b, sizeof (x));
    return x;
}
} // namespace FloatBits
