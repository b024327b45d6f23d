// The base of every interface back-end: one connected or remembered device with its channels
// built from the catalogue's Interface element, the queries the root and the application ask of
// it, and the defaults that back-ends override.
#pragma once

#include "foundation/events.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/model/varnic_output.h"
#include "hardware/model/varnic_sensor.h"

#include <QDomElement>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>

class VarnicInterfaceChannel;
class IFirmwareRecord;
class VarnicMeasurement;

namespace Kestrom {
class IKestrom;
class SensorEventArgs;
} // namespace Kestrom

class VarnicInterface : public Kestrom::IInterface, public ZEventHandlerHost {
public:
    VarnicInterface();
    // Runs the channel teardown, then leaves every event it joined.
    ~VarnicInterface() override;

    // ---- Kestrom::IInterface ----
    QString GetNameTag() const override { return m_nameTag; }
    QString GetName() const override { return m_displayName; }
    int GetKind() const override { return m_kind; }
    int GetSubType() const override { return m_subType; }
    bool IsIdentified() const override { return !m_displayName.isEmpty() && m_subType != 0; }
    QString GetDisplayName() const final { return m_displayName; }
    QUuid GetUuid() const override { return m_uuid; }
    QList<Kestrom::ISensor*> GetSensors() override;
    QList<Kestrom::IOutput*> GetOutputs() override { return {}; }
    QList<Kestrom::IInterfaceChannel*> GetChannels() override;
    int GetConnectionKind() override;
    bool IsOverBluetooth() override;
    bool ConnectToDevice(const QString& deviceName) override;
    bool IsConnected() override;
    bool CanChannelTakeSensor(Kestrom::IInterfaceChannel* channel) override;
    QString GetStatusText() override { return {}; }
    UsbDriver* GetDriver() override { return nullptr; }
    VarnicBLEDriver* GetSecondDriver() override { return nullptr; }
    VarnicSensor* AddSensor(const QList<Kestrom::IInterfaceChannel*>& channels, int sensorId,
                            bool reserved, bool forceNew) override;
    VarnicSensor* AddSensorToChannel(Kestrom::IInterfaceChannel* channel, int sensorId,
                                     bool forceNew) override;
    bool RemoveSensor(Kestrom::IInterfaceChannel* channel, bool keep, bool park,
                      Kestrom::IInterfaceChannel* probeChannel) override;
    // Set by the factory for kind 6; the wireless back-end then turns on only the first
    // channel's sensor after attaching (see Kestrom::IInterface).
    bool GetCreationFlag1() const override { return m_creationFlag1; }
    bool GetCreationFlag2() const override { return m_creationFlag2; }
    QString GetFirmwareVersionText() override;
    bool GetFirmwareInfo(Kestrom::FirmwareInfo& info) override;
    bool RequestFirmwareUpdate() override;
    bool GetCreationFlag3() const override { return m_creationFlag3; }
    bool HasSensorDisplayOrder() const override { return m_hasSensorDisplayOrder; }
    int GetBatteryLevel(bool& charging, bool& full) override;
    bool GetBatteryState() override { return false; }
    QString GetSerialNumber() override { return {}; }
    bool StartDataLogging(const QList<double>& periods, bool flag) override;
    bool ExportLogData(bool flag) override;
    bool StopDataLogging() override { return false; }
    qint64 GetLoggedDataSize() override { return 0; }
    bool SupportsLogging() override { return false; }
    double EstimateLoggingTime(const QList<double>& periods) override;
    double GetLoggingTime() override { return 0.0; }
    // The start of the data the device logged on its own, in milliseconds since 1970; 0 for a
    // device that does not log.
    virtual qint64 GetLogStartTime() { return 0; }
    bool StaysAfterDisconnect() override { return false; }
    bool SendSelectedMeasurement() override { return false; }
    bool CalibrateZero() override { return false; }
    void IdleHook() override {}
    void ResetCounters() override {}
    bool GetAccessoryState() override { return false; }
    bool GetExpansionPort() override { return false; }
    void SetExpansionPort(bool on) override;
    bool HasActiveDigitalOutput() override { return false; }
    int GetFirstDigitalOutputId() override { return 0; }
    int GetSampleCount() override { return 0; }
    bool IsWireless() const override;
    QString GetConnectionName() override;
    QString GetHardwareName() override { return QString(); }
    Kestrom::ISpectrometerSettings* GetSpectrometerSettings() override { return nullptr; }
    void SetHostSensorParameters(double first, double second, double third, double fourth) override;

