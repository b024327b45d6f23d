// The classic Bluetooth scanner: keeps the list of classic Bluetooth devices that the
// computer's adapters know or find by inquiry, filtered to names of the maker's form, and
// offers the paired ones and new RFCOMM ports. One scanner serves the process.
#pragma once

#include "platform/bluetooth/bluetooth_host.h"

#include <QString>
#include <QThread>
#include <atomic>
#include <mutex>
#include <vector>

class ISerialPort;

// One device found.
struct BTDeviceRecord {
    int valid = 1;
    QString name;
    Platform::BluetoothDeviceInfo info;
    // The adapter it was found on; pairing and connecting go through it.
    QString adapter;
};

struct BTPairedDevice {
    QString name;
    int unused = 0;
    bool paired = false;
    bool connected = false;
};

class IBTScanner {
public:
    virtual ~IBTScanner() = default;
    // (Re)starts the scanning thread.
    virtual bool StartScan() = 0;
    // Asks the thread to stop after its current pass.
    virtual bool StopScan() = 0;
    // Appends the paired devices, then sorts the whole vector: paired first, then by name.
    virtual void GetPairedDevices(std::vector<BTPairedDevice>& devices) = 0;
    // A new, closed RFCOMM port, owned by the caller.
    virtual ISerialPort* CreatePort() = 0;
};

class WinBTScanner : public QThread, public IBTScanner {
public:
    // The scanner's records, read under its list lock for as long as the view lives.
    class DeviceListView {
    public:
        DeviceListView(std::mutex& mutex, const std::vector<BTDeviceRecord>& records)
            : m_lock(mutex), m_records(records)
        {
        }
        const std::vector<BTDeviceRecord>& Records() const { return m_records; }

    private:
        std::unique_lock<std::mutex> m_lock;
        const std::vector<BTDeviceRecord>& m_records;
    };

    // Both create the scanner (without starting its thread) on first use.
    static IBTScanner* Instance();
    static WinBTScanner* Get();
    // Stops and destroys it.
    static void Destroy();

    WinBTScanner();
    ~WinBTScanner() override;

    bool StartScan() override;
    bool StopScan() override;
    void GetPairedDevices(std::vector<BTPairedDevice>& devices) override;
    ISerialPort* CreatePort() override;

    // Runs a quick pass first when the scan thread is idle.
    DeviceListView DeviceList();
    // Whether a device of this name is among the records (after a quick pass when idle).
    bool Lists(const QString& name);

    // One pass; an inquiry multiplier of 0 asks the adapters only for what they know.
    void Pass(int inquiryMultiplier);

    // The maker's links are named with more than 9 characters, ending in six like "X1-234":
    // the second and sixth of them digits, the first not.
    static bool IsMakersName(const QString& name);

protected:
    void run() override;

private:
    std::atomic<bool> m_stop{false};
    std::mutex m_listLock;
    std::vector<BTDeviceRecord> m_records;
};
