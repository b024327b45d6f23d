// The back-end of the maker's wireless sensors and wireless interfaces (kinds 1024-1279): one
// Bluetooth LE device speaking the sensor protocol, its channels and sensors, sampling, the fan
// accessory, the device's own logging and the calibrations and settings kept in its storage, and
// the magnetic declination handed to position sensors.
#pragma once

#include "hardware/model/varnic_interface.h"
#include "backends/wireless_sampling.h"
#include "hardware/root/ble_time_sync.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDateTime>
#include <QVector>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class BLEInterface : public VarnicInterface,
                     public IVarnicBLEDriverEvents,
                     public IBleTimeSyncInterface {
public:
    static constexpr int KeepAliveIntervalMs = 15000;
    static constexpr int ConnectTimeoutMs = 5000;
    // Error codes raised on the root's error event.
    static constexpr int ErrorLinkDropped = 1;
    static constexpr int ErrorDevice = 2;
    static constexpr int ErrorStream = 3;
    static constexpr int ErrorDeviceLost = 6;
    // The device-lost code of a device that vanished for good.
    static constexpr int DeviceGoneCode = 123456;
    // Channels whose calibrations are kept in the device's storage.
    static constexpr int StoredChannels = 8;

    BLEInterface(int kind, int subtype);
    ~BLEInterface() override;

    // ---- VarnicInterface ----
    QString GetHardwareName() override { return m_deviceName; }
    QList<Kestrom::IOutput*> GetOutputs() override;
    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override;
    QString GetStatusText() override;
    UsbDriver* GetDriver() override;
    VarnicBLEDriver* GetSecondDriver() override { return m_driver.get(); }
    VarnicSensor* AddSensor(const QList<Kestrom::IInterfaceChannel*>& channels, int sensorId,
                            bool reserved, bool forceNew) override;
    bool RemoveSensor(Kestrom::IInterfaceChannel* channel, bool keep, bool park,
                      Kestrom::IInterfaceChannel* probeChannel) override;
    bool RequestFirmwareUpdate() override;
    int GetBatteryLevel(bool& charging, bool& full) override;
    bool GetBatteryState() override { return m_batteryLow.load(); }
    bool StartDataLogging(const QList<double>& periods, bool flag) override;
    bool ExportLogData(bool metadataOnly) override;
    bool StopDataLogging() override;
    qint64 GetLogStartTime() override { return m_logStartTime + m_logStartOffset; }
    bool SupportsLogging() override { return m_supportsLogging; }
    double EstimateLoggingTime(const QList<double>& periods) override;
    double GetLoggingTime() override { return EstimateLoggingTime({}); }
    bool StaysAfterDisconnect() override;
    bool SendCommand53() override;
    bool SendSelectedMeasurement() override;
    QString GetConnectionName() override;
    void KeepAlive() override;
    void PollForConnections() override;
    void PollForData() override;
    bool PrepareSampling() override;
    bool StartSampling(int startFrame) override;
    bool StopAllSensors() override;
    double ReadSingleValue(VarnicMeasurement* measurement) override;
    int ReadSensorStatus(VarnicSensor* sensor) override;
    double ConvertValue(VarnicSensor* sensor, double period, bool burst) override;
    bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                             bool flag) override;
    bool RemoveSensorAndProbe(VarnicInterfaceChannel* channel, bool keep) override;
    void OnRestored() override;
    bool ApplyOutputEnabled(VarnicOutput* output) override;
    // The output operation that sets a DC level elsewhere drives the fan accessory here: its
    // speed (-100..100) is the output's amplitude while the output is enabled, 0 while it is off.
    bool ApplyDCVoltage(VarnicOutput* output) override;
    bool SetDriver(UsbDriver* driver) override;
    void ResetInterface() override;
    bool ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values) override;
    bool TareSensor(int channelId) override;
    bool ReadUserCalibration(int channelIndex, int size, quint8* buffer) override;
    bool WriteUserCalibration(int channelIndex, int size, const quint8* buffer) override;
    bool ClearChannelRecord(int channelIndex) override;
    bool ReadSensorData(int channelIndex, int size, quint8* buffer) override;
    bool WriteSensorData(int channelIndex, int size, const quint8* buffer) override;
    bool QuerySensorData(int channelIndex, int size, quint8* buffer) override;
    bool ReadStoredValue(quint8* eightBytes) override;
    bool WriteStoredValue(double number) override;
    bool ClearStoredValue() override;
    bool WriteSensorRegister(VarnicSensor* sensor, int address, int length) override;

    // ---- IBleTimeSyncInterface ----
    QDateTime LastTimeSyncRequest() const override { return m_connectionTime; }
    bool IsTimeSyncRequested() const override { return m_syncPending.load(); }
    bool StartTimeSync() override;

    // ---- IVarnicBLEDriverEvents, on the driver's receive thread: they only set fields ----
    void OnBatteryInfo(std::uint16_t voltageMv, std::uint16_t percent, bool low, bool charging,
                       bool full) override;
    void OnSensorId(int channel, std::uint16_t sensorId) override;
    void OnTimeSync() override;
    void OnInterfaceConnected() override;
    void OnInterfaceDisconnected(int reason) override;
    void OnInterfaceRemoved() override;
    void OnAccessoryDetect(bool present) override;
    void OnDeviceLost(int code, int detail, int extra) override;
    void OnError(int code, int detail) override;

    // ---- own operations ----
    bool IsRestored() const { return m_restored; }
    bool IsErrorPending() const { return m_errorPending.load(); }
    int ErrorCode() const { return m_errorCode.load(); }
    bool IsDeclinationPending() const { return m_declinationPending; }
    int AccessoryChannel() const { return m_accessoryChannel; }
    int ChannelSensorId(int channel) const;
    int LogCapacity() const { return m_logCapacity; }
    // Computes the declination at the position and hands it to the first declination sensor.
    void UpdateDeclination(double longitude, double latitude, double altitudeKm);
    bool SaveCalibrationInfo();
    bool RestoreCalibrationInfo();
    bool SaveUserCalibration(int channel);
    bool RestoreUserCalibration(int channel);
    int CurrentRangeIndex(int channel) const;
    void ApplyRange(int channel, int index);
    bool SetSensorGain(VarnicSensor* sensor, int code, int selector);
    void LoadStoredValue();
    // Brings the channels' sensors in line with the ids the device reports.
    void UpdateSensors();

