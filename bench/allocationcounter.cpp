/*
 * Replaces the malloc family and the global operator new and delete with versions that count
 * allocations and then pass them on to glibc. A benchmark reads the totals before and after a
 * stretch of code and takes the difference. operator new goes through malloc, so one such call
 * raises both counters.
 */
#include "allocationcounter.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
// Relaxed order is enough throughout, as the counters are plain totals and order no other data.
std::atomic<std::size_t> g_allocations{0};
std::atomic<std::size_t> g_mallocs{0};
}

// The glibc entry points behind the replaced names; calling malloc from its own replacement would
// recurse.
extern "C" void *__libc_malloc(size_t);
extern "C" void *__libc_calloc(size_t, size_t);
extern "C" void *__libc_realloc(void *, size_t);

extern "C" void *malloc(size_t n)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(n);
}

extern "C" void *calloc(size_t n, size_t size)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}

extern "C" void *realloc(void *p, size_t n)
{
    g_mallocs.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, n);
}

namespace kivobench {
std::size_t allocationCount()
{
    return g_allocations.load(std::memory_order_relaxed);
}

std::size_t mallocCount()
{
    return g_mallocs.load(std::memory_order_relaxed);
}
} // namespace kivobench

void *operator new(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    // new must return a non-null pointer even for size 0, while malloc(0) may return null.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void *operator new[](std::size_t size)
{
    // Counted once, in the forwarded call.
    return operator new(size);
}

void operator delete(void *p) noexcept
{
    std::free(p);
}

void operator delete[](void *p) noexcept
{
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void *p, std::size_t) noexcept
{
    std::free(p);
}
