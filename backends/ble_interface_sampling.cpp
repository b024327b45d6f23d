// The wireless sensor back-end's sampling: set-up, start and stop, the data poll with triggered
// captures, one-shot reads, measurement masks, sample periods and the position sensors'
// magnetic declination.
#include "backends/ble_interface.h"

#include "backends/pelmor_sampling.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/settings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/clock.h"
#include "platform/magnetic/geoid_grid.h"
#include "platform/magnetic/magnetic_model.h"

#include <QDate>
#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kSamplingAdapterKind = 1024;
constexpr int kSamplingRateCommand = 0x41;
constexpr int kSamplingReadCommand = 33;
constexpr int kSamplingStatusCommand = 64;
constexpr int kSamplingTriggerSetup = 10;
constexpr int kSamplingTriggerResult = 11;
constexpr int kSamplingTriggerWindow = 12;
constexpr int kSamplingTriggerResultBytes = 12;
constexpr int kSamplingMaxReadBytes = 64;
constexpr int kSamplingPositionSensor = 2038;
constexpr int kSamplingDeclinationSensor = 2045;
constexpr int kSamplingLatitude = 5;
constexpr int kSamplingLongitude = 6;
constexpr int kSamplingAltitude = 7;

} // namespace

// ---- sensor-bus tunnel ----

bool BLEInterface::SensorBusWrite(int channel, const QByteArray& bytes)
{
    return m_driver &&
           m_driver->XferPelmorSpiData(channel, reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                       bytes.size(), nullptr, 0);
}

bool BLEInterface::SensorBusExchange(int channel, const QByteArray& write, quint8* read, int count)
{
    return m_driver &&
           m_driver->XferPelmorSpiData(channel, reinterpret_cast<const std::uint8_t*>(write.constData()),
                                       write.size(), read, count);
}

bool BLEInterface::ReadSample(int channel, VarnicSensor* sensor, quint8* buffer, int size)
{
    Q_UNUSED(sensor);
    if (!m_driver || size < 1)
        return false;
    if (GetKind() == kSamplingAdapterKind)
        return SensorBusExchange(channel, QByteArray(1, char(kSamplingReadCommand)), buffer,
                                 std::min(size, kSamplingMaxReadBytes));
    return m_driver->ReadOneSample(channel, buffer, std::min(size, VarnicBLEDriver::MaxOneSampleBytes));
}

// ---- set-up, start and stop ----

bool BLEInterface::PrepareSampling()
{
    if (!m_driver)
        return false;
    if (m_accessoryChannel > 0)
        SetOutputsEnabled(m_accessoryChannel, m_accessoryChannel, true);
    m_anySensorSampling = false;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int i = 0; i < channels.size(); ++i) {
        VarnicSensor* sensor = channels[i] ? channels[i]->GetSensor() : nullptr;
        if (!sensor)
            continue;
        if (!sensor->IsActive()) {
            if (!m_driver->SetSamplePeriod(i, 0, 2, false))
                return false;
            continue;
        }
        m_anySensorSampling = true;
        if (!PrepareChannel(i, sensor))
            return false;
    }
    m_syncOffset = m_driver->SyncOffset();
    return true;
}

bool BLEInterface::PrepareChannel(int index, VarnicSensor* sensor)
{
    double period = sensor->GetPeriod(true);
    const int size = std::max(sensor->GetRecordLength(), 1);
    if (sensor->IsDigitalAdapter())
        sensor->SetPeriod(sensor->GetPeriod(false));
    if (VarnicSensor* portSensor = PelmorSampling::TimingSensorOnAdapterPort(sensor)) {
        period = portSensor->GetPeriod(true);
        if (portSensor->IsSampling())
            portSensor->FinishSampling();
    }
    if (sensor->IsSampling()) {
        if (GetKind() == kSamplingAdapterKind && sensor->SupportsCmd65())
            SensorBusWrite(index, QByteArray("\x41\x05\x00\x00\x00", 5));
        sensor->FinishSampling();
    }
    sensor->PrepareSampling();
    sensor->SetDecimation(0);
    if (GetKind() == kSamplingAdapterKind)
        m_driver->SetSampleSize(index, size);

    const WirelessSampling::PeriodPlan plan = WirelessSampling::PlanPeriod(period);
    if (plan.decimation > 0) {
        if (!m_driver->SetSamplePeriod(index, plan.periodUs, size, false))
            return false;
        sensor->SetDecimation(plan.decimation);
    } else {
        if (!m_driver->SetSamplePeriod(index, plan.periodUs, size, sensor->SendsResetCmd()))
            return false;
        if (plan.sendsCompression && !m_driver->SetCompression(index, plan.compressionFlag, 0))
            return false;
    }
    if (GetKind() == 1041 || GetKind() == 1029) {
        const std::uint8_t payload[2] = {1, std::uint8_t(sensor->IsSampling() ? 1 : 0)};
        m_driver->SetControl(payload[0], payload[1]);
    }
    if (sensor->IsZeroOnRead() && sensor->IsSampling()) {
        quint8 discard[kSamplingMaxReadBytes];
        ReadSample(index, sensor, discard, size);
    }
    if (sensor->SupportsCmd65() && period > 0.0) {
        QByteArray rate(1, char(kSamplingRateCommand));
        rate.append(PelmorSampling::RateCommandArgument(period));
        if (!SensorBusWrite(index, rate))
            return false;
    }
    if (GetKind() != kSamplingAdapterKind)
        ApplyRange(index, CurrentRangeIndex(index));
    if (sensor->SupportsTrigger() && !SetUpTrigger(index, sensor, period))
        return false;
    if (sensor->HasGainRanges()) {
        SetSensorGain(sensor, sensor->GetGain1(), 0);
        if (sensor->GetNumInputs() > 1)
            SetSensorGain(sensor, sensor->GetGain2(), 1);
        sensor->ApplyGainRange();
    }
    return true;
}

