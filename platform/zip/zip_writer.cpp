// The writer over libzip. The kit reads the added files and writes the archive only in
// zip_close; progress and cancelling happen there, through C callbacks that must not throw.
#include "platform/zip/zip_writer.h"

#include "platform/leftovers.h"
#include "platform/zip/zip_kit.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <exception>

namespace Platform {

struct ZipWriter::State {
    zip_t* archive = nullptr;
    int entries = 0;
    // Where the archive goes, and where the kit writes it first.
    QString target;
    QString staging;
    ZipError error;
    const Progress* progress = nullptr;
    std::exception_ptr pending;

    void Discard()
    {
        if (archive)
            zip_discard(archive);
        archive = nullptr;
        entries = 0;
    }
};

namespace {

void OnZipProgress(zip_t*, double fraction, void* context)
{
    auto* state = static_cast<ZipWriter::State*>(context);
    if (state->pending || !state->progress || !*state->progress)
        return;
    try {
        (*state->progress)(fraction);
    } catch (...) {
        state->pending = std::current_exception();
    }
}

int OnZipCancel(zip_t*, void* context)
{
    return static_cast<ZipWriter::State*>(context)->pending ? 1 : 0;
}

// The name a write to `target` by process `pid` stages under.
QString StagingPath(const QFileInfo& target, qint64 pid)
{
    return target.absolutePath() + QStringLiteral("/.") + target.fileName() + QLatin1Char('.') +
           QString::number(pid) + QStringLiteral(".saving");
}

// What the writes of ended processes to `target` left: the staged archive, and the kit's own
// temporary file beside it (the staged name and six letters or digits).
void RemoveStagingLeftovers(const QFileInfo& target)
{
    const QRegularExpression pattern(
        QStringLiteral("\\.") + QRegularExpression::escape(target.fileName()) +
        QStringLiteral("\\.([0-9]+)\\.saving(?:\\.[A-Za-z0-9]{6})?"));
    RemoveLeftovers(target.absolutePath(), pattern, LeftoverKind::Files);
}

} // namespace

ZipWriter::ZipWriter() : m_state(std::make_unique<State>()) {}

ZipWriter::~ZipWriter()
{
    m_state->Discard();
}

bool ZipWriter::Create(const QString& path)
{
    m_state->Discard();
    m_state->error = ZipError();
    const QFileInfo target(path);
    RemoveStagingLeftovers(target);
    m_state->target = target.absoluteFilePath();
    m_state->staging = StagingPath(target, QCoreApplication::applicationPid());
    m_state->archive =
        OpenZipArchive(m_state->staging, ZIP_CREATE | ZIP_TRUNCATE, m_state->error);
    return m_state->archive != nullptr;
}

bool ZipWriter::AddFile(const QString& diskPath, const QString& entryName, int level)
{
    if (!m_state->archive) {
        m_state->error = ZipErrorFromCode(ZIP_ER_INVAL);
        return false;
    }
    zip_source_t* source =
        zip_source_file(m_state->archive, QFile::encodeName(diskPath).constData(), 0, -1);
    if (!source) {
        m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
        return false;
    }
    const QByteArray name = entryName.toUtf8();
    const zip_int64_t index =
        zip_file_add(m_state->archive, name.constData(), source, ZIP_FL_ENC_UTF_8);
    if (index < 0) {
        m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
        zip_source_free(source);
        return false;
    }
    ++m_state->entries;
    // The kit's default for a new entry may be to store it.
    if (zip_set_file_compression(m_state->archive, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE,
                                 static_cast<zip_uint32_t>(level)) != 0) {
        m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
        return false;
    }
    return true;
}

int ZipWriter::EntryCount() const
{
    return m_state->entries;
}

bool ZipWriter::Commit(const Progress& progress)
{
    if (!m_state->archive || m_state->entries == 0) {
        m_state->error = ZipErrorFromCode(ZIP_ER_INVAL);
        m_state->error.text = QStringLiteral("An archive without entries is not written");
        m_state->Discard();
        return false;
    }
    m_state->progress = &progress;
    m_state->pending = nullptr;
    zip_register_progress_callback_with_state(m_state->archive, 0.001, OnZipProgress, nullptr,
                                              m_state.get());
    zip_register_cancel_callback_with_state(m_state->archive, OnZipCancel, nullptr, m_state.get());
    const bool written = zip_close(m_state->archive) == 0;
    std::exception_ptr pending = m_state->pending;
    m_state->pending = nullptr;
    m_state->progress = nullptr;
    if (written) {
        m_state->archive = nullptr;
        m_state->entries = 0;
        return PutInPlace();
    }
    m_state->error = ZipErrorFrom(zip_get_error(m_state->archive));
    m_state->Discard();
    if (pending)
        std::rethrow_exception(pending);
    return false;
}

bool ZipWriter::PutInPlace()
{
    const QByteArray staging = QFile::encodeName(m_state->staging);
    const QByteArray target = QFile::encodeName(m_state->target);
    // The document keeps the permissions its user gave it.
    const QFileInfo replaced(m_state->target);
    if (replaced.isFile())
        QFile::setPermissions(m_state->staging, replaced.permissions());
    if (std::rename(staging.constData(), target.constData()) == 0)
        return true;
    const int code = errno;
    m_state->error =
        ZipSystemError(code, QStringLiteral("Cannot put the archive in place of ") + m_state->target);
    QFile::remove(m_state->staging);
    return false;
}

const ZipError& ZipWriter::Error() const
{
    return m_state->error;
}

} // namespace Platform
