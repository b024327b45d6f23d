// The clock base: the timer interval of a period, ticks that extend the current set by the
// whole periods elapsed, moving the set to a replay position, and the period's saved form.
#include "data/measurements/clock_timer_base.h"

#include "data/repository/data_results.h"
#include "data/repository/data_set.h"
#include "data/repository/storage_factory.h"
#include "foundation/timer.h"
#include "foundation/unit_codes.h"
#include "foundation/xml_helpers.h"
#include "platform/clock.h"

#include <QDebug>
#include <QDomElement>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

const QString kPeriodAttribute = QStringLiteral("Period");
const QString kPeriodIsDoubleAttribute = QStringLiteral("PeriodIsDouble");
constexpr double kValueTolerance = 1e-9;
constexpr double kMsPerSecond = 1000.0;
constexpr double kLargestWholePeriods = 4294967295.0;

// The whole number of periods in a span, held to what the counts of a set can take.
double WholePeriods(double span, double period)
{
    const double n = std::trunc(span / period);
    if (!(n >= 1.0))
        return 1.0;
    return std::min(n, kLargestWholePeriods);
}

qint64 RoundedMs(double seconds)
{
    const double ms = seconds * kMsPerSecond;
    const double rounded = ms < 0.0 ? std::ceil(ms - 0.5) : std::floor(ms + 0.5);
    constexpr double limit = 9.0e15;
    if (!(rounded > -limit))
        return qint64(-limit);
    if (!(rounded < limit))
        return qint64(limit);
    return qint64(rounded);
}

} // namespace

ZClockTimerBase::ZClockTimerBase(const QUuid& euid)
    : ZDataMeasurement(euid), m_timer(std::make_unique<ZTimer>(ZTimer::Repeating))
{
    SetGenericTypeField(1);
    SetBaseUnitField(UnitCode::Seconds);
    SetDisplayUnitField(UnitCode::Seconds);
    NumberFormatter().SetFixedDecimals(2);
    m_timer->Elapsed.AddDelegate(this, &ZClockTimerBase::OnTimerElapsed);
}

ZClockTimerBase::~ZClockTimerBase()
{
    m_timer->Stop();
    m_running = false;
    if (ZDataSet* set = GetCurrentDataSet())
        set->SetEndLimit(std::numeric_limits<double>::max());
    if (!m_keepsSingleDataSet)
        SetCurrentDataSet(nullptr);
    SetRecordingMode(kModeNone);
    m_timer->Elapsed.RemoveDelegate(this, &ZClockTimerBase::OnTimerElapsed);
}

bool ZClockTimerBase::IsUsablePeriod(double seconds)
{
    return std::isfinite(seconds) && seconds > 0.0 &&
           seconds * kMsPerSecond <= double(std::numeric_limits<qint32>::max());
}

int ZClockTimerBase::IntervalForPeriod(double seconds)
{
    const double ms = seconds * kMsPerSecond;
    const double rounded = ms < 0.0 ? std::trunc(ms - 0.5) : std::trunc(ms + 0.5);
    if (!(rounded >= kMinimumIntervalMs))
        return kMinimumIntervalMs;
    if (rounded > double(std::numeric_limits<qint32>::max()))
        return std::numeric_limits<qint32>::max();
    return int(rounded);
}

void ZClockTimerBase::ApplyInterval()
{
    if (m_timerEnabled)
        m_timer->SetInterval(IntervalForPeriod(m_period));
}

void ZClockTimerBase::ReportRefusal(const ZDataValue& value, quint32 code)
{
    // Once a run: a set that cannot hold more points refuses every later tick the same way.
    if (m_refusalReported)
        return;
    m_refusalReported = true;
    qDebug().noquote() << QStringLiteral("ZClockTimerBase: the clock's set refused to reach %1 s "
                                         "at a period of %2 s, error = %3; the clock stands.")
                              .arg(value.ToDouble())
                              .arg(m_period)
                              .arg(ZData::DescribeDataResult(code));
}

void ZClockTimerBase::StartClock()
{
    m_refusalReported = false;
    m_lastTickTime = m_startValue.ToDouble();
    m_referenceTime = Platform::TickCountMs() - IntervalForPeriod(m_period);
    if (m_timerEnabled)
        m_timer->Start();
}