bool BLEInterface::SendTriggerRecord(int index, const QByteArray& record)
{
    QByteArray request(1, char(kSamplingTriggerSetup));
    request.append(record);
    return SensorBusWrite(index, request);
}

bool BLEInterface::SetUpTrigger(int index, VarnicSensor* sensor, double period)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return false;
    VarnicTriggerState& trigger = root->TriggerState();
    trigger.SetHardwareArmed(false);
    VarnicMeasurement* source = trigger.GetSource();
    int mode = trigger.GetCondition();
    const bool adapter = GetKind() == kSamplingAdapterKind;
    if (mode == 0 || !source) {
        if (adapter)
            return SendTriggerRecord(index, PelmorSampling::DisarmedPreTriggerRecord());
        return m_driver->SetTriggerMode(0, 0, 0, 0, 100);
    }
    double slope = 0.0;
    double offset = 0.0;
    const VarnicMeasurementMacro* macro = source->GetMacro();
    if (!macro || !macro->ResolveLinearChain(&slope, &offset))
        return false;
    const int rawLevel = int(std::trunc(slope * trigger.GetLevel() + offset));
    // The trigger state's stop time is how long the capture runs on after the trigger.
    const double postTriggerSeconds = trigger.GetStopTime();
    const WirelessSampling::TriggerPoints points = WirelessSampling::PlanTrigger(
        GetKind(), trigger.GetPreTriggerTime(), postTriggerSeconds, period);
    if (adapter) {
        const int measurementIndex = int(sensor->Measurements().indexOf(source));
        if (measurementIndex < 0) {
            // The trigger is on another sensor: this one is told twice to stay unarmed.
            return SendTriggerRecord(index, PelmorSampling::DisarmedPreTriggerRecord()) &&
                   SendTriggerRecord(index, PelmorSampling::DisarmedPreTriggerRecord());
        }
        const QByteArray record = PelmorSampling::PreTriggerRecord(
            rawLevel, points.pre, points.post,
            PelmorSampling::PreTriggerFlags(measurementIndex, mode, slope < 0.0));
        if (!m_driver->SetSamplePeriod(index, 1000, 1, true))
            return false;
        trigger.SetHardwareArmed(true);
        return SendTriggerRecord(index, record);
    }
    if (slope < 0.0 && (mode == 2 || mode == 3))
        mode = mode == 2 ? 3 : 2;
    const bool armed = period <= 0.001 && OverBridge();
    trigger.SetHardwareArmed(armed);
    const int sent = armed ? (mode == 2 || mode == 3 ? mode : 1) : 0;
    return m_driver->SetTriggerMode(0, sent, rawLevel, points.pre, points.post);
}

bool BLEInterface::StartSampling(int startFrame)
{
    VarnicSensor* first = ChannelSensor(0);
    if (!m_driver || Channels().isEmpty() || !first)
        return false;
    const std::uint16_t value = WirelessSampling::StartValue(startFrame, first->GetTimeOffset(),
                                                             OverBridge(), m_syncOffset);
    m_syncPending = false;
    if (!m_anySensorSampling)
        return true;
    return m_driver->StartSampling(&value, 1);
}

bool BLEInterface::StopAllSensors()
{
    if (!m_driver)
        return false;
    const bool stopped = m_driver->StopSampling();
    if (m_accessoryChannel >= 0)
        SetOutputsEnabled(m_accessoryChannel, m_accessoryChannel, false);
    VarnicInterface::StopAllSensors();
    return stopped;
}

