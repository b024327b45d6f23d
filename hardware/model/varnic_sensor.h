// One sensor: its identity and configuration read from its datasheet, the interface and
// channels it occupies, its measurements with their ordered macro list, its sample period and
// the path by which raw sample bytes become measurement values.
#pragma once

#include "hardware/kestrom/i_sensor.h"

#include <QDomElement>
#include <QList>
#include <QPair>
#include <QString>
#include <QUuid>
#include <QVector>

class VarnicInterface;
class VarnicInterfaceChannel;
class VarnicMeasurement;
class VarnicMeasurementMacro;
struct MacroDigitalEvent;

class VarnicSensor : public Kestrom::ISensor {
public:
    // Sensor ids with a meaning of their own to the hardware layer.
    static constexpr int SpecialSensorId = 33002;
    static constexpr int UnattachedSensorId = 21000;
    static constexpr int PhotogateTimerId = 221;
    // The two-port photogate adapters, which carry a factory calibration of their gates.
    static constexpr int PhotogateAdapterId = 266;
    static constexpr int GateAdapterId = 2055;
    static constexpr int FixedPeriodSensorId = 23008;
    // Catalogue groups the sensor asks about.
    static constexpr int Group3 = 3;
    static constexpr int Group6 = 6;
    static constexpr int Group22 = 22;
    static constexpr int DeviceColourGroup = 25;

    static constexpr bool IsPhotogateAdapterId(int id)
    {
        return id == PhotogateAdapterId || id == GateAdapterId;
    }

    VarnicSensor();
    // Clears its measurements (announcing their removal) and deletes them.
    ~VarnicSensor() override;

    // ---- Kestrom::ISensor ----
    // Raises SensorRenamed when the name changes.
    void SetName(const QString& name) override;
    QString GetName() const override { return m_name; }
    int GetId() const override { return m_id; }
    QUuid GetUuid() const override { return m_uuid; }
    QString GetIconPath() const override { return m_iconPath; }
    QString GetChannelLabel() const override { return GetMeasurementChannelLabel(nullptr); }
    QString GetModel() const override { return m_model; }
    QVector<Kestrom::IMeasurement*> GetMeasurements() const override;
    QVector<Kestrom::IMeasurement*> GetSensorConstants() const override;
    QVector<Kestrom::ISensor*> GetLinkedSensors() const override;
    int GetSampleCount() const override { return m_sampleCount; }
    QList<double> GetSensorValues() const override { return {}; }
    bool GetGroup3Flag() const override { return m_inGroup3; }
    // The longest allowed period (of the slowest rate), through the interface's adjustment.
    double GetMinPeriod() const override;
    // The shortest allowed period (of the fastest rate), adjusted by the interface when asked.
    double GetMaxPeriod(bool adjust, bool burst) const override;
    double GetPeriod(bool actual = true) const override
    {
        return actual ? m_period : m_requestedPeriod;
    }
    double GetDefaultPeriod() const override { return m_defaultPeriod; }
    // 0 done; 1 refused while sampling (unless the trigger's output flag is set).
    int SetPeriod(double period) override;
    bool IsConnected() const override;
    bool IsSuspended() const override { return m_suspended; }
    bool IsEnabled() const override { return m_enabled; }
    bool IsUserTurnedOn() const override { return m_userTurnedOn; }
    bool IsActive() const override { return m_enabled && m_userTurnedOn; }
    bool HasCalibration() const override { return m_hasCalibration; }
    bool HasPolynomialCalibration() const override { return m_hasPolynomialCalibration; }
    bool HasGainRanges() const override { return m_hasGainRanges; }
    int GetGain1() const override { return m_gain1; }
    int GetGain2() const override { return m_gain2; }
    int GetMaxGain() const override { return m_maxGain; }
    int GetRangeKind() const override { return m_rangeKind; }
    bool IsRotaryEncoder() const override { return m_isRotaryEncoder; }
    int GetResolution() const override { return m_resolution; }
    double GetWheelDistance() const override { return m_wheelDistance; }
    bool HasWheelList() const override { return m_hasWheelList; }
    int GetTimingType() const override { return m_timingType; }
    int GetTimingMask() const override { return m_timingMask; }
    bool SupportsZeroOnStart() const override { return m_supportsZeroOnStart; }
    void SetZeroOnStart(bool zero) override { m_zeroOnStart = zero; }
    bool GetZeroOnStart() const override { return m_zeroOnStart; }
    bool HasSignChangeableMeasurement() const override;
    void SetChangeSign(bool changeSign) override;
    bool IsSignChanged() const override;
    bool Zero() override;
    bool ClearZero() override;
    bool IsDigitalAdapter() const override;
    bool IsTimingSensor() const override;
    bool IsPhotogateTimer() const override { return m_isPhotogateTimer; }
    bool IsInGroup6() const override;
    bool IsInGroup3() const override;
    bool IsInGroup22() const override;
    bool IsPlainSensor() const override { return !IsDigitalAdapter() && !IsPhotogateTimer(); }
    int GetNumInputs() const override { return m_numInputs; }
    int GetDisplayOrder() const override;
    QVector<Kestrom::IMeasurement*> GetVisibleMeasurements() const override;
    QVector<Kestrom::IMeasurement*> GetIseMeasurements() const override;
    QVector<Kestrom::IMeasurement*> GetDefaultMeasurements() const override;
    QVector<Kestrom::IMeasurement*> GetPreferredMeasurements() const override;
    QVector<Kestrom::IMeasurement*> GetConstantMeasurements() const override;
    void SetEnabled(bool enabled) override { m_enabled = enabled; }
    // Raises SensorTurnedOn or SensorTurnedOff when the state changes.
    void SetUserTurnedOn(bool on) override;
    bool CanBeDiscarded() override;
    bool IsSampling() const override;
    bool IsOnDalenExtraChannel() const override;
    bool IsOnDalenExtraDigitalChannel() const override;
    void SetPinned(bool pinned) override { m_pinned = pinned; }
    bool SetMeasurementState(int measurementId, bool enabled, bool visible, bool announceChange,
                             int removalArgument) override;
    bool IsUnoccupiedAdapter() const override;
    QList<int> GetGains() const override { return m_gains; }
    qint64 GetLogStartTime() const override;

