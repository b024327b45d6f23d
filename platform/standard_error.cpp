// Linux: open the file and duplicate it onto descriptor 2, which leaves the C stream `stderr`
// valid whether or not the open succeeds.
#include "platform/standard_error.h"

#include <QFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Platform {

bool RedirectStandardError(const QString& path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    std::fflush(stderr);
    const bool redirected = ::dup2(fd, STDERR_FILENO) >= 0;
    ::close(fd);
    return redirected;
}

} // namespace Platform