// ---- data polling ----

void BLEInterface::PollForData()
{
    if (!m_driver)
        return;
    if (m_errorPending.load()) {
        const int code = m_errorCode.load();
        RaiseError(code);
        if (code != ErrorDevice && code != ErrorStream) {
            qDebug().noquote() << "BLEInterface PollForData deleting driver due to error";
            ResetInterface();
        }
        m_errorPending = false;
        return;
    }
    const qint64 now = Platform::TickCountMs();
    if (now >= m_nextKeepAlive) {
        m_nextKeepAlive = now + KeepAliveIntervalMs;
        KeepAlive();
    }
    VarnicHardware* root = VarnicHardware::GetInstance();
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int i = 0; i < channels.size() && m_driver; ++i) {
        VarnicSensor* sensor = channels[i] ? channels[i]->GetSensor() : nullptr;
        if (!sensor)
            continue;
        int count = 0;
        m_driver->ReadChannelData(i, m_sampleBuffer.data(), int(m_sampleBuffer.size()),
                                  std::max(sensor->GetRecordLength(), 1), count);
        if (count <= 0)
            continue;
        VarnicMeasurement* source = root ? root->TriggerState().GetSource() : nullptr;
        if (root && root->TriggerState().IsHardwareArmed() && source &&
            source->GetVarnicSensor() == sensor) {
            if (!ProcessCapture(sensor, i, count))
                return;
            continue;
        }
        HandOn(sensor, m_sampleBuffer.data(), std::min<int>(count, int(m_sampleBuffer.size())));
    }
}

void BLEInterface::HandOn(VarnicSensor* sensor, const quint8* bytes, int count)
{
    if (PelmorSampling::IsDigitalAdapterSensor(sensor->GetId()) || sensor->IsDigitalAdapter()) {
        VarnicHardware* root = VarnicHardware::GetInstance();
        if (auto* decoder = dynamic_cast<IDigitalTimingDecoder*>(
                root ? root->GetPelmorDigitalInterface(false) : nullptr))
            decoder->DecodeTimingRecords(sensor, bytes, count, false);
        return;
    }
    sensor->ProcessRawData(bytes, count, false);
}

bool BLEInterface::ProcessCapture(VarnicSensor* sensor, int channel, int count)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    VarnicTriggerState& trigger = root->TriggerState();
    const int held = std::min<int>(count, int(m_sampleBuffer.size()));
    if (GetKind() != kSamplingAdapterKind) {
        root->DataActivity.Raise(0);
        trigger.SetTriggered(true);
        trigger.SetTriggerTime(trigger.GetPreTriggerTime());
        sensor->ProcessRawData(m_sampleBuffer.data(), held, false);
        sensor->SetPreTriggerDelivered(true);
        return true;
    }
    const quint8* found = std::find_if(m_sampleBuffer.data(), m_sampleBuffer.data() + held,
                                       [](quint8 b) { return b & 1; });
    if (found == m_sampleBuffer.data() + held)
        return true;
    trigger.SetTriggered(true);
    m_driver->StopSampling();
    quint8 result[kSamplingTriggerResultBytes] = {};
    if (!SensorBusExchange(channel, QByteArray(1, char(kSamplingTriggerResult)), result,
                           kSamplingTriggerResultBytes))
        return false;
    const double period = sensor->GetPeriod(true);
    const double preTriggerSeconds = trigger.GetPreTriggerTime();
    const double postTriggerSeconds = trigger.GetStopTime();
    const qint64 end = qFromLittleEndian<quint32>(result + 6);
    int window = 0;
    if (period > 0.0) {
        trigger.SetTriggerTime(period *
                               double(end - qint64(std::trunc(postTriggerSeconds / period))));
        sensor->SetSampleCount(
            int(end - qint64(std::trunc((preTriggerSeconds + postTriggerSeconds) / period))));
        const WirelessSampling::TriggerPoints points =
            WirelessSampling::PlanTrigger(GetKind(), preTriggerSeconds, postTriggerSeconds, period);
        window = (points.pre + points.post) * std::max(sensor->GetRecordLength(), 1);
    }
    quint8 lengths[4];
    qToLittleEndian<qint16>(qint16(-window), lengths);
    qToLittleEndian<quint16>(quint16(window), lengths + 2);
    QByteArray request(1, char(kSamplingTriggerWindow));
    request.append(reinterpret_cast<const char*>(lengths), 4);
    if (!SensorBusExchange(channel, request, lengths, 4))
        return false;
    root->DataActivity.Raise(0);
    // The count comes from the device: never more than the buffer holds.
    const int reported = qFromLittleEndian<quint16>(lengths + 2);
    const int bytes = WirelessSampling::CapturedBytes(reported, int(m_sampleBuffer.size()));
    sensor->ProcessRawData(m_sampleBuffer.data(), bytes, false);
    sensor->SetPreTriggerDelivered(true);
    return true;
}

