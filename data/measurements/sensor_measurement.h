// The data source of one hardware measurement: it takes its kind, units, names, range, accuracy,
// colour and number format from the hardware measurement it is bound to, and records each run
// into a data set of its own that follows the measurement's data stream. It outlives the
// hardware: unbound when the device goes, bound again when the same measurement returns.
#pragma once

#include "data/measurements/measurement_face.h"

namespace Kestrom {
class ICalibrationInfo;
class IMeasurement;
class ISensor;
class MeasurementNumFmtDigitsCountChangedEventArgs;
class MeasurementPreferredColorChangedEventArgs;
} // namespace Kestrom

namespace ZData {

class ISensorMeasurement;

class ZSensorMeasurementEventArgs : public ZEventArgs {
public:
    ISensorMeasurement* measurement = nullptr;
};

class ISensorMeasurement : public IDataMeasurement {
public:
    // Null when unbound.
    virtual Kestrom::ISensor* GetSensor() const = 0;
    virtual Kestrom::IMeasurement* GetHardwareMeasurement() const = 0;
    // The sensor and the measurement are both ready, and the measurement's data is enabled.
    virtual bool IsReadyToCollect() const = 0;
    virtual bool IsISE() const = 0;
    // The sensor's datasheet id and the measurement's id within that sensor: from the bound
    // hardware, or, while unbound, as they were when it was last bound (documents keep them).
    // False when neither is known.
    virtual bool GetHardwareIdentity(int& sensorId, int& measurementId) const
    {
        Q_UNUSED(sensorId);
        Q_UNUSED(measurementId);
        return false;
    }

    ZEvent<ISensorMeasurement*, ZSensorMeasurementEventArgs&> HardwareAvailable;
    ZEvent<ISensorMeasurement*, ZSensorMeasurementEventArgs&> HardwareUnavailable;

protected:
    ISensorMeasurement() = default;
};

} // namespace ZData

class ZSensorMeasurement : public ZMeasurementWithFace<ZData::ISensorMeasurement> {
public:
    // The sensor type and measurement number of the one measurement users may name and give
    // a unit of their own.
    static constexpr int kCustomizableSensorType = 20165;
    static constexpr int kCustomizableMeasurementId = 5;
    // The sensor type that QueryHardwareState reports.
    static constexpr int kReportedSensorType = 21000;

    // For loading: no identifier, no data group.
    ZSensorMeasurement();
    explicit ZSensorMeasurement(const QUuid& euid);
    // Stands for the real sensor measurement of that identifier: keeps its own names.
    ZSensorMeasurement(const QUuid& euid, const QUuid& realSensorMeasurementId);
    ~ZSensorMeasurement() override;

    // False for null or while bound.
    bool AttachHardwareMeasurement(Kestrom::IMeasurement* measurement);
    void DetachHardwareMeasurement();
    // HardwareAvailable when the sensor is ready, else HardwareUnavailable.
    void RaiseHardwareStateEvent();
    bool HasCustomizableMeasurement() const;
    QUuid GetRealSensorMeasurementId() const { return m_realSensorMeasurementId; }
    bool GetUserChangedOutputFormatMode() const { return m_userChangedOutputFormatMode; }
    bool GetUserChangedDigitsCount() const { return m_userChangedDigitsCount; }

    // ZData::ISensorMeasurement ---------------------------------------------------------------
    Kestrom::ISensor* GetSensor() const override;
    Kestrom::IMeasurement* GetHardwareMeasurement() const override { return m_hardware; }
    bool IsReadyToCollect() const override;
    bool IsISE() const override;
    bool GetHardwareIdentity(int& sensorId, int& measurementId) const override;
    double GetResolution() const override;
    // The flag: the sensor is of the reported type; the answer: the sensor's state flag.
    bool QueryHardwareState(bool& state) const override;

