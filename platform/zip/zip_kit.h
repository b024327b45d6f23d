// Shared by the writer and the reader: libzip's errors in our terms. Included by this folder's
// sources only.
#pragma once

#include "platform/zip/zip_error.h"

#include <zip.h>

namespace Platform {

ZipError ZipErrorFrom(zip_error_t* error);
ZipError ZipErrorFromCode(int zipCode);
// A failed system call outside the kit; errno when it was set, else EIO.
ZipError ZipSystemError(int errnoValue, const QString& text);

} // namespace Platform