    // ---- the base's own operations ----
    virtual void SetName(const QString& name) { m_displayName = name; }
    virtual void SetKind(int kind) { m_kind = kind; }
    virtual void SetSubType(int subType) { m_subType = subType; }
    // The device's command 53 with its fixed payload; false where there is none.
    virtual bool SendCommand53() { return false; }
    virtual void KeepAlive() {}
    virtual void PollForConnections() {}
    virtual void PollForData() {}
    virtual bool PrepareSampling() { return true; }
    // startFrame: the USB frame to start on, or NoStartFrame to start at once.
    virtual bool StartSampling(int startFrame);
    virtual bool StopAllSensors();
    virtual double ReadSingleValue(VarnicMeasurement* measurement);
    virtual int ReadSensorStatus(VarnicSensor* sensor);
    // Adjusts a requested sample period to what the device can do.
    virtual double ConvertValue(VarnicSensor* sensor, double period, bool burst);
    virtual bool GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors, bool flag);
    virtual bool CanConnectSensor(int channelIndex, int sensorId, bool& flag);
    virtual bool ReplaceSensor(VarnicInterfaceChannel* channel, VarnicSensor* sensor, bool keep);
    virtual void OnSensorsChanged() {}
    virtual void OnRestored() {}
    virtual bool IsChannelPlugged(VarnicInterfaceChannel* channel);
    virtual QList<VarnicSensor*> GetLinkedSensors(VarnicSensor* sensor);
    virtual bool AttachExistingSensor(VarnicSensor* sensor,
                                      const QList<Kestrom::IInterfaceChannel*>& channels);
    virtual bool ReadOutputStatus(VarnicOutput* output, int which, double& number);
    virtual bool ApplyOutputEnabled(VarnicOutput* output);
    virtual bool ApplyOutputMode(VarnicOutput* output);
    virtual bool ApplyWaveType(VarnicOutput* output);
    virtual bool ApplyFrequency(VarnicOutput* output);
    virtual bool ApplyPhase(VarnicOutput* output);
    virtual bool ApplyScale(VarnicOutput* output);
    // Sends the output's amplitude (its DC level). The wireless sensors' back-end drives its fan
    // accessory with it: there the amplitude is the fan speed.
    virtual bool ApplyDCVoltage(VarnicOutput* output);
    virtual bool ApplyDCOffset(VarnicOutput* output);
    virtual bool ApplyDCLimit(VarnicOutput* output);
    virtual bool ApplyCurrentLimit(VarnicOutput* output);
    virtual bool ApplySweepType(VarnicOutput* output);
    virtual bool ApplySweepInitFrequency(VarnicOutput* output);
    virtual bool ApplySweepFinalFrequency(VarnicOutput* output);
    virtual bool ApplySweepStepFrequency(VarnicOutput* output);
    virtual bool ApplySweepDuration(VarnicOutput* output);
    virtual bool ZeroOutputs() { return false; }
    virtual bool RestoresOutputChannels() { return false; }
    virtual void Load(const QDomElement& element);
    virtual void Save(QDomElement& element);
    virtual bool SetDriver(UsbDriver* driver);
    virtual ISerialPort* GetSerialPort() { return nullptr; }
    virtual bool SetSerialPort(ISerialPort* port);
    // Takes every sensor off its channel and tears all channels and outputs down.
    virtual void ResetInterface();
    virtual bool ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values);
    virtual bool ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement);
    virtual bool IsSmartChannel(int channelIndex);
    virtual int GetChannelSensorId(int channelIndex);
    virtual bool WriteChannelValue(int channelIndex, double value, VarnicInterfaceChannel* channel);
    virtual bool TareSensor(int channelId);
    virtual bool ReadUserCalibration(int channelIndex, int size, quint8* buffer);
    virtual bool WriteUserCalibration(int channelIndex, int size, const quint8* buffer);
    virtual bool ClearChannelRecord(int channelIndex);
    virtual bool ReadSensorData(int channelIndex, int size, quint8* buffer);
    virtual bool WriteSensorData(int channelIndex, int size, const quint8* buffer);
    virtual bool QuerySensorData(int channelIndex, int size, quint8* buffer);
    virtual bool ReadStoredValue(quint8* eightBytes);
    virtual bool WriteStoredValue(double number);
    virtual bool ClearStoredValue() { return false; }
    virtual bool WriteSensorRegister(VarnicSensor* sensor, int address, int length);
    // Writes the id an analog input reports for its sensor; false where none can be written.
    virtual bool WriteSensorId(int channelIndex, int sensorId);
    // Whether removing the interface also takes the root's extra sensor with it.
    virtual bool OwnsExtraSensor() { return false; }
    // Whether an output on a line of the expansion port is switched on.
    virtual bool HasActiveExpansionOutput() { return false; }
    // The channel number of the expansion port's first line.
    virtual int ExpansionChannelOffset() { return 0; }
    virtual int GetChannelPortNumber(VarnicInterfaceChannel* channel);
    virtual bool RemoveSensorAndProbe(VarnicInterfaceChannel* channel, bool keep);
    // Writes the preferred colour; true when there is one.
    virtual bool GetPreferredColor(quint32& colour);
    // Stores the colour and hands it to every measurement of its sensors that is not internal.
    virtual void SetPreferredColor(quint32 colour);
    // Keeps at most one sensor turned on on a mutually exclusive interface.
    virtual void OnSensorTurnedOn(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args);

    // ---- non-virtual ----
    static constexpr int NoStartFrame = 0xFFFE;

    // Reads the Interface element of the kind; false and no change without one.
    bool LoadDefinition(int kind);
    VarnicInterfaceChannel* FindChannelOfSensor(const Kestrom::ISensor* sensor) const;
    VarnicInterfaceChannel* FindChannelOfOutput(const Kestrom::IOutput* output) const;
    void GetSensorsOrdered(QList<VarnicSensor*>& sensors) const;
    bool IsPelmorKind() const;
    static int ProductIdToKind(int productId);
    static int KindToProductId(int kind);
    bool AddOutputChannel(VarnicInterface* interface, int outputType);
    bool SetOutput(VarnicOutput* output, VarnicInterfaceChannel* channel);
    bool RemoveOutput(VarnicInterfaceChannel* channel, bool keep);
    // Switches on or off the outputs in automatic mode on the channels first..last (an output
    // switched on with zero-on-enable starts at amplitude 0); nothing while sampling restarts.
    void SetOutputsEnabled(int first, int last, bool on);

    // ---- sensors the device reports ----
    // A sensor with the id sits on the channel: the same one again, one that moved here from
    // another channel, an unconnected one of the root, or a new one from its datasheet.
    void SensorConnected(int channelIndex, int sensorId, bool& claimAsked, bool forceNew);
    // The channel's sensor is gone: deleted when it may be discarded, announced otherwise.
    void SensorDisconnected(int channelIndex);
    // Takes the sensor off this interface: parked as unconnected or recorded as removed.
    void DetachSensor(VarnicSensor* sensor, bool clearInterface);
    // Reads and applies the factory calibration of the channel's sensor.
    bool ReadFactoryCalibration(int channelIndex);
    // Parks the sensor with the root: every channel lets go of it, it loses its interface and the
    // root announces it disconnected.
    void SetSensorAside(VarnicSensor* sensor);

    // The channel list itself, in definition order.
    const QList<VarnicInterfaceChannel*>& Channels() const { return m_channels; }
    bool IsMutuallyExclusive() const { return m_mutuallyExclusive; }
    int GetProductId() const { return m_productId; }
    void SetCreationFlags(bool flag1, bool flag2, bool flag3);

