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
// room to grow in place; the address is null on failure (errno tells why).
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

} // namespace Platform