    // ---- building from the datasheet ----
    // Reads the catalogue's "Sensor" element into a freshly constructed sensor, building its
    // measurements and their macros. Always true.
    bool LoadDatasheet(const QDomElement& sensorElement);
    // A sample period in seconds from a datasheet rate text ("20Hz", "10s"; empty gives 0.1).
    static double PeriodFromRate(const QString& rate);
    // Marks the default measurement unless one is marked or noDefault; false when every
    // measurement is internal.
    bool SelectDefaultMeasurement(bool noDefault);
    bool SelectPreferredMeasurement();

    // ---- place ----
    VarnicInterface* GetInterface() const { return m_interface; }
    // Stores the interface; a sensor that carries its device's colour takes the interface's
    // preferred colour.
    void SetInterface(VarnicInterface* interface);
    QVector<VarnicInterfaceChannel*> GetChannels() const { return m_channels; }
    void SetChannels(const QVector<VarnicInterfaceChannel*>& channels) { m_channels = channels; }
    void AddChannel(VarnicInterfaceChannel* channel);
    // Removes the first occurrence; true when the channel was listed.
    bool RemoveChannel(VarnicInterfaceChannel* channel);
    // Moves the sensor from the old channels to the new ones, keeping probe ids; false and no
    // change when the lists differ in length or a channel is not of this model.
    bool ReplaceChannels(const QList<Kestrom::IInterfaceChannel*>& oldList,
                         const QList<Kestrom::IInterfaceChannel*>& newList);
    // The channel text shown beside a measurement (null: the sensor's own).
    QString GetMeasurementChannelLabel(const VarnicMeasurement* measurement) const;
    bool IsMeasurementTagFromQualifier(const VarnicMeasurement* measurement) const;
    bool IsConnectedGroup3Sensor() const;

