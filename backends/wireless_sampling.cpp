// Sampling arithmetic of the wireless sensors.
#include "backends/wireless_sampling.h"

#include "backends/trigger_periods.h"

#include <algorithm>
#include <cmath>

namespace WirelessSampling {
namespace {

constexpr int kWirelessAdapterKind = 1024;

} // namespace

PeriodPlan PlanPeriod(double seconds)
{
    PeriodPlan plan;
    if (seconds >= LongPeriodSeconds) {
        plan.periodUs = LongPeriodUs;
        // lround, where the sensor-bus planner takes trunc(x + 0.5): the two agree on every
        // period a run can have but not on infinite or enormous requests, so each keeps its own.
        plan.decimation = int(std::lround(seconds / 10.0));
        return plan;
    }
    plan.periodUs = quint32(std::trunc(std::max(seconds, 0.0) * 1000000.0));
    plan.sendsCompression = true;
    plan.compressionFlag = seconds < FastPeriodSeconds;
    return plan;
}

double AdjustPeriod(int interfaceKind, double requested, bool triggerTable, double minimumPeriod)
{
    if (triggerTable)
        return TriggerPeriods::SnapToTriggerPeriod(std::max(requested, minimumPeriod));
    if (requested == 0.0)
        return 0.0;
    if (interfaceKind == kWirelessAdapterKind)
        return std::max(std::trunc(requested * 1000.0 + 0.001) / 1000.0, 0.001);
    return std::max(std::trunc(requested * 10000.0 + 0.001) / 10000.0, 0.0001);
}

quint16 StartValue(int startMs, double startDelaySeconds, bool overBridge, int syncOffset)
{
    const bool direct = !overBridge;
    if ((direct && syncOffset < 0) || startMs == UnsyncedStartValue)
        return UnsyncedStartValue;
    const long long delayed = (long long)startMs + (long long)std::trunc(startDelaySeconds * 1000.0);
    long long value = ((delayed % StartValueModulus) + StartValueModulus) % StartValueModulus;
    if (direct)
        value = (value + syncOffset) % StartValueModulus;
    return quint16(value);
}

TriggerPoints PlanTrigger(int interfaceKind, double preSeconds, double postSeconds, double period)
{
    TriggerPoints points;
    if (!(period > 0.0))
        return points;
    points.pre = std::max(0, int(std::min(std::trunc(preSeconds / period), 1e9)));
    points.post = std::max(0, int(std::min(std::trunc(postSeconds / period), 1e9)));
    if (interfaceKind == kWirelessAdapterKind) {
        points.pre = std::min(points.pre, MaxAdapterTriggerSamples);
        points.post = std::min(points.post, MaxAdapterTriggerSamples - points.pre);
        return points;
    }
    points.pre = std::min(points.pre, MaxTriggerPoints);
    points.post = std::min(points.post, MaxTriggerPoints);
    return points;
}

int RangeCode(int interfaceKind, int rangeIndex)
{
    if (interfaceKind == 1032 || interfaceKind == 1035)
        return rangeIndex == 0 ? 3 : 4;
    return rangeIndex + 1;
}

int FanSpeed(double level, bool on)
{
    const double value = on && std::isfinite(level) ? std::trunc(level) : 0.0;
    return int(std::clamp(value, -100.0, 100.0));
}

int CapturedBytes(int reported, int bufferBytes)
{
    return std::clamp(reported, 0, std::max(bufferBytes, 0));
}

} // namespace WirelessSampling
