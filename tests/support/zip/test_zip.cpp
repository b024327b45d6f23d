#include "tests/support/zip/test_zip.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>

#include <zip.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace TestSupport {

bool WriteTestZip(const QString& path, const QVector<TestZipEntry>& entries)
{
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive)
        return false;
    for (const TestZipEntry& entry : entries) {
        const QByteArray name = entry.name.toUtf8();
        if (name.endsWith('/')) {
            if (zip_dir_add(archive, name.constData(), ZIP_FL_ENC_UTF_8) < 0) {
                zip_discard(archive);
                return false;
            }
            continue;
        }
        // The source must outlive zip_close, so it reads from a copy libzip frees itself.
        void* copy = nullptr;
        if (!entry.data.isEmpty()) {
            copy = malloc(static_cast<size_t>(entry.data.size()));
            memcpy(copy, entry.data.constData(), static_cast<size_t>(entry.data.size()));
        }
        zip_source_t* source =
            zip_source_buffer(archive, copy, static_cast<zip_uint64_t>(entry.data.size()), 1);
        const zip_int64_t index =
            source ? zip_file_add(archive, name.constData(), source, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0 ||
            zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), entry.method, 0)) {
            if (source && index < 0)
                zip_source_free(source);
            zip_discard(archive);
            return false;
        }
    }
    if (zip_close(archive) != 0) {
        zip_discard(archive);
        return false;
    }
    return true;
}

bool WriteDamagedTestZip(const QString& path)
{
    const QByteArray values = QByteArray("start") + QByteArray(20000, 'v') + "end";
    if (!WriteTestZip(path, {{QStringLiteral("main.xml"), "<x/>", 8},
                             {QStringLiteral("data/Z_1.tmp"), values, 0}}))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const int at = bytes.indexOf("vvvv");
    if (at < 0)
        return false;
    bytes[at + 5000] = 'w';
    return file.seek(0) && file.write(bytes) == bytes.size();
}

namespace {

void PutLe32(QByteArray& bytes, int at, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xff);
}

quint32 Le(const QByteArray& bytes, int at, int width)
{
    quint32 value = 0;
    for (int i = width - 1; i >= 0; --i)
        value = (value << 8) | static_cast<quint8>(bytes[at + i]);
    return value;
}

} // namespace

bool WriteMisstatedTestZip(const QString& path, const QVector<TestZipEntry>& entries,
                           const QString& name, quint32 statedSize)
{
    if (!WriteTestZip(path, entries))
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadWrite))
        return false;
    QByteArray bytes = file.readAll();
    const QByteArray wanted = name.toUtf8();
    int patched = 0;
    // Local headers: signature, size at 22, name length at 26, name at 30. Central directory
    // headers: signature, size at 24, name length at 28, name at 46.
    const struct {
        QByteArray signature;
        int sizeAt, nameLengthAt, nameAt;
    } headers[] = {{QByteArray("PK\x03\x04", 4), 22, 26, 30},
                   {QByteArray("PK\x01\x02", 4), 24, 28, 46}};
    for (const auto& header : headers) {
        for (int at = bytes.indexOf(header.signature); at >= 0;
             at = bytes.indexOf(header.signature, at + 4)) {
            if (at + header.nameAt > bytes.size())
                break;
            const int length = int(Le(bytes, at + header.nameLengthAt, 2));
            if (bytes.mid(at + header.nameAt, length) != wanted)
                continue;
            PutLe32(bytes, at + header.sizeAt, statedSize);
            ++patched;
        }
    }
    return patched == 2 && file.seek(0) && file.write(bytes) == bytes.size();
}

bool TestZipMethodSupported(int method)
{
    return zip_compression_method_supported(method, 1) &&
           zip_compression_method_supported(method, 0);
}

namespace {

// Opens with the consistency check and hands every entry's data to `take` (entry, bytes) piece
// by piece as it is read to its end, CRC checked.
TestZipContents ReadEntries(const QString& path,
                            const std::function<void(int, const char*, qint64)>& take)
{
    TestZipContents contents;
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (!archive) {
        contents.error = QStringLiteral("open failed, libzip error %1").arg(error);
        return contents;
    }
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        zip_stat_t stat;
        zip_stat_index(archive, static_cast<zip_uint64_t>(i), 0, &stat);
        contents.names.append(QString::fromUtf8(stat.name));
        contents.methods.append(stat.comp_method);
        zip_file_t* file = zip_fopen_index(archive, static_cast<zip_uint64_t>(i), 0);
        if (!file) {
            contents.error = QStringLiteral("cannot open entry %1").arg(contents.names.last());
            zip_discard(archive);
            return contents;
        }
        char buffer[65536];
        zip_int64_t got = 0;
        while ((got = zip_fread(file, buffer, sizeof buffer)) > 0)
            take(static_cast<int>(i), buffer, got);
        const int closed = zip_fclose(file);
        if (got < 0 || closed != 0) {
            contents.error = QStringLiteral("entry %1 fails its check").arg(contents.names.last());
            zip_discard(archive);
            return contents;
        }
    }
    zip_discard(archive);
    contents.ok = true;
    return contents;
}

} // namespace

TestZipContents ReadTestZip(const QString& path)
{
    QVector<QByteArray> data;
    TestZipContents contents = ReadEntries(path, [&](int entry, const char* bytes, qint64 size) {
        data.resize(std::max(data.size(), entry + 1));
        data[entry].append(bytes, static_cast<int>(size));
    });
    data.resize(contents.names.size());
    contents.data = data;
    return contents;
}

TestZipContents DigestTestZip(const QString& path)
{
    std::vector<std::unique_ptr<QCryptographicHash>> hashes;
    const auto hash = [&](int entry) -> QCryptographicHash& {
        while (static_cast<int>(hashes.size()) <= entry)
            hashes.push_back(std::make_unique<QCryptographicHash>(QCryptographicHash::Sha256));
        return *hashes[static_cast<std::size_t>(entry)];
    };
    TestZipContents contents = ReadEntries(path, [&](int entry, const char* bytes, qint64 size) {
        hash(entry).addData(bytes, static_cast<int>(size));
    });
    for (int entry = 0; entry < contents.names.size(); ++entry)
        contents.digests.append(hash(entry).result());
    return contents;
}

QStringList CheckWithZipTools(const QString& path, int* toolsRun)
{
    QStringList failures;
    *toolsRun = 0;
    const auto run = [&](const QString& program, const QStringList& arguments) {
        QProcess process;
        process.start(program, arguments);
        process.waitForFinished(-1);
        ++*toolsRun;
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            failures.append(program + QStringLiteral(": ") +
                            QString::fromLocal8Bit(process.readAllStandardOutput() +
                                                   process.readAllStandardError()));
    };
    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    if (!unzip.isEmpty())
        run(unzip, {QStringLiteral("-t"), path});
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!python.isEmpty())
        run(python, {QStringLiteral("-c"),
                     QStringLiteral("import sys, zipfile\n"
                                    "with zipfile.ZipFile(sys.argv[1]) as z:\n"
                                    "    sys.exit(0 if z.testzip() is None else 1)\n"),
                     path});
    return failures;
}

} // namespace TestSupport