protected:
    // Back-ends that build their channels themselves append them here; the interface owns them.
    void AppendChannel(VarnicInterfaceChannel* channel);
    void SetProductId(int productId) { m_productId = productId; }
    // The channel teardown: sensors, outputs and channels are deleted.
    void TearDownChannels();
    IFirmwareRecord* FirmwareRecord();

private:
    // Puts the sensor on the first of its inputs' channels, in order.
    void AttachToChannels(VarnicSensor* sensor, const QList<VarnicInterfaceChannel*>& channels);
    // Adds the channels a sensor with more inputs occupies; false when there are too few.
    bool CompleteInputChannels(QList<VarnicInterfaceChannel*>& channels, int inputs);
    // Makes room on a channel for a sensor being added by id.
    void DisplaceSensor(VarnicInterfaceChannel* channel, int listSize);
    // Every channel of this interface that carries the sensor lets go of it.
    void ReleaseChannels(VarnicSensor* sensor);
    bool TakeSensorOff(VarnicInterfaceChannel* channel, bool keep, bool park,
                       Kestrom::IInterfaceChannel* probeChannel, bool withProbes);
    bool ReconnectKnownSensor(VarnicInterfaceChannel* channel, int channelIndex, int sensorId);
    void AttachNewSensor(VarnicInterfaceChannel* channel, int channelIndex, int sensorId,
                         bool& claimAsked);
    // Restores the saved sensor of the channel at the index, with the channels that name it as
    // their duplicate.
    void LoadChannelSensor(const QDomElement& element, const QDomElement& sensorElement, int index);

    QString m_nameTag;
    int m_productId = 0;
    int m_kind = 0;
    int m_subType = 0;
    QList<VarnicInterfaceChannel*> m_channels;
    QUuid m_uuid;
    bool m_creationFlag1 = false;
    bool m_creationFlag2 = false;
    bool m_creationFlag3 = false;
    bool m_hasSensorDisplayOrder = false;
    QString m_displayName;
    bool m_mutuallyExclusive = false;
    quint32 m_preferredColor = 0;
};
