// The contract through which the data, experiment, calculator and user-interface layers see the
// hardware: the root's operations in their fixed order, then its public events.
#pragma once

#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/kestrom_types.h"

#include <QDateTime>
#include <QDomElement>
#include <QList>
#include <QString>
#include <QUuid>

namespace Kestrom {

class IKestrom {
public:
    // Two-argument events whose sender is the hardware root.
    template <typename A>
    using RootEvent = ZEvent<IKestrom&, A&>;
    // Events that carry the hardware root only.
    using RootNotice = ZEvent<IKestrom&, ZNullTypelist>;
    // Events that carry one int (always 0).
    using IntNotice = ZEvent<int, ZNullTypelist>;
    // Output events: the output concerned is the sender.
    template <typename A>
    using OutputEvent = ZEvent<IOutput&, A&>;

    virtual void* Reserved0() = 0;
    virtual int StartSampling(bool restart) = 0;
    virtual int StopSampling(bool announce, bool restart) = 0;
    virtual bool IsSampling() = 0;
    virtual QDateTime GetTimestamp() = 0;
    virtual bool ExportLoggedData(const QList<ISensor*>& sensors, bool flag) = 0;
    virtual bool HasSeveralWirelessSensors() = 0;
    virtual bool IsInterfaceKindSupported(int kind) = 0;
    virtual IInterface* AddInterface(IInterface* interface, const SensorChannelMap& sensors) = 0;
    virtual IInterface* CreateInterface(int kind, int subtype) = 0;
    virtual IInterface* FindInterface(int kind, int subtype, const QString& name) = 0;
    virtual IOutput* SetBriskoAccessory(int type, IInterface* interface) = 0;
    virtual void RemoveInterfaceKeepSensors(IInterface* interface, const SensorChannelMap& sensors,
                                            bool park) = 0;
    virtual void RemoveInterface(IInterface* interface, bool disconnect, bool park) = 0;
    virtual ISensor* CreateSensorFromXml(const QDomElement& element) = 0;
    virtual ISensor* CreateUnconnectedSensor(int id) = 0;
    virtual bool RemoveSensorAnnounced(ISensor* sensor, bool keep,
                                       IInterfaceChannel* probeChannel) = 0;
    virtual bool RemoveSensorQuietly(ISensor* sensor, bool keep,
                                     IInterfaceChannel* probeChannel) = 0;
    virtual bool RemoveSensorByUuid(const QUuid& uuid) = 0;
    virtual bool AttachSensor(ISensor* sensor, IInterface* interface,
                              const QList<IInterfaceChannel*>& channels) = 0;
    virtual bool RestoreSensor(ISensor* sensor) = 0;
    virtual QUuid GetSessionUuid() = 0;
    virtual void SetSessionUuid(const QUuid& uuid) = 0;
    virtual bool RemoveOutput(IOutput* output, bool keep) = 0;
    virtual bool DiscardRemovedOutput(const QUuid& uuid) = 0;
    virtual bool RestoreOutput(IOutput* output) = 0;
    virtual QList<IInterface*> GetInterfaceList() = 0;
    virtual VarnicDigitalInterface* GetVarnicDigitalInterface() = 0;
    virtual QList<ISensor*> GetAllSensors() = 0;
    // This system has no video hardware.
    virtual QList<IVideoSensor*> GetVideoSensors() { return {}; }
    virtual bool NoSensorTurnedOn() = 0;
    virtual QList<ISensor*> GetSensorsInDisplayOrder() = 0;
    virtual QList<ISensor*> GetActiveSensors() = 0;
    virtual QList<ISensor*> GetNonDigitalSensors() = 0;
    virtual QList<ISensor*> GetAllNonDigitalSensors() = 0;
    virtual QList<ISensor*> GetAllPlainSensors() = 0;
    virtual QList<ISensor*> GetUnconnectedSensors() = 0;
    virtual ISensor* GetSensorById(int id) = 0;
    virtual ISensor* FindSensorByUuid(const QUuid& uuid) = 0;
    virtual IOutput* FindOutputByUuid(const QUuid& uuid) = 0;
    virtual QList<ISensor*> GetReservedList1() = 0;
    virtual QList<ISensor*> GetReservedList2() = 0;
    virtual QList<ISensor*> GetReservedList3() = 0;
    virtual QList<IMeasurement*> GetAllMeasurements() = 0;
    virtual IFrameMode* GetTriggerState() = 0;
    virtual void SetSamplingOption(bool option) = 0;
    virtual void DetectSerialInterface() = 0;
    virtual void SetDetectionSuspended(bool suspended, bool quietLoad) = 0;
    virtual void SetQuietLoad(bool quietLoad) = 0;
    virtual void ResumeDetection() = 0;
    // Both answer false whatever happened; the callers rely on that.
    virtual bool LoadSettings(const QDomElement& element) = 0;
    virtual bool SaveSettings(QDomElement& element) = 0;
    virtual void ResetHardware() = 0;
    virtual bool IsRegisteredSensorName(const QString& name) = 0;
    virtual bool HasDuplicateSensorId(int id) = 0;
    virtual bool IsLoggingCapableKind() = 0;
    virtual IInterfaceChannel* FindFreeChannelOfType(int type) = 0;
    virtual IInterfaceChannel* FindFreeDigitalAdapterChannel() = 0;
    virtual QList<IInterfaceChannel*> GetChannelsWithSensorId(int id) = 0;
    virtual QList<IInterfaceChannel*> GetChannelsOfSensor(ISensor* sensor) = 0;
    virtual bool AnyInterfaceHasExpansionPort() = 0;
    virtual void SetActiveOutputsAmplitude(IInterface* interface, double value) = 0;
    virtual bool ResolvePhotogateSpacing(const QList<IInterfaceChannel*>& channels, int sensorId,
                                         int measurementId, double& spacing) = 0;
    virtual QList<IInterfaceChannel*> GetChannelsOfCustomTimer(ICustomTimer* timer) = 0;
    virtual IInterfaceChannel* FindChannelOfOutput(IOutput* output) = 0;
    virtual void DeleteVarnicDigitalInterface() = 0;
    virtual void SetNoUnitText(const QString& text) = 0;
    virtual void SetCalibrationPointText(const QString& text) = 0;
    virtual void SetDirectUsbText(const QString& text) = 0;
    virtual void SetUnconnectedText(const QString& text) = 0;
    virtual void SetProbeNamePattern(const QString& text) = 0;
    virtual QString GetDirectUsbText() = 0;
    virtual QString GetUnconnectedText() = 0;
    virtual QString GetProbeNamePattern() = 0;
    virtual void ClearNumberList(QList<qint32>& numbers) = 0;
    virtual void GetAvailableDevices(IInterface* filter, QList<AvailableDevice>& devices) = 0;
    virtual bool StartBleScan() = 0;
    virtual bool StopBleScan() = 0;
    virtual void Reserved77() = 0;
    virtual bool OpenPairedBluetoothDevices() = 0;
    virtual bool CloseAllUsbDevices() = 0;
    virtual bool HasStandardBleInterface() = 0;
    virtual bool SyncWirelessTime() = 0;
    virtual bool HasActiveOutputOfType5() = 0;
    virtual bool RememberName(const QString& name) = 0;
    virtual bool ForgetName(const QString& name) = 0;
    virtual bool IsNameRemembered(const QString& name) = 0;
    virtual void IdleProcess() = 0;
    virtual bool DeleteSensor(ISensor* sensor, bool keep) = 0;
    virtual bool AttachDigitalSensor(IInterfaceChannel* channel) = 0;
    virtual ISensor* AddSensorById(int id) = 0;
    virtual int Reserved90() = 0;
    virtual void Reserved91() = 0;
    virtual void EnterSleep() = 0;
    virtual void LeaveSleep() = 0;
    virtual IDerivativeSettings* GetDerivativeSettings() = 0;
    virtual void SetDerivativeSettings(const IDerivativeSettings& settings) = 0;
    virtual ~IKestrom() = default;

