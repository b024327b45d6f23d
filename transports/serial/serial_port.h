// The byte-stream port every serial-like device is driven through (serial ports, the
// USB-to-serial adapter, classic Bluetooth links), the receiver of a port's thread, and the
// hardware root's face for ports that come and go.
#pragma once

#include <QString>

#include <vector>

class ISerialPortEvents {
public:
    virtual ~ISerialPortEvents() = default;
    // Both are called on the port's thread.
    virtual void OnData(const char* data, int length) = 0;
    virtual void OnPortFailed(int reason) = 0;
};

class ISerialPort {
public:
    virtual ~ISerialPort() = default;

    // Opens again under the stored port name.
    virtual bool Open() { return false; }
    virtual bool OpenPort(const QString& name)
    {
        (void)name;
        return false;
    }
    virtual bool IsOpen() { return false; }
    // Parity 1 even, 2 odd, anything else none.
    virtual bool SetParams(int baud, int parity, int dataBits, int stopBits)
    {
        (void)baud;
        (void)parity;
        (void)dataBits;
        (void)stopBits;
        return false;
    }
    virtual void ClosePort() {}
    // The name the port was opened with; empty when closed.
    virtual QString PortName() { return QString(); }
    virtual QString FriendlyName() { return QString(); }
    // Drains what is queued for sending.
    virtual void Flush() {}
    virtual void PurgeRx() {}
    virtual void PurgeTx() {}
    // False only when the port failed: a read that times out is true with a count of 0.
    // actual may be null.
    virtual bool ReadData(char* buffer, int size, int* actual, int timeoutMs) = 0;
    virtual bool WriteData(const char* data, int length) = 0;
    // Delivers received bytes to the receiver from a thread of the port.
    virtual bool StartThread(ISerialPortEvents* receiver)
    {
        (void)receiver;
        return false;
    }
    virtual bool WaitThread() { return false; }
};

class ISerialPortEventHandler {
public:
    virtual ~ISerialPortEventHandler() = default;
    virtual bool OnPortAdded(ISerialPort* port) = 0;
    virtual bool OnPortRemoved(ISerialPort* port) = 0;
};

// A serial port of the computer as the system lists it: the name it is opened by and the
// identification text of the adapter behind it.
struct SerialPortListing {
    QString name;
    QString identification;
};

// The computer's own serial ports for the hardware root: listed with their identification and
// made into port objects on demand.
class ISerialPortSource {
public:
    virtual ~ISerialPortSource() = default;
    virtual std::vector<SerialPortListing> ListPorts() = 0;
    // A port object for a listed port, not yet open; null when none can be made. The caller
    // owns it until it hands it to Destroy.
    virtual ISerialPort* Create(const SerialPortListing& listing) = 0;
    virtual void Destroy(ISerialPort* port) = 0;
};
