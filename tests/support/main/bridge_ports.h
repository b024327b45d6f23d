// Each test program talks to the bridge on loopback ports of its own: test programs run side by
// side, and the main window's bridge client listens on the request port as it starts, so on the
// fixed default ports a second program found the port taken and its bridge unreachable.
//
// A port chosen as "unused" and then let go is only unused for a moment: another program running
// beside this one could be handed the same port for its own bridge ports, and its bridge client,
// which keeps connecting to its event port until a bridge listens there, then landed on this
// program's listener, and was taken as this program's bridge. So every chosen port stays held by
// a socket that is bound to it and never listens, for as long as the port is in use: the system
// hands a held port to no other program (neither for a bind to port 0 nor as the local port of an
// outgoing connection), while a listener of this program, or of a program it starts, still takes
// it, since the holding socket and the listener both allow the address to be reused.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace TestSupport {

// A loopback port held for this program until the object goes; Port() is 0 when none could be
// had.
class HeldLoopbackPort {
public:
    HeldLoopbackPort()
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (m_fd < 0)
            return;
        const int on = 1;
        sockaddr_in address = {};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        address.sin_port = 0;
        socklen_t length = sizeof(address);
        if (::setsockopt(m_fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof(on)) == 0 &&
            ::bind(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
            ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
            m_port = ntohs(address.sin_port);
        if (m_port == 0)
            Release();
    }
    ~HeldLoopbackPort() { Release(); }
    HeldLoopbackPort(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort& operator=(const HeldLoopbackPort&) = delete;
    HeldLoopbackPort(HeldLoopbackPort&& other) noexcept : m_fd(other.m_fd), m_port(other.m_port)
    {
        other.m_fd = -1;
        other.m_port = 0;
    }

    quint16 Port() const { return m_port; }

private:
    void Release()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int m_fd = -1;
    quint16 m_port = 0;
};

// Sets the bridge's event and request ports for this program unless the environment names them;
// the ports stay held until the program ends.
inline void UseOwnBridgePorts()
{
    static std::vector<HeldLoopbackPort> held;
    for (const char* name : {"LUMETRA_BRIDGE_EVENT_PORT", "LUMETRA_BRIDGE_REQUEST_PORT"}) {
        if (qEnvironmentVariableIsSet(name))
            continue;
        HeldLoopbackPort port;
        if (port.Port() == 0)
            continue;
        qputenv(name, QByteArray::number(port.Port()));
        held.push_back(std::move(port));
    }
}

} // namespace TestSupport
