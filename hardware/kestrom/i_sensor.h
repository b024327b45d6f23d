// The contracts of a sensor, a measurement and its data stream, an output and a custom timer:
// the operations the root and the interfaces rely on, in the order of their tables.
#pragma once

#include "foundation/events.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/kestrom/kestrom_types.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>

namespace Kestrom {

class ISensor {
public:
    virtual void SetName(const QString& name) = 0;
    virtual QString GetName() const = 0;
    virtual int GetId() const = 0;
    virtual QUuid GetUuid() const = 0;
    virtual QString GetIconPath() const = 0;
    virtual QString GetChannelLabel() const = 0;
    virtual QString GetModel() const = 0;
    // Measurements offered to the user: neither internal nor constants.
    virtual QVector<IMeasurement*> GetMeasurements() const = 0;
    virtual QVector<IMeasurement*> GetSensorConstants() const = 0;
    // The sensors that share this sensor's sample period.
    virtual QVector<ISensor*> GetLinkedSensors() const = 0;
    virtual int GetSampleCount() const = 0;
    virtual QList<double> GetSensorValues() const = 0;
    virtual bool GetGroup3Flag() const = 0;
    // Sample periods in seconds: the longest and shortest allowed, the one in use (actual) or
    // last asked for, and the datasheet's default.
    // The longest period allowed, despite the name: the period of the slowest (minimum) rate.
    virtual double GetMinPeriod() const = 0;
    // The shortest period allowed, despite the name: the period of the fastest (maximum) rate.
    virtual double GetMaxPeriod(bool adjust, bool burst) const = 0;
    virtual double GetPeriod(bool actual = true) const = 0;
    virtual double GetDefaultPeriod() const = 0;
    // 0 done, 1 refused.
    virtual int SetPeriod(double period) = 0;
    virtual bool IsConnected() const = 0;
    virtual bool IsSuspended() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual bool IsUserTurnedOn() const = 0;
    virtual bool IsActive() const = 0;
    virtual bool HasCalibration() const = 0;
    virtual bool HasPolynomialCalibration() const = 0;
    virtual bool HasGainRanges() const = 0;
    virtual int GetGain1() const = 0;
    virtual int GetGain2() const = 0;
    virtual int GetMaxGain() const = 0;
    virtual int GetRangeKind() const = 0;
    virtual bool IsRotaryEncoder() const = 0;
    virtual int GetResolution() const = 0;
    virtual double GetWheelDistance() const = 0;
    virtual bool HasWheelList() const = 0;
    virtual int GetTimingType() const = 0;
    virtual int GetTimingMask() const = 0;
    virtual bool SupportsZeroOnStart() const = 0;
    virtual void SetZeroOnStart(bool zero) = 0;
    virtual bool GetZeroOnStart() const = 0;
    virtual bool HasSignChangeableMeasurement() const = 0;
    virtual void SetChangeSign(bool changeSign) = 0;
    virtual bool IsSignChanged() const = 0;
    virtual bool Zero() = 0;
    virtual bool ClearZero() = 0;
    virtual bool IsDigitalAdapter() const = 0;
    virtual bool IsTimingSensor() const = 0;
    virtual bool IsPhotogateTimer() const = 0;
    virtual bool IsInGroup6() const = 0;
    virtual bool IsInGroup3() const = 0;
    virtual bool IsInGroup22() const = 0;
    virtual bool IsPlainSensor() const = 0;
    virtual int GetNumInputs() const = 0;
    virtual int GetDisplayOrder() const = 0;
    virtual ~ISensor() = default;
    virtual QVector<IMeasurement*> GetVisibleMeasurements() const = 0;
    virtual QVector<IMeasurement*> GetIseMeasurements() const = 0;
    virtual QVector<IMeasurement*> GetDefaultMeasurements() const = 0;
    virtual QVector<IMeasurement*> GetPreferredMeasurements() const = 0;
    virtual QVector<IMeasurement*> GetConstantMeasurements() const = 0;
    virtual void SetEnabled(bool enabled) = 0;
    virtual void SetUserTurnedOn(bool on) = 0;
    // Whether the sensor may be deleted when its channel reports it unplugged.
    virtual bool CanBeDiscarded() = 0;
    virtual bool IsSampling() const = 0;
    virtual bool IsOnDalenExtraChannel() const = 0;
    virtual bool IsOnDalenExtraDigitalChannel() const = 0;
    virtual void SetPinned(bool pinned) = 0;
    virtual bool SetMeasurementState(int measurementId, bool enabled, bool visible,
                                     bool announceChange, int removalArgument) = 0;
    virtual bool IsUnoccupiedAdapter() const = 0;
    virtual QList<int> GetGains() const = 0;
    // When its interface holds data it logged on its own: the start of that logging, in
    // milliseconds since 1970; 0 otherwise.
    virtual qint64 GetLogStartTime() const = 0;

protected:
    ISensor() = default;
    ISensor(const ISensor&) = delete;
    ISensor& operator=(const ISensor&) = delete;
};

// The calibration face of a measurement as far as the data layer writes to it: the user's names
// and unit, kept on the device side.
class ICalibrationInfo {
public:
    virtual void SetCustomText(int code, const QString& text) = 0;
    virtual void SetUnitCode(int unit) = 0;
    virtual void SetCustomUnitText(const QString& text) = 0;

protected:
    ICalibrationInfo() = default;
    ~ICalibrationInfo() = default;
};

// The calibration face of a measurement that the calibration tools use: its two-point
// calibration, the calibration the sensor performs on command, and its polynomial calibrations
// (keys 0 to 3 the sensor's slots, 4 and above the user's).
class ICalibration : public ICalibrationInfo {
public:
    // Bits of GetCalibrationKinds.
    static constexpr int KindUserTwoPoint = 1;
    static constexpr int KindFactoryTwoPoint = 8;
    static constexpr int KindPolynomial = 48;
    static constexpr int KindSensorOwn = 128;
    static constexpr int KindConstant = 256;

