// The measurement whose values come from the computer's clock: a repeating timer ticks, and on
// each tick the current data set is extended to the time elapsed, in whole periods. Its sets are
// evenly spaced (value i is the start value plus i periods), so a set costs no memory per point.
// The clock/timer column and the repository's data timer derive from it.
#pragma once

#include "data/measurements/data_measurement.h"
#include "foundation/data_value.h"

#include <memory>

class ZTimer;
class ZTimerElapsedEventArgs;

class ZClockTimerBase : public ZDataMeasurement {
public:
    // The shortest timer interval; shorter periods are caught up several points per tick.
    static constexpr int kMinimumIntervalMs = 50;

    explicit ZClockTimerBase(const QUuid& euid);
    ~ZClockTimerBase() override;

    // A period the timer can run at: above 0, finite, and at most 2^31 - 1 ms.
    static bool IsUsablePeriod(double seconds);
    // The timer interval of a period: milliseconds rounded half away from zero, at least 50.
    static int IntervalForPeriod(double seconds);

    // "PeriodIsDouble" and "Period" (seconds), then the measurement's attributes. Load reads
    // an older document's "Period" as whole milliseconds; an unusable period is not taken.
    void Save(QDomElement& element) const override;
    void Load(const QDomElement& element) override;
    // 0 to 10.
    quint32 GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const override;
    void BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber, qint32 recordingMode,
                  double startTime, bool flag, double stopTime, bool live) override;
    void ContinueRun(const QUuid& runId, qint32 recordingMode) override;
    void EndRun(double stopTime) override;
    // A replayed run's set limits its reads to the replay time by itself, so replay positions
    // (ReplayTo) leave it alone: moving the set there would trim the recorded run for good, or
    // grow it past its recorded end.
    void StartReplay(const QUuid& runId, ZData::IDataReplayControl* control) override;
    void StopReplay() override;

    virtual bool KeepsSingleDataSet() const { return m_keepsSingleDataSet; }
    // Empties the current set and restarts the clock at 0; answers now.
    virtual qint64 Restart();
    // False, period kept, for a period the timer cannot run at.
    virtual bool SetPeriod(double seconds);
    virtual double GetPeriod() const { return m_period; }
    virtual void GetStartValue(ZDataValue& value) const { value = m_startValue; }
    // May clamp a generated value; true when it did.
    virtual bool LimitValue(ZDataValue&) { return false; }
    // Called after the current set was extended or moved, with its new last value.
    virtual void OnValueAdvanced(const ZDataValue&) {}

    // Extends the current set to t, or trims it back to t (with trim) or holds the clock until
    // the wall clock has caught up with t (without).
    void MoveToValue(const ZDataValue& t, bool trim);
    // The current set's last value; empty without a current set or points.
    void GetLastValue(ZDataValue& value) const;
    // One tick at the given wall-clock time (milliseconds of Platform::TickCountMs).
    void Tick(qint64 now);

    ZTimer& GetTimer() const { return *m_timer; }
    bool IsRunning() const { return m_running; }
    qint64 GetReferenceTime() const { return m_referenceTime; }
    double GetLastTickTime() const { return m_lastTickTime; }

protected:
    void SetKeepsSingleDataSet(bool keeps) { m_keepsSingleDataSet = keeps; }
    void SetPeriodField(double seconds) { m_period = seconds; }
    void SetStartValue(const ZDataValue& value) { m_startValue = value; }
    void SetLastTickTime(double seconds) { m_lastTickTime = seconds; }
    void SetReferenceTime(qint64 ms) { m_referenceTime = ms; }
    void SetRate(double rate) { m_rate = rate; }
    double GetRate() const { return m_rate; }
    void SetTimerEnabled(bool enabled) { m_timerEnabled = enabled; }
    bool IsTimerEnabled() const { return m_timerEnabled; }
    // Sets the timer's interval from the period when the timer is enabled.
    void ApplyInterval();
    // Reads "Period" as the saved form gives it; false when absent or unusable.
    static bool ReadPeriod(const QDomElement& element, double& seconds);
    static void WritePeriod(QDomElement& element, double seconds);

private:
    void OnTimerElapsed(ZTimer& timer, ZTimerElapsedEventArgs& args);
    void StartClock();
    // Logs, once a run, that the current set refused a value.
    void ReportRefusal(const ZDataValue& value, quint32 code);

    bool m_keepsSingleDataSet = false;
    bool m_running = false;
    ZDataValue m_startValue{0.0};
    double m_period = 1.0;
    double m_lastTickTime = 0.0;
    qint64 m_referenceTime = 0;
    double m_rate = 1.0;
    std::unique_ptr<ZTimer> m_timer;
    bool m_timerEnabled = true;
    bool m_refusalReported = false;
};
