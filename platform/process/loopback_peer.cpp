// Reads /proc/net/tcp lines of the form
//   sl local_address rem_address st tx:rx tr:when retrnsmt uid timeout inode ...
// where an address is the IPv4 address in host byte order and the port, both in hex.
#include "platform/process/loopback_peer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>

#include <unistd.h>

namespace {

constexpr quint32 LoopbackAddress = 0x7F000001;
constexpr int ListenState = 0x0A;

struct SocketLine {
    quint32 localAddress = 0;
    quint16 localPort = 0;
    quint16 remotePort = 0;
    int state = 0;
    quint32 uid = 0;
    quint64 inode = 0;
};

bool ParseAddress(const QByteArray& field, quint32& address, quint16& port)
{
    const int colon = field.indexOf(':');
    if (colon != 8)
        return false;
    bool okAddress = false, okPort = false;
    const quint32 raw = field.left(colon).toUInt(&okAddress, 16);
    port = static_cast<quint16>(field.mid(colon + 1).toUInt(&okPort, 16));
    // The kernel prints the address as the 32-bit word in memory, so its bytes come reversed on
    // a little-endian host.
    address = ((raw & 0xFF) << 24) | ((raw & 0xFF00) << 8) | ((raw >> 8) & 0xFF00) | (raw >> 24);
    return okAddress && okPort;
}

bool ParseLine(const QByteArray& line, SocketLine& out)
{
    // Columns are padded with runs of spaces; collapsing them first keeps the uid at index 7 and
    // the inode at index 9.
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 10)
        return false;
    quint32 remoteAddress = 0;
    bool okState = false, okUid = false, okInode = false;
    if (!ParseAddress(fields[1], out.localAddress, out.localPort)
        || !ParseAddress(fields[2], remoteAddress, out.remotePort))
        return false;
    out.state = fields[3].toInt(&okState, 16);
    out.uid = fields[7].toUInt(&okUid);
    out.inode = fields[9].toULongLong(&okInode);
    return okState && okUid && okInode;
}

} // namespace

namespace Platform {

std::optional<LoopbackSocketOwner> FindLoopbackSocket(quint16 localPort, quint16 remotePort)
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return std::nullopt;
    // The file is generated as it is read; readAll may stop short, so read line by line.
    table.readLine();
    while (!table.atEnd()) {
        SocketLine socket;
        if (!ParseLine(table.readLine(), socket) || socket.localAddress != LoopbackAddress)
            continue;
        // An inode of 0 names no socket file, as for a connection in TIME_WAIT, so no descriptor
        // could match it.
        if (socket.localPort != localPort || socket.inode == 0)
            continue;
        // A listener and the connections it accepted share the local port. With a server on 5000
        // and a client on 40000, (5000, 0) picks the listening line and (5000, 40000) the accepted
        // one.
        const bool wanted = remotePort == 0
                                ? socket.state == ListenState
                                : socket.remotePort == remotePort && socket.state != ListenState;
        if (wanted)
            return LoopbackSocketOwner{socket.uid, socket.inode};
    }
    return std::nullopt;
}

bool ProcessHoldsSocket(qint64 pid, quint64 inode)
{
    if (pid <= 0)
        return false;
    const QString wanted = QStringLiteral("socket:[%1]").arg(inode);
    QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    // Socket links point at no real path, and QDir lists such dangling links only with the System
    // flag. A folder that cannot be read gives an empty list, hence false.
    const QStringList entries = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        char target[64] = {};
        const QByteArray path = QFile::encodeName(fds.filePath(entry));
        // readlink adds no terminator, so length bounds the comparison. The longest wanted text
        // has 29 characters (a 20-digit inode) and fits; a longer target is cut and cannot match.
        const ssize_t length = ::readlink(path.constData(), target, sizeof(target) - 1);
        if (length > 0 && QLatin1String(target, int(length)) == wanted)
            return true;
    }
    return false;
}

quint32 CurrentUserId()
{
    return static_cast<quint32>(::getuid());
}

bool ConnectionPeerIsProcess(qint64 pid, quint16 ourPort, quint16 theirPort)
{
    // The far end has the ports the other way round: its local port is theirPort.
    const auto peer = FindLoopbackSocket(theirPort, ourPort);
    return peer && ProcessHoldsSocket(pid, peer->inode);
}

bool ListenerIsProcess(qint64 pid, quint16 port)
{
    const auto listener = FindLoopbackSocket(port, 0);
    return listener && ProcessHoldsSocket(pid, listener->inode);
}

bool ConnectionPeerIsOurUser(quint16 ourPort, quint16 theirPort)
{
    const auto peer = FindLoopbackSocket(theirPort, ourPort);
    return peer && peer->uid == CurrentUserId();
}

bool ListenerIsOurUser(quint16 port)
{
    const auto listener = FindLoopbackSocket(port, 0);
    return listener && listener->uid == CurrentUserId();
}

} // namespace Platform
