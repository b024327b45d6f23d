// The pseudo-terminal pair behind the real serial implementation's tests.
#include "tests/support/serial/pty_pair.h"

#include <QDeadlineTimer>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace TestSupport {

PtyPair::PtyPair()
{
    char name[128] = {};
    if (openpty(&m_controller, &m_terminal, name, nullptr, nullptr) != 0) {
        // With both at -1, IsValid reports false and the destructor closes nothing.
        m_controller = m_terminal = -1;
        return;
    }
    // Raw bytes both ways: no echo and no line editing between the port and the test.
    termios settings{};
    if (tcgetattr(m_terminal, &settings) == 0) {
        cfmakeraw(&settings);
        tcsetattr(m_terminal, TCSANOW, &settings);
    }
    m_portName = QString::fromLocal8Bit(name);
}

// The terminal side is held open until here, so a port closing its own handle does not hang up the
// controlling side.
PtyPair::~PtyPair()
{
    CloseController();
    if (m_terminal >= 0)
        ::close(m_terminal);
}

void PtyPair::Send(const QByteArray& bytes)
{
    if (m_controller >= 0)
        (void)::write(m_controller, bytes.constData(), size_t(bytes.size()));
}

// Reads in chunks until count is reached, so more than count bytes can come back when they arrive
// together. A time-out, a hang-up or a read error ends the loop with what has been gathered so
// far.
QByteArray PtyPair::Receive(int count, int timeoutMs)
{
    QByteArray received;
    QDeadlineTimer deadline(timeoutMs);
    while (m_controller >= 0 && received.size() < count && !deadline.hasExpired()) {
        pollfd entry{m_controller, POLLIN, 0};
        if (::poll(&entry, 1, int(deadline.remainingTime())) <= 0)
            break;
        char buffer[256];
        const ssize_t got = ::read(m_controller, buffer, sizeof buffer);
        if (got <= 0)
            break;
        received.append(buffer, int(got));
    }
    return received;
}

void PtyPair::CloseController()
{
    if (m_controller >= 0)
        ::close(m_controller);
    // Clearing the handle makes a second call harmless, including the destructor's, and turns Send
    // and Receive into no-ops.
    m_controller = -1;
}

} // namespace TestSupport
