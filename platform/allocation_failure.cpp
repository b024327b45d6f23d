// Failed allocations: the reserve, the log line and the program's handler.
#include "platform/allocation_failure.h"

#include <QtGlobal>

#include <atomic>
#include <cstdio>
#include <mutex>

#include <malloc.h>
#include <sys/mman.h>

namespace Platform {

namespace {

// Arenas of the heap; threads beyond them share.
constexpr int kHeapArenas = 4;

// Room for a message box and the log line, and for the work to unwind.
constexpr std::size_t kReserveBytes = std::size_t(32) << 20;

std::atomic<AllocationFailureHandler> g_handler{nullptr};
std::atomic<int> g_failures{0};
std::mutex g_reserveMutex;
void* g_reserve = nullptr;

} // namespace

void LetGoOfAllocationReserve() noexcept
{
    std::lock_guard<std::mutex> lock(g_reserveMutex);
    if (g_reserve) {
        munmap(g_reserve, kReserveBytes);
        g_reserve = nullptr;
    }
}

void SetAllocationFailureHandler(AllocationFailureHandler handler)
{
    g_handler.store(handler, std::memory_order_release);
}

void ReportAllocationFailure(const char* work) noexcept
{
    LetGoOfAllocationReserve();
    g_failures.fetch_add(1, std::memory_order_relaxed);
    const char* what = work ? work : "the work under way";
    try {
        qWarning("Not enough memory for %s: it has stopped", what);
    } catch (...) {
        std::fprintf(stderr, "Not enough memory for %s: it has stopped\n", what);
    }
    if (const AllocationFailureHandler handler = g_handler.load(std::memory_order_acquire)) {
        try {
            handler(what);
        } catch (...) {
            std::fprintf(stderr, "Not enough memory to tell the user about %s\n", what);
        }
    }
}

int AllocationFailureCount()
{
    return g_failures.load(std::memory_order_relaxed);
}

void LimitHeapArenas()
{
#if defined(M_ARENA_MAX)
    mallopt(M_ARENA_MAX, kHeapArenas);
#endif
}

void HoldAllocationReserve()
{
    std::lock_guard<std::mutex> lock(g_reserveMutex);
    if (g_reserve)
        return;
    // Address space only: nothing is touched, so it costs no memory, but it counts against an
    // address-space limit until let go of.
    void* held =
        mmap(nullptr, kReserveBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    g_reserve = held == MAP_FAILED ? nullptr : held;
}

} // namespace Platform
