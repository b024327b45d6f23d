// A lock that a thread may wait for only so long: the adapters that workers and the GUI thread
// read at once hold one while they read, and give up on it after their wait.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class ZTimedLock {
public:
    ZTimedLock() = default;
    ZTimedLock(const ZTimedLock&) = delete;
    ZTimedLock& operator=(const ZTimedLock&) = delete;

    void lock()
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        m_released.wait(guard, [this] { return !m_held; });
        m_held = true;
    }
    // False when another holder kept it for the whole wait.
    bool try_lock_for(std::chrono::milliseconds wait)
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        if (!m_released.wait_for(guard, wait, [this] { return !m_held; }))
            return false;
        m_held = true;
        return true;
    }
    void unlock()
    {
        {
            std::lock_guard<std::mutex> guard(m_mutex);
            m_held = false;
        }
        m_released.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_released;
    bool m_held = false;
};
