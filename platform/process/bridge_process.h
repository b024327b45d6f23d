// The bridge program as a child process: started without any of our descriptors, ended with
// SIGTERM and then SIGKILL, and stale copies from an earlier run found by their executable.
#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>
#include <memory>

namespace Platform {

class BridgeProcess {
public:
    BridgeProcess();
    ~BridgeProcess();
    BridgeProcess(const BridgeProcess&) = delete;
    BridgeProcess& operator=(const BridgeProcess&) = delete;

    // Starts the program with no arguments, our environment and folder; false (with the
    // system's error code) when it cannot be started.
    bool Start(const QString& path, int& errorCode);
    qint64 Pid() const;
    bool IsRunning() const;
    // SIGTERM, then SIGKILL when it has not ended within the grace time; waits for its end.
    void End(int graceMs = 3000);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// The environment variable in which a started bridge carries the pid of the program that
// started it.
extern const char* const BridgeOwnerVariable;

// Our own user's processes whose executable is exactly this path (also when the file was
// replaced since they started).
QList<qint64> FindProcessesRunning(const QString& executablePath);
// Ends each of them: SIGTERM, then SIGKILL after the grace time. Returns how many were ended.
int EndProcessesRunning(const QString& executablePath, int graceMs = 3000);

// The copies of a bridge program: those still serving the program that started them (another
// copy of ours, still running), and the stale rest (their program is gone, they are our own
// earlier ones, or they name no program).
struct BridgeCopies {
    QList<qint64> inUse;
    QList<qint64> stale;
};
BridgeCopies FindBridgeCopies(const QString& executablePath);
// Ends the stale copies and leaves those in use; returns what it found.
BridgeCopies EndStaleBridgeCopies(const QString& executablePath, int graceMs = 3000);

} // namespace Platform
