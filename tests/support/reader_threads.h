// Reader threads for the stress tests: each runs its body until told to stop, and they are
// joined however the test ends.
#pragma once

#include <atomic>
#include <thread>
#include <vector>

namespace TestSupport {

class ReaderThreads {
public:
    ReaderThreads() = default;
    ReaderThreads(const ReaderThreads&) = delete;
    ReaderThreads& operator=(const ReaderThreads&) = delete;
    ~ReaderThreads() { Stop(); }

    // body(r) runs again and again on thread r.
    template <typename Body>
    void Start(int threads, Body body)
    {
        for (int r = 0; r < threads; ++r)
            m_threads.emplace_back([this, body, r] {
                while (!m_done.load())
                    body(r);
            });
    }
    void Stop()
    {
        m_done.store(true);
        for (std::thread& t : m_threads)
            t.join();
        m_threads.clear();
    }

private:
    std::atomic<bool> m_done{false};
    std::vector<std::thread> m_threads;
};

} // namespace TestSupport