void BLEInterface::KeepAlive()
{
    if (m_driver && m_connected)
        m_driver->SendNoOp();
}

// ---- one-shot reads, masks, periods, choices ----

double BLEInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!m_driver || !channel)
        return 0.0;
    const int index = Channels().indexOf(channel);
    const int size = std::clamp(sensor->GetRecordLength(), 1, kSamplingMaxReadBytes);
    quint8 bytes[kSamplingMaxReadBytes] = {};
    if (!ReadSample(index, sensor, bytes, size))
        return 0.0;
    const int delivered = GetKind() == kSamplingAdapterKind
                              ? size
                              : std::min(size, VarnicBLEDriver::MaxOneSampleBytes);
    sensor->ProcessRawData(bytes, delivered, true);
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

int BLEInterface::ReadSensorStatus(VarnicSensor* sensor)
{
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!m_driver || !channel)
        return -1;
    const int index = Channels().indexOf(channel);
    if (sensor->GetId() == 2055) {
        const int reply = m_driver->GetControl1();
        if (reply < 0)
            return -1;
        return (reply & 0x10) ? 15 : 11;
    }
    if (sensor->GetId() == 1128) {
        quint8 bytes[7] = {};
        if (!ReadSample(index, sensor, bytes, 7))
            return -1;
        return (bytes[4] >> 4) & 3;
    }
    const int length = sensor->GetMaskSize();
    if (length <= 0)
        return -1;
    quint8 bytes[kSamplingMaxReadBytes] = {};
    if (!SensorBusExchange(index, QByteArray(1, char(kSamplingStatusCommand)), bytes,
                           std::min(length, kSamplingMaxReadBytes)))
        return -1;
    if (sensor->GetId() == 1129)
        return (bytes[0] >> 4) & 3;
    return int(qFromLittleEndian<quint32>(bytes));
}

double BLEInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    if (!sensor || !FindChannelOfSensor(sensor))
        return 0.0;
    const bool table = burst && sensor->SupportsTrigger() && OverBridge();
    return WirelessSampling::AdjustPeriod(GetKind(), period, table, sensor->GetMinRatePeriod());
}

bool BLEInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                       bool flag)
{
    Q_UNUSED(flag);
    if (GetKind() != kSamplingAdapterKind)
        return VarnicInterface::GetSupportedSensors(channelId, sensors, flag);
    VarnicSensor* present = ChannelSensor(channelId);
    ZDatasheetCatalog::NameIdList names;
    HardwareCatalog().SensorNamesOfGroup(present && present->IsInGroup6() ? 6 : 1, names);
    for (const auto& entry : names)
        sensors.append(qMakePair(entry.second, entry.first));
    return true;
}

// ---- magnetic declination ----

void BLEInterface::PollDeclination()
{
    bool anyPosition = false;
    for (VarnicInterfaceChannel* channel : Channels()) {
        VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
        if (!sensor || sensor->GetId() != kSamplingPositionSensor)
            continue;
        anyPosition = true;
        const auto value = [sensor](int id) {
            const VarnicMeasurement* measurement = sensor->FindMeasurementById(id);
            return measurement ? measurement->GetCurrentValue() : 0.0;
        };
        const double latitude = value(kSamplingLatitude);
        const double longitude = value(kSamplingLongitude);
        const double altitudeKm = value(kSamplingAltitude) / 1000.0;
        if (latitude != 0.0 && longitude != 0.0)
            UpdateDeclination(longitude, latitude, altitudeKm);
    }
    if (!anyPosition)
        m_declinationPending = false;
}

void BLEInterface::UpdateDeclination(double longitude, double latitude, double altitudeKm)
{
    m_declinationPending = false;
    QString error;
    const std::optional<double> declination =
        MagneticDeclination(GetCommonResourcePath(), longitude, latitude, altitudeKm,
                            QDate::currentDate(), Egm96Geoid(), &error);
    if (!declination) {
        qDebug().noquote() << error;
        return;
    }
    for (VarnicInterfaceChannel* channel : Channels()) {
        VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
        if (!sensor || sensor->GetId() != kSamplingDeclinationSensor)
            continue;
        if (VarnicMeasurement* measurement =
                sensor->FindMeasurementByType(VarnicMeasurement::ConstDeclination))
            measurement->SetConstant(*declination);
        return;
    }
}
