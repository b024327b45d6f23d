// The reader over libzip. Extraction writes through a plain descriptor opened without
// following links, so a link planted where a file belongs cannot redirect the data.
#include "platform/zip/zip_reader.h"

#include "platform/zip/zip_kit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

namespace Platform {
namespace {

constexpr std::size_t kReadBufferSize = 65536;

bool WriteAll(int fd, const char* data, std::int64_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<std::size_t>(size));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += written;
        size -= written;
    }
    return true;
}

} // namespace

struct ZipReader::State {
    zip_t* archive = nullptr;
    ZipError error;
    std::vector<char> buffer;
    // The folder the last extraction made or found.
    QString lastFolder;
};

ZipReader::ZipReader() : m_state(std::make_unique<State>()) {}

ZipReader::~ZipReader()
{
    Close();
}

bool ZipReader::Open(const QString& path)
{
    Close();
    m_state->error = ZipError();
    m_state->archive = OpenZipArchive(path, ZIP_RDONLY | ZIP_CHECKCONS, m_state->error);
    return m_state->archive != nullptr;
}

void ZipReader::Close()
{
    if (m_state->archive)
        zip_discard(m_state->archive);
    m_state->archive = nullptr;
    m_state->lastFolder.clear();
}

int ZipReader::EntryCount() const
{
    if (!m_state->archive)
        return 0;
    const zip_int64_t count = zip_get_num_entries(m_state->archive, 0);
    return count > INT32_MAX ? INT32_MAX : static_cast<int>(count);
}

bool ZipReader::Entry(int index, ZipEntryInfo& info)
{
    if (!m_state->archive || index < 0) {
        m_state->error = ZipErrorFromCode(ZIP_ER_INVAL);
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_state->archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
        return false;
    }
    info = ZipEntryInfo();
    if (stat.valid & ZIP_STAT_NAME)
        info.name = QString::fromUtf8(stat.name);
    if (stat.valid & ZIP_STAT_SIZE)
        info.size = stat.size;
    if (stat.valid & ZIP_STAT_COMP_SIZE)
        info.compressedSize = stat.comp_size;
    if (stat.valid & ZIP_STAT_COMP_METHOD)
        info.method = stat.comp_method;
    if (stat.valid & ZIP_STAT_ENCRYPTION_METHOD)
        info.encrypted = stat.encryption_method != ZIP_EM_NONE;
    info.methodSupported = zip_compression_method_supported(info.method, 0) != 0;
    info.isFolder = info.name.endsWith(QLatin1Char('/'));
    return true;
}

int ZipReader::Find(const QString& name) const
{
    if (!m_state->archive)
        return -1;
    const zip_int64_t index = zip_name_locate(m_state->archive, name.toUtf8().constData(), 0);
    return index < 0 || index > INT32_MAX ? -1 : static_cast<int>(index);
}

bool ZipReader::Read(int index, const Sink& sink)
{
    if (!m_state->archive || index < 0) {
        m_state->error = ZipErrorFromCode(ZIP_ER_INVAL);
        return false;
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(m_state->archive, static_cast<zip_uint64_t>(index), 0, &stat) != 0) {
        m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
        return false;
    }
    const std::uint64_t stated = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
    zip_file_t* file = zip_fopen_index(m_state->archive, static_cast<zip_uint64_t>(index), 0);
    if (!file) {
        m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
        return false;
    }
    m_state->buffer.resize(kReadBufferSize);
    bool ok = true;
    std::uint64_t delivered = 0;
    // The CRC and the size are compared only when the data has been read to its end; a bomb
    // would be inflated whole by then, so the stated size is held to on the way.
    for (;;) {
        const zip_int64_t got = zip_fread(file, m_state->buffer.data(), m_state->buffer.size());
        if (got < 0) {
            m_state->error = ZipErrorFrom(zip_file_get_error(file));
            ok = false;
            break;
        }
        if (got == 0)
            break;
        if (static_cast<std::uint64_t>(got) > stated - delivered) {
            m_state->error = ZipErrorFromCode(ZIP_ER_COMPRESSED_DATA);
            m_state->error.text = QStringLiteral("Entry inflates past its stated size of %1 bytes")
                                      .arg(static_cast<qulonglong>(stated));
            ok = false;
            break;
        }
        delivered += static_cast<std::uint64_t>(got);
        if (!sink(m_state->buffer.data(), got)) {
            ok = false;
            break;
        }
    }
    const int closed = zip_fclose(file);
    if (ok && closed != 0) {
        m_state->error = ZipErrorFromCode(closed);
        ok = false;
    }
    return ok;
}

bool ZipReader::ExtractTo(int index, const QString& folder, const QString& relativePath,
                          const Guard& guard)
{
    const QString path = folder + QLatin1Char('/') + relativePath;
    const QString parent = QFileInfo(path).absolutePath();
    const auto makeParent = [&] {
        errno = 0;
        if (!QDir().mkpath(parent)) {
            m_state->error = ZipSystemError(errno, QStringLiteral("Cannot create ") + parent);
            return false;
        }
        m_state->lastFolder = parent;
        return true;
    };
    // Entries come folder by folder: the folder made for one entry is there for the next,
    // unless something took it away meanwhile.
    const bool madeBefore = parent == m_state->lastFolder;
    if (!madeBefore && !makeParent())
        return false;
    const QByteArray encoded = QFile::encodeName(path);
    const auto openFile = [&encoded] {
        return ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                      0666);
    };
    int fd = openFile();
    if (fd < 0 && errno == ENOENT && madeBefore) {
        if (!makeParent())
            return false;
        fd = openFile();
    }
    if (fd < 0) {
        m_state->error = ZipSystemError(errno, QStringLiteral("Cannot write ") + path);
        return false;
    }
    int writeErrno = 0;
    bool stopped = false;
    std::int64_t written = 0;
    bool ok = Read(index, [&](const char* data, std::int64_t size) {
        if (guard && !guard(written, size)) {
            stopped = true;
            return false;
        }
        if (!WriteAll(fd, data, size)) {
            writeErrno = errno;
            return false;
        }
        written += size;
        return true;
    });
    if (::close(fd) != 0 && ok) {
        writeErrno = errno;
        ok = false;
    }
    if (writeErrno != 0)
        m_state->error = ZipSystemError(writeErrno, QStringLiteral("Cannot write ") + path);
    else if (stopped)
        m_state->error = ZipError{kZipCancelled, 0, QStringLiteral("Stopped writing ") + path};
    if (!ok)
        ::unlink(encoded.constData());
    return ok;
}

const ZipError& ZipReader::Error() const
{
    return m_state->error;
}

} // namespace Platform
