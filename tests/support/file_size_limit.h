// Caps the size of every file the test process writes while it lives: a fault that would grow a
// file without end then fails its write (the signal the system sends for it is ignored meanwhile)
// and the test goes on to report it, instead of filling the disk.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <cstdint>

namespace TestSupport {

class FileSizeLimit {
public:
    explicit FileSizeLimit(std::int64_t bytes)
    {
        if (::getrlimit(RLIMIT_FSIZE, &m_previous) != 0)
            return;
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit limited = m_previous;
        limited.rlim_cur = rlim_t(bytes);
        if (m_previous.rlim_max != RLIM_INFINITY && limited.rlim_cur > m_previous.rlim_max)
            limited.rlim_cur = m_previous.rlim_max;
        m_set = ::setrlimit(RLIMIT_FSIZE, &limited) == 0;
        if (!m_set)
            std::signal(SIGXFSZ, m_handler);
    }
    ~FileSizeLimit()
    {
        if (!m_set)
            return;
        ::setrlimit(RLIMIT_FSIZE, &m_previous);
        std::signal(SIGXFSZ, m_handler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    bool IsSet() const { return m_set; }

private:
    struct rlimit m_previous {};
    void (*m_handler)(int) = SIG_DFL;
    bool m_set = false;
};

} // namespace TestSupport
