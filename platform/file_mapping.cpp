// File mappings through mmap and mremap inside address space held with an inaccessible anonymous
// mapping, and positioned writes through pwrite.
#include "platform/file_mapping.h"

#include <algorithm>
#include <cerrno>

#include <sys/mman.h>
#include <unistd.h>

namespace Platform {

namespace {

// Holding address space costs no memory, only room in the process's address range (which a
// thread checker cuts to a few terabytes): a value file may grow to this size, or to eight times
// its first size, without its mapping moving.
constexpr qint64 kSmallestReservation = qint64(256) << 20;
constexpr qint64 kReservationFactor = 8;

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

// Inaccessible address space of the given size; null when refused.
uchar* HoldAddressSpace(qint64 bytes)
{
    void* held =
        mmap(nullptr, size_t(bytes), PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    return held == MAP_FAILED ? nullptr : static_cast<uchar*>(held);
}

qint64 ReservationFor(qint64 bytes)
{
    return WholePages(std::max(kSmallestReservation, bytes * kReservationFactor));
}

} // namespace

FileMapping MapFileShared(int descriptor, qint64 bytes)
{
    FileMapping mapping;
    if (descriptor < 0 || bytes <= 0) {
        errno = EINVAL;
        return mapping;
    }
    const qint64 reservation = ReservationFor(bytes);
    if (uchar* held = HoldAddressSpace(reservation)) {
        void* mapped = mmap(held, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED,
                            descriptor, 0);
        if (mapped != MAP_FAILED) {
            mapping.address = held;
            mapping.bytes = bytes;
            mapping.reserved = reservation;
            return mapping;
        }
        const int error = errno;
        munmap(held, size_t(reservation));
        errno = error;
        return mapping;
    }
    // No space to hold: a plain mapping, which moves when it grows.
    void* mapped = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0);
    if (mapped == MAP_FAILED)
        return mapping;
    mapping.address = static_cast<uchar*>(mapped);
    mapping.bytes = bytes;
    mapping.reserved = WholePages(bytes);
    return mapping;
}

bool UnmapFile(const FileMapping& mapping)
{
    if (!mapping.address || mapping.reserved <= 0)
        return false;
    return munmap(mapping.address, size_t(std::max(mapping.reserved, mapping.bytes))) == 0;
}

bool GrowFileMapping(int descriptor, FileMapping& mapping, qint64 newBytes)
{
    if (!mapping.address || descriptor < 0 || newBytes < mapping.bytes) {
        errno = EINVAL;
        return false;
    }
    const qint64 mappedPages = WholePages(mapping.bytes);
    if (newBytes <= mapping.reserved) {
        // The pages past the mapped ones replace held space; the kernel joins them to the mapping.
        if (newBytes > mappedPages &&
            mmap(mapping.address + mappedPages, size_t(newBytes - mappedPages),
                 PROT_READ | PROT_WRITE, MAP_SHARED | MAP_FIXED, descriptor,
                 off_t(mappedPages)) == MAP_FAILED)
            return false;
        mapping.bytes = newBytes;
        return true;
    }
    // Beyond the held space: move the mapping, page tables and all, into new room.
    const qint64 reservation = ReservationFor(newBytes);
    if (uchar* held = HoldAddressSpace(reservation)) {
        void* moved = mremap(mapping.address, size_t(mappedPages), size_t(newBytes),
                             MREMAP_MAYMOVE | MREMAP_FIXED, held);
        if (moved == MAP_FAILED) {
            const int error = errno;
            munmap(held, size_t(reservation));
            errno = error;
            return false;
        }
        if (mapping.reserved > mappedPages)
            munmap(mapping.address + mappedPages, size_t(mapping.reserved - mappedPages));
        mapping = {held, newBytes, reservation};
        return true;
    }
    void* moved = mremap(mapping.address, size_t(mappedPages), size_t(newBytes), MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        return false;
    if (mapping.reserved > mappedPages)
        munmap(mapping.address + mappedPages, size_t(mapping.reserved - mappedPages));
    mapping = {static_cast<uchar*>(moved), newBytes, WholePages(newBytes)};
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
