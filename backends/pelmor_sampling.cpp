// Sample period, start frame, pre-trigger and calibration arithmetic of the sensor-bus
// interfaces.
#include "backends/pelmor_sampling.h"

#include "backends/trigger_periods.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <iterator>

namespace PelmorSampling {

PeriodSetup PlanPeriod(double seconds)
{
    PeriodSetup setup;
    if (seconds >= LongPeriodSeconds) {
        setup.period = LongPeriodMs;
        // trunc(x + 0.5), where the wireless planner takes lround: the two agree on every period
        // a run can have but not on infinite or enormous requests, so each keeps its own.
        setup.decimation = int(std::trunc(seconds / 10.0 + 0.5));
        return setup;
    }
    if (seconds >= 0.001) {
        setup.period = quint16(std::min(std::trunc(seconds * 1000.0), 65535.0));
        return setup;
    }
    setup.inMilliseconds = false;
    setup.period = quint16(std::max(0.0, std::trunc(seconds * 1000000.0)));
    return setup;
}

quint16 StartWord(int startFrame, double timeOffsetSeconds)
{
    if (startFrame == 0xFFFE)
        return 0xFFFE;
    const int offsetMs = int(std::trunc(timeOffsetSeconds * 1000.0));
    return quint16((startFrame + offsetMs) & 0x7FF);
}

double SnapTriggerPeriod(double requested, double minimumPeriod)
{
    return TriggerPeriods::SnapToTriggerPeriod(std::max(requested, minimumPeriod));
}

double SnapPeriod(int interfaceKind, int sensorId, double requested)
{
    if (interfaceKind == 6) {
        const double snapped = std::trunc(requested * 20000.0 + 0.001) / 20000.0;
        return std::max(snapped, sensorId == 2001 ? 0.00002 : 0.00005);
    }
    return std::max(std::trunc(requested * 1000.0 + 0.001) / 1000.0, 0.001);
}

bool IsDigitalAdapterSensor(int sensorId)
{
    return sensorId == 266 || sensorId == 1128 || sensorId == 1129 || sensorId == 2055;
}

bool IsMotionSensor(int sensorId)
{
    return sensorId == 1130 || sensorId == 2048 || sensorId == 21130 || sensorId == 23012;
}

bool IsRotarySensor(int sensorId)
{
    return sensorId == 1131 || sensorId == 2047 || sensorId == 21131 || sensorId == 23013;
}

bool IsTimingPortSensor(int sensorId)
{
    return IsMotionSensor(sensorId) || IsRotarySensor(sensorId);
}

PreTriggerCounts PlanPreTrigger(double preSeconds, double postSeconds, double period)
{
    PreTriggerCounts counts;
    if (!(period > 0.0))
        return counts;
    // Counts far past the window are held before they become integers.
    const auto count = [period](double seconds) {
        const double samples = std::trunc(seconds / period);
        return samples > 0.0 ? int(std::min(samples, 1e6)) : 0;
    };
    counts.pre = count(preSeconds);
    counts.post = count(postSeconds);
    if (counts.pre > MaxPreTriggerSamples) {
        counts.pre = MaxPreTriggerSamples;
        counts.post = 0;
    } else if (counts.pre + counts.post > MaxPreTriggerSamples) {
        counts.post = MaxPreTriggerSamples - counts.pre;
    }
    return counts;
}

QByteArray PreTriggerRecord(int rawLevel, int preCount, int postCount, int flags)
{
    QByteArray record(10, '\0');
    char* bytes = record.data();
    qToLittleEndian<quint16>(quint16(rawLevel), bytes);
    qToLittleEndian<quint16>(quint16(preCount), bytes + 2);
    qToLittleEndian<quint16>(quint16(postCount), bytes + 4);
    qToLittleEndian<quint16>(0xFFFF, bytes + 6);
    qToLittleEndian<quint16>(quint16(flags), bytes + 8);
    return record;
}

QByteArray DisarmedPreTriggerRecord()
{
    return PreTriggerRecord(0, 0, 0, 0);
}

int PreTriggerFlags(int measurementIndex, int mode, bool negativeSlope)
{
    if (negativeSlope && (mode == 2 || mode == 3))
        mode = mode == 2 ? 3 : 2;
    int flags = (measurementIndex & 0x0F) | 0x10;
    if (mode == 2)
        flags |= 0x20;
    else if (mode == 1)
        flags |= 0x80;
    return flags;
}

int PreTriggerWindowBytes(double preSeconds, double postSeconds, double period, int sampleSize)
{
    if (!(period > 0.0) || sampleSize < 1)
        return 0;
    const long long pre = std::max(0LL, (long long)std::trunc(preSeconds / period));
    const long long post = std::max(0LL, (long long)std::trunc(postSeconds / period));
    long long samples = std::min<long long>(pre + post, MaxPreTriggerSamples);
    samples = std::min<long long>(samples, MaxPreTriggerBytes / sampleSize);
    return int(samples * sampleSize);
}

VarnicSensor* TimingSensorOnAdapterPort(VarnicSensor* adapter)
{
    if (!adapter || adapter->GetId() != 1129)
        return nullptr;
    VarnicHardware* root = VarnicHardware::GetInstance();
    auto* adapters =
        dynamic_cast<IDigitalAdapterPorts*>(root ? root->GetPelmorDigitalInterface(false) : nullptr);
    VarnicInterfaceChannel* port = adapters ? adapters->ChannelOfAdapter(adapter, 0) : nullptr;
    VarnicSensor* sensor = port ? port->GetSensor() : nullptr;
    return sensor && IsTimingPortSensor(sensor->GetId()) ? sensor : nullptr;
}

QByteArray RateCommandArgument(double period)
{
    return LittleEndian::Bytes<qint32>(qint32(std::trunc(1.0 / period)));
}

QByteArray AdapterConfiguration(int word, int length)
{
    QByteArray data(std::max(length, 0) + 1, '\0');
    data[0] = char(9);
    if (length >= 1)
        data[1] = char(word & 0xFF);
    if (length >= 2)
        data[2] = char((word >> 8) & 0xFF);
    return data;
}

bool DecodeFactoryCalibration(const QByteArray& block, bool photogateAdapter, int count,
                              QList<double>& values)
{
    if (photogateAdapter) {
        if (block.size() < int(sizeof(double)))
            return false;
        values.append(qFromLittleEndian<double>(block.constData()));
        return true;
    }
    const int words = 4 * count;
    if (count < 0 || block.size() < 4 * words)
        return false;
    for (int i = 0; i < words; ++i)
        values.append(double(qFromLittleEndian<qint32>(block.constData() + 4 * i)) / 65536.0);
    return true;
}

} // namespace PelmorSampling
