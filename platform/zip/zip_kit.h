// Shared by the writer and the reader: libzip's errors in our terms. Included by this folder's
// sources only.
#pragma once

#include "platform/zip/zip_error.h"

#include <zip.h>

namespace Platform {

// Opens the archive at path with libzip's open flags; null and the error on failure.
zip_t* OpenZipArchive(const QString& path, int flags, ZipError& error);
ZipError ZipErrorFrom(zip_error_t* error);
ZipError ZipErrorFromCode(int zipCode);
// A failed system call outside the kit; errno when it was set, else EIO.
ZipError ZipSystemError(int errnoValue, const QString& text);

} // namespace Platform
