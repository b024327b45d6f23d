// Each test program talks to the bridge on loopback ports of its own: test programs run side by
// side, and the main window's bridge client listens on the request port as it starts, so on the
// fixed default ports a second program found the port taken and its bridge unreachable.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace TestSupport {

// A loopback port nothing listens on right now (0 when none could be had).
inline quint16 UnusedLoopbackPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    quint16 port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

// Sets the bridge's event and request ports for this program unless the environment names them.
inline void UseOwnBridgePorts()
{
    for (const char* name : {"LUMETRA_BRIDGE_EVENT_PORT", "LUMETRA_BRIDGE_REQUEST_PORT"}) {
        if (qEnvironmentVariableIsSet(name))
            continue;
        if (const quint16 port = UnusedLoopbackPort())
            qputenv(name, QByteArray::number(port));
    }
}

} // namespace TestSupport