bool ZClockTimerBase::SetPeriod(double seconds)
{
    if (!IsUsablePeriod(seconds))
        return false;
    m_period = seconds;
    return true;
}

quint32 ZClockTimerBase::GetValueRange(ZDataValue& minimum, ZDataValue& maximum) const
{
    minimum = ZDataValue(0.0);
    maximum = ZDataValue(10.0);
    return ZData::NoError;
}

// Run control ------------------------------------------------------------------------------

void ZClockTimerBase::BeginRun(const QUuid& runId, qint32 groupKind, qint32 runNumber,
                               qint32 recordingMode, double, bool, double stopTime, bool)
{
    SetRecordingMode(recordingMode);
    if (m_running)
        return;
    m_running = true;
    ApplyInterval();
    if (m_keepsSingleDataSet && GetCurrentDataSet()) {
        GetCurrentDataSet()->DeleteAll();
    } else {
        auto set = std::make_unique<ZDataSet>(runId, runNumber, groupKind, true,
                                              ZDataSet::kTimeIndependent,
                                              ZStorageFactory::CreateIntervalCache(m_period),
                                              ZStorageFactory::CreateIntervalCache(m_period), this);
        ZDataSet* made = set.get();
        AddDataSet(std::move(set));
        SetCurrentDataSet(GetDataSet(made->GetDataSetID()) == made ? made : nullptr);
    }
    if (ZDataSet* set = GetCurrentDataSet())
        set->SetEndLimit(stopTime);
    StartClock();
}

void ZClockTimerBase::ContinueRun(const QUuid& runId, qint32 recordingMode)
{
    if (m_running)
        return;
    m_running = true;
    ApplyInterval();
    if (m_keepsSingleDataSet) {
        SetRecordingMode(recordingMode);
        if (ZDataSet* set = GetCurrentDataSet())
            set->DeleteAll();
    } else {
        ZDataMeasurement::ContinueRun(runId, recordingMode);
    }
    StartClock();
}

void ZClockTimerBase::EndRun(double stopTime)
{
    m_timer->Stop();
    m_running = false;
    if (ZDataSet* set = GetCurrentDataSet())
        set->SetEndLimit(stopTime);
    if (!m_keepsSingleDataSet)
        SetCurrentDataSet(nullptr);
    ZDataMeasurement::EndRun(stopTime);
}

void ZClockTimerBase::StartReplay(const QUuid& runId, ZData::IDataReplayControl* control)
{
    ZDataSet* kept = GetCurrentDataSet();
    ZDataMeasurement::StartReplay(runId, control);
    SetCurrentDataSet(m_keepsSingleDataSet ? kept : GetDataSet(runId));
}

void ZClockTimerBase::StopReplay()
{
    ZDataSet* kept = GetCurrentDataSet();
    ZDataMeasurement::StopReplay();
    SetCurrentDataSet(m_keepsSingleDataSet ? kept : nullptr);
}

qint64 ZClockTimerBase::Restart()
{
    if (ZDataSet* set = GetCurrentDataSet())
        set->DeleteAll();
    m_startValue = ZDataValue(0.0);
    m_lastTickTime = 0.0;
    m_referenceTime = Platform::TickCountMs();
    return m_referenceTime;
}

// Generating values ----------------------------------------------------------------------------

void ZClockTimerBase::GetLastValue(ZDataValue& value) const
{
    value = ZDataValue();
    if (const ZDataSet* set = GetCurrentDataSet()) {
        if (set->GetLastValue(value) != ZData::NoError)
            value = ZDataValue();
    }
}

void ZClockTimerBase::OnTimerElapsed(ZTimer&, ZTimerElapsedEventArgs&)
{
    Tick(Platform::TickCountMs());
}