private:
    // The driver is about to go: nothing it reports reaches this interface any more.
    void DropDriver();
    void AnnounceInterface();
    void ReleaseSensorsInUse();
    void ApplyChannelZeroRange();
    void RaiseError(int code);
    void PollAccessory();
    void PollDeclination();
    // The sampling set-up of one channel's active sensor; false refuses the start.
    bool PrepareChannel(int index, VarnicSensor* sensor);
    bool SetUpTrigger(int index, VarnicSensor* sensor, double period);
    bool SendTriggerRecord(int index, const QByteArray& record);
    // The samples of a triggered capture; false ends the whole poll.
    bool ProcessCapture(VarnicSensor* sensor, int channel, int count);
    void HandOn(VarnicSensor* sensor, const quint8* bytes, int count);
    bool ReadSample(int channel, VarnicSensor* sensor, quint8* buffer, int size);
    // Copies a storage tag (or log storage) to burst RAM and reads it; false on failure.
    bool ReadThroughBurst(int location, quint32 address, int count, QByteArray& out,
                          const char* copyFailure, const char* readFailure);
    bool WriteThroughBurst(quint32 tag, const QByteArray& bytes, const char* writeFailure,
                           const char* copyFailure);
    bool SensorBusWrite(int channel, const QByteArray& bytes);
    bool SensorBusExchange(int channel, const QByteArray& write, quint8* read, int count);
    bool OverBridge() const { return m_driver && m_driver->UsbBridge(); }
    void RestoreMeasurementChoice(VarnicSensor* sensor, int storedId);
    VarnicSensor* ChannelSensor(int channel) const;
    void SetChannelSensorId(int channel, int id);

    std::unique_ptr<VarnicBLEDriver> m_driver;
    QString m_deviceName;
    bool m_connected = false;
    std::atomic<bool> m_errorPending{false};
    std::atomic<int> m_errorCode{0};
    std::atomic<bool> m_removedPending{false};
    std::atomic<bool> m_disconnectedPending{false};
    bool m_restored = true;
    std::atomic<int> m_batteryVoltage{0};
    std::atomic<int> m_batteryPercent{-1};
    std::atomic<bool> m_batteryLow{false};
    bool m_supportsLogging = false;
    int m_logCapacity = 0;
    qint64 m_nextKeepAlive = 0;
    bool m_anySensorSampling = false;
    std::vector<quint8> m_sampleBuffer;
    qint64 m_logStartTime = 0;
    qint64 m_logStartOffset = 0;
    mutable std::mutex m_idMutex;
    QVector<int> m_channelSensorIds; // guarded by m_idMutex
    int m_syncOffset = -1;
    int m_accessoryChannel = -1;
    QDateTime m_connectionTime;
    std::atomic<bool> m_accessoryPresent{false};
    std::atomic<bool> m_syncPending{false};
    bool m_declinationPending = false;
    bool m_accessoryOutputPresent = false;
    // Channels the interface's definition gives; later ones belong to the accessory.
    int m_definedChannels = 0;
};

// Registers the wireless back-end for the interface kinds 1024-1279.
void RegisterWirelessInterfaces();
