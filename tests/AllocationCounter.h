#pragma once

#include <atomic>

/**
    The test program replaces the global allocation functions (operator new and the C
    allocator) with versions that count the calls a thread makes while it is inside a
    ScopedAllocationCounter. Tests of real-time code wrap the audio-thread calls in one and
    compare allocationCount before and after.
*/
namespace testalloc
{
// Allocations counted so far, by all threads together.
extern std::atomic<int> allocationCount;

// Counts the allocations made by the calling thread while it lives.
struct ScopedAllocationCounter
{
    ScopedAllocationCounter() noexcept;
    ~ScopedAllocationCounter() noexcept;
};

// Keeps the compiler from removing an allocation that a test makes only to be counted.
inline void keepAlive (const void* p) noexcept
{
    asm volatile ("" : : "g" (p) : "memory");
}
} // namespace testalloc
