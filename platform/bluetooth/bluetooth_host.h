// The classic Bluetooth seam: the computer's adapters, the devices each knows or finds by an
// inquiry, pairing with a passkey, and RFCOMM streams to a device's serial-port service. One
// host serves the whole process; tests put a fake adapter in place.
#pragma once

#include <QString>
#include <memory>
#include <vector>

namespace Platform {

struct BluetoothAdapterInfo {
    // What the other calls take to name the adapter.
    QString id;
    QString address;
};

struct BluetoothDeviceInfo {
    QString name;
    // "00:11:22:33:44:55"
    QString address;
    bool paired = false;
    bool connected = false;
};

// An open RFCOMM stream. Read blocks until bytes arrive or the stream ends; Close from another
// thread ends a blocked Read with a failure. Read and Write may run at the same time.
class IRfcommStream {
public:
    virtual ~IRfcommStream() = default;
    // The count read, 0 when the device closed the stream, -1 when it failed or was closed here.
    virtual int Read(char* buffer, int size) = 0;
    // The count sent, -1 when sending failed.
    virtual int Write(const char* data, int length) = 0;
    virtual void Close() = 0;
};

class IBluetoothHost {
public:
    // Length of an inquiry: 5 units of 1.28 s.
    static constexpr int InquiryMs = 6400;

    virtual ~IBluetoothHost() = default;
    virtual std::vector<BluetoothAdapterInfo> Adapters() = 0;
    // The devices the adapter knows (paired or remembered); with inquiry, after an inquiry of
    // InquiryMs that adds the devices in range.
    virtual std::vector<BluetoothDeviceInfo> Devices(const QString& adapter, bool inquiry) = 0;
    // Pairs, answering the device's PIN or passkey request with the passkey; 0 on success,
    // else an error code.
    virtual int Pair(const QString& adapter, const QString& address, const QString& passkey) = 0;
    // Connects to the device's serial-port service; null (with *error set) when that fails.
    virtual std::unique_ptr<IRfcommStream> ConnectSerial(const QString& adapter,
                                                         const QString& address, int* error) = 0;
};

// The process-wide host. Until one is installed it is an empty host without an adapter.
std::shared_ptr<IBluetoothHost> BluetoothHost();
// Installs a host (null goes back to the empty host) and returns the one it replaces.
std::shared_ptr<IBluetoothHost> SetBluetoothHost(std::shared_ptr<IBluetoothHost> host);
// BlueZ through Qt Bluetooth and D-Bus.
std::shared_ptr<IBluetoothHost> CreateBlueZHost();
// What the program installs at start-up: no adapter at all while LUMETRA_SIMULATED_DEVICES is
// set (simulated runs never touch real devices), else BlueZ.
void InstallSystemBluetoothHost();

} // namespace Platform
