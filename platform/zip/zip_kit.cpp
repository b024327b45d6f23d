// Sorting libzip's error codes into the failures callers tell apart.
#include "platform/zip/zip_kit.h"

#include <QFile>

#include <cerrno>

namespace Platform {
namespace {

int KindOfZipCode(int code)
{
    switch (code) {
    case ZIP_ER_OK:
        return kZipNone;
    case ZIP_ER_NOZIP:
    case ZIP_ER_INCONS:
    case ZIP_ER_MULTIDISK:
    // An archive read with its consistency checked that names one entry twice: its directory
    // contradicts itself. (The writer never adds a name twice.)
    case ZIP_ER_EXISTS:
        return kZipNotArchive;
    case ZIP_ER_CRC:
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
    case ZIP_ER_EOF:
        return kZipDamaged;
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_WRONGPASSWD:
        return kZipUnsupported;
    case ZIP_ER_CANCELLED:
        return kZipCancelled;
    case ZIP_ER_NOENT:
    case ZIP_ER_RENAME:
    case ZIP_ER_CLOSE:
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_WRITE:
    case ZIP_ER_OPEN:
    case ZIP_ER_TMPOPEN:
    case ZIP_ER_REMOVE:
    case ZIP_ER_TELL:
        return kZipSystem;
    default:
        return kZipOther;
    }
}

// The system error that a kit failure without errno stands for.
int SystemCodeOfZipCode(int code)
{
    switch (code) {
    case ZIP_ER_NOENT:
        return ENOENT;
    default:
        return EIO;
    }
}

} // namespace

zip_t* OpenZipArchive(const QString& path, int flags, ZipError& result)
{
    // Through a file source, so that a failure keeps the system's error code.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source =
        zip_source_file_create(QFile::encodeName(path).constData(), 0, -1, &error);
    zip_t* archive = source ? zip_open_from_source(source, flags, &error) : nullptr;
    if (!archive) {
        if (source)
            zip_source_free(source);
        result = ZipErrorFrom(&error);
    }
    zip_error_fini(&error);
    return archive;
}

ZipError ZipErrorFrom(zip_error_t* error)
{
    ZipError result;
    const int code = zip_error_code_zip(error);
    result.kind = KindOfZipCode(code);
    result.text = QString::fromUtf8(zip_error_strerror(error));
    if (result.kind == kZipSystem) {
        const int system =
            zip_error_system_type(error) == ZIP_ET_SYS ? zip_error_code_system(error) : 0;
        result.systemCode = system != 0 ? system : SystemCodeOfZipCode(code);
    }
    return result;
}

ZipError ZipErrorFromCode(int zipCode)
{
    zip_error_t error;
    zip_error_init_with_code(&error, zipCode);
    ZipError result = ZipErrorFrom(&error);
    zip_error_fini(&error);
    return result;
}

ZipError ZipSystemError(int errnoValue, const QString& text)
{
    ZipError result;
    result.kind = kZipSystem;
    result.systemCode = errnoValue != 0 ? errnoValue : EIO;
    result.text = text;
    return result;
}

} // namespace Platform
