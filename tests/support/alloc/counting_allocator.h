// Counts heap allocations for the programs that check a hot path allocates nothing. Linking this
// replaces the global allocator, so only such programs of their own link it.
#pragma once

#include <functional>

namespace TestSupport {

// The number of allocations made while `work` ran (on any thread).
long AllocationsDuring(const std::function<void()>& work);

} // namespace TestSupport
