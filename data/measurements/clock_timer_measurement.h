// The clock/timer column the user adds: either one data set per recorded run, filled while
// recording, or sets made on request and numbered by the measurement, optionally of a fixed
// length that a change of period keeps.
#pragma once

#include "data/measurements/clock_timer_base.h"
#include "data/measurements/measurement_face.h"
#include "foundation/data_source_types.h"

namespace ZData {

class IClockTimerMeasurement : public IDataMeasurement {
public:
    ~IClockTimerMeasurement() override = default;

    virtual bool SetPeriod(double seconds) = 0;
    virtual double GetPeriod() const = 0;
    // Only while the sets do not follow runs; id is left as it was otherwise.
    virtual void CreateNumberedDataSet(QUuid& id, const QString& namePattern, double length) = 0;
    virtual void CreateNumberedDataSet(QUuid& id, const QString& namePattern) = 0;

protected:
    IClockTimerMeasurement() = default;
};

} // namespace ZData

class ZClockTimerMeasurement
    : public ZMeasurementWithFace<ZData::IClockTimerMeasurement, ZClockTimerBase> {
public:
    static constexpr double kDefaultPeriod = 0.1;

    // A new column: data group 7 and a period of 0.1 s.
    ZClockTimerMeasurement(const QUuid& euid, bool tracksRuns, bool fixedLength);
    // The form that Load fills.
    ZClockTimerMeasurement();
    ~ZClockTimerMeasurement() override;

    bool GetTracksRuns() const { return m_tracksRuns; }
    bool GetUseFixedLengthDataSets() const { return m_useFixedLength; }
    qint32 GetNextGroupNumber() const { return m_nextGroupNumber; }

    // ZData::IClockTimerMeasurement
    // Every set takes the new spacing; a fixed-length set keeps its span, any other is emptied.
    // False, nothing changed, for a period the timer cannot run at.
    bool SetPeriod(double seconds) override;
    double GetPeriod() const override { return ZClockTimerBase::GetPeriod(); }
    void CreateNumberedDataSet(QUuid& id, const QString& namePattern, double length) override;
    void CreateNumberedDataSet(QUuid& id, const QString& namePattern) override
    {
        CreateNumberedDataSet(id, namePattern, 0.0);
    }

    // Sources and measurements
    qint32 GetSourceType() const override { return DataSourceType::ClockTimerMeasurement; }
    qint32 GetSourceCategory() const override { return 1; }
    qint32 GetDataType() const override { return 1; }
    bool CanUseCustomUnit() const override { return false; }
    bool CanChangeGenericType(qint32, qint32, bool) const override { return false; }
    bool CanChangeUnit() const override { return false; }
    bool IsDerived() const override { return false; }
    bool IsCollectable() const override { return m_tracksRuns; }
    double GetResolution() const override;
    qint32 GetValueKind() const override { return 1; }
    qint32 GetIndependentVariableType() const override { return 1; }
    bool IsFixedRate() const override { return true; }
    qint32 GetDataSetIndependentKind(const QUuid&) const override { return 2; }
    bool GetHardwareFlag() const override { return true; }
    bool IsSensorUnflagged() const override { return true; }
    double GetRunSamplePeriod(const QUuid&) const override { return GetPeriod(); }
    void CreateDataSet(QUuid&, const QString&, qint32, qint32) override {}
    // The unit stays seconds.
    void ResetAccuracyAndRange() override {}
    void SetCustomUnit(const QString&, qint32) override {}
    void SetGenericTypeAndUnit(qint32, qint32, bool, qint32) override {}
    void SetGenericTypeWithCustomUnit(qint32, const QString&, qint32) override {}
    bool IsManualSampling() const override;

    // Runs reach the clock only while its sets follow them.
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void ContinueRun(const QUuid&, qint32) override {}
    void EndPreStart(double triggerTime, double preLength, qint32 recordingMode,
                     double stopTime) override;
    void EndRun(double stopTime) override;

    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;

private:
    bool m_tracksRuns = false;
    bool m_useFixedLength = false;
    qint32 m_nextGroupNumber = 0;
};
