// A millisecond clock that only moves when the test moves it; installed for its lifetime.
#pragma once

#include "platform/clock.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>

namespace TestSupport {

class FakeClock : public Platform::IMillisecondClock {
public:
    explicit FakeClock(std::int64_t startMs = 1000000) : m_now(startMs)
    {
        Platform::SetMillisecondClock(this);
    }
    ~FakeClock() override { Platform::SetMillisecondClock(nullptr); }
    FakeClock(const FakeClock&) = delete;
    FakeClock& operator=(const FakeClock&) = delete;

    std::int64_t NowMs() const override
    {
        if (m_armed.load()) {
            std::function<void()> call;
            {
                std::lock_guard<std::mutex> lock(m_callMutex);
                if (m_armed && std::this_thread::get_id() == m_reader) {
                    call = std::move(m_call);
                    m_armed = false;
                }
            }
            if (call)
                call();
        }
        return m_now.load();
    }
    void Advance(std::int64_t ms) { m_now += ms; }
    void Set(std::int64_t ms) { m_now = ms; }
    // Calls `call` once, the next time this thread reads the clock: a test's way of acting at the
    // very moment the code under test has started what it is timing, and not before.
    void CallOnNextRead(std::function<void()> call)
    {
        std::lock_guard<std::mutex> lock(m_callMutex);
        m_call = std::move(call);
        m_reader = std::this_thread::get_id();
        m_armed = true;
    }

private:
    std::atomic<std::int64_t> m_now;
    mutable std::atomic<bool> m_armed{false};
    mutable std::mutex m_callMutex;
    mutable std::function<void()> m_call;
    std::thread::id m_reader;
};

} // namespace TestSupport
