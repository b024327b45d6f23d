// The Bluetooth LE scanner whose devices live in the bridge program: it starts the bridge,
// owns the client of its connections, lists the devices the bridge reports and routes the
// bridge's device events to them. BLESocketDevice stands for one such device; each of its
// operations is a bridge request.
#pragma once

#include "transports/blebase/ble_bridge_state.h"
#include "transports/blebase/ble_device.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/bridgeclient/win_ble_client.h"

#include <QString>
#include <atomic>
#include <memory>

namespace Platform {
class BridgeProcess;
}

class BLESocketDevice : public IBLEDevice {
public:
    static constexpr int ConnectWaitMs = 50000;
    static constexpr int DisconnectWaitMs = 50000;
    static constexpr int NotifyWaitMs = 5000;

    BLESocketDevice();
    ~BLESocketDevice() override;

    // Not owned. The scanner takes it away before the client goes, since a holder may keep the
    // device longer; without a client every request fails.
    void SetClient(WinBLEClient* client) { m_client = client; }

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override { return connected; }
    bool SetNotify(std::uint32_t characteristicId, bool on) override;
    bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                  bool flag) override;
    bool RecvDataReq(std::uint32_t characteristicId, int size) override;
    bool OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length) override;
    void OnDeviceLost(int code, int detail) override;
    void OnError(int code, int detail) override;
    void OnDisconnected(int reason);

private:
    std::atomic<WinBLEClient*> m_client{nullptr};
};

class BLESocketScanner : public ZBLEScanner, private IWinBLEClientEvents {
public:
    static constexpr char ServerName[] = "KeystepWinBLEServer_x64";
    static constexpr std::uint64_t DeviceStaleMs = 15000;
    static constexpr int ScanWaitMs = 5000;

    // The process-wide scanner; the first call starts the bridge program.
    static BLESocketScanner* Instance();
    static void DeleteInstance();
    // Where Instance finds the bridge program: beside our own executable unless a test says.
    static QString ServerPath();
    static void SetServerPath(const QString& path);

    // Ends stale copies of the program at the path, starts it and connects to it. A copy that
    // still serves another running copy of this program is left alone, and then nothing is
    // started: Bluetooth LE stays off here until a scan finds the bridge free.
    explicit BLESocketScanner(const QString& serverPath);
    // Connects to a bridge that is already running as the process bridgePid, without starting
    // or ending anything (a bridge inside a test's own process).
    explicit BLESocketScanner(qint64 bridgePid);
    ~BLESocketScanner() override;

    // A scanner that started its own bridge and is not served by it any more (the bridge ended,
    // or another copy of this program held it and has let it go) starts it again first.
    bool StartScan() override;
    bool StopScan() override;
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>& list) override;

    WinBLEClient* Client() const { return m_client.get(); }
    // The started bridge's process id; 0 when none runs.
    qint64 ServerPid() const;
    // Whether the scanner can list anything.
    BleBridgeState State() const;

private:
    void OnDeviceFound(const DeviceDescription& device) override;
    void OnDisconnected(const QString& name, std::int32_t reason) override;
    void OnData(const QString& name, std::int32_t characteristicId, const QByteArray& data,
                std::int32_t length) override;
    void OnError(const QString& name, std::int32_t code, std::int32_t detail) override;
    void OnDeviceLost(const QString& name, std::int32_t status) override;
    // Under Mutex().
    BLESocketDevice* DeviceNamed(const QString& name);
    // Ends stale copies, starts the program and makes the client; nothing while another copy
    // of this program holds the bridge.
    void StartBridge();
    void RestartBridge();

    // Empty for a scanner given a bridge that runs already.
    const QString m_serverPath;
    std::unique_ptr<Platform::BridgeProcess> m_process;
    // Replaced only under Mutex() (the client thread reads it there) and on the thread that
    // starts scans.
    std::unique_ptr<WinBLEClient> m_client;
    std::atomic<bool> m_heldElsewhere{false};
};
