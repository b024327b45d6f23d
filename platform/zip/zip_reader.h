// Reading a ZIP archive: the directory is checked for consistency when it is opened, and each
// entry is read to its end so that its CRC is checked before it counts as extracted.
#pragma once

#include "platform/zip/zip_error.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>

namespace Platform {

struct ZipEntryInfo {
    // The name as stored, in UTF-8 or converted from the old code page.
    QString name;
    std::uint64_t size = 0;
    std::uint64_t compressedSize = 0;
    // ZIP method number: 0 stored, 8 deflate, 12 bzip2, ...
    int method = 0;
    bool encrypted = false;
    // The kit can decompress the entry's method.
    bool methodSupported = false;
    // A folder entry: its name ends with "/".
    bool isFolder = false;
};

class ZipReader {
public:
    ZipReader();
    ~ZipReader();
    ZipReader(const ZipReader&) = delete;
    ZipReader& operator=(const ZipReader&) = delete;

    // Opens the archive read-only with the consistency check of its directory.
    bool Open(const QString& path);
    void Close();
    int EntryCount() const;
    bool Entry(int index, ZipEntryInfo& info);
    // The index of the entry of that exact name, or -1.
    int Find(const QString& name) const;

    // Streams the entry's data to `sink` in pieces; reading stops early, and false is
    // returned, when the sink answers false. Never more than the directory states of the
    // entry reaches the sink: data that inflates past its stated size is damaged (kZipDamaged)
    // and is refused at that point, not after it has all been inflated.
    using Sink = std::function<bool(const char* data, std::int64_t size)>;
    bool Read(int index, const Sink& sink);
    // Asked before each piece of an extraction is written, with the bytes written so far and
    // the piece's size; false stops the extraction (kZipCancelled).
    using Guard = std::function<bool(std::int64_t written, std::int64_t size)>;
    // Writes the entry to `folder` + "/" + `relativePath`, creating missing folders on the
    // way; an existing file is replaced, but a symbolic link in the file's place is never
    // followed. The caller checks that the relative path stays inside the folder. A file
    // whose data fails its check, or that the guard stops, is removed again.
    bool ExtractTo(int index, const QString& folder, const QString& relativePath,
                   const Guard& guard = Guard());

    const ZipError& Error() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace Platform