    // The events, in their fixed order. Subscribers address them by name.
    RootEvent<ZEventArgs> SamplingStopped;
    RootEvent<ErrorEventArgs> ErrorOccurred;
    RootNotice HardwareReset;
    RootNotice SettingsLoaded;
    RootNotice AwakePhaseEnded;
    RootEvent<InterfaceSupportQueryEventArgs> InterfaceSupportQuery;
    RootEvent<InterfaceEventArgs> InterfaceAdded;
    RootEvent<InterfaceRemovedEventArgs> InterfaceRemoved;
    RootEvent<InterfaceEventArgs> InterfaceConnected;
    RootEvent<InterfaceEventArgs> InterfaceDisconnected;
    RootEvent<InterfaceSubtypeChangedEventArgs> InterfaceSubtypeChanged;
    RootEvent<SensorEventArgs> SensorAdded;
    RootEvent<SensorEventArgs> UnoccupiedAdapterAdded;
    RootEvent<SensorEventArgs> SensorRemoved;
    RootEvent<SensorEventArgs> SensorAttached;
    RootEvent<SensorEventArgs> SensorConnected;
    RootEvent<SensorEventArgs> SensorDisconnected;
    RootEvent<SensorEventArgs> SensorTurnedOn;
    RootEvent<SensorEventArgs> SensorTurnedOff;
    RootEvent<SensorEventArgs> SensorRenamed;
    RootEvent<SensorEventArgs> SensorLocationChanged;
    RootEvent<SensorEventArgs> SensorChannelsChanged;
    RootEvent<SensorEventArgs> SensorSamplePeriodChanged;
    RootEvent<SensorConstantEventArgs> SensorConstantChanged;
    RootEvent<ProbeEventArgs> ProbeChanged;
    RootEvent<SensorQueryEventArgs> SensorDiscardQuery;
    RootEvent<SensorQueryEventArgs> SensorClaimQuery;
    RootEvent<InterfaceQueryEventArgs> InterfaceQuery1;
    RootEvent<InterfaceQueryEventArgs> InterfaceQuery2;
    RootEvent<OutputQueryEventArgs> OutputQuery;
    RootEvent<VideoSensorEventArgs> VideoSensor1;
    RootEvent<VideoSensorRemovedEventArgs> VideoSensorRemoved;
    RootEvent<VideoSensorEventArgs> VideoSensor2;
    RootEvent<VideoSensorQueryEventArgs> VideoSensorQuery;
    RootEvent<VideoSensorConnectionEventArgs> VideoSensorConnection1;
    RootEvent<VideoSensorConnectionEventArgs> VideoSensorConnection2;
    RootEvent<VideoSensorEventArgs> VideoSensor3;
    RootEvent<VideoSensorEventArgs> VideoSensor4;
    RootEvent<VideoSensorEventArgs> VideoSensor5;
    RootEvent<MeasurementAddedEventArgs> MeasurementAdded;
    RootEvent<MeasurementRemovedEventArgs> MeasurementRemoved;
    RootEvent<MeasurementEventArgs> MeasurementChanged;
    RootEvent<MeasurementEventArgs> MeasurementNotice1;
    RootEvent<MeasurementEventArgs> MeasurementNotice2;
    RootEvent<MeasurementEventArgs> MeasurementEnabled;
    RootEvent<MeasurementEventArgs> MeasurementDisabled;
    RootEvent<MeasurementEventArgs> MeasurementRenamed;
    RootEvent<MeasurementQueryEventArgs> MeasurementQuery;
    RootEvent<SensorEventArgs> MeasurementListChanging;
    RootEvent<SensorEventArgs> MeasurementListChanged;
    RootEvent<SensorEventArgs> SensorNotice1;
    RootEvent<SensorEventArgs> SensorNotice2;
    RootEvent<VideoMeasurementEventArgs> VideoMeasurement1;
    RootEvent<VideoMeasurementRemovedEventArgs> VideoMeasurementRemoved;
    RootEvent<VideoMeasurementEventArgs> VideoMeasurement2;
    RootEvent<ChannelEventArgs> ChannelConnected;
    RootEvent<ChannelEventArgs> ChannelDisconnected;
    RootEvent<DigitalEventArgs> DigitalEvent;
    RootEvent<DownloadLoggedDataQueryArgs> DownloadLoggedDataQuery;
    RootEvent<StartLoggedDataRunArgs> StartLoggedDataRun;
    RootEvent<EndLoggedDataRunArgs> EndLoggedDataRun;
    IntNotice TriggerArmed;
    IntNotice DataActivity;
    IntNotice TriggerFrameCompleted;
    RootEvent<BLETimeSynceEventArgs> BLETimeSynced;
    RootEvent<ComputerInterfaceRemovedEventArgs> ComputerInterfaceRemoved;
    RootEvent<CustomerTimerEventArgs> CustomTimer1;
    RootEvent<CustomerTimerEventArgs> CustomTimer2;
    RootEvent<CustomerTimerEventArgs> CustomTimer3;
    RootEvent<ExpansionPortActivatedEventArgs> ExpansionPortActivated;
    RootEvent<ExpansionPortActivatedEventArgs> ExpansionPortSet;
    OutputEvent<OutputChangedEventArgs> OutputAttached;
    OutputEvent<OutputChangedEventArgs> OutputRemoved;
    OutputEvent<OutputChangedEventArgs> OutputStateChanged;
    OutputEvent<OutputChangedEventArgs> OutputNotice;
    OutputEvent<OutputChangedEventArgs> OutputChanged;
    OutputEvent<OutputNameChangedEventArgs> OutputNameChanged;
    RootEvent<SensorClearedEventArgs> SensorCleared;
    RootEvent<CustomerTimerEventArgs> CustomTimer4;
    RootEvent<ChannelSwappedEventArgs> ChannelSwapped;
    RootEvent<PolynomialCalibrationChangedEventArgs> PolynomialCalibrationChanged;
    RootEvent<BatteryStatusChangedEventArgs> BatteryStatusChanged;
    RootEvent<ConnectAndHarvestDataQueryEventArgs> ConnectAndHarvestDataQuery;
    RootEvent<HarvestDataProgressEventArgs> HarvestDataProgress;
    // An interface's connection attempt begins and ends; listeners show the interface as busy
    // in between. Kept after the others so that the members before them keep their places.
    RootEvent<InterfaceEventArgs> InterfaceConnecting;
    RootEvent<InterfaceEventArgs> InterfaceConnectingEnded;

protected:
    IKestrom() = default;
    IKestrom(const IKestrom&) = delete;
    IKestrom& operator=(const IKestrom&) = delete;
};

// The process-wide hardware root; null before it is created and after it is destroyed.
IKestrom* GetHardwareRoot();

} // namespace Kestrom
