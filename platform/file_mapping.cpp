// File mappings through mmap and mremap inside address space held with an inaccessible anonymous
// mapping, and positioned writes through pwrite.
#include "platform/file_mapping.h"

#include <algorithm>
#include <atomic>
#include <cerrno>

#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace Platform {

namespace {

// Holding address space costs no memory, but it is room that the heap, thread stacks and the
// display's shared images can no longer have, and a process may be limited to a few gigabytes
// of it. A mapping holds room for its file to grow to twice its size without moving; past that
// it moves (mremap takes the page tables along, so nothing faults again). The room is bounded
// per mapping and, for all mappings together, by a budget; a program of ten thousand small
// value files holds little more than their pages.
constexpr qint64 kGrowthFactor = 2;
constexpr qint64 kLargestRoom = qint64(256) << 20;
constexpr qint64 kDefaultRoomBudget = qint64(1) << 30;
// The share of an address-space limit that the room may take.
constexpr qint64 kLimitShare = 16;

std::atomic<AddressSpaceHolder> g_holder{nullptr};
std::atomic<qint64> g_budget{-1};
// Room held beyond the mapped pages, over all live mappings.
std::atomic<qint64> g_room{0};
std::atomic<qint64> g_mappings{0};
std::atomic<qint64> g_mappedBytes{0};
std::atomic<qint64> g_heldBytes{0};

qint64 FileMappingPageSize()
{
    static const qint64 size = std::max<long>(sysconf(_SC_PAGESIZE), 4096);
    return size;
}

qint64 WholePages(qint64 bytes)
{
    const qint64 page = FileMappingPageSize();
    return (bytes + page - 1) / page * page;
}

qint64 PagesWithin(qint64 bytes)
{
    const qint64 page = FileMappingPageSize();
    return std::max<qint64>(bytes, 0) / page * page;
}

uchar* Hold(qint64 bytes)
{
    const AddressSpaceHolder holder = g_holder.load(std::memory_order_acquire);
    return holder ? holder(bytes) : HoldAddressSpace(bytes);
}

// Claims up to `wanted` bytes of room from the budget; the whole pages granted.
qint64 ClaimRoom(qint64 wanted)
{
    const qint64 budget = FileMappingRoomBudget();
    qint64 room = g_room.load(std::memory_order_relaxed);
    for (;;) {
        const qint64 granted = PagesWithin(std::min(wanted, budget - room));
        if (granted <= 0)
            return 0;
        if (g_room.compare_exchange_weak(room, room + granted, std::memory_order_relaxed))
            return granted;
    }
}

void ReturnRoom(qint64 bytes)
{
    if (bytes > 0)
        g_room.fetch_sub(bytes, std::memory_order_relaxed);
}

struct Held {
    uchar* address = nullptr;
    qint64 bytes = 0;
};

// Holds the pages a mapping needs plus room behind them: as much room as it is due and the
// budget allows, halved while the system refuses. Null when the system refuses even room for
// the pages alone; the room granted stays claimed for the mapping.
Held HoldWithRoom(qint64 pages)
{
    qint64 room = ClaimRoom(std::min(pages * (kGrowthFactor - 1), kLargestRoom));
    for (;;) {
        if (uchar* held = Hold(pages + room))
            return {held, pages + room};
        if (room == 0)
            return {};
        const qint64 less = PagesWithin(room / 2);
        ReturnRoom(room - less);
        room = less;
    }
}

void Count(const FileMapping& mapping, int sign)
{
    g_mappings.fetch_add(sign, std::memory_order_relaxed);
    g_mappedBytes.fetch_add(sign * mapping.bytes, std::memory_order_relaxed);
    g_heldBytes.fetch_add(sign * mapping.reserved, std::memory_order_relaxed);
}

qint64 RoomOf(const FileMapping& mapping)
{
    return std::max<qint64>(mapping.reserved - WholePages(mapping.bytes), 0);
}

} // namespace