    virtual int GetCalibrationKinds() const = 0;
    virtual int GetTwoPointState() const = 0;
    virtual bool GetPoint1(double& raw, double& value) const = 0;
    virtual bool GetPoint2(double& raw, double& value) const = 0;
    virtual bool GetFactoryPoints(double& raw1, double& value1, double& raw2,
                                  double& value2) const = 0;
    virtual bool CanCalibrate() const = 0;
    virtual double GetCurrentValue() const = 0;
    virtual IMeasurement* AsMeasurement() = 0;
    virtual void GetUnitName(QString& out, bool ofFirstInput) const = 0;
    virtual int GetActivePolynomialId() const = 0;
    virtual bool GetUseRawValues() const = 0;
    virtual int GetSensorCalibrationKeys(QList<int>& out) const = 0;
    virtual int GetUserCalibrationKeys(QList<int>& out) const = 0;
    virtual bool GetPolynomialName(int key, QString& out) const = 0;
    virtual bool GetPolynomialCoefficients(int key, QList<double>& out) const = 0;
    virtual bool GetPolynomialUnits(int key, int& indUnits, int& depUnits) const = 0;
    virtual bool GetPolynomialDateTime(int key, QDateTime& out) const = 0;
    virtual bool SetPoint1(double raw, double value) = 0;
    virtual bool SetPoint2(double raw, double value) = 0;
    virtual bool RestoreFactoryCalibration() = 0;
    virtual bool SaveCalibrationToSensor() = 0;
    virtual bool ClearSensorCalibration() = 0;
    virtual bool SetUseRawValues() = 0;
    virtual bool ClearUseRawValues() = 0;
    virtual int AddPolynomialCalibration(const QString& name, const QList<double>& coefficients,
                                         int indUnits, int depUnits, const QDateTime& dateTime,
                                         bool activate, int requestedKey) = 0;
    virtual bool ActivatePolynomialCalibration(int key) = 0;
    virtual bool RenamePolynomialCalibration(int key, const QString& name) = 0;
    virtual bool DeletePolynomialCalibration(int key) = 0;
    virtual bool CopyPolynomialToSensorSlot(int sourceKey, int slot) = 0;

protected:
    ICalibration() = default;
    ~ICalibration() = default;
};

class IMeasurement {
public:
    virtual QString GetName() const = 0;
    virtual QString GetShortName() const = 0;
    virtual QString GetSymbol() const = 0;
    virtual QString GetChannelLabel() const = 0;
    virtual QString GetDescription() const = 0;
    // The user's custom name when there is one, else the name.
    virtual QString GetDisplayName() const = 0;
    virtual bool IsChannelFlagSet() const = 0;
    // The measurement's number within its sensor.
    virtual int GetMeasurementId() const = 0;
    virtual int GetMeasType() const = 0;
    virtual QString GetMeasTypeName() const = 0;
    virtual QUuid GetUuid() const = 0;
    virtual IDataStreamProvider* AsDataStreamProvider() = 0;
    virtual void SetName(const QString& name) = 0;
    virtual ISensor* GetSensor() const = 0;
    virtual int GetUnitType() const = 0;
    virtual int GetIndUnitType() const = 0;
    virtual int GetDefaultUnit() const = 0;
    virtual bool GetUnits(QVector<int>& units) const = 0;
    virtual bool IsVisible() const = 0;
    virtual bool IsAvailable() const = 0;
    virtual int GetIndependentKind() const = 0;
    virtual bool IsPeriodic() const = 0;
    virtual double GetSamplePeriod() const = 0;
    virtual bool IsInstantaneous() const = 0;
    virtual double GetPeriodHundredth() const = 0;
    virtual double GetMinimum() const = 0;
    virtual double GetMaximum() const = 0;
    virtual double GetTypicalMin() const = 0;
    virtual double GetTypicalMax() const = 0;
    virtual double GetResolution() const = 0;
    virtual double GetPrecision() const = 0;
    virtual double GetAccuracy() const = 0;
    virtual int GetOutputFormatMode() const = 0;
    virtual void SetConstant(double value) = 0;
    virtual double GetConstant() const = 0;
    virtual int GetConstType() const = 0;
    virtual void ReloadConstant() = 0;
    virtual bool GetValueList(QStringList& names, QVector<double>& values,
                              bool& hasCustom) const = 0;
    virtual bool IsUsable() const = 0;
    virtual bool SetAveraging(int count) = 0;
    virtual void SetDataSuppressed(bool suppressed) = 0;
    virtual bool IsDataEnabled() const = 0;
    virtual bool IsInternal() const = 0;
    virtual bool IsISE() const = 0;
    virtual bool IsDefaultMeas() const = 0;
    virtual bool IsPreferredMeas() const = 0;
    virtual bool UsesPreferredColor() const = 0;
    virtual quint32 GetPreferredColor() const = 0;
    virtual int GetMacroKind() const = 0;
    virtual double GetCurrentValue() const = 0;
    virtual IMeasurement* GetFirstInputMeasurement() const = 0;
    virtual ~IMeasurement() = default;
    // Null while the measurement offers no calibration face.
    virtual ICalibrationInfo* AsCalibrationInfo() = 0;
    virtual bool IsHidden() const = 0;

