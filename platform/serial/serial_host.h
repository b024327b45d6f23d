// The serial-port seam: lists the byte-stream ports of the computer and opens them for reading
// and writing. One host serves the whole process; tests and simulations put their own in place.
#pragma once

#include <QString>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace Platform {

struct SerialPortInfo {
    // What Open takes (for example "ttyUSB0").
    QString name;
    QString description;
    bool hasUsbIds = false;
    quint16 vendorId = 0;
    quint16 productId = 0;
};

enum class SerialParity { None, Even, Odd };

struct SerialLineSettings {
    int baud = 9600;
    SerialParity parity = SerialParity::None;
    int dataBits = 8;
    int stopBits = 1;
};

// An open port, held exclusively. Calls may come from any thread, one at a time or not.
class ISerialLine {
public:
    virtual ~ISerialLine() = default;

    // False when the port refuses the settings.
    virtual bool Configure(const SerialLineSettings& settings) = 0;
    // Waits at most timeoutMs (0: not at all) for bytes, then takes up to size of them. The
    // count read, 0 when nothing came, -1 when the port failed (see LastError).
    virtual int Read(char* buffer, int size, int timeoutMs) = 0;
    // Sends within timeoutMs; the count the port took, -1 when it failed.
    virtual int Write(const char* data, int length, int timeoutMs) = 0;
    // Discards received bytes not yet read / bytes not yet sent.
    virtual void PurgeRx() = 0;
    virtual void PurgeTx() = 0;
    // Waits until everything queued has been sent.
    virtual void Drain() = 0;
    // The system's code of the last failure; 0 when none.
    virtual int LastError() const = 0;
};

class ISerialHost {
public:
    virtual ~ISerialHost() = default;
    virtual std::vector<SerialPortInfo> Ports() = 0;
    // Null when the port is missing or busy.
    virtual std::unique_ptr<ISerialLine> Open(const QString& name) = 0;
};

// The process-wide host. Until one is installed it is an empty host that sees no port.
std::shared_ptr<ISerialHost> SerialHost();

// Installs a host (null goes back to the empty host) and returns the one it replaces.
std::shared_ptr<ISerialHost> SetSerialHost(std::shared_ptr<ISerialHost> host);

// The real ports through Qt Serial Port.
std::shared_ptr<ISerialHost> CreateQtSerialHost();

// What the program installs at start-up: while LUMETRA_SIMULATED_DEVICES is set, only the ports
// of the simulated serial models it names (simulated runs never touch real devices), else the
// real ports.
void InstallSystemSerialHost();

} // namespace Platform
