// The recursive read-write lock of a data set. Qt's lock cannot turn a read into a write, nor a
// write into a read, on one thread: either waits for itself for ever. The data set therefore
// keeps one rule: a thread never asks for the lock in the other mode while it holds it. Every
// public operation of the set takes the lock once, does its work through helpers that assume
// the lock is held, and releases it before it raises an event, tells its owner anything or calls
// another public operation. A request that breaks the rule stops the program with a message
// instead of hanging it.
//
// Recursion is counted per thread in a small table, so only a thread's outermost hold touches
// the shared lock underneath (Qt's non-recursive lock, whose uncontended paths are one atomic
// step each); the recursive form would take a mutex and a hash of threads on every hold.
//
// Each lock also carries a write epoch: a number that changes at every hold for writing, taken
// before the holder changes anything. A reader that copied values under a read hold may serve
// them again for as long as the epoch it saw stays; the lock's serial tells two locks apart
// that were placed at the same address one after the other.
#pragma once

#include <QReadWriteLock>
#include <QtGlobal>

#include <atomic>

class ZDataSetLock {
public:
    ZDataSetLock();
    ~ZDataSetLock();
    ZDataSetLock(const ZDataSetLock&) = delete;
    ZDataSetLock& operator=(const ZDataSetLock&) = delete;

    void LockForRead() const;
    void LockForWrite() const;
    void Unlock() const;
    // Takes the lock for writing only when no one holds it; for checks from other threads.
    bool TryLockForWrite() const;

    // Whether the calling thread holds the lock, in either mode.
    bool IsHeldByCurrentThread() const;

    // Unique among all locks the process makes.
    quint64 GetSerial() const { return m_serial; }
    // Changes (before any change is made) each time a thread takes the lock for writing.
    quint64 GetWriteEpoch() const { return m_writeEpoch.load(std::memory_order_acquire); }

private:
    void BeginWrite() const;

    mutable QReadWriteLock m_lock;
    const quint64 m_serial;
    mutable std::atomic<quint64> m_writeEpoch{0};
};

// Scoped holds that may end early, before the holder raises its events.
class ZDataSetReadLocker {
public:
    explicit ZDataSetReadLocker(const ZDataSetLock& lock) : m_lock(&lock) { lock.LockForRead(); }
    ~ZDataSetReadLocker() { Unlock(); }
    ZDataSetReadLocker(const ZDataSetReadLocker&) = delete;
    ZDataSetReadLocker& operator=(const ZDataSetReadLocker&) = delete;

    void Unlock()
    {
        if (m_lock) {
            m_lock->Unlock();
            m_lock = nullptr;
        }
    }

private:
    const ZDataSetLock* m_lock;
};

class ZDataSetWriteLocker {
public:
    explicit ZDataSetWriteLocker(const ZDataSetLock& lock) : m_lock(&lock) { lock.LockForWrite(); }
    ~ZDataSetWriteLocker() { Unlock(); }
    ZDataSetWriteLocker(const ZDataSetWriteLocker&) = delete;
    ZDataSetWriteLocker& operator=(const ZDataSetWriteLocker&) = delete;

    void Unlock()
    {
        if (m_lock) {
            m_lock->Unlock();
            m_lock = nullptr;
        }
    }

private:
    const ZDataSetLock* m_lock;
};
