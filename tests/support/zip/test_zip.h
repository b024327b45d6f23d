// ZIP archives made and read straight through libzip, apart from the program's own ZIP layer:
// archives of other writers (stored and bzip2 entries, hostile names) and an independent read
// of what the program wrote.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVector>

namespace TestSupport {

struct TestZipEntry {
    QString name;
    QByteArray data;
    // ZIP method: 0 stored, 8 deflate, 12 bzip2.
    int method = 8;
};

// Writes the entries under exactly their names, unchecked; true on success.
bool WriteTestZip(const QString& path, const QVector<TestZipEntry>& entries);
// Writes main.xml and one stored entry "data/Z_1.tmp" of 20000 bytes, then changes one byte of
// that entry's data in the file: the archive's structure is sound, only the entry's CRC tells.
bool WriteDamagedTestZip(const QString& path);
// Writes the entries, then changes the uncompressed size that the local header and the central
// directory state for the entry `name` to `statedSize`: its data then inflates past (or short
// of) what the archive says, as a hand-made bomb's does.
bool WriteMisstatedTestZip(const QString& path, const QVector<TestZipEntry>& entries,
                           const QString& name, quint32 statedSize);
// Whether the installed libzip compresses and decompresses the method.
bool TestZipMethodSupported(int method);

struct TestZipContents {
    bool ok = false;
    QString error;
    QStringList names;
    QVector<int> methods;
    QVector<QByteArray> data;
    // SHA-256 of each entry's data, from DigestTestZip.
    QVector<QByteArray> digests;
};
// Opens with the consistency check and reads every entry to its end, CRC checked.
TestZipContents ReadTestZip(const QString& path);
// The same, keeping of each entry only the SHA-256 of its data (computed piece by piece), not
// the data: for archives whose entries unpack to more than memory holds.
TestZipContents DigestTestZip(const QString& path);

// Runs `unzip -t` and Python's zipfile testzip() on the file, each when installed. Returns the
// failures found (empty when all passed) and counts the tools that ran in `toolsRun`.
QStringList CheckWithZipTools(const QString& path, int* toolsRun);

} // namespace TestSupport
