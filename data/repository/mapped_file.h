// The file under a value storage: open, resize and map a file whole. Storages reach files only
// through IMappedFile, so tests can put a file in their place that refuses to grow. An open file
// need not hold a descriptor: its mappings stay valid without one, and the operations that need
// one open the file again by its name.
#pragma once

#include <QString>
#include <QtGlobal>

#include <functional>
#include <memory>

class IMappedFile {
public:
    virtual ~IMappedFile() = default;

    virtual void SetFileName(const QString& path) = 0;
    virtual QString FileName() const = 0;
    virtual bool Exists() const = 0;
    // Opens for reading and writing; creates the file when it does not exist.
    virtual bool Open() = 0;
    virtual bool IsOpen() const = 0;
    virtual void Close() = 0;
    // The file stays open and mapped but lets go of its descriptor until an operation needs it,
    // for a file that nobody is about to grow or write: an experiment may map more value files
    // than a process may hold descriptors.
    virtual void LetGoOfDescriptor() {}
    // Closes and deletes the file.
    virtual bool Remove() = 0;
    virtual qint64 Size() const = 0;
    virtual bool Resize(qint64 bytes) = 0;
    // Maps the whole file from offset 0 for reading and writing; null on failure.
    virtual uchar* Map(qint64 bytes) = 0;
    virtual bool Unmap(uchar* address) = 0;
    // Extends the mapping at address from oldBytes to newBytes (the file already resized), keeping
    // the pages mapped so far in place; null when this file cannot, leaving the old mapping valid
    // for the caller to map anew.
    virtual uchar* GrowMapping(uchar* address, qint64 oldBytes, qint64 newBytes)
    {
        Q_UNUSED(address);
        Q_UNUSED(oldBytes);
        Q_UNUSED(newBytes);
        return nullptr;
    }
    // Writes bytes at an offset inside the file through the file rather than the mapping, which
    // spares a page fault per page never touched; false when this file cannot or the write
    // failed, and the caller then copies into the mapping.
    virtual bool WriteAt(qint64 offset, const uchar* data, qint64 bytes)
    {
        Q_UNUSED(offset);
        Q_UNUSED(data);
        Q_UNUSED(bytes);
        return false;
    }
    // The last failure as a QFileDevice::FileError code, and its text.
    virtual int Error() const = 0;
    virtual QString ErrorString() const = 0;
};

// The file a storage gets: the system file, unless a test installed a factory.
std::unique_ptr<IMappedFile> CreateMappedFile();
// A file of the system, through QFile.
std::unique_ptr<IMappedFile> CreateSystemMappedFile();

// Replaces what CreateMappedFile makes, for tests; an empty factory restores the system file.
using MappedFileFactory = std::function<std::unique_ptr<IMappedFile>()>;
void SetMappedFileFactory(MappedFileFactory factory);
