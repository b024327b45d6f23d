// Shared read-write mappings of whole files by their descriptor, with address space held beyond
// them so that a growth extends them in place; and writes at a file offset that spare the page
// faults of filling a mapping.
#pragma once

#include <QtGlobal>

namespace Platform {

struct FileMapping {
    uchar* address = nullptr;
    // The file's bytes mapped from address on.
    qint64 bytes = 0;
    // Address space held from address on, at least bytes; the part past the mapped pages is
    // inaccessible until a growth maps the file into it.
    qint64 reserved = 0;
};

// Maps the first `bytes` of the open file for reading and writing, shared with the file, with
// room to grow in place; the address is null on failure (errno tells why). The room is a few
// times the file's bytes, within a budget that all mappings share; it shrinks, down to none,
// when the system refuses to hold that much.
FileMapping MapFileShared(int descriptor, qint64 bytes);
// Lets go of the mapping and the space held for it.
bool UnmapFile(const FileMapping& mapping);
// Extends the mapping to `newBytes` of the file (already that large). Within the held space the
// file's next pages are mapped behind the others and nothing moves; beyond it the mapping moves
// to new room with its pages still mapped, so nothing read or written before faults again.
// False when the system refuses: the mapping is then untouched and still valid.
bool GrowFileMapping(int descriptor, FileMapping& mapping, qint64 newBytes);
// Writes all bytes at the offset without moving the file position; false when any could not be
// written.
bool WriteFileAt(int descriptor, qint64 offset, const void* data, qint64 bytes);

// Inaccessible address space of the given size from the system; null when refused. What a
// holder returns is let go of with munmap.
uchar* HoldAddressSpace(qint64 bytes);
// Where the mappings get the space they hold: the system, unless a holder is set (a test's,
// that refuses as a system under an address-space limit does). Null restores the system.
using AddressSpaceHolder = uchar* (*)(qint64 bytes);
void SetAddressSpaceHolder(AddressSpaceHolder holder);

// The room that all mappings together may hold beyond their files' pages: a gigabyte, or a
// sixteenth of the process's address-space limit when that is less. A negative budget
// restores that default.
qint64 FileMappingRoomBudget();
void SetFileMappingRoomBudget(qint64 bytes);

// What the live mappings hold: their count, the file bytes they map and the address space they
// hold in all (mapped pages and room).
struct FileMappingFigures {
    qint64 mappings = 0;
    qint64 mappedBytes = 0;
    qint64 heldBytes = 0;
};
FileMappingFigures GetFileMappingFigures();

} // namespace Platform
