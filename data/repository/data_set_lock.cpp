// The data-set lock with its per-thread record of holds. The record is a small fixed table per
// thread, so taking the lock allocates nothing unless a thread holds more locks at once than the
// table has rows.
#include "data/repository/data_set_lock.h"

#include <QtGlobal>

#include <atomic>
#include <vector>

#if defined(__SANITIZE_THREAD__)
// Qt's lock is built without the thread sanitizer, which then cannot see the order it
// establishes; these tell it.
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#define LUMETRA_TSAN_ACQUIRE(a) __tsan_acquire(a)
#define LUMETRA_TSAN_RELEASE(a) __tsan_release(a)
#else
#define LUMETRA_TSAN_ACQUIRE(a) ((void)(a))
#define LUMETRA_TSAN_RELEASE(a) ((void)(a))
#endif

namespace {

enum class Mode { Read, Write };

struct Hold {
    const void* lock = nullptr;
    Mode mode = Mode::Read;
    int depth = 0;
};

// A thread holds few data-set locks at once (a copy reads one set while writing another); holds
// past the table go to a list that only such a thread ever grows.
constexpr int kMaxHolds = 16;

struct Holds {
    Hold entries[kMaxHolds];
    // Rows in t_moreHolds.
    int more = 0;
};

thread_local Holds t_holds;
thread_local std::vector<Hold> t_moreHolds;

Hold* Find(const void* lock)
{
    for (Hold& h : t_holds.entries) {
        if (h.lock == lock)
            return &h;
    }
    if (t_holds.more > 0) {
        for (Hold& h : t_moreHolds) {
            if (h.lock == lock)
                return &h;
        }
    }
    return nullptr;
}

// Refuses the request that would wait for the thread itself, then records the hold. True for
// the thread's outermost hold, the one that takes the shared lock.
bool Enter(const void* lock, Mode mode)
{
    if (Hold* h = Find(lock)) {
        if (h->mode != mode)
            qFatal("ZDataSetLock: a thread holding a data set's lock for %s asked for it for %s",
                   h->mode == Mode::Read ? "reading" : "writing",
                   mode == Mode::Read ? "reading" : "writing");
        ++h->depth;
        return false;
    }
    for (Hold& h : t_holds.entries) {
        if (!h.lock) {
            h = Hold{lock, mode, 1};
            return true;
        }
    }
    t_moreHolds.push_back(Hold{lock, mode, 1});
    t_holds.more = int(t_moreHolds.size());
    return true;
}

// True when the thread's outermost hold ends.
bool Leave(const void* lock)
{
    Hold* h = Find(lock);
    if (!h || --h->depth > 0)
        return false;
    *h = Hold{};
    if (t_holds.more > 0 && h >= t_moreHolds.data() && h < t_moreHolds.data() + t_holds.more) {
        t_moreHolds.erase(t_moreHolds.begin() + (h - t_moreHolds.data()));
        t_holds.more = int(t_moreHolds.size());
    }
    return true;
}

std::atomic<quint64> g_nextLockSerial{1};

} // namespace

ZDataSetLock::ZDataSetLock()
    : m_lock(QReadWriteLock::NonRecursive),
      m_serial(g_nextLockSerial.fetch_add(1, std::memory_order_relaxed))
{
}

ZDataSetLock::~ZDataSetLock() = default;

void ZDataSetLock::LockForRead() const
{
    if (Enter(this, Mode::Read))
        m_lock.lockForRead();
    LUMETRA_TSAN_ACQUIRE(const_cast<ZDataSetLock*>(this));
}

void ZDataSetLock::BeginWrite() const
{
    // Only the holder writes the epoch; readers compare it without the lock.
    m_writeEpoch.store(m_writeEpoch.load(std::memory_order_relaxed) + 1,
                       std::memory_order_release);
}

void ZDataSetLock::LockForWrite() const
{
    if (Enter(this, Mode::Write)) {
        m_lock.lockForWrite();
        BeginWrite();
    }
    LUMETRA_TSAN_ACQUIRE(const_cast<ZDataSetLock*>(this));
}

bool ZDataSetLock::TryLockForWrite() const
{
    if (Find(this))
        return false;
    if (!m_lock.tryLockForWrite())
        return false;
    Enter(this, Mode::Write);
    BeginWrite();
    LUMETRA_TSAN_ACQUIRE(const_cast<ZDataSetLock*>(this));
    return true;
}

void ZDataSetLock::Unlock() const
{
    LUMETRA_TSAN_RELEASE(const_cast<ZDataSetLock*>(this));
    if (Leave(this))
        m_lock.unlock();
}

bool ZDataSetLock::IsHeldByCurrentThread() const
{
    return Find(this) != nullptr;
}
