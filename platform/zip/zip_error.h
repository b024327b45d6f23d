// What went wrong in a ZIP operation, in the kit's terms and the system's.
#pragma once

#include <QString>

namespace Platform {

struct ZipError {
    // The kind of failure, from the ZipFailure list; None while nothing failed.
    int kind = 0;
    // errno of a failed system call, 0 when the failure was not the system's.
    int systemCode = 0;
    // The kit's own description, for the log.
    QString text;
};

// Kinds of ZIP failures that callers tell apart.
enum ZipFailure {
    kZipNone = 0,
    kZipSystem,      // a file could not be opened, read, written or renamed (see systemCode)
    kZipNotArchive,  // not a ZIP file, or its directory contradicts its entries
    kZipDamaged,     // an entry's data fails its CRC or cannot be decompressed
    kZipUnsupported, // an entry is encrypted or uses a method the kit cannot decompress
    kZipCancelled,   // the caller's cancel answer stopped the write
    kZipOther,       // any other failure of the kit (memory, invalid use, internal)
};

} // namespace Platform
