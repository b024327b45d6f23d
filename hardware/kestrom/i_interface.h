// The contract of one interface (a connected or remembered device) and of one of its channels,
// as the rest of the program sees them.
#pragma once

#include "hardware/kestrom/kestrom_types.h"

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QUuid>

namespace Kestrom {

class IInterface {
public:
    virtual QString GetNameTag() const = 0;
    virtual QString GetName() const = 0;
    virtual int GetKind() const = 0;
    virtual int GetSubType() const = 0;
    virtual bool IsIdentified() const = 0;
    virtual QString GetDisplayName() const = 0;
    virtual QUuid GetUuid() const = 0;
    virtual QList<ISensor*> GetSensors() = 0;
    virtual QList<IOutput*> GetOutputs() = 0;
    virtual QList<IInterfaceChannel*> GetChannels() = 0;
    virtual int GetConnectionKind() = 0;
    virtual bool IsOverBluetooth() = 0;
    virtual bool ConnectToDevice(const QString& deviceName) = 0;
    virtual bool IsConnected() = 0;
    virtual bool CanChannelTakeSensor(IInterfaceChannel* channel) = 0;
    virtual QString GetStatusText() = 0;
    virtual UsbDriver* GetDriver() = 0;
    virtual VarnicBLEDriver* GetSecondDriver() = 0;
    virtual ISensor* AddSensor(const QList<IInterfaceChannel*>& channels, int sensorId,
                               bool reserved, bool forceNew) = 0;
    virtual ISensor* AddSensorToChannel(IInterfaceChannel* channel, int sensorId,
                                        bool forceNew) = 0;
    virtual bool RemoveSensor(IInterfaceChannel* channel, bool keep, bool park,
                              IInterfaceChannel* probeChannel) = 0;
    // Set by the factory on the kind-6 interface. A back-end that reads it turns on only the
    // sensor of the first channel once it has attached the sensors the device reports.
    virtual bool GetCreationFlag1() const = 0;
    virtual bool GetCreationFlag2() const = 0;
    virtual QString GetFirmwareVersionText() = 0;
    virtual bool GetFirmwareInfo(FirmwareInfo& info) = 0;
    virtual bool RequestFirmwareUpdate() = 0;
    virtual bool GetCreationFlag3() const = 0;
    virtual bool HasSensorDisplayOrder() const = 0;
    virtual int GetBatteryLevel(bool& charging, bool& full) = 0;
    virtual bool GetBatteryState() = 0;
    virtual QString GetSerialNumber() = 0;
    // periods: one sample period per channel; empty means the sensors' own periods.
    virtual bool StartDataLogging(const QList<double>& periods, bool flag) = 0;
    virtual bool ExportLogData(bool flag) = 0;
    virtual bool StopDataLogging() = 0;
    virtual qint64 GetLoggedDataSize() = 0;
    virtual bool SupportsLogging() = 0;
    virtual double EstimateLoggingTime(const QList<double>& periods) = 0;
    virtual double GetLoggingTime() = 0;
    virtual bool StaysAfterDisconnect() = 0;
    virtual bool SendSelectedMeasurement() = 0;
    virtual bool CalibrateZero() = 0;
    virtual void IdleHook() = 0;
    virtual void ResetCounters() = 0;
    virtual bool GetAccessoryState() = 0;
    virtual bool GetExpansionPort() = 0;
    virtual void SetExpansionPort(bool on) = 0;
    virtual bool HasActiveDigitalOutput() = 0;
    virtual int GetFirstDigitalOutputId() = 0;
    virtual int GetSampleCount() = 0;
    virtual bool IsWireless() const = 0;
    virtual QString GetConnectionName() = 0;
    // The device's own name, such as a spectrometer's model; empty when it reports none.
    virtual QString GetHardwareName() = 0;
    virtual ISpectrometerSettings* GetSpectrometerSettings() = 0;
    virtual void SetHostSensorParameters(double first, double second, double third,
                                         double fourth) = 0;
    virtual ~IInterface() = default;

protected:
    IInterface() = default;
    IInterface(const IInterface&) = delete;
    IInterface& operator=(const IInterface&) = delete;
};

class IInterfaceChannel {
public:
    virtual IInterface* GetInterface() const = 0;
    virtual ISensor* GetSensor() const = 0;
    virtual void SetSensor(ISensor* sensor) = 0;
    // The digital adapter whose ports include this channel, with the port index inside it.
    virtual ISensor* GetDigitalPort(int& port) = 0;
    virtual IOutput* GetOutput() const = 0;
    virtual bool DisableOutput() = 0;
    virtual bool EnableOutput() = 0;
    virtual QString GetLongName() const = 0;
    virtual QString GetProbeName() const = 0;
    virtual int GetType() const = 0;
    virtual int GetProbeId() const = 0;
    virtual int GetId() const = 0;
    virtual int GetDisplayOrder() const = 0;
    virtual bool IsPlugged() = 0;
    virtual bool GetSupportedSensors(QList<int>& ids, QStringList& names, bool flag) = 0;
    virtual ISensor* AddSensor(int sensorId) = 0;
    virtual void SetProbe(int probeId) = 0;
    virtual bool GetPlugState() const = 0;
    virtual void SetPlugState(bool plugged) = 0;
    virtual bool IsSmartChannel() = 0;
    virtual int ReadSensorId() = 0;
    virtual bool WriteValue(double value) = 0;
    virtual bool AddFollower(ICustomTimer* timer) = 0;
    virtual const QList<ICustomTimer*>& GetFollowers() const = 0;
    virtual bool RemoveFollower(ICustomTimer* timer) = 0;
    virtual void ClearFollowers() = 0;
    virtual bool HasFollowers() const = 0;
    virtual bool IsDalenExtraChannel() const = 0;
    virtual bool IsDalenExtraAnalogChannel() const = 0;
    virtual bool IsDalenExtraDigitalChannel() const = 0;
    virtual void TakeOverChannel(IInterfaceChannel* other) = 0;
    virtual bool IsChannel41To44() const = 0;
    virtual bool IsQJAnalogPort() const = 0;
    virtual ~IInterfaceChannel() = default;

protected:
    IInterfaceChannel() = default;
    IInterfaceChannel(const IInterfaceChannel&) = delete;
    IInterfaceChannel& operator=(const IInterfaceChannel&) = delete;
};

} // namespace Kestrom
