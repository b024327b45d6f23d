// A serial port of the computer behind the platform's serial seam, with an optional receive
// thread that hands incoming bytes to a receiver, and the lookups of port names.
#pragma once

#include "transports/serial/serial_port.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>
#include <mutex>

namespace Platform {
class ISerialLine;
struct SerialPortInfo;
} // namespace Platform

class SerialPort : public QThread, public ISerialPort {
public:
    // The dongle's USB ids.
    static constexpr quint16 DongleVendorId = 0x2458;
    static constexpr quint16 DongleProductId = 0x0001;

    SerialPort();
    SerialPort(const QString& friendlyName, const QString& portName);
    ~SerialPort() override;

    bool Open() override;
    bool OpenPort(const QString& name) override;
    bool IsOpen() override;
    bool SetParams(int baud, int parity, int dataBits, int stopBits) override;
    void ClosePort() override;
    QString PortName() override;
    QString FriendlyName() override { return m_friendlyName; }
    void Flush() override;
    void PurgeRx() override;
    void PurgeTx() override;
    bool ReadData(char* buffer, int size, int* actual, int timeoutMs) override;
    bool WriteData(const char* data, int length) override;
    bool StartThread(ISerialPortEvents* receiver) override;
    bool WaitThread() override;

    // The line settings in the text form the ports are configured from,
    // "baud=19200 parity=N data=8 stop=1".
    static QString ParamsText(int baud, int parity, int dataBits, int stopBits);
    // Every port the system lists, sorted case-sensitively.
    static QStringList ListComPorts();
    // The port of the Bluetooth LE dongle; empty when none is plugged in.
    static QString FindDonglePort();
    // The identification text the system gives the adapter behind a port, as the drivers
    // compare it: "FTDIBUS\COMPORT&VID_0403&PID_6015" for an FTDI adapter, "USB\VID_…&PID_…"
    // for another USB adapter, else the port's description.
    static QString IdentificationOf(const Platform::SerialPortInfo& info);

protected:
    void run() override;

private:
    // The receiving loop of run().
    void Receive();
    void CloseLocked();

    // Around every read, write and close.
    std::mutex m_portLock;
    QString m_friendlyName;
    QString m_portName;
    std::unique_ptr<Platform::ISerialLine> m_line;
    std::atomic<ISerialPortEvents*> m_receiver{nullptr};
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_lastError{0};
};

// The ports the platform's serial host lists, as SerialPort objects.
class SystemSerialPortSource : public ISerialPortSource {
public:
    std::vector<SerialPortListing> ListPorts() override;
    ISerialPort* Create(const SerialPortListing& listing) override;
    void Destroy(ISerialPort* port) override;
};
