#pragma once

#include <atomic>

/**
    The test program counts the allocations (operator new and the C allocator) a thread
    makes while it is inside a ScopedAllocationCounter. Tests of real-time code wrap the
    audio-thread calls in one and compare allocationCount before and after.

    A normal build replaces the global allocation functions with counting ones. Under
    AddressSanitizer or ThreadSanitizer, which bring their own allocator, the counter is
    called from the sanitizer's allocation hooks instead.
*/
namespace testalloc
{
// Allocations counted so far, by all threads together.
extern std::atomic<int> allocationCount;

// False when the sanitizer refused the counting hooks (nothing would be counted).
bool isCounting() noexcept;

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
