// What becomes of an allocation that fails: the work that asked for it stops there, the log
// names it, and the user is told, while the program and what the experiment already held go on.
// Every thread's outermost work and every event runs through this, so that no failed allocation
// reaches the runtime's end of the process.
#pragma once

#include <cstddef>
#include <new>

namespace Platform {

// Called on the thread whose allocation failed, after the log line; it must not throw. The
// program sets one that tells the user; without one the log alone says it.
using AllocationFailureHandler = void (*)(const char* work);
void SetAllocationFailureHandler(AllocationFailureHandler handler);

// Lets go of the reserve, writes the log line that names the work and calls the handler.
void ReportAllocationFailure(const char* work) noexcept;
// Failures reported since the process started.
int AllocationFailureCount();

// Address space put aside for the report: let go of at a failure, so that the log line, the
// message and whatever ends the work have room even in a process that has used up its limit.
// Held again (once) by each call; the program calls it at start and after telling the user.
void HoldAllocationReserve();
// For work that answers a failed allocation itself (with an error of its own) rather than
// reporting it here.
void LetGoOfAllocationReserve() noexcept;

// The heap keeps a few arenas for all threads rather than one per thread up to eight per core:
// each arena holds 64 MB of address space, a gigabyte for the program's threads, which a
// process limited to a few gigabytes cannot spare. Called first thing, before any thread.
void LimitHeapArenas();

// Runs the work; a failed allocation inside it is reported and answered with false.
template <typename Work>
bool RunReportingAllocationFailure(const char* work, Work&& body)
{
    try {
        body();
        return true;
    } catch (const std::bad_alloc&) {
        ReportAllocationFailure(work);
        return false;
    }
}

} // namespace Platform
