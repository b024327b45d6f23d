// Counts heap allocations for the programs that check a hot path allocates nothing. Linking this
// replaces the global allocator, so only such programs of their own link it.
#pragma once

#include <functional>

namespace TestSupport {

// The number of allocations made while `work` ran (on any thread).
long AllocationsDuring(const std::function<void()>& work);

// While one lives, every allocation through `new` made on a thread other than the one that
// made it fails with std::bad_alloc: a worker meets a process that has run out of memory,
// while the test's own thread goes on.
class FailingAllocationsOnOtherThreads {
public:
    FailingAllocationsOnOtherThreads();
    ~FailingAllocationsOnOtherThreads();
    FailingAllocationsOnOtherThreads(const FailingAllocationsOnOtherThreads&) = delete;
    FailingAllocationsOnOtherThreads& operator=(const FailingAllocationsOnOtherThreads&) = delete;
};

} // namespace TestSupport