uchar* HoldAddressSpace(qint64 bytes)
{
    if (bytes <= 0)
        return nullptr;
    void* held =
        mmap(nullptr, size_t(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return held == MAP_FAILED ? nullptr : static_cast<uchar*>(held);
}

void SetAddressSpaceHolder(AddressSpaceHolder holder)
{
    g_holder.store(holder, std::memory_order_release);
}

qint64 FileMappingRoomBudget()
{
    const qint64 set = g_budget.load(std::memory_order_relaxed);
    if (set >= 0)
        return set;
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        return std::min(kDefaultRoomBudget, qint64(limit.rlim_cur / kLimitShare));
    return kDefaultRoomBudget;
}

void SetFileMappingRoomBudget(qint64 bytes)
{
    g_budget.store(bytes < 0 ? -1 : bytes, std::memory_order_relaxed);
}

FileMappingFigures GetFileMappingFigures()
{
    FileMappingFigures figures;
    figures.mappings = g_mappings.load(std::memory_order_relaxed);
    figures.mappedBytes = g_mappedBytes.load(std::memory_order_relaxed);
    figures.heldBytes = g_heldBytes.load(std::memory_order_relaxed);
    return figures;
}

FileMapping MapFileShared(int descriptor, qint64 bytes)
{
    FileMapping mapping;
    if (descriptor < 0 || bytes <= 0) {
        errno = EINVAL;
        return mapping;
    }
    const qint64 pages = WholePages(bytes);
    const Held held = HoldWithRoom(pages);
    if (held.address) {
        void* mapped = mmap(held.address, size_t(bytes), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_FIXED, descriptor, 0);
        if (mapped == MAP_FAILED) {
            const int error = errno;
            munmap(held.address, size_t(held.bytes));
            ReturnRoom(held.bytes - pages);
            errno = error;
            return mapping;
        }
        mapping = {held.address, bytes, held.bytes};
        Count(mapping, 1);
        return mapping;
    }
    // No space to hold: a plain mapping, which moves when it grows.
    void* mapped = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED)
        return mapping;
    mapping = {static_cast<uchar*>(mapped), bytes, pages};
    Count(mapping, 1);
    return mapping;
}

bool UnmapFile(const FileMapping& mapping)
{
    if (!mapping.address || mapping.reserved <= 0)
        return false;
    if (munmap(mapping.address, size_t(std::max(mapping.reserved, mapping.bytes))) != 0)
        return false;
    ReturnRoom(RoomOf(mapping));
    Count(mapping, -1);
    return true;
}

bool GrowFileMapping(int descriptor, FileMapping& mapping, qint64 newBytes)
{
    if (!mapping.address || descriptor < 0 || newBytes < mapping.bytes) {
        errno = EINVAL;
        return false;
    }
    const qint64 mappedPages = WholePages(mapping.bytes);
    const qint64 newPages = WholePages(newBytes);
    if (newBytes <= mapping.reserved) {
        // The pages past the mapped ones replace held space; the kernel joins them to the mapping.
        if (newBytes > mappedPages &&
            mmap(mapping.address + mappedPages, size_t(newBytes - mappedPages),
                 PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, descriptor,
                 off_t(mappedPages)) == MAP_FAILED)
            return false;
        ReturnRoom(std::min(newPages, mapping.reserved) - mappedPages);
        g_mappedBytes.fetch_add(newBytes - mapping.bytes, std::memory_order_relaxed);
        mapping.bytes = newBytes;
        return true;
    }
    // Beyond the held space: move the mapping, page tables and all, into new room.
    const Held held = HoldWithRoom(newPages);
    FileMapping moved{nullptr, newBytes, 0};
    if (held.address) {
        void* to = mremap(mapping.address, size_t(mappedPages), size_t(newBytes),
                          MREMAP_MAYMOVE | MREMAP_FIXED, held.address);
        if (to == MAP_FAILED) {
            const int error = errno;
            munmap(held.address, size_t(held.bytes));
            ReturnRoom(held.bytes - newPages);
            errno = error;
            return false;
        }
        moved.address = held.address;
        moved.reserved = held.bytes;
    } else {
        void* to = mremap(mapping.address, size_t(mappedPages), size_t(newBytes), MREMAP_MAYMOVE);
        if (to == MAP_FAILED)
            return false;
        moved.address = static_cast<uchar*>(to);
        moved.reserved = newPages;
    }
    if (mapping.reserved > mappedPages)
        munmap(mapping.address + mappedPages, size_t(mapping.reserved - mappedPages));
    ReturnRoom(RoomOf(mapping));
    Count(mapping, -1);
    mapping = moved;
    Count(mapping, 1);
    return true;
}

bool WriteFileAt(int descriptor, qint64 offset, const void* data, qint64 bytes)
{
    if (descriptor < 0 || offset < 0 || bytes < 0)
        return false;
    const char* from = static_cast<const char*>(data);
    while (bytes > 0) {
        const ssize_t written = pwrite(descriptor, from, size_t(bytes), off_t(offset));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (written == 0)
            return false;
        from += written;
        offset += written;
        bytes -= written;
    }
    return true;
}

} // namespace Platform