    // ---- measurements ----
    const QVector<VarnicMeasurement*>& Measurements() const { return m_measurements; }
    // Takes ownership.
    void AddMeasurement(VarnicMeasurement* measurement);
    // Every measurement that is not internal.
    void GetExternalMeasurements(QVector<VarnicMeasurement*>& out) const;
    VarnicMeasurement* FindMeasurementById(int measurementId) const;
    VarnicMeasurement* FindMeasurementByType(int constType) const;
    VarnicMeasurement* FindRangeSetting() const;
    // The sensor's element in the hardware part of a document: its identity, period and
    // user settings, and one child per measurement. Load keeps what the element lacks.
    bool Save(QDomElement& sensorElement) const;
    bool Load(const QDomElement& sensorElement);
    // Only the identity: id, uuid and name. Used where a sensor comes back without its settings.
    bool LoadState(const QDomElement& sensorElement);
    // The settings that depend on the sensor family and the interface it sits on: gain ranges,
    // rotary resolution and the wheel choices. Called when a sensor is created by id and each
    // time an interface takes it.
    void ConfigureForInterface();
    void SetupGainRanges();
    // Wires each voltage measurement of a ranged sensor to the raw measurement of the selected
    // gain. Always true.
    bool ApplyGainRange();
    // Rotary encoders: counts per turn, which sets the degrees per count of measurement 11.
    void SetResolution(int countsPerTurn);
    // Rotary and wheel sensors: the distance of one full turn, in metres.
    void SetWheelDistance(double distance);
    // The index of the wheel whose distance equals the current one exactly; the last index
    // (custom) when none does.
    int GetWheelIndex() const;
    const QList<QPair<int, double>>& GetWheels() const { return m_wheels; }
    // Timing sensors: shows the measurements of the configuration type that the mask selects and
    // hides those the type does not use.
    void SetTimingConfiguration(int type, int mask);
    void SetGain1(int code) { m_gain1 = code; }
    void SetGain2(int code) { m_gain2 = code; }
    // Announces the removal of every measurement; deletes them unless keep.
    void ClearMeasurements(bool keep);
    void AnnounceMeasurementsChanged();
    // Announces the sensor and its measurements once it sits on its channels.
    void AnnounceAdded();
    // A custom timer measurement with the next measurement id; "Custom Timer #" and that id
    // when the name is empty.
    VarnicMeasurement* AddCustomTimer(const QString& name, bool announce);
    bool RemoveMeasurement(VarnicMeasurement* measurement, bool keep);
    bool ShowMeasurement(VarnicMeasurement* measurement);
    // Called by a measurement after its value changed.
    void OnRangeSettingChanged(VarnicMeasurement* setting);
    bool SelectMacroInput(int index);
    // The position among the measurements with raw data; -1 when it has none or is not ours.
    int IndexOfRawMeasurement(const VarnicMeasurement* measurement) const;
    int CountFactoryCalibrated() const;
    // records: count records of four numbers, the two points of each factory calibration.
    bool ApplyFactoryCalibrations(int count, const double* records);

    // ---- commands of the optical dissolved-oxygen sensors ----
    // Checks the sensing cap's coefficient record and sends it on the main channel; status 0
    // when it was sent, else the failure's code (see OdoProtocol).
    bool WriteCapCoefficients(const QByteArray& text, int& status);
    // One command exchange. Without outLength the length bytes of data go with the command;
    // with it, nothing is sent beyond the header and up to length bytes of the answer are
    // copied back into data, their number into outLength.
    bool ExecuteODOWriteCmd(quint16 code, quint8* data, int length, int* outLength);

    // ---- sampling and the raw-data path ----
    // Before each run; returns whether the first sample is stamped at one period.
    bool PrepareSampling();
    // Converts the whole sample records of a block through the macros; false when the
    // macros read no raw bytes.
    bool ProcessRawData(const quint8* data, int length, bool singleRead);
    bool ProcessDigitalEvent(const MacroDigitalEvent& event);
    // Ends the sensor's part in a run: what its macros still hold is passed on.
    void FinishSampling();
    double ReadSingleValue(VarnicMeasurement* measurement);
    void ApplyMeasurementMask();
    void RefreshMeasurementMask();
    void UpdateMeasurementsEnabled();

    // ---- fields the back-ends read and write ----
    const QVector<VarnicMeasurementMacro*>& Macros() const { return m_macros; }
    int GetRecordLength() const { return m_recordLength; }
    double GetTimeOffset() const { return m_timeOffset; }
    void SetTimeOffset(double seconds) { m_timeOffset = seconds; }
    void SetSampleCount(int count) { m_sampleCount = count; }
    // The period last asked for, set without asking the interface again.
    void SetRequestedPeriod(double period) { m_requestedPeriod = period; }
    int GetDecimation() const { return m_decimation; }
    void SetDecimation(int decimation) { m_decimation = decimation; }
    bool IsPreTriggerDelivered() const { return m_preTriggerDelivered; }
    void SetPreTriggerDelivered(bool delivered) { m_preTriggerDelivered = delivered; }
    bool SupportsTrigger() const { return m_supportsTrigger; }
    bool SupportsCmd65() const { return m_supportsCmd65; }
    // The byte that selects the sensor's sampling mode on its port (0 unless set).
    quint8 GetModeByte() const { return m_modeByte; }
    void SetModeByte(quint8 mode) { m_modeByte = mode; }
    // A sensor whose first reading after a start is stale asks for one sample to be read and
    // dropped before the run.
    bool NeedsPrimingRead() const { return m_primingRead; }
    void SetPrimingRead(bool priming) { m_primingRead = priming; }
    bool SendsResetCmd() const { return m_sendResetCmd; }
    bool IsFirstSampleAtT1() const { return m_firstSampleAtT1; }
    int GetMaskSize() const { return m_maskSize; }
    int GetSensorClass() const { return m_sensorClass; }
    bool IsDigitalCounter() const { return m_isDigitalCounter; }
    bool SupportsTareCmd() const { return m_supportsTareCmd; }
    bool SupportsRange() const { return m_supportsRange; }
    bool IsZeroOnRead() const { return m_zeroOnRead; }
    bool HasOffsetZero() const { return m_hasOffsetZero; }
    bool IsPinned() const { return m_pinned; }
    double GetMinRatePeriod() const { return m_minRatePeriod; }
    double GetMaxRatePeriod() const { return m_maxRatePeriod; }
    double GetMaxBurstPeriod() const { return m_maxBurstPeriod; }

