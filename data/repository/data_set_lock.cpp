// The data-set lock with its per-thread record of holds. The record is a small fixed table per
// thread, so taking the lock allocates nothing.
#include "data/repository/data_set_lock.h"

#include <QtGlobal>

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

// A thread holds few data-set locks at once (a copy reads one set while writing another).
constexpr int kMaxHolds = 16;

struct Holds {
    Hold entries[kMaxHolds];
};

thread_local Holds t_holds;

Hold* Find(const void* lock)
{
    for (Hold& h : t_holds.entries) {
        if (h.lock == lock)
            return &h;
    }
    return nullptr;
}

// Refuses the request that would wait for the thread itself, then records the hold.
void Enter(const void* lock, Mode mode)
{
    if (Hold* h = Find(lock)) {
        if (h->mode != mode)
            qFatal("ZDataSetLock: a thread holding a data set's lock for %s asked for it for %s",
                   h->mode == Mode::Read ? "reading" : "writing",
                   mode == Mode::Read ? "reading" : "writing");
        ++h->depth;
        return;
    }
    for (Hold& h : t_holds.entries) {
        if (!h.lock) {
            h = Hold{lock, mode, 1};
            return;
        }
    }
    // A full table only loses the check, never the lock.
}

void Leave(const void* lock)
{
    if (Hold* h = Find(lock)) {
        if (--h->depth == 0)
            *h = Hold{};
    }
}

} // namespace

ZDataSetLock::ZDataSetLock() : m_lock(QReadWriteLock::Recursive) {}

ZDataSetLock::~ZDataSetLock() = default;

void ZDataSetLock::LockForRead() const
{
    Enter(this, Mode::Read);
    m_lock.lockForRead();
    LUMETRA_TSAN_ACQUIRE(const_cast<ZDataSetLock*>(this));
}

void ZDataSetLock::LockForWrite() const
{
    Enter(this, Mode::Write);
    m_lock.lockForWrite();
    LUMETRA_TSAN_ACQUIRE(const_cast<ZDataSetLock*>(this));
}

bool ZDataSetLock::TryLockForWrite() const
{
    if (Find(this))
        return false;
    if (!m_lock.tryLockForWrite())
        return false;
    Enter(this, Mode::Write);
    LUMETRA_TSAN_ACQUIRE(const_cast<ZDataSetLock*>(this));
    return true;
}

void ZDataSetLock::Unlock() const
{
    LUMETRA_TSAN_RELEASE(const_cast<ZDataSetLock*>(this));
    Leave(this);
    m_lock.unlock();
}

bool ZDataSetLock::IsHeldByCurrentThread() const
{
    return Find(this) != nullptr;
}
