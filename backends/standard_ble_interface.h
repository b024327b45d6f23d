// Bluetooth LE devices that speak a standard profile (heart-rate belts): connected by name
// through the Bluetooth LE scanners, the Heart Rate Measurement notifications kept as the latest
// rate, sampled at the sensor's period on a thread of its own and fed to the sensor on the GUI
// thread; reconnects by itself while the device's name is known.
#pragma once

#include "hardware/model/varnic_interface.h"
#include "transports/blebase/ble_device.h"

#include <QMutex>
#include <QThread>
#include <QWaitCondition>

#include <atomic>
#include <cstdint>
#include <vector>

class StandardBLEInterface;

class BleIfaceSampleThread : public QThread {
public:
    explicit BleIfaceSampleThread(StandardBLEInterface* owner) : m_owner(owner) {}

protected:
    void run() override;

private:
    StandardBLEInterface* m_owner;
};

class StandardBLEInterface : public VarnicInterface, public IBLEDeviceEvents {
public:
    static constexpr int Kind = 24;
    // The Heart Rate Measurement characteristic (0x2A37) as the transports number it.
    static constexpr std::uint32_t HeartRateCharacteristic = 0x372A;
    static constexpr int ConnectTimeoutMs = 5000;
    static constexpr std::int64_t ReconnectIntervalMs = 2000;
    static constexpr unsigned long SamplerStopTimeoutMs = 5000;

    explicit StandardBLEInterface(int kind = Kind);
    ~StandardBLEInterface() override;

    // The heart rate a Heart Rate Measurement notification carries; 0 when it carries none.
    static int HeartRateFromNotification(const std::uint8_t* data, int length);

    // ---- VarnicInterface ----
    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override;
    int GetConnectionKind() override { return 0; }
    bool IsOverBluetooth() override { return true; }
    QString GetConnectionName() override;
    void PollForConnections() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override;
    void ResetInterface() override;

    // ---- IBLEDeviceEvents (transport thread) ----
    void OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length) override;
    void OnDisconnected(int reason) override;

    double LatestHeartRate() const { return m_heartRate.load(); }
    int SamplePeriodMs() const { return m_periodMs; }
    // Samples waiting for delivery.
    int BufferedSamples() const;
    // What the sampler does once per period: the latest heart rate joins the buffer.
    void AppendLatestSample();
    // The sampler's loop; runs on its own thread until told to quit.
    void SampleLoop();

private:
    VarnicSensor* FirstSensor() const;
    bool HasChannelOf(const VarnicSensor* sensor) const;
    void StopSampler();
    // Takes over a device that reported its disconnection; GUI thread only.
    void TakeLostDevice();
    void RaiseConnectionEvents(bool connected);

    QString m_deviceName;
    // Changed only on the GUI thread; the transport thread never touches it.
    // Shares of the devices: a scanner that lets go of one (a new scan drops every unconnected
    // device) leaves it to this interface until it lets go too.
    BleDeviceRef m_device;
    BleDeviceRef m_lostDevice;
    mutable QMutex m_bufferMutex;
    std::vector<double> m_samples;
    std::vector<int> m_pendingSensorIds;

    std::atomic<bool> m_samplingStarted{false};
    bool m_reconnectWanted = false;
    std::atomic<bool> m_connectedPending{false};
    std::atomic<bool> m_disconnectedPending{false};
    std::atomic<bool> m_errorPending{false};
    // Set by the transport thread when the held device went away.
    std::atomic<bool> m_linkLost{false};
    std::atomic<bool> m_quit{false};
    std::int64_t m_nextReconnectMs = 0;

    BleIfaceSampleThread m_sampler;
    QMutex m_waitMutex;
    QWaitCondition m_wake;
    double m_dueMs = 0.0;
    std::atomic<int> m_periodMs{0};
    std::atomic<double> m_heartRate{0.0};
};

// Registers the back-end for standard Bluetooth LE devices.
void RegisterStandardBleInterface();
