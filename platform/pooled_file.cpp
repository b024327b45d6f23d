// The pool of descriptors of pooled files: a list in order of use under one lock, closed from
// the least recently used end; files opened through open(2) and told apart by device and inode.
#include "platform/pooled_file.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

namespace {

// A process is started with 1024 descriptors on most desktops, of which the display, the
// devices and the libraries need some; the pool takes an eighth. A file used again after its
// descriptor was closed costs one open, so the bound matters only when more files than this are
// written in turn.
constexpr int kPoolShare = 8;
constexpr int kFewestDescriptors = 4;
constexpr int kMostDescriptors = 128;

int SoftLimitShare()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return kMostDescriptors;
    return int(
        std::clamp<rlim_t>(limit.rlim_cur / kPoolShare, kFewestDescriptors, kMostDescriptors));
}

void CloseDescriptor(int descriptor)
{
    // Linux releases the descriptor even when close reports EINTR: never retried.
    ::close(descriptor);
}

} // namespace

class DescriptorPool {
public:
    static DescriptorPool& Instance()
    {
        // Never destroyed: files may outlive static destruction.
        static DescriptorPool* pool = new DescriptorPool;
        return *pool;
    }

    // The file's descriptor for one use; -1 when it could not be opened (the file's error
    // says why).
    int Take(PooledFile& file, bool create)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (file.m_descriptor >= 0) {
            ++file.m_uses;
            Unlink(file);
            LinkNewest(file);
            return file.m_descriptor;
        }
        CloseUnused(SoftLimitShare() - 1);
        int descriptor = file.OpenByPath(create);
        if (descriptor < 0 && (file.Error() == EMFILE || file.Error() == ENFILE)) {
            // Whatever else the process holds, the pool gives up all it can spare.
            CloseUnused(0);
            descriptor = file.OpenByPath(create);
        }
        if (descriptor < 0)
            return -1;
        file.m_descriptor = descriptor;
        file.m_uses = 1;
        LinkNewest(file);
        ++m_count;
        return descriptor;
    }

    void Give(PooledFile& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (file.m_uses > 0)
            --file.m_uses;
    }

    void Close(PooledFile& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (file.m_descriptor < 0)
            return;
        CloseDescriptor(file.m_descriptor);
        file.m_descriptor = -1;
        file.m_uses = 0;
        Unlink(file);
        --m_count;
    }

    bool Holds(const PooledFile& file)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return file.m_descriptor >= 0;
    }

    int Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_count;
    }

private:
    DescriptorPool() = default;

    void LinkNewest(PooledFile& file)
    {
        file.m_older = m_newest;
        file.m_newer = nullptr;
        if (m_newest)
            m_newest->m_newer = &file;
        m_newest = &file;
        if (!m_oldest)
            m_oldest = &file;
    }

    void Unlink(PooledFile& file)
    {
        (file.m_newer ? file.m_newer->m_older : m_newest) = file.m_older;
        (file.m_older ? file.m_older->m_newer : m_oldest) = file.m_newer;
        file.m_newer = file.m_older = nullptr;
    }

    // Closes the descriptors nobody is using, least recently used first, until no more than
    // `keep` are open.
    void CloseUnused(int keep)
    {
        PooledFile* file = m_oldest;
        while (file && m_count > keep) {
            PooledFile* newer = file->m_newer;
            if (file->m_uses == 0) {
                CloseDescriptor(file->m_descriptor);
                file->m_descriptor = -1;
                Unlink(*file);
                --m_count;
            }
            file = newer;
        }
    }

    std::mutex m_mutex;
    PooledFile* m_newest = nullptr;
    PooledFile* m_oldest = nullptr;
    int m_count = 0;
};

PooledDescriptor::~PooledDescriptor()
{
    if (m_file)
        DescriptorPool::Instance().Give(*m_file);
}

