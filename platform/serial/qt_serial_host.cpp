// The real serial ports through Qt Serial Port. A QSerialPort belongs to the thread that made
// it, so every open port lives on an I/O thread of its own and the blocking calls of the seam
// are run there one at a time.
#include "platform/event_thread.h"
#include "platform/serial/serial_host.h"

#include <QSerialPort>
#include <QSerialPortInfo>

#include <QDeadlineTimer>
#include <atomic>

namespace Platform {
namespace {

// Drives real ports through QSerialPort for callers on any thread. QtSerialHost::Open makes a
// QtSerialLine, whose port work is packed into lambdas that OnIoThread runs on the line's own
// thread while the caller waits. IsFailure lets a timeout pass as a normal outcome of Read and
// Write. Settle and Fail save a failure's code for LastError and clear it in the port, so that the
// next call does not take it for its own.
bool IsFailure(QSerialPort::SerialPortError error)
{
    return error != QSerialPort::NoError && error != QSerialPort::TimeoutError;
}

class QtSerialLine : public ISerialLine {
public:
    QtSerialLine() : m_io(QStringLiteral("serial I/O")) {}

    ~QtSerialLine() override
    {
        // The port must go before its thread does: members are destroyed after this body, so m_io
        // can still run the delete.
        OnIoThread([this] {
            delete m_port;
            m_port = nullptr;
            return 0;
        });
    }

    bool Open(const QString& name)
    {
        return OnIoThread([this, name] {
            m_port = new QSerialPort(name);
            if (m_port->open(QIODevice::ReadWrite))
                return true;
            // The unopened port object stays in m_port for the destructor to delete.
            m_lastError = m_port->error();
            return false;
        });
    }

    bool Configure(const SerialLineSettings& settings) override
    {
        return OnIoThread([this, settings] {
            const QSerialPort::Parity parity =
                settings.parity == SerialParity::Even  ? QSerialPort::EvenParity
                : settings.parity == SerialParity::Odd ? QSerialPort::OddParity
                                                       : QSerialPort::NoParity;
            // The chain stops at the first setting the port refuses, and the control lines are
            // then left alone. Any stopBits other than 2 means one. Flow control is off before RTS
            // is set by hand, which Qt does not allow under hardware flow control.
            const bool applied =
                m_port->setBaudRate(settings.baud) &&
                m_port->setDataBits(static_cast<QSerialPort::DataBits>(settings.dataBits)) &&
                m_port->setParity(parity) &&
                m_port->setStopBits(settings.stopBits == 2 ? QSerialPort::TwoStop
                                                           : QSerialPort::OneStop) &&
                m_port->setFlowControl(QSerialPort::NoFlowControl);
            // Lines held on, as the devices on these ports draw power or expect a host there.
            if (applied) {
                m_port->setDataTerminalReady(true);
                m_port->setRequestToSend(true);
            }
            return Settle(applied);
        });
    }

    int Read(char* buffer, int size, int timeoutMs) override
    {
        return OnIoThread([=] {
            // Bytes already buffered are returned without a wait. A wait that runs out leaves
            // TimeoutError, which IsFailure ignores, and the read then gives 0.
            if (m_port->bytesAvailable() == 0)
                m_port->waitForReadyRead(timeoutMs);
            if (IsFailure(m_port->error()))
                return Fail();
            const qint64 count = m_port->read(buffer, size);
            if (count < 0)
                return Fail();
            return static_cast<int>(count);
        });
    }

    int Write(const char* data, int length, int timeoutMs) override
    {
        return OnIoThread([=] {
            if (m_port->write(data, length) != length)
                return Fail();
            // One deadline covers all rounds: waitForBytesWritten may return after part of the
            // data, and the next round gets just the time left.
            const QDeadlineTimer deadline(timeoutMs);
            while (m_port->bytesToWrite() > 0 && !deadline.hasExpired()) {
                if (!m_port->waitForBytesWritten(int(deadline.remainingTime())))
                    break;
            }
            if (IsFailure(m_port->error()))
                return Fail();
            // With 10 bytes handed to an empty queue and 4 still unsent at the deadline, the
            // result is 6.
            return length - static_cast<int>(m_port->bytesToWrite());
        });
    }

    void PurgeRx() override
    {
        OnIoThread([this] { return m_port->clear(QSerialPort::Input); });
    }

    void PurgeTx() override
    {
        OnIoThread([this] { return m_port->clear(QSerialPort::Output); });
    }

    void Drain() override
    {
        OnIoThread([this] {
            // The 5 seconds apply to each round, so a slow port that keeps sending has no overall
            // limit; a round without progress ends the wait.
            while (m_port->bytesToWrite() > 0 && m_port->waitForBytesWritten(5000)) {
            }
            return true;
        });
    }

    int LastError() const override { return m_lastError; }

private:
    // Runs work on the I/O thread, one call at a time, and waits for it.
    template <typename Work>
    auto OnIoThread(Work work) -> decltype(work())
    {
        return m_io.Run(work);
    }

    bool Settle(bool ok)
    {
        if (!ok)
            m_lastError = m_port->error();
        // Cleared after success too; m_lastError then still holds the code of an earlier failure.
        m_port->clearError();
        return ok;
    }

    int Fail()
    {
        // Saved first, because clearError sets the port's error back to NoError.
        m_lastError = m_port->error();
        m_port->clearError();
        return -1;
    }

    EventThread m_io;
    // Made, used and deleted on the I/O thread only.
    QSerialPort* m_port = nullptr;
    // Atomic because LastError reads it on the caller's thread, without going through the I/O
    // thread that writes it.
    std::atomic<int> m_lastError{0};
};

class QtSerialHost : public ISerialHost {
public:
    std::vector<SerialPortInfo> Ports() override
    {
        std::vector<SerialPortInfo> ports;
        for (const QSerialPortInfo& port : QSerialPortInfo::availablePorts()) {
            SerialPortInfo info;
            info.name = port.portName();
            info.description = port.description();
            // A port that reports just one of the two identifiers counts as having none.
            info.hasUsbIds = port.hasVendorIdentifier() && port.hasProductIdentifier();
            info.vendorId = port.vendorIdentifier();
            info.productId = port.productIdentifier();
            ports.push_back(info);
        }
        return ports;
    }

    std::unique_ptr<ISerialLine> Open(const QString& name) override
    {
        auto line = std::make_unique<QtSerialLine>();
        if (!line->Open(name))
            return nullptr;
        return line;
    }
};

} // namespace

std::shared_ptr<ISerialHost> CreateQtSerialHost()
{
    return std::make_shared<QtSerialHost>();
}

} // namespace Platform
