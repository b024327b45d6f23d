#include "platform/open_files.h"

#include <QFile>

#include <sys/resource.h>

namespace Platform {
namespace {

// The most descriptors the kernel lets one process have (fs.nr_open), 1048576 by default.
rlim_t KernelMaximum()
{
    QFile file(QStringLiteral("/proc/sys/fs/nr_open"));
    bool read = false;
    const qulonglong value =
        file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toULongLong(&read) : 0;
    return read && value > 0 ? rlim_t(value) : rlim_t(1) << 20;
}

} // namespace

long RaiseOpenFileLimit()
{
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return -1;
    const rlim_t wanted = limit.rlim_max == RLIM_INFINITY ? KernelMaximum() : limit.rlim_max;
    if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted)
        return long(limit.rlim_cur);
    rlimit raised = limit;
    raised.rlim_cur = wanted;
    if (::setrlimit(RLIMIT_NOFILE, &raised) == 0)
        return long(wanted);
    return long(limit.rlim_cur);
}

} // namespace Platform