void ZClockTimerBase::Tick(qint64 now)
{
    ZDataSet* set = GetCurrentDataSet();
    if (!set)
        return;
    const double elapsed = std::trunc(double(now - m_referenceTime) * m_rate) / kMsPerSecond;
    if (!(elapsed >= m_period))
        return;
    ZDataValue start;
    GetStartValue(start);
    ZDataValue last;
    GetLastValue(last);
    const double n = WholePeriods(elapsed, m_period);
    const quint32 count = set->GetCount();
    // count - 1 + n, counted as the sets count: the first tick of an empty set starts at 0.
    const quint32 factor =
        quint32(std::min<quint64>(quint64(count) + quint64(n) - 1u, quint64(kLargestWholePeriods)));
    ZDataValue value;
    if (!start.IsEmpty() && !start.IsImaginary())
        value = ZDataValue(start.ToDouble() + double(factor) * m_period);
    LimitValue(value);
    const bool preview = set->IsPreviewAppendMode();
    bool written = false;
    quint32 code = ZData::NoError;
    if (last.IsEmpty()) {
        code = set->AppendPoint(start, value, preview, true);
        written = true;
    } else if (FuzzyCompare(value.ToDouble(), last.ToDouble(), kValueTolerance) > 0) {
        code = set->SetLastValue(value, preview, true);
        written = true;
    }
    if (code != ZData::NoError)
        ReportRefusal(value, code);
    m_referenceTime += qint64(std::trunc(n * m_period / m_rate * kMsPerSecond));
    if (written)
        OnValueAdvanced(value);
}

void ZClockTimerBase::MoveToValue(const ZDataValue& target, bool trim)
{
    ZDataSet* set = GetCurrentDataSet();
    if (!set)
        return;
    ZDataValue t = target;
    ZDataValue last;
    GetLastValue(last);
    if (last.IsEmpty()) {
        ZDataValue start;
        GetStartValue(start);
        if (set->AppendPoint(start, t, false, true) != ZData::NoError)
            return;
    } else {
        const int order = FuzzyCompare(t.ToDouble(), last.ToDouble(), kValueTolerance);
        if (LimitValue(t) && FuzzyCompare(t.ToDouble(), last.ToDouble(), kValueTolerance) <= 0)
            return;
        if (order > 0) {
            if (const quint32 code = set->SetLastValue(t, false, true); code != ZData::NoError) {
                ReportRefusal(t, code);
                return;
            }
        } else if (order < 0) {
            if (!trim) {
                // Nothing is generated until the wall clock has caught up with the set.
                m_referenceTime =
                    Platform::TickCountMs() + RoundedMs(last.ToDouble() - t.ToDouble());
                return;
            }
            const quint32 index = set->FindIndexOfTime(t.ToDouble());
            const quint32 count = set->GetCount();
            if (index != ZData::NoIndex && index + 1 < count) {
                QUuid transaction;
                if (set->DeleteRange(transaction, index + 1, count - 1, false) != ZData::NoError)
                    return;
            }
        }
    }
    ZDataValue now;
    if (set->GetLastValue(now) == ZData::NoError) {
        m_referenceTime = Platform::TickCountMs();
        OnValueAdvanced(now);
    }
}

// Saved form ----------------------------------------------------------------------------------

bool ZClockTimerBase::ReadPeriod(const QDomElement& element, double& seconds)
{
    const QString text = element.attribute(kPeriodAttribute).trimmed();
    if (text.isEmpty())
        return false;
    bool asDouble = false;
    XmlReadBool(element, kPeriodIsDoubleAttribute, asDouble);
    bool readable = false;
    const double value =
        asDouble ? text.toDouble(&readable) : text.toUInt(&readable) / kMsPerSecond;
    if (!readable || !IsUsablePeriod(value))
        return false;
    seconds = value;
    return true;
}

void ZClockTimerBase::WritePeriod(QDomElement& element, double seconds)
{
    XmlWriteBool(element, kPeriodIsDoubleAttribute, true);
    element.setAttribute(kPeriodAttribute, QString::number(seconds, 'g', 17));
}

void ZClockTimerBase::Save(QDomElement& element) const
{
    WritePeriod(element, m_period);
    ZDataMeasurement::Save(element);
}

void ZClockTimerBase::Load(const QDomElement& element)
{
    ZDataMeasurement::Load(element);
    double seconds = m_period;
    if (ReadPeriod(element, seconds))
        m_period = seconds;
}
