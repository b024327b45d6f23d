// The counting global allocator behind AllocationsDuring.
#include "tests/support/alloc/counting_allocator.h"

#include <atomic>
#include <cstdlib>
#include <new>
#include <thread>

namespace {

// Replaces the ordinary global new and delete operators with versions built on malloc and free
// that add each request to one shared counter. AllocationsDuring reads that counter before and
// after the work and returns the difference. While a FailingAllocationsOnOtherThreads object
// lives, a flag and a stored thread id make the same operators refuse requests from other threads.
std::atomic<long> g_allocations{0};
std::atomic<bool> g_failOtherThreads{false};
std::atomic<std::thread::id> g_unfailingThread{};

bool FailsHere()
{
    // The acquire load pairs with the release store in the constructor below: a thread that sees
    // the flag set also sees the id stored before it, so the id itself can be read relaxed.
    return g_failOtherThreads.load(std::memory_order_acquire) &&
           std::this_thread::get_id() != g_unfailingThread.load(std::memory_order_relaxed);
}

void* CountedAllocation(std::size_t size)
{
    // Counted before the outcome is known, so a refused request still shows up in
    // AllocationsDuring.
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (FailsHere())
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so a request for zero
    // bytes asks for one.
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

} // namespace

void* operator new(std::size_t size)
{
    return CountedAllocation(size);
}
void* operator new[](std::size_t size)
{
    return CountedAllocation(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return FailsHere() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return FailsHere() ? nullptr : std::malloc(size == 0 ? 1 : size);
}
void operator delete(void* memory) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept
{
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept
{
    std::free(memory);
}

long TestSupport::AllocationsDuring(const std::function<void()>& work)
{
    const long before = g_allocations.load();
    work();
    return g_allocations.load() - before;
}

TestSupport::FailingAllocationsOnOtherThreads::FailingAllocationsOnOtherThreads()
{
    g_unfailingThread.store(std::this_thread::get_id(), std::memory_order_relaxed);
    g_failOtherThreads.store(true, std::memory_order_release);
}

TestSupport::FailingAllocationsOnOtherThreads::~FailingAllocationsOnOtherThreads()
{
    g_failOtherThreads.store(false, std::memory_order_release);
}
