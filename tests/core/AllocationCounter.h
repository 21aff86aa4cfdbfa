#pragma once

#include <atomic>

// The test program replaces the global allocation functions (operator new and the C
// allocator, in InternalPluginRealtimeTest.cpp) with versions that count the calls a thread
// makes while it holds a ScopedAllocationCounter.
namespace alloctest
{
extern thread_local bool countingAllocations;
extern std::atomic<int> allocationCount;

// Counts the allocations made by the calling thread while it lives.
struct ScopedAllocationCounter
{
    ScopedAllocationCounter() noexcept { countingAllocations = true; }
    ~ScopedAllocationCounter() noexcept { countingAllocations = false; }
};
} // namespace alloctest
