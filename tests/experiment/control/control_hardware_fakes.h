// Hardware stand-ins for the experiment control's tests: a root whose sensor and interface lists
// a test fills and which records the sampling calls it is given, sensors whose periods and flags
// are plain fields, and interfaces with channels that report themselves ready or not.
#pragma once

#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_kestrom.h"
#include "hardware/kestrom/i_sensor.h"

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

#include <memory>
#include <vector>

namespace ControlTest {

class TestSensor final : public Kestrom::ISensor {
public:
    QString GetName() const override { return name; }
    int GetId() const override { return id; }
    QUuid GetUuid() const override { return uuid; }
    double GetMinPeriod() const override { return slowestPeriod; }
    double GetMaxPeriod(bool, bool burst) const override
    {
        return burst ? fastestBurstPeriod : fastestPeriod;
    }
    double GetPeriod(bool) const override { return period; }
    double GetDefaultPeriod() const override { return defaultPeriod; }
    // Records the request; an accepted period is held within the sensor's fastest period.
    int SetPeriod(double seconds) override;
    bool IsConnected() const override { return connected; }
    bool IsEnabled() const override { return enabled; }
    bool IsUserTurnedOn() const override { return turnedOn; }
    bool IsActive() const override { return enabled && turnedOn; }
    bool IsPhotogateTimer() const override { return photogate; }
    void SetName(const QString&) override {}
    QString GetIconPath() const override { return {}; }
    QString GetChannelLabel() const override { return {}; }
    QString GetModel() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetMeasurements() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetSensorConstants() const override { return {}; }
    QVector<Kestrom::ISensor*> GetLinkedSensors() const override { return {}; }
    int GetSampleCount() const override { return {}; }
    QList<double> GetSensorValues() const override { return {}; }
    bool GetGroup3Flag() const override { return {}; }
    bool IsSuspended() const override { return {}; }
    bool HasCalibration() const override { return {}; }
    bool HasPolynomialCalibration() const override { return {}; }
    bool HasGainRanges() const override { return {}; }
    int GetGain1() const override { return {}; }
    int GetGain2() const override { return {}; }
    int GetMaxGain() const override { return {}; }
    int GetRangeKind() const override { return {}; }
    bool IsRotaryEncoder() const override { return {}; }
    int GetResolution() const override { return {}; }
    double GetWheelDistance() const override { return {}; }
    bool HasWheelList() const override { return {}; }
    int GetTimingType() const override { return {}; }
    int GetTimingMask() const override { return {}; }
    bool SupportsZeroOnStart() const override { return {}; }
    void SetZeroOnStart(bool) override {}
    bool GetZeroOnStart() const override { return {}; }
    bool HasSignChangeableMeasurement() const override { return {}; }
    void SetChangeSign(bool) override {}
    bool IsSignChanged() const override { return {}; }
    bool Zero() override { return {}; }
    bool ClearZero() override { return {}; }
    bool IsDigitalAdapter() const override { return {}; }
    bool IsTimingSensor() const override { return {}; }
    bool IsInGroup6() const override { return {}; }
    bool IsInGroup3() const override { return {}; }
    bool IsInGroup22() const override { return {}; }
    bool IsPlainSensor() const override { return {}; }
    int GetNumInputs() const override { return {}; }
    int GetDisplayOrder() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetVisibleMeasurements() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetIseMeasurements() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetDefaultMeasurements() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetPreferredMeasurements() const override { return {}; }
    QVector<Kestrom::IMeasurement*> GetConstantMeasurements() const override { return {}; }
    void SetEnabled(bool) override {}
    void SetUserTurnedOn(bool) override {}
    bool CanBeDiscarded() override { return {}; }
    bool IsSampling() const override { return {}; }
    bool IsOnDalenExtraChannel() const override { return {}; }
    bool IsOnDalenExtraDigitalChannel() const override { return {}; }
    void SetPinned(bool) override {}
    bool SetMeasurementState(int, bool, bool, bool, int) override { return {}; }
    bool IsUnoccupiedAdapter() const override { return {}; }
    QList<int> GetGains() const override { return {}; }

