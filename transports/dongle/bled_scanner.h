// The process-wide scanner over a BLED112 dongle: finds the dongle's serial port, reads BGAPI
// packets on a receive thread, runs events on an event thread, lists the advertising devices
// of the maker (and heart-rate sensors, with a short active scan to learn their names), and
// advertises a name for the sensors' time synchronisation.
#pragma once

#include "transports/blebase/ble_scanner.h"

#include <QByteArray>
#include <QString>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

class BLEDDevice;
class ISerialPort;

namespace Bgapi {
struct Packet;
struct ScanResponse;
}

class BLEDScanner : public ZBLEScanner {
public:
    static constexpr int ResponseWaitMs = 5000;
    static constexpr int AdvertiseStepMs = 200;
    static constexpr std::uint64_t DeviceStaleMs = 5000;

    // The process-wide scanner, created on first use; the hardware root deletes it.
    static BLEDScanner* Instance();
    static void DeleteInstance();

    // Joins the Bluetooth LE scanner search list after the bridge program's scanner.
    BLEDScanner();
    ~BLEDScanner() override;

    bool StartScan() override;
    bool StopScan() override;
    bool Advertise(const QString& name) override;
    void UpdateDeviceList(QList<DeviceDescription>& list) override;

    // Writes a BGAPI command and waits for its response; nothing is sent while the port is
    // closed. False when nothing was sent or no response came.
    bool BgLibOutput(const QByteArray& packet);
    bool IsPortOpen();
    bool IsActiveScanRunning() const { return m_activeScanRunning; }
    // Handles one whole packet from the dongle on the calling thread, events included, as the
    // receive and event threads would (for the fuzz target).
    void ProcessPacket(const QByteArray& packet);

private:
    void RecvThread();
    void EventThread();
    void ActiveScanThread();
    bool ReadNextPacket(QByteArray& packet);
    void OnPortFailure();
    struct ScannedAdvert;
    // On the receive thread: true when the device the response names must hear of it, on the
    // event thread.
    bool HandleResponse(const Bgapi::Packet& packet);
    // On the event thread: an event, or a response the receive thread passed on.
    void HandleQueued(const Bgapi::Packet& packet);
    void HandleAttributeRefused(const Bgapi::Packet& packet);
    void HandleEvent(const Bgapi::Packet& packet);
    void HandleScanResponse(const QByteArray& payload);
    static bool ClassifyAdvert(const QByteArray& data, ScannedAdvert& out);
    // Once a heart-rate sensor has been seen: ends a running active scan while no device is
    // listed as "Polar", and starts one when one is.
    void UpdateHeartRateScan();
    // Refreshes the listed device the response comes from, or lists it when it is named.
    void UpdateScannedDevice(const Bgapi::ScanResponse& response, const ScannedAdvert& advert);
    void HandleDisconnected(const QByteArray& payload);
    // Under the list mutex.
    BLEDDevice* DeviceByConnection(int connection);
    void StartThreads();
    void StopThreads();
    void StartActiveScan();
    void EndActiveScan();
    void WakeEventThread();
    void Trace(const char* direction, const QByteArray& packet);

    std::mutex m_commandMutex;
    std::mutex m_portMutex;
    std::unique_ptr<ISerialPort> m_port;
    QString m_portName;
    std::atomic<bool> m_stop{false};

    std::mutex m_responseMutex;
    std::condition_variable m_responseArrived;
    bool m_awaitingResponse = false;

    std::mutex m_eventMutex;
    std::condition_variable m_eventQueued;
    std::deque<QByteArray> m_events;

    std::thread m_recvThread;
    std::thread m_eventThread;
    std::atomic<bool> m_eventThreadRunning{false};
    // Guards starting and joining the active-scan thread.
    std::mutex m_activeScanControl;
    std::thread m_activeScanThread;
    std::atomic<bool> m_activeScanRunning{false};
    std::atomic<int> m_activeScanSeconds{0};
    std::mutex m_activeScanMutex;
    std::condition_variable m_activeScanTick;
    std::atomic<bool> m_heartRateSeen{false};
};