PooledDescriptor::PooledDescriptor(PooledDescriptor&& other) noexcept
    : m_file(other.m_file), m_descriptor(other.m_descriptor)
{
    other.m_file = nullptr;
    other.m_descriptor = -1;
}

PooledFile::~PooledFile()
{
    Close();
}

void PooledFile::SetPath(const QString& path)
{
    m_path = path;
    m_encodedPath = QFile::encodeName(path);
}

bool PooledFile::Open()
{
    Close();
    m_error = 0;
    if (DescriptorPool::Instance().Take(*this, true) < 0)
        return false;
    DescriptorPool::Instance().Give(*this);
    m_open = true;
    return true;
}

void PooledFile::Close()
{
    DescriptorPool::Instance().Close(*this);
    m_open = false;
}

void PooledFile::LetGoOfDescriptor()
{
    DescriptorPool::Instance().Close(*this);
}

bool PooledFile::HoldsDescriptor() const
{
    return DescriptorPool::Instance().Holds(*this);
}

PooledDescriptor PooledFile::Use()
{
    if (!m_open) {
        m_error = EBADF;
        return {};
    }
    const int descriptor = DescriptorPool::Instance().Take(*this, false);
    if (descriptor < 0)
        return {};
    m_error = 0;
    return PooledDescriptor(this, descriptor);
}

qint64 PooledFile::Size()
{
    struct stat info {};
    if (m_open) {
        const PooledDescriptor descriptor = Use();
        if (!descriptor)
            return -1;
        if (::fstat(descriptor.Get(), &info) != 0) {
            m_error = errno;
            return -1;
        }
        return qint64(info.st_size);
    }
    if (::stat(m_encodedPath.constData(), &info) != 0) {
        m_error = errno;
        return -1;
    }
    m_error = 0;
    return qint64(info.st_size);
}

bool PooledFile::Resize(qint64 bytes)
{
    if (bytes < 0) {
        m_error = EINVAL;
        return false;
    }
    const PooledDescriptor descriptor = Use();
    if (!descriptor)
        return false;
    int result;
    do
        result = ::ftruncate(descriptor.Get(), off_t(bytes));
    while (result != 0 && errno == EINTR);
    if (result != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

bool PooledFile::Remove()
{
    Close();
    if (m_encodedPath.isEmpty() || ::unlink(m_encodedPath.constData()) != 0) {
        m_error = m_encodedPath.isEmpty() ? ENOENT : errno;
        return false;
    }
    m_error = 0;
    return true;
}

QString PooledFile::ErrorString() const
{
    if (m_error == 0)
        return QString();
    if (m_error == ESTALE)
        return QStringLiteral("Another file, or none, is now where the file was opened");
    return QString::fromLocal8Bit(std::strerror(m_error));
}

int PooledFile::OpenByPath(bool create)
{
    if (m_encodedPath.isEmpty()) {
        m_error = ENOENT;
        return -1;
    }
    const int flags = O_RDWR | O_CLOEXEC | (create ? O_CREAT : 0);
    int descriptor;
    do
        descriptor = ::open(m_encodedPath.constData(), flags, 0666);
    while (descriptor < 0 && errno == EINTR);
    if (descriptor < 0) {
        m_error = errno;
        return -1;
    }
    struct stat info {};
    if (::fstat(descriptor, &info) != 0) {
        m_error = errno;
        CloseDescriptor(descriptor);
        return -1;
    }
    if (create) {
        m_device = quint64(info.st_dev);
        m_inode = quint64(info.st_ino);
    } else if (quint64(info.st_dev) != m_device || quint64(info.st_ino) != m_inode) {
        // Growing or writing a file in its place would put this file's pages into a mapping
        // of another.
        m_error = ESTALE;
        CloseDescriptor(descriptor);
        return -1;
    }
    return descriptor;
}

int PooledDescriptorsOpen()
{
    return DescriptorPool::Instance().Count();
}

int PooledDescriptorLimit()
{
    return SoftLimitShare();
}

} // namespace Platform
