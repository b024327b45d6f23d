// Raising events must not touch the heap. This program replaces the global allocator with a
// counting one, so it runs apart from the other foundation tests.
#include "foundation/events.h"

#include "tests/support/alloc/counting_allocator.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using TestSupport::AllocationsDuring;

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
