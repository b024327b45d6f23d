// Files known by their path that hold a descriptor only while they are used. An experiment may
// keep tens of thousands of value files mapped, and a mapping needs no descriptor once it is
// made, while a process may have no more than a thousand or so descriptors open at once: the
// descriptors of all pooled files are kept in one pool, the most recently used up to a bound,
// and a file whose descriptor was let go opens again by its path when next used.
#pragma once

#include <QString>
#include <QtGlobal>

namespace Platform {

class PooledFile;

// A descriptor of a pooled file for the length of one use: the pool does not close it meanwhile.
class PooledDescriptor {
public:
    PooledDescriptor() = default;
    ~PooledDescriptor();
    PooledDescriptor(PooledDescriptor&& other) noexcept;
    PooledDescriptor& operator=(PooledDescriptor&&) = delete;
    PooledDescriptor(const PooledDescriptor&) = delete;
    PooledDescriptor& operator=(const PooledDescriptor&) = delete;

    explicit operator bool() const { return m_descriptor >= 0; }
    int Get() const { return m_descriptor; }

private:
    friend class PooledFile;
    PooledDescriptor(PooledFile* file, int descriptor) : m_file(file), m_descriptor(descriptor) {}

    PooledFile* m_file = nullptr;
    int m_descriptor = -1;
};

// One file opened for reading and writing. Open, Close and the uses of one file come from one
// thread at a time (its owner's lock sees to that); the pool may let go of the descriptor of a
// file nobody is using from any thread.
class PooledFile {
public:
    PooledFile() = default;
    ~PooledFile();
    PooledFile(const PooledFile&) = delete;
    PooledFile& operator=(const PooledFile&) = delete;

    // The path the file is opened, and opened again, by. A new path applies to the next open;
    // an open file is then opened again by it only where it still leads to the same file.
    void SetPath(const QString& path);
    QString Path() const { return m_path; }

    // Opens the file for reading and writing, creating it when there is none; false (Error
    // tells why) when it cannot. The descriptor goes into the pool.
    bool Open();
    // Open for use, whether or not it holds a descriptor right now.
    bool IsOpen() const { return m_open; }
    // Lets go of the descriptor; the file is no longer open.
    void Close();
    // Lets go of the descriptor while the file stays open: the next use opens it again.
    void LetGoOfDescriptor();
    // Whether the file holds a descriptor right now.
    bool HoldsDescriptor() const;

    // The descriptor of the open file, opened again by its path when the pool let go of it; an
    // empty one (Error tells why) when the file is not open, when the path no longer leads to
    // the file that was opened (deleted, or another file in its place), or when the system
    // refuses. The file is never created again by such a use.
    PooledDescriptor Use();

    // The file's size: through its descriptor when open, else by its path; -1 on failure.
    qint64 Size();
    // Sets the size of the open file; false on failure.
    bool Resize(qint64 bytes);
    // Closes the file and deletes it by its path.
    bool Remove();

    // The system's error code of the last failure (0 after a success).
    int Error() const { return m_error; }
    QString ErrorString() const;

private:
    friend class PooledDescriptor;
    friend class DescriptorPool;

    void Fail(int error) { m_error = error; }
    // Opens by the path: with creation for Open, else only the file that was opened.
    int OpenByPath(bool create);

    QString m_path;
    QByteArray m_encodedPath;
    bool m_open = false;
    int m_error = 0;
    // Which file was opened, so that one put in its place is never taken for it.
    quint64 m_device = 0;
    quint64 m_inode = 0;
    // Kept by the pool under its lock: the descriptor (-1 while it has none), the uses in
    // progress, and the file's place in the pool's order of use.
    int m_descriptor = -1;
    int m_uses = 0;
    PooledFile* m_newer = nullptr;
    PooledFile* m_older = nullptr;
};

// The descriptors the pool holds open now, and the most it keeps open while none is in use:
// an eighth of the process's soft limit on open files, from 4 to 128.
int PooledDescriptorsOpen();
int PooledDescriptorLimit();

} // namespace Platform