    QString name;
    int id = 100;
    QUuid uuid = QUuid::createUuid();
    double slowestPeriod = 0.0;
    double fastestPeriod = 0.001;
    double fastestBurstPeriod = 0.0001;
    double period = 0.1;
    double defaultPeriod = 0.1;
    int setPeriodResult = 0;
    std::vector<double> requestedPeriods;
    bool connected = true;
    bool enabled = true;
    bool turnedOn = true;
    bool photogate = false;
};

class TestChannel;

class TestInterface final : public Kestrom::IInterface {
public:
    int GetKind() const override { return kind; }
    QList<Kestrom::ISensor*> GetSensors() override { return sensors; }
    QList<Kestrom::IInterfaceChannel*> GetChannels() override;
    QString GetNameTag() const override { return {}; }
    QString GetName() const override { return {}; }
    int GetSubType() const override { return {}; }
    bool IsIdentified() const override { return {}; }
    QString GetDisplayName() const override { return {}; }
    QUuid GetUuid() const override { return {}; }
    QList<Kestrom::IOutput*> GetOutputs() override { return {}; }
    int GetConnectionKind() override { return {}; }
    bool IsOverBluetooth() override { return {}; }
    bool ConnectToDevice(const QString&) override { return {}; }
    bool IsConnected() override { return {}; }
    bool CanChannelTakeSensor(Kestrom::IInterfaceChannel*) override { return {}; }
    QString GetStatusText() override { return {}; }
    UsbDriver* GetDriver() override { return {}; }
    VarnicBLEDriver* GetSecondDriver() override { return {}; }
    Kestrom::ISensor* AddSensor(const QList<Kestrom::IInterfaceChannel*>&, int, bool, bool) override
    {
        return {};
    }
    Kestrom::ISensor* AddSensorToChannel(Kestrom::IInterfaceChannel*, int, bool) override
    {
        return {};
    }
    bool RemoveSensor(Kestrom::IInterfaceChannel*, bool, bool, Kestrom::IInterfaceChannel*) override
    {
        return {};
    }
    bool GetCreationFlag1() const override { return {}; }
    bool GetCreationFlag2() const override { return {}; }
    QString GetFirmwareVersionText() override { return {}; }
    bool GetFirmwareInfo(Kestrom::FirmwareInfo&) override { return {}; }
    bool RequestFirmwareUpdate() override { return {}; }
    bool GetCreationFlag3() const override { return {}; }
    bool HasSensorDisplayOrder() const override { return {}; }
    int GetBatteryLevel(bool&, bool&) override { return {}; }
    bool GetBatteryState() override { return {}; }
    QString GetSerialNumber() override { return {}; }
    bool StartDataLogging(const QList<double>&, bool) override { return {}; }
    bool ExportLogData(bool) override { return {}; }
    bool StopDataLogging() override { return {}; }
    qint64 GetLoggedDataSize() override { return {}; }
    bool SupportsLogging() override { return {}; }
    double EstimateLoggingTime(const QList<double>&) override { return {}; }
    double GetLoggingTime() override { return {}; }
    bool StaysAfterDisconnect() override { return {}; }
    bool SendSelectedMeasurement() override { return {}; }
    bool CalibrateZero() override { return {}; }
    void IdleHook() override {}
    void ResetCounters() override {}
    bool GetAccessoryState() override { return {}; }
    bool GetExpansionPort() override { return {}; }
    void SetExpansionPort(bool) override {}
    bool HasActiveDigitalOutput() override { return {}; }
    int GetFirstDigitalOutputId() override { return {}; }
    int GetSampleCount() override { return {}; }
    bool IsWireless() const override { return {}; }
    QString GetConnectionName() override { return {}; }
    Kestrom::ISpectrometerSettings* GetSpectrometerSettings() override { return {}; }
    void SetHostSensorParameters(double, double, double, double) override {}

    int kind = 7;
    QList<Kestrom::ISensor*> sensors;
    std::vector<std::unique_ptr<TestChannel>> channels;
};

class TestChannel final : public Kestrom::IInterfaceChannel {
public:
    Kestrom::IInterface* GetInterface() const override { return interface; }
    Kestrom::ISensor* GetSensor() const override { return sensor; }
    bool IsPlugged() override { return plugged; }
    void SetSensor(Kestrom::ISensor*) override {}
    Kestrom::ISensor* GetDigitalPort(int&) override { return {}; }
    Kestrom::IOutput* GetOutput() const override { return {}; }
    bool DisableOutput() override { return {}; }
    bool EnableOutput() override { return {}; }
    QString GetLongName() const override { return {}; }
    QString GetProbeName() const override { return {}; }
    int GetType() const override { return {}; }
    int GetProbeId() const override { return {}; }
    int GetId() const override { return {}; }
    int GetDisplayOrder() const override { return {}; }
    bool GetSupportedSensors(QList<int>&, QStringList&, bool) override { return {}; }
    Kestrom::ISensor* AddSensor(int) override { return {}; }
    void SetProbe(int) override {}
    bool GetPlugState() const override { return {}; }
    void SetPlugState(bool) override {}
    bool IsSmartChannel() override { return {}; }
    int ReadSensorId() override { return {}; }
    bool WriteValue(double) override { return {}; }
    bool AddFollower(Kestrom::ICustomTimer*) override { return {}; }
    const QList<Kestrom::ICustomTimer*>& GetFollowers() const override { return m_followers; }
    bool RemoveFollower(Kestrom::ICustomTimer*) override { return {}; }
    void ClearFollowers() override {}
    bool HasFollowers() const override { return {}; }
    bool IsDalenExtraChannel() const override { return {}; }
    bool IsDalenExtraAnalogChannel() const override { return {}; }
    bool IsDalenExtraDigitalChannel() const override { return {}; }
    void TakeOverChannel(Kestrom::IInterfaceChannel*) override {}
    bool IsChannel41To44() const override { return {}; }
    bool IsQJAnalogPort() const override { return {}; }

