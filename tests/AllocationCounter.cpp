/*
 * Counts the allocations of threads that have asked for it. Depending on the build, either the
 * replaced global allocation functions or the sanitizer's hook call noteAllocation, which adds to
 * one shared atomic if the calling thread's flag is set. ScopedAllocationCounter only switches
 * that flag and never resets the total, so callers compare values from before and after. Freeing
 * is not counted.
 */
#include "tests/AllocationCounter.h"

#include <cstdlib>
#include <new>

// AddressSanitizer and ThreadSanitizer bring their own allocator: there the
// counter listens to their allocation hooks instead of replacing malloc.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
 #define PIXELGRIND_COUNT_THROUGH_SANITIZER 1
#elif defined(__has_feature)
 #if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
  #define PIXELGRIND_COUNT_THROUGH_SANITIZER 1
 #endif
#endif

#ifndef PIXELGRIND_COUNT_THROUGH_SANITIZER
 #define PIXELGRIND_COUNT_THROUGH_SANITIZER 0
#endif

#if PIXELGRIND_COUNT_THROUGH_SANITIZER
 #if __has_include(<sanitizer/allocator_interface.h>)
  #include <sanitizer/allocator_interface.h>
 #else
// The sanitizer runtimes' interface, for compilers that ship no header of it.
extern "C" int __sanitizer_install_malloc_and_free_hooks (void (*mallocHook) (const volatile void*, size_t),
                                                         void (*freeHook) (const volatile void*));
 #endif
#endif

namespace
{
// A flag and not a depth, so scopes on one thread must not be nested: the end of the inner one
// would stop the counting for the outer one.
thread_local bool countingAllocations = false;

inline void noteAllocation() noexcept
{
    // Relaxed order is enough for a bare count. Nothing on this path may allocate, or it would
    // call itself again.
    if (countingAllocations)
        testalloc::allocationCount.fetch_add (1, std::memory_order_relaxed);
}
} // namespace

std::atomic<int> testalloc::allocationCount { 0 };

testalloc::ScopedAllocationCounter::ScopedAllocationCounter() noexcept  { countingAllocations = true; }
testalloc::ScopedAllocationCounter::~ScopedAllocationCounter() noexcept { countingAllocations = false; }

#if PIXELGRIND_COUNT_THROUGH_SANITIZER

namespace
{
// Called by the sanitizer's allocator for every malloc, calloc, realloc,
// aligned allocation and operator new, on the allocating thread.
void onSanitizerMalloc (const volatile void*, size_t) { noteAllocation(); }
void onSanitizerFree (const volatile void*) {}

// Installed before main, so every test sees the hooks in place.
const bool hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc, onSanitizerFree) != 0;
} // namespace

bool testalloc::isCounting() noexcept { return hooksInstalled; }

#else

bool testalloc::isCounting() noexcept { return true; }

extern "C"
{
// The C library's own entry points. The replacements below have to call these, since calling
// malloc from malloc would recurse without end.
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);

void* malloc (size_t size)
{
    noteAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    noteAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Counts one per call, even if the block can grow in place.
    noteAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    __libc_free (p);
}
}

void* operator new (std::size_t size)
{
    noteAllocation();

    // Calls __libc_malloc and not malloc, which would count the same allocation twice. A size of 0
    // becomes 1, because operator new must not return null for an empty request.
    if (auto* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* operator new[] (std::size_t size)
{
    // No count here: the single-object form already notes it, so one new[] adds one.
    return operator new (size);
}

void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    noteAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* operator new[] (std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new (size, tag);
}

// Each form of delete frees with __libc_free, matching the __libc_malloc behind each form of new.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }

#endif