    // Raised by the measurement with itself as sender.
    ZEvent<IMeasurement&, MeasurementPreferredColorChangedEventArgs&> preferredColorChanged;
    ZEvent<IMeasurement&, MeasurementNumFmtDigitsCountChangedEventArgs&> digitsCountChanged;

protected:
    IMeasurement() = default;
    IMeasurement(const IMeasurement&) = delete;
    IMeasurement& operator=(const IMeasurement&) = delete;
};

// A measurement's data stream: new samples as they are converted, and the start and end of the
// data of a triggered frame. The provider is the sender of every new-data event, so that a
// subscriber of several streams can tell them apart.
class IDataStreamProvider {
public:
    ZEvent<IDataStreamProvider&, ZNewDataEventArgs&> newData;
    ZEvent<IKestrom&, MeasurementEventArgs&> streamStarted;
    ZEvent<IKestrom&, MeasurementEventArgs&> streamStopped;

protected:
    IDataStreamProvider() = default;
    ~IDataStreamProvider() = default;
    IDataStreamProvider(const IDataStreamProvider&) = delete;
    IDataStreamProvider& operator=(const IDataStreamProvider&) = delete;
};

class IOutput {
public:
    virtual ~IOutput() = default;
    virtual QUuid GetUuid() const = 0;
    virtual int GetKind() const = 0;
    virtual QString GetName() const = 0;
    virtual bool GetKindFlag() const = 0;
    virtual bool IsEnabled() const = 0;
    virtual int GetMode() const = 0;
    virtual double GetAmplitude() const = 0;
    virtual bool GetSupportedWaveforms(QVector<int>& out) const = 0;
    virtual bool SupportsParameter(int id) const = 0;
    virtual bool GetParameterRange(int id, double& min, double& max, int& a, int& b) const = 0;
    virtual bool GetParameterValue(int id, double& value) const = 0;
    virtual bool GetParameterCode(int id, int& out) const = 0;
    virtual bool GetParameterFactor(int id, double& factor, int& exponent) const = 0;
    virtual bool GetStatus(int statusId, double& value) = 0;
    virtual void SetName(const QString& name) = 0;
    virtual bool SetEnabled(bool on) = 0;
    virtual bool SetMode(int mode) = 0;
    virtual bool SetWaveform(int waveform) = 0;
    virtual bool SetFrequency(double frequency) = 0;
    virtual bool SetPercent(double percent) = 0;
    virtual bool SetPhase(double phase) = 0;
    virtual bool SetAmplitude(double amplitude) = 0;
    virtual bool SetOffset(double offset) = 0;
    virtual bool SetVoltageLimit(double limit) = 0;
    virtual bool SetCurrentLimit(int code) = 0;
    virtual bool SetSweepType(int type) = 0;
    virtual bool SetSweepInitFreq(double frequency) = 0;
    virtual bool SetSweepFinalFreq(double frequency) = 0;
    virtual bool SetSweepStepFreq(double frequency) = 0;
    virtual bool SetSweepDuration(double seconds) = 0;
    virtual void SetZeroOnEnable(bool zero) = 0;
    virtual bool GetZeroOnEnable() const = 0;

