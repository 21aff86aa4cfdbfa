#pragma once

// The allocation counter of the test program (defined with the replaced
// allocation functions in InternalPluginRealtimeTest.cpp): allocations made
// by the calling thread while counting is on.
namespace alloccount
{
void setCounting (bool on) noexcept;
int getCount() noexcept;

// Counts the allocations made by the calling thread while it lives.
struct Scope
{
    Scope() noexcept { setCounting (true); }
    ~Scope() noexcept { setCounting (false); }
};
} // namespace alloccount
