// The Ohaus balance as an interface: one channel with the balance sensor, fed with the weights
// the balance driver queues, connected over a serial port or by Bluetooth LE name.
#pragma once

#include "hardware/model/varnic_interface.h"
#include "transports/ble/varnic_ble_driver.h"

#include <atomic>
#include <memory>

class IBalanceTiming;
class OhausBalanceDriver;

class OhausInterface : public VarnicInterface, public IVarnicBLEDriverEvents {
public:
    static constexpr int Kind = 18;
    static constexpr int BalanceSensorId = 3002;
    static constexpr int MaxRawSampleSize = 64;

    OhausInterface();
    ~OhausInterface() override;

    // ---- VarnicInterface ----
    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override;
    QString GetConnectionName() override;
    void PollForConnections() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override;
    bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                             bool flag) override;
    ISerialPort* GetSerialPort() override;
    bool SetSerialPort(ISerialPort* port) override;

    OhausBalanceDriver* Driver() const { return m_driver.get(); }
    // The clock and waits of the drivers created from now on; null for the system's.
    void SetDriverTiming(IBalanceTiming* timing) { m_timing = timing; }

    // ---- IVarnicBLEDriverEvents (the driver's threads) ----
    void OnBatteryInfo(std::uint16_t, std::uint16_t, bool, bool, bool) override {}
    void OnSensorId(int, std::uint16_t) override {}
    void OnTimeSync() override {}
    void OnInterfaceConnected() override {}
    void OnInterfaceDisconnected(int reason) override;
    void OnInterfaceRemoved() override {}
    void OnAccessoryDetect(bool) override {}
    void OnDeviceLost(int code, int detail, int extra) override;
    void OnError(int code, int detail) override;

private:
    VarnicSensor* BalanceSensor() const;
    // Raises a connection problem the driver reported, once, on the GUI thread.
    void RaisePendingError();

    IBalanceTiming* m_timing = nullptr;
    // The root's removal disconnects the interface once more: that call only returns.
    bool m_leavingRoot = false;
    std::unique_ptr<OhausBalanceDriver> m_driver;
    // 0: nothing to report.
    std::atomic<int> m_pendingError{0};
};

// Registers the balance back-end for its interface kind.
void RegisterBalanceInterface();
