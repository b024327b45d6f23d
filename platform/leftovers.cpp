// Leftovers of ended runs: process ids, folder locks and the careful removal.
#include "platform/leftovers.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

namespace Platform {
namespace {

// "pid (name) state ...": the state letter follows the last closing parenthesis.
bool IsZombie(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.read(4096);
    const int close = line.lastIndexOf(')');
    return close >= 0 && line.size() > close + 2 && line.at(close + 2) == 'Z';
}

// The process id a name carries, 0 when it is none.
qint64 PidOf(const QString& text)
{
    bool ok = false;
    const qint64 pid = text.toLongLong(&ok);
    return ok && pid > 0 && pid <= INT_MAX ? pid : 0;
}

} // namespace

bool ProcessRunning(qint64 pid)
{
    if (pid <= 0 || pid > INT_MAX)
        return false;
    if (::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH)
        return false;
    return !IsZombie(pid);
}

FolderClaim::~FolderClaim()
{
    Release();
}

FolderClaim::Outcome FolderClaim::Take(const QString& folder)
{
    Release();
    const QByteArray path = QFile::encodeName(folder);
    const int descriptor =
        ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0)
        return NotClaimable;
    if (::flock(descriptor, LOCK_EX | LOCK_NB) != 0) {
        const bool held = errno == EWOULDBLOCK;
        ::close(descriptor);
        return held ? HeldByAnother : NotClaimable;
    }
    m_descriptor = descriptor;
    return Taken;
}

void FolderClaim::Release()
{
    if (m_descriptor < 0)
        return;
    ::close(m_descriptor);
    m_descriptor = -1;
}

QStringList RemoveLeftovers(const QString& folder, const QRegularExpression& pattern,
                            LeftoverKind kind)
{
    QStringList removed;
    const QRegularExpression whole(QRegularExpression::anchoredPattern(pattern.pattern()),
                                   pattern.patternOptions());
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                                QDir::NoDotAndDotDot,
                                            QDir::Name);
    for (const QString& name : names) {
        const QRegularExpressionMatch match = whole.match(name);
        if (!match.hasMatch())
            continue;
        const qint64 pid = PidOf(match.captured(1));
        if (pid == 0 || (pid != QCoreApplication::applicationPid() && ProcessRunning(pid)))
            continue;
        const QString path = dir.filePath(name);
        const QFileInfo info(path);
        if (info.isSymLink())
            continue;
        if (kind == LeftoverKind::Files) {
            if (info.isFile() && QFile::remove(path))
                removed.append(name);
            continue;
        }
        if (!info.isDir())
            continue;
        // A run in another process-id namespace may carry the same number and still be there.
        FolderClaim claim;
        if (claim.Take(path) != FolderClaim::Taken)
            continue;
        // Removes links inside as links, never what they lead to.
        QDir(path).removeRecursively();
        removed.append(name);
    }
    return removed;
}

} // namespace Platform
