// Raising events must not touch the heap. This program replaces the global allocator with a
// counting one, so it runs apart from the other foundation tests.
#include "foundation/events.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <new>
#include <vector>

namespace {

std::atomic<long> g_allocations{0};

void* CountedAllocation(std::size_t size)
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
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
    return std::malloc(size == 0 ? 1 : size);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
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

namespace {

struct Source {};
struct CountEventArgs : ZEventArgs {
    int calls = 0;
};

class Counter : public ZEventHandlerHost {
public:
    void OnCount(Source&, CountEventArgs& args) { ++args.calls; }
    void OnValue(int value) { total += value; }
    int total = 0;
};

long AllocationsDuring(const std::function<void()>& work)
{
    const long before = g_allocations.load();
    work();
    return g_allocations.load() - before;
}

TEST(EventAllocation, CountingAllocatorSeesHeapUse)
{
    EXPECT_GE(AllocationsDuring([] {
                  int* volatile kept = new int(1); // volatile: the pair may not be elided
                  delete kept;
              }),
              1);
}

TEST(EventAllocation, RaiseDoesNotAllocate)
{
    for (int subscribers : {0, 1, 8}) {
        SCOPED_TRACE(subscribers);
        ZEvent<Source&, CountEventArgs&> event;
        ZEvent<int, ZNullTypelist> valueEvent;
        std::vector<Counter> counters(static_cast<std::size_t>(subscribers));
        for (Counter& counter : counters) {
            event.AddDelegate(&counter, &Counter::OnCount);
            valueEvent.AddDelegate(&counter, &Counter::OnValue);
        }
        Source source;
        CountEventArgs args;

        const long allocations = AllocationsDuring([&] {
            event.Raise(source, args);
            valueEvent.Raise(2);
        });

        EXPECT_EQ(allocations, 0);
        EXPECT_EQ(args.calls, subscribers);
        for (const Counter& counter : counters)
            EXPECT_EQ(counter.total, 2);
    }
}

} // namespace
