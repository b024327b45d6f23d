// Scanners the hardware tests hand the root: each records what it was asked into a shared log
// and answers with the devices the test gives it.
#pragma once

#include "hardware/services/hardware_services.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/bluetooth/win_bt_scanner.h"
#include "transports/serial/serial_port.h"

#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

namespace HardwareTest {

class FakeBleScanner : public IBLEScanner {
public:
    FakeBleScanner(QString tag, QStringList& log) : m_tag(std::move(tag)), m_log(log) {}

    bool StartScan() override
    {
        if (onStartScan)
            onStartScan();
        return Note("StartScan", startAnswer);
    }
    bool StopScan() override { return Note("StopScan", stopAnswer); }
    bool IsScanning() override { return false; }
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>& list) override { list += devices; }
    BleDeviceRef FindDevice(const QString&) override { return BleDeviceRef(); }
    void DetachEventHandlers() override { Note("DetachEventHandlers", true); }
    void Sleep() override { Note("Sleep", true); }
    void Resume() override { Note("Resume", true); }
    void RemoveDevices(IBLEDevice*) override {}

    QList<DeviceDescription> devices;
    bool startAnswer = false;
    // What a scan's start does besides (a bridge that it starts again, say).
    std::function<void()> onStartScan;
    bool stopAnswer = false;

private:
    bool Note(const char* call, bool answer)
    {
        m_log.append(m_tag + QLatin1Char(' ') + QLatin1String(call));
        return answer;
    }

    QString m_tag;
    QStringList& m_log;
};

class FakeBtScanner : public IBTScanner {
public:
    explicit FakeBtScanner(QStringList& log) : m_log(log) {}

    bool StartScan() override
    {
        m_log.append(QStringLiteral("classic StartScan"));
        return true;
    }
    bool StopScan() override
    {
        m_log.append(QStringLiteral("classic StopScan"));
        return true;
    }
    void GetPairedDevices(std::vector<BTPairedDevice>& out) override
    {
        out.insert(out.end(), paired.begin(), paired.end());
    }
    ISerialPort* CreatePort() override { return nullptr; }

    std::vector<BTPairedDevice> paired;

private:
    QStringList& m_log;
};

class FakeScanners : public IHardwareScanners {
public:
    IBTScanner* ClassicScanner() override { return &classic; }
    IBLEScanner* DongleScanner() override { return &dongle; }
    IBLEScanner* BridgeScanner() override
    {
        ++bridgeUses;
        return &bridge;
    }
    QStringList ListComPorts() override { return comPorts; }
    bool IsLinkNameOpen(const QString& name) override { return openLinks.contains(name); }
    void DestroyScanners() override { log.append(QStringLiteral("DestroyScanners")); }
    BleBridgeState BridgeState() override { return bridgeState; }

    QStringList log;
    FakeBtScanner classic{log};
    FakeBleScanner dongle{QStringLiteral("dongle"), log};
    FakeBleScanner bridge{QStringLiteral("bridge"), log};
    QStringList comPorts;
    QStringList openLinks;
    int bridgeUses = 0;
    BleBridgeState bridgeState = BleBridgeState::Serving;
};

// A port that only its identity matters for; nothing is ever read from or written to it.
class SilentPort : public ISerialPort {
public:
    bool ReadData(char*, int, int* actual, int) override
    {
        if (actual)
            *actual = 0;
        return true;
    }
    bool WriteData(const char*, int) override { return false; }
};

// The USB-to-serial adapter's ports: one silent port per device opened, destroyed on request.
class FakeUsbSerialPorts : public IUsbSerialPorts {
public:
    ISerialPort* Open(UsbDriver* device) override
    {
        auto* port = new SilentPort;
        bound.append({port, device});
        return port;
    }
    bool IsBoundTo(ISerialPort* port, UsbDriver* device) override
    {
        return bound.contains({port, device});
    }
    void Destroy(ISerialPort* port) override
    {
        destroyed.append(port);
        for (int i = bound.size() - 1; i >= 0; --i) {
            if (bound[i].first == port)
                bound.removeAt(i);
        }
        delete port;
    }

    QList<QPair<ISerialPort*, UsbDriver*>> bound;
    QList<ISerialPort*> destroyed;
};

} // namespace HardwareTest