    TestInterface* interface = nullptr;
    Kestrom::ISensor* sensor = nullptr;
    bool plugged = true;

private:
    QList<Kestrom::ICustomTimer*> m_followers;
};

class TestRoot final : public Kestrom::IKestrom {
public:
    // Starting succeeds unless startResult says otherwise; stopping with the announcement raises
    // SamplingStopped, as the hardware root does.
    int StartSampling(bool restart) override;
    int StopSampling(bool announce, bool restart) override;
    bool IsSampling() override { return sampling; }
    bool ExportLoggedData(const QList<Kestrom::ISensor*>&, bool) override { return false; }
    QList<Kestrom::IInterface*> GetInterfaceList() override;
    QList<Kestrom::ISensor*> GetAllSensors() override { return sensors; }
    QList<Kestrom::ISensor*> GetSensorsInDisplayOrder() override { return sensors; }
    QList<Kestrom::ISensor*> GetActiveSensors() override;
    QList<Kestrom::ISensor*> GetUnconnectedSensors() override { return unconnected; }
    Kestrom::ISensor* FindSensorByUuid(const QUuid& uuid) override;
    QList<Kestrom::ISensor*> GetReservedList1() override { return secondary; }
    void SetSamplingOption(bool option) override;
    QList<Kestrom::IInterfaceChannel*> GetChannelsOfSensor(Kestrom::ISensor* sensor) override;
    void* Reserved0() override { return {}; }
    QDateTime GetTimestamp() override { return {}; }
    bool HasSeveralWirelessSensors() override { return {}; }
    bool IsInterfaceKindSupported(int) override { return {}; }
    Kestrom::IInterface* AddInterface(Kestrom::IInterface*,
                                      const Kestrom::SensorChannelMap&) override
    {
        return {};
    }
    Kestrom::IInterface* CreateInterface(int, int) override { return {}; }
    Kestrom::IInterface* FindInterface(int, int, const QString&) override { return {}; }
    Kestrom::IOutput* SetBriskoAccessory(int, Kestrom::IInterface*) override { return {}; }
    void RemoveInterfaceKeepSensors(Kestrom::IInterface*, const Kestrom::SensorChannelMap&,
                                    bool) override
    {
    }
    void RemoveInterface(Kestrom::IInterface*, bool, bool) override {}
    Kestrom::ISensor* CreateSensorFromXml(const QDomElement&) override { return {}; }
    Kestrom::ISensor* CreateUnconnectedSensor(int) override { return {}; }
    bool RemoveSensorAnnounced(Kestrom::ISensor*, bool, Kestrom::IInterfaceChannel*) override
    {
        return {};
    }
    bool RemoveSensorQuietly(Kestrom::ISensor*, bool, Kestrom::IInterfaceChannel*) override
    {
        return {};
    }
    bool RemoveSensorByUuid(const QUuid&) override { return {}; }
    bool AttachSensor(Kestrom::ISensor*, Kestrom::IInterface*,
                      const QList<Kestrom::IInterfaceChannel*>&) override
    {
        return {};
    }
    bool RestoreSensor(Kestrom::ISensor*) override { return {}; }
    QUuid GetSessionUuid() override { return {}; }
    void SetSessionUuid(const QUuid&) override {}
    bool RemoveOutput(Kestrom::IOutput*, bool) override { return {}; }
    bool DiscardRemovedOutput(const QUuid&) override { return {}; }
    bool RestoreOutput(Kestrom::IOutput*) override { return {}; }
    VarnicDigitalInterface* GetVarnicDigitalInterface() override { return {}; }
    bool NoSensorTurnedOn() override { return {}; }
    QList<Kestrom::ISensor*> GetNonDigitalSensors() override { return {}; }
    QList<Kestrom::ISensor*> GetAllNonDigitalSensors() override { return {}; }
    QList<Kestrom::ISensor*> GetAllPlainSensors() override { return {}; }
    Kestrom::ISensor* GetSensorById(int) override { return {}; }
    Kestrom::IOutput* FindOutputByUuid(const QUuid&) override { return {}; }
    QList<Kestrom::ISensor*> GetReservedList2() override { return {}; }
    QList<Kestrom::ISensor*> GetReservedList3() override { return {}; }
    QList<Kestrom::IMeasurement*> GetAllMeasurements() override { return {}; }
    Kestrom::IFrameMode* GetTriggerState() override { return {}; }
    void DetectSerialInterface() override {}
    void SetDetectionSuspended(bool, bool) override {}
    void SetQuietLoad(bool) override {}
    void ResumeDetection() override {}
    void LoadSettings(const QDomElement&) override {}
    void SaveSettings(QDomElement&) override {}
    void ResetHardware() override {}
    bool IsRegisteredSensorName(const QString&) override { return {}; }
    bool HasDuplicateSensorId(int) override { return {}; }
    bool IsLoggingCapableKind() override { return {}; }
    Kestrom::IInterfaceChannel* FindFreeChannelOfType(int) override { return {}; }
    Kestrom::IInterfaceChannel* FindFreeDigitalAdapterChannel() override { return {}; }
    QList<Kestrom::IInterfaceChannel*> GetChannelsWithSensorId(int) override { return {}; }
    bool AnyInterfaceHasExpansionPort() override { return {}; }
    void SetActiveOutputsAmplitude(Kestrom::IInterface*, double) override {}
    bool ResolvePhotogateSpacing(const QList<Kestrom::IInterfaceChannel*>&, int, int,
                                 double&) override
    {
        return {};
    }
    QList<Kestrom::IInterfaceChannel*> GetChannelsOfCustomTimer(Kestrom::ICustomTimer*) override
    {
        return {};
    }
    Kestrom::IInterfaceChannel* FindChannelOfOutput(Kestrom::IOutput*) override { return {}; }
    void DeleteVarnicDigitalInterface() override {}
    void SetNoUnitText(const QString&) override {}
    void SetCalibrationPointText(const QString&) override {}
    void SetDirectUsbText(const QString&) override {}
    void SetUnconnectedText(const QString&) override {}
    void SetProbeNamePattern(const QString&) override {}
    QString GetDirectUsbText() override { return {}; }
    QString GetUnconnectedText() override { return {}; }
    QString GetProbeNamePattern() override { return {}; }
    void ClearNumberList(QList<qint32>&) override {}
    void GetAvailableDevices(Kestrom::IInterface*, QList<AvailableDevice>&) override {}
    bool StartBleScan() override { return {}; }
    bool StopBleScan() override { return {}; }
    void Reserved77() override {}
    bool OpenPairedBluetoothDevices() override { return {}; }
    bool CloseAllUsbDevices() override { return {}; }
    bool HasStandardBleInterface() override { return {}; }
    bool SyncWirelessTime() override { return {}; }
    bool HasActiveOutputOfType5() override { return {}; }
    bool RememberName(const QString&) override { return {}; }
    bool ForgetName(const QString&) override { return {}; }
    bool IsNameRemembered(const QString&) override { return {}; }
    void IdleProcess() override {}
    bool DeleteSensor(Kestrom::ISensor*, bool) override { return {}; }
    bool AttachDigitalSensor(Kestrom::IInterfaceChannel*) override { return {}; }
    Kestrom::ISensor* AddSensorById(int) override { return {}; }
    int Reserved90() override { return {}; }
    void Reserved91() override {}
    void EnterSleep() override {}
    void LeaveSleep() override {}
    IDerivativeSettings* GetDerivativeSettings() override { return {}; }
    void SetDerivativeSettings(const IDerivativeSettings&) override {}

    // A sensor on its own interface, on one channel that is plugged; listed in the root.
    TestSensor& AddSensor(int id, const QString& name);
    // A sensor the root lists without an interface.
    TestSensor& AddLooseSensor(int id, const QString& name);
    TestInterface& AddInterface(int kind);
    // Raises one of the root's sensor events for the sensor.
    void RaiseSensorEvent(RootEvent<Kestrom::SensorEventArgs>& event, Kestrom::ISensor* sensor);
    void RaiseInterfaceEvent(RootEvent<Kestrom::InterfaceEventArgs>& event,
                             Kestrom::IInterface* interface);
    void RaiseError(int code);

    std::vector<std::unique_ptr<TestSensor>> ownedSensors;
    std::vector<std::unique_ptr<TestInterface>> ownedInterfaces;
    QList<Kestrom::ISensor*> sensors;
    QList<Kestrom::ISensor*> unconnected;
    QList<Kestrom::ISensor*> secondary;
    bool sampling = false;
    int startResult = 0;
    QStringList calls;
};

} // namespace ControlTest
