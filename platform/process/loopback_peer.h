// Who is at the other end of a loopback TCP connection. Loopback TCP has no peer credentials,
// so the owner is read from the kernel's socket table (/proc/net/tcp: the uid and inode of each
// IPv4 socket) and a process's open descriptors (/proc/<pid>/fd).
#pragma once

#include <QtGlobal>
#include <optional>

namespace Platform {

struct LoopbackSocketOwner {
    quint32 uid = 0;
    quint64 inode = 0;
};

// The IPv4 loopback socket bound to localPort: the one connected to remotePort, or with
// remotePort 0 the one listening.
std::optional<LoopbackSocketOwner> FindLoopbackSocket(quint16 localPort, quint16 remotePort);
// True when the process has the socket of that inode among its open descriptors.
bool ProcessHoldsSocket(qint64 pid, quint64 inode);
quint32 CurrentUserId();

// The socket at the far end of our connection from ourPort to theirPort belongs to the process.
bool ConnectionPeerIsProcess(qint64 pid, quint16 ourPort, quint16 theirPort);
// The listener on the port belongs to the process.
bool ListenerIsProcess(qint64 pid, quint16 port);
// The socket at the far end of our connection (from ourPort to theirPort) is our own user's.
bool ConnectionPeerIsOurUser(quint16 ourPort, quint16 theirPort);
// The listener on the port is our own user's.
bool ListenerIsOurUser(quint16 port);

} // namespace Platform