    void SetId(int id) { m_id = id; }
    void SetNumInputs(int inputs) { m_numInputs = inputs; }
    void SetPhotogateTimer(bool photogateTimer) { m_isPhotogateTimer = photogateTimer; }
    void SetSuspended(bool suspended) { m_suspended = suspended; }

    // Set by the output buffers when a point passes the trigger's stop time; cleared when the
    // sensor prepares a run.
    bool IsStopRequested() const { return m_stopRequested; }
    void SetStopRequested(bool requested) { m_stopRequested = requested; }

private:
    // The steps of LoadDatasheet, in its order: identity, name and flags; sample rates; model,
    // gain and reset settings; the measurements with their calibration kinds; the supported
    // commands; and the gain ranges of catalogue groups 6 and 3.
    void ReadDatasheetIdentity(const QDomElement& sensorElement);
    void ReadDatasheetRates(const QDomElement& sensorElement);
    void ReadDatasheetSettings(const QDomElement& sensorElement);
    void ReadDatasheetMeasurements(const QDomElement& sensorElement);
    void ReadDatasheetCommands(const QDomElement& sensorElement);
    void ApplyGroupRanges();
    void RebuildMacros();
    void RaiseMeasurementEnabled(VarnicMeasurement* measurement, bool enabled);

    int m_id = 0;
    QUuid m_uuid;
    QString m_name;
    QString m_model;
    QString m_iconPath;
    int m_sensorClass = 0;
    bool m_inGroup3 = false;
    double m_period = 0.5;
    double m_defaultPeriod = 0.5;
    double m_requestedPeriod = 0.5;
    double m_minRatePeriod = 0.5;
    double m_maxRatePeriod = 0.5;
    double m_maxBurstPeriod = 0.5;
    double m_timeOffset = 0.0;
    int m_recordLength = 0;
    int m_sampleCount = 0;
    int m_decimation = 0;
    int m_decimationPhase = 0;
    int m_maskSize = 0;
    int m_lastMask = -1;
    int m_numInputs = 1;
    VarnicInterface* m_interface = nullptr;
    QVector<VarnicMeasurement*> m_measurements;
    QVector<VarnicMeasurementMacro*> m_macros;
    QVector<VarnicInterfaceChannel*> m_channels;
    bool m_isDigitalCounter = false;
    bool m_isPhotogateTimer = false;
    bool m_supportsCmd65 = false;
    bool m_supportsTrigger = false;
    quint8 m_modeByte = 0;
    bool m_primingRead = false;
    bool m_preTriggerDelivered = false;
    bool m_hasCalibration = false;
    bool m_hasPolynomialCalibration = false;
    bool m_supportsTareCmd = false;
    bool m_firstSampleAtT1 = false;
    bool m_supportsRange = false;
    bool m_hasGainRanges = false;
    bool m_isRotaryEncoder = false;
    bool m_hasWheelList = false;
    bool m_supportsZeroOnStart = false;
    int m_gain1 = 0;
    int m_gain2 = 0;
    int m_rangeKind = 0;
    int m_maxGain = 0;
    QList<int> m_gains;
    int m_resolution = 0;
    double m_wheelDistance = 0.0;
    QList<QPair<int, double>> m_wheels;
    int m_timingType = 32;
    int m_timingMask = 0;
    bool m_zeroOnStart = true;
    bool m_zeroOnRead = false;
    bool m_hasOffsetZero = false;
    bool m_sendResetCmd = false;
    bool m_pinned = false;
    bool m_suspended = false;
    bool m_enabled = true;
    bool m_userTurnedOn = true;
    bool m_stopRequested = false;
};
