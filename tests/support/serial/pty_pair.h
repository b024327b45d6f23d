// A pseudo-terminal pair for tests of the real serial implementation: the port opens the
// terminal side by name, the test plays the device on the controlling side.
#pragma once

#include <QByteArray>
#include <QString>

namespace TestSupport {

class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool IsValid() const { return m_controller >= 0; }
    // The path the serial seam opens ("/dev/pts/N").
    QString PortName() const { return m_portName; }
    void Send(const QByteArray& bytes);
    // Waits up to timeoutMs for count bytes written by the port; returns what came.
    QByteArray Receive(int count, int timeoutMs);
    // The device vanishes: reads of the port fail from now on.
    void CloseController();

private:
    int m_controller = -1;
    int m_terminal = -1;
    QString m_portName;
};

} // namespace TestSupport
