// QProcess starts the bridge; the child marks every descriptor above stderr close-on-exec
// before exec, so the bridge inherits none of our sockets or files.
#include "platform/process/bridge_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QProcessEnvironment>
#include <QThread>

#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

void MarkDescriptorsCloseOnExec()
{
    // In the forked child: only async-signal-safe calls.
    const long maxFd = ::sysconf(_SC_OPEN_MAX);
    for (int fd = 3; fd < (maxFd > 0 ? maxFd : 1024); ++fd) {
        const int flags = ::fcntl(fd, F_GETFD);
        if (flags >= 0 && !(flags & FD_CLOEXEC))
            ::fcntl(fd, F_SETFD, flags | FD_CLOEXEC);
    }
}

class NoInheritProcess : public QProcess {
protected:
QT_WARNING_PUSH
QT_WARNING_DISABLE_DEPRECATED
    void setupChildProcess() override { MarkDescriptorsCloseOnExec(); }
QT_WARNING_POP
};

bool ProcessAlive(qint64 pid)
{
    if (::kill(static_cast<pid_t>(pid), 0) != 0)
        return false;
    // A zombie still answers kill(0) until its parent reaps it.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    return close < 0 || line.size() <= close + 2 || line.at(close + 2) != 'Z';
}

// The parent's pid from /proc/<pid>/stat ("pid (name) state ppid ..."); 0 when unreadable.
qint64 ParentOf(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray line = stat.readAll();
    const int close = line.lastIndexOf(')');
    if (close < 0)
        return 0;
    const QList<QByteArray> fields = line.mid(close + 2).split(' ');
    return fields.size() > 1 ? fields.at(1).toLongLong() : 0;
}

// The pid the process's environment names as the program that started it; 0 when none.
qint64 OwnerOf(qint64 pid)
{
    QFile environment(QStringLiteral("/proc/%1/environ").arg(pid));
    if (!environment.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(Platform::BridgeOwnerVariable) + '=';
    for (const QByteArray& entry : environment.readAll().split('\0')) {
        if (entry.startsWith(prefix))
            return entry.mid(prefix.size()).toLongLong();
    }
    return 0;
}

void EndPid(qint64 pid, int graceMs)
{
    ::kill(static_cast<pid_t>(pid), SIGTERM);
    QDeadlineTimer deadline(graceMs);
    while (ProcessAlive(pid) && !deadline.hasExpired())
        QThread::msleep(10);
    if (ProcessAlive(pid))
        ::kill(static_cast<pid_t>(pid), SIGKILL);
}

} // namespace

namespace Platform {

const char* const BridgeOwnerVariable = "LUMETRA_BRIDGE_OWNER";

struct BridgeProcess::State {
    NoInheritProcess process;
};

BridgeProcess::BridgeProcess() : m_state(std::make_unique<State>())
{
    m_state->process.setProcessChannelMode(QProcess::ForwardedChannels);
    m_state->process.setInputChannelMode(QProcess::ForwardedInputChannel);
}

BridgeProcess::~BridgeProcess()
{
    End();
}

bool BridgeProcess::Start(const QString& path, int& errorCode)
{
    errorCode = 0;
    if (!QFileInfo(path).isExecutable()) {
        errorCode = QFileInfo::exists(path) ? EACCES : ENOENT;
        return false;
    }
    m_state->process.setProgram(path);
    m_state->process.setArguments({});
    // Another copy of the program tells by this whether the bridge still serves a program.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(BridgeOwnerVariable), QString::number(::getpid()));
    m_state->process.setProcessEnvironment(environment);
    m_state->process.start(QIODevice::NotOpen);
    if (!m_state->process.waitForStarted(10000)) {
        errorCode = m_state->process.error() == QProcess::FailedToStart ? ENOEXEC : EIO;
        return false;
    }
    return true;
}

qint64 BridgeProcess::Pid() const
{
    return m_state->process.processId();
}

bool BridgeProcess::IsRunning() const
{
    return m_state->process.state() != QProcess::NotRunning;
}

void BridgeProcess::End(int graceMs)
{
    if (m_state->process.state() == QProcess::NotRunning)
        return;
    m_state->process.terminate();
    if (!m_state->process.waitForFinished(graceMs)) {
        m_state->process.kill();
        m_state->process.waitForFinished(-1);
    }
}

QList<qint64> FindProcessesRunning(const QString& executablePath)
{
    QList<qint64> found;
    const QByteArray wanted = QFile::encodeName(executablePath);
    const uid_t us = ::getuid();
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return found;
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == ::getpid())
            continue;
        const QByteArray dir = QByteArray("/proc/").append(entry->d_name);
        struct stat info {};
        if (::stat(dir.constData(), &info) != 0 || info.st_uid != us)
            continue;
        char target[4096] = {};
        const ssize_t length = ::readlink((dir + "/exe").constData(), target, sizeof(target) - 1);
        // A copy whose file was rebuilt since it started is still that program.
        const QByteArray running(target, int(length > 0 ? length : 0));
        if ((running == wanted || running == wanted + " (deleted)") && ProcessAlive(pid))
            found.append(pid);
    }
    ::closedir(proc);
    return found;
}

int EndProcessesRunning(const QString& executablePath, int graceMs)
{
    const QList<qint64> pids = FindProcessesRunning(executablePath);
    for (qint64 pid : pids)
        EndPid(pid, graceMs);
    return pids.size();
}

BridgeCopies FindBridgeCopies(const QString& executablePath)
{
    BridgeCopies copies;
    const qint64 us = ::getpid();
    for (qint64 pid : FindProcessesRunning(executablePath)) {
        // A bridge whose program ended was taken over by another parent; one that names us
        // is left from an earlier start of ours.
        const qint64 owner = OwnerOf(pid);
        if (owner > 0 && owner != us && ParentOf(pid) == owner)
            copies.inUse.append(pid);
        else
            copies.stale.append(pid);
    }
    return copies;
}

BridgeCopies EndStaleBridgeCopies(const QString& executablePath, int graceMs)
{
    const BridgeCopies copies = FindBridgeCopies(executablePath);
    for (qint64 pid : copies.stale)
        EndPid(pid, graceMs);
    return copies;
}

} // namespace Platform
