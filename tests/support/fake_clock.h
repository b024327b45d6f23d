// A millisecond clock that only moves when the test moves it; installed for its lifetime.
#pragma once

#include "platform/clock.h"

#include <atomic>
#include <cstdint>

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

    std::int64_t NowMs() const override { return m_now.load(); }
    void Advance(std::int64_t ms) { m_now += ms; }
    void Set(std::int64_t ms) { m_now = ms; }

private:
    std::atomic<std::int64_t> m_now;
};

} // namespace TestSupport