    // Raised by the back-end that drives the output, with the output as sender.
    ZEvent<IOutput&, VoltageLimitChangedEventArgs&> voltageLimitChanged;
    ZEvent<IOutput&, RMSChangedEventArgs&> rmsChanged;
    ZEvent<IOutput&, OvercurrentChangedEventArgs&> overcurrentChanged;

protected:
    IOutput() = default;
    IOutput(const IOutput&) = delete;
    IOutput& operator=(const IOutput&) = delete;
};

// A timer measurement the user builds from expected channel events; told when a channel's
// content moves.
class ICustomTimer {
public:
    virtual int GetTestCount() const = 0;
    // The channel and event type of one expected event; false for an index out of range.
    virtual bool GetTest(int index, IInterfaceChannel*& channel, int& type) const = 0;
    virtual bool AddTest(IInterfaceChannel* channel, int type) = 0;
    virtual bool ClearTests() = 0;
    virtual IMeasurement* GetMeasurement() const = 0;
    virtual void SetTestChannel(int oldChannelId, IInterfaceChannel* newChannel) = 0;
    virtual bool IsMeasurementEnabled() const = 0;
    virtual ~ICustomTimer() = default;
};

// The trigger (frame) mode of sampling.
class IFrameMode {
public:
    virtual bool SetCondition(int condition) = 0;
    virtual bool Configure(int condition, IMeasurement* source, bool singleShot, double level,
                           double preTriggerTime, double stopTime, const QList<ISensor*>& sensors,
                           double period) = 0;
    virtual bool SetTrigger(int condition, IMeasurement* source, bool singleShot, double level,
                            double preTriggerTime, double stopTime) = 0;
    virtual bool SetSource(IMeasurement* source) = 0;
    virtual bool SetSingleShot(bool singleShot) = 0;
    virtual bool SetLevel(double level) = 0;
    virtual bool SetPreTriggerTime(double seconds) = 0;
    virtual bool SetStopTime(double seconds) = 0;
    virtual bool SetTimes(double preTriggerTime, double stopTime) = 0;
    virtual bool SetSensorPeriods(const QList<ISensor*>& sensors, double period) = 0;
    virtual bool GetOutputFlag() const = 0;
    virtual void SetOutputFlag(bool flag) = 0;
    virtual bool IsDetectionOff() const = 0;

protected:
    IFrameMode() = default;
    ~IFrameMode() = default;
};

} // namespace Kestrom