    // ZDataSource ---------------------------------------------------------------------------------
    qint32 GetSourceType() const override;
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool IsCollectable() const override { return true; }
    bool IsDerived() const override { return false; }
    bool CanUseCustomUnit() const override { return HasCustomizableMeasurement(); }
    bool CanChangeGenericType(qint32, qint32, bool) const override
    {
        return HasCustomizableMeasurement();
    }
    bool CanChangeUnit() const override { return HasCustomizableMeasurement(); }
    void SetCustomGenMeasTypeString(const QString& text) override;
    QString GetName(qint32 kind, qint32 flags) const override;
    QString GetDisplayLongName() const override;
    QString GetDisplayShortName() const override;
    QString GetDisplaySymbolName() const override;
    void SetQualifierText(const QString& text) override;
    QString GetQualifierText() const override { return m_channelIdName; }
    void SetQualifierFlag(bool flag) override;
    bool GetQualifierFlag() const override { return m_showChannelIdName; }
    void SetQualifierOption(bool option) override;
    bool GetQualifierOption() const override { return m_showChannelInSymbol; }
    void ResetAccuracyAndRange() override;
    void SetCustomUnit(const QString& unit, qint32 conversionFlag) override;
    void SetGenericTypeAndUnit(qint32 type, qint32 baseUnit, bool alsoDisplayUnit,
                               qint32 conversionFlag) override;
    void SetGenericTypeWithCustomUnit(qint32 type, const QString& unit,
                                      qint32 conversionFlag) override;
    // Notes whether the user changed the format mode or only the digits, then announces it.
    void SetNumberFormatter(const ZNumberFormatter& formatter) override;
    bool MatchesLongName(const QString& text) const override;
    bool MatchesShortName(const QString& text) const override;
    bool MatchesSymbolName(const QString& text) const override;
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

    // ZDataMeasurement -------------------------------------------------------------------------
    qint32 GetValueKind() const override { return 1; }
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    qint32 GetIndependentVariableType() const override;
    bool IsFixedRate() const override;
    double GetSamplePeriod() const override;
    qint32 GetDataSetIndependentKind(const QUuid& id) const override;
    double GetCurrentAccuracy() const override;
    bool GetHardwareFlag() const override;
    bool IsSensorUnflagged() const override;
    double GetRunSamplePeriod(const QUuid& runId) const override;
    bool GetClearOnFirstData() const override;
    void SetClearOnFirstData(bool clear) override;
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void ContinueRun(const QUuid& runId, qint32 recordingMode) override;
    void EndPreStart(double startTime, double preTriggerTime, qint32 recordingMode,
                     double stopTime) override;
    // InvalidOperation outside manual sampling, UnitializedStorage without a current set.
    quint32 KeepPoint(quint32 index, const ZDataValue& x) override;
    // Nothing while replaying.
    void EndRun(double stopTime) override;
    void BeginRunWithoutStream(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                               qint32 recordingMode) override;
    void SetAwaitingSample(qint32 awaiting) override;

private:
    // Needs a bound hardware measurement.
    ZDataSet* CreateRunDataSet(const QUuid& runId, qint32 groupKind, qint32 runNumber);
    qint32 RunGroupKind(qint32 requested) const;
    bool FixedRateIn(qint32 recordingMode) const;
    // End limits cleared, then the stop time as the set's end limit when it is not 0.
    void ApplyStopTime(ZDataSet& set, double stopTime);
    void EnterPreviewModeFor(ZDataSet& set, bool alsoPreStart);
    Kestrom::ICalibrationInfo* Calibration() const;
    QString WithChannelName(const QString& name, bool pattern) const;
    void OnHardwareColorChanged(Kestrom::IMeasurement& sender,
                                Kestrom::MeasurementPreferredColorChangedEventArgs& args);
    void OnHardwareDigitsChanged(Kestrom::IMeasurement& sender,
                                 Kestrom::MeasurementNumFmtDigitsCountChangedEventArgs& args);

    Kestrom::IMeasurement* m_hardware = nullptr;
    QUuid m_realSensorMeasurementId;
    // The hardware identity of the last binding, for when the device is gone.
    int m_keptSensorId = -1;
    int m_keptMeasurementId = -1;
    QString m_channelIdName;
    bool m_showChannelIdName = false;
    bool m_showChannelInSymbol = false;
    bool m_userChangedOutputFormatMode = false;
    bool m_userChangedDigitsCount = false;
};
