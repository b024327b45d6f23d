// QProcess starts the bridge; the child marks every descriptor above stderr close-on-exec
// before exec, so the bridge inherits none of our sockets or files.
#include "platform/process/bridge_process.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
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
        if (length > 0 && QByteArray(target, int(length)) == wanted && ProcessAlive(pid))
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

} // namespace Platform
