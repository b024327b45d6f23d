// The sensor-bus interface back-end.
#include "backends/pelmor_interface.h"

#include "backends/kvt_interface.h"

#include "backends/pelmor_device.h"
#include "backends/pelmor_protocol.h"
#include "backends/pelmor_sampling.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/model/varnic_trigger_state.h"
#include "platform/clock.h"
#include "transports/ez_usb_loader.h"
#include "transports/usb_driver.h"

#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {

// Sensor commands carried by the sensor command request.
constexpr quint16 kPelmorGainCommand = 9;
constexpr quint16 kPelmorPreTriggerSetup = 10;
constexpr quint16 kPelmorPreTriggerResult = 11;
constexpr quint16 kPelmorPreTriggerWindow = 12;
constexpr quint16 kPelmorTareCommand = 14;
constexpr quint16 kPelmorStatusCommand = 0x40;
constexpr quint16 kPelmorRateCommand = 0x41;
constexpr quint16 kPelmorCalibrationBlock = 1;
constexpr quint16 kPelmorStorageBlock = 0xC5;
constexpr int kPelmorMaxStartWords = 16;
constexpr int kPelmorPreTriggerResultBytes = 12;

std::function<void(int)>& PelmorDefaultSleep()
{
    static std::function<void(int)> sleep;
    return sleep;
}

std::atomic<int> gPelmorStreamingWaitMs{10};
std::atomic<int> gPelmorIdleWaitMs{5000};

// The last keep-alive plug-mask request of any kind-25 or kind-26 interface.
std::atomic<std::int64_t> gPelmorKeepAliveMs{0};

VarnicSensor* PelmorPluggedSensor(VarnicInterfaceChannel* channel)
{
    return channel && channel->GetPlugState() ? channel->GetSensor() : nullptr;
}

} // namespace

PelmorInterface::PelmorInterface(int kind)
{
    SetKind(kind);
    LoadDefinition(kind);
    m_usesPlugMask = kind == 16 || kind == 25 || kind == 26;
    m_sleep = PelmorDefaultSleep();
    m_streamingWaitMs = gPelmorStreamingWaitMs.load();
    m_idleWaitMs = gPelmorIdleWaitMs.load();
}

void PelmorInterface::SetDefaultSleep(std::function<void(int)> sleep)
{
    PelmorDefaultSleep() = std::move(sleep);
}

void PelmorInterface::SetDefaultStreamWaits(int streamingMs, int idleMs)
{
    gPelmorStreamingWaitMs = streamingMs;
    gPelmorIdleWaitMs = idleMs;
}

PelmorInterface::~PelmorInterface()
{
    DetachDevice();
}

void RegisterSensorBusInterfaces()
{
    for (int kind : {3, 4, 5, 7, 8, 16, 17, 21, 25, 26}) {
        ZInterfaceFactory::Instance().Register(kind, [](int created, int subtype) {
            auto* interface = new PelmorInterface(created);
            interface->SetSubType(subtype);
            return interface;
        });
    }
    ZInterfaceFactory::Instance().Register(KVTInterface::Kind, [](int, int subtype) {
        auto* interface = new KVTInterface();
        interface->SetSubType(subtype);
        return interface;
    });
}

void PelmorInterface::SetStreamWaits(int streamingMs, int idleMs)
{
    m_streamingWaitMs = streamingMs;
    m_idleWaitMs = idleMs;
    if (m_device)
        m_device->SetStreamWaits(streamingMs, idleMs);
}

UsbDriver* PelmorInterface::GetDriver()
{
    return m_device ? m_device->Driver() : nullptr;
}

int PelmorInterface::GetBatteryLevel(bool& charging, bool& full)
{
    charging = m_batteryCharging;
    full = m_batteryFull;
    return m_batteryLevel;
}

void PelmorInterface::DetachDevice()
{
    if (m_device && GetProductId() == 6)
        m_device->SetHostMode(0);
    m_device.reset();
    SetProductId(0);
}

bool PelmorInterface::SetDriver(UsbDriver* driver)
{
    if (!driver) {
        DetachDevice();
        return true;
    }
    if (!m_device) {
        m_device = std::make_unique<PelmorDevice>(false);
        if (m_sleep)
            m_device->SetSleep(m_sleep);
        m_device->SetStreamWaits(m_streamingWaitMs, m_idleWaitMs);
        m_device->StartThread();
    }
    m_device->SetDriver(driver);
    m_device->QueryCommandPipes();
    m_device->CreateChannelFifos(Channels().size());

    const int product = driver->ProductId();
    SetProductId(product);
    switch (product) {
    case 6:
        m_device->SetHostMode(1);
        break;
    case 3:
        RetrieveLoggedTrovixData();
        break;
    case 2: {
        quint8 major = 0;
        quint8 minor = 0;
        if (m_device->ReadStatus(major, minor)) {
            // Old firmware runs from RAM; no image ships for it, so such boards stay as they are.
            if ((major << 8 | minor) <= 0x107 && EzUsb::HasRamImage())
                EzUsb::LoadRamImage(*driver, EzUsb::RamImage());
            m_primeOneShot = major == 1;
        }
        break;
    }
    case 8: {
        m_device->SetStopByte(true);
        quint8 major = 0;
        quint8 minor = 0;
        if (m_device->ReadStatus(major, minor))
            m_device->SetDrainOnStop(major * 256 + minor > 1);
        break;
    }
    default:
        break;
    }
    return true;
}

// ---- plug detection ----

void PelmorInterface::PollForConnections()
{
    if (!GetDriver())
        return;
    const QList<VarnicInterfaceChannel*>& channels = Channels();

    if (GetKind() == 6 && channels.size() > 7) {
        VarnicInterfaceChannel* virtualChannel = channels[7];
        VarnicSensor* attached = virtualChannel->GetSensor();
        if (!attached && virtualChannel->GetPlugState())
            m_device->SetupSampling(7, 0, 0, false, true);
        else if (attached && !virtualChannel->GetPlugState())
            m_device->SetupSampling(7, 0, quint16(attached->GetId()), false, true);
    }

    quint32 mask = 0;
    if (m_usesPlugMask) {
        if (!m_device->ReadPlugMask(mask))
            mask = 0;
    } else {
        for (int i = 0; i < channels.size() && i < 32; ++i) {
            if (channels[i]->HasPlugDetection() && m_device->IsSensorPresent(i))
                mask |= 1u << i;
        }
    }

    for (int i = 0; i < channels.size() && i < 32; ++i) {
        VarnicInterfaceChannel* channel = channels[i];
        if (!channel->HasPlugDetection())
            continue;
        const bool present = mask & (1u << i);
        if (present && !channel->GetPlugState()) {
            channel->SetPlugState(true);
            const int id = m_device->ReadSensorId(i);
            bool asked = false;
            SensorConnected(i, id, asked, false);
        } else if (!present && channel->GetPlugState()) {
            channel->SetPlugState(false);
            SensorDisconnected(i);
        }
    }

    for (VarnicInterfaceChannel* channel : channels) {
        if (VarnicSensor* sensor = PelmorPluggedSensor(channel))
            sensor->ApplyMeasurementMask();
    }
}

int PelmorInterface::ReadSensorStatus(VarnicSensor* sensor)
{
    VarnicInterfaceChannel* channel = FindChannelOfSensor(sensor);
    if (!m_device || !channel)
        return -1;
    const int index = channel->GetId();
    if (sensor->GetId() == 1128) {
        quint8 bytes[7] = {};
        int actual = 0;
        if (m_device->ReadSensorData(index, bytes, 7, &actual) && actual > 6)
            return (bytes[4] >> 4) & 3;
        return -1;
    }
    const int length = sensor->GetMaskSize();
    if (length <= 0)
        return -1;
    quint8 bytes[4] = {};
    int actual = 0;
    if (!m_device->SensorCommandIn(kPelmorStatusCommand, quint16(index), bytes,
                                   std::min(length, 4), &actual))
        return -1;
    const int word = int(qFromLittleEndian<quint32>(bytes));
    if (sensor->GetId() == 1129)
        return (word >> 4) & 3;
    return word;
}

// ---- sampling ----

bool PelmorInterface::PrepareSampling()
{
    m_samplingConfigured = false;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int i = 0; i < channels.size(); ++i) {
        if (!PelmorPluggedSensor(channels[i]))
            continue;
        if (!SetUpChannel(channels[i], i))
            return false;
    }
    return true;
}

bool PelmorInterface::SetUpChannel(VarnicInterfaceChannel* channel, int index)
{
    VarnicSensor* sensor = channel->GetSensor();
    if (!m_device)
        return false;
    m_samplingConfigured = true;
    sensor->PrepareSampling();
    double period = sensor->GetPeriod(true);
    const int size = sensor->GetRecordLength();

    if (VarnicSensor* portSensor = PelmorSampling::TimingSensorOnAdapterPort(sensor)) {
        period = portSensor->GetPeriod(true);
        if (portSensor->GetZeroOnStart())
            portSensor->Zero();
    }

    if (sensor->GetZeroOnStart() && sensor->SupportsZeroOnStart()) {
        if (channel->GetType() == VarnicInterfaceChannel::TypePelmor && sensor->SupportsCmd65()) {
            const qint32 rate = 5;
            quint8 bytes[4];
            qToLittleEndian(rate, bytes);
            m_device->SensorCommandOut(kPelmorRateCommand, quint16(index), bytes, 4);
        }
        sensor->Zero();
    }

    sensor->SetDecimation(0);
    const PelmorSampling::PeriodSetup setup = PelmorSampling::PlanPeriod(period);
    if (setup.decimation > 0)
        sensor->SetDecimation(setup.decimation);
    if (!m_device->SetupSampling(index, setup.period, quint16(size), sensor->SendsResetCmd(),
                                 setup.inMilliseconds))
        return false;

    if (sensor->IsZeroOnRead() && sensor->GetZeroOnStart()) {
        quint8 discard[64];
        int actual = 0;
        m_device->ReadSensorData(index, discard, std::min(std::max(size, 0), 64), &actual);
    }
    const int id = sensor->GetId();
    if (id >= 2008 && id <= 2011) {
        quint8 discard[2];
        int actual = 0;
        m_device->ReadSensorData(index, discard, 2, &actual);
    }
    if (sensor->SupportsCmd65() && period > 0.0) {
        const QByteArray rate = PelmorSampling::RateCommandArgument(period);
        if (!m_device->SensorCommandOut(kPelmorRateCommand, quint16(index), rate.constData(),
                                        rate.size()))
            return false;
    }
    if (sensor->SupportsTrigger() && !ArmPreTrigger(sensor, index, period))
        return false;
    if (sensor->HasGainRanges()) {
        SetSensorGain(sensor, sensor->GetGain1(), 0);
        if (sensor->GetNumInputs() > 1)
            SetSensorGain(sensor, sensor->GetGain2(), 1);
        sensor->ApplyGainRange();
    }
    return true;
}

bool PelmorInterface::ArmPreTrigger(VarnicSensor* sensor, int channel, double period)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return false;
    VarnicTriggerState& trigger = root->TriggerState();
    trigger.SetHardwareArmed(false);
    QByteArray record = PelmorSampling::DisarmedPreTriggerRecord();
    if (!m_device->SensorCommandOut(kPelmorPreTriggerSetup, quint16(channel), record.constData(),
                                    record.size()))
        return false;

    VarnicMeasurement* source = trigger.GetSource();
    const int mode = trigger.GetCondition();
    bool armed = false;
    if (mode != 0 && source) {
        double slope = 0.0;
        double offset = 0.0;
        const VarnicMeasurementMacro* macro = source->GetMacro();
        if (!macro || !macro->ResolveLinearChain(&slope, &offset))
            return false;
        const int measurementIndex = int(sensor->Measurements().indexOf(source));
        if (measurementIndex >= 0) {
            const int rawLevel = int(std::trunc(slope * trigger.GetLevel() + offset));
            // The trigger state's stop time is how long the capture runs on after the trigger.
            const double postTriggerSeconds = trigger.GetStopTime();
            const PelmorSampling::PreTriggerCounts counts = PelmorSampling::PlanPreTrigger(
                trigger.GetPreTriggerTime(), postTriggerSeconds, period);
            record = PelmorSampling::PreTriggerRecord(
                rawLevel, counts.pre, counts.post,
                PelmorSampling::PreTriggerFlags(measurementIndex, mode, slope < 0.0));
            armed = true;
        }
    }
    if (!m_device->SensorCommandOut(kPelmorPreTriggerSetup, quint16(channel), record.constData(),
                                    record.size()))
        return false;
    if (!armed)
        return true;
    // While armed the device streams one status byte per millisecond.
    if (!m_device->SetupSampling(channel, 1, 1, true, true))
        return false;
    trigger.SetHardwareArmed(true);
    return true;
}

bool PelmorInterface::StartSampling(int startFrame)
{
    if (!m_device)
        return false;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    std::vector<quint16> words(size_t(std::min<int>(channels.size(), kPelmorMaxStartWords)),
                               PelmorDevice::ChannelOff);
    bool any = false;
    for (size_t i = 0; i < words.size(); ++i) {
        VarnicSensor* sensor = PelmorPluggedSensor(channels[int(i)]);
        if (!sensor || !sensor->IsSampling())
            continue;
        words[i] = PelmorSampling::StartWord(startFrame, sensor->GetTimeOffset());
        any = true;
    }
    m_errorReported = false;
    if (m_samplingConfigured && any)
        return m_device->StartStream(words);
    return true;
}

void PelmorInterface::PollForData()
{
    const int kind = GetKind();
    if (m_device && (kind == 25 || kind == 26)) {
        const std::int64_t now = Platform::TickCountMs();
        if (now - gPelmorKeepAliveMs.load() > KeepAliveIntervalMs) {
            gPelmorKeepAliveMs.store(now);
            quint32 ignored = 0;
            m_device->ReadPlugMask(ignored);
        }
    }
    if (!m_device || !m_samplingConfigured)
        return;

    VarnicHardware* root = VarnicHardware::GetInstance();
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int i = 0; i < channels.size(); ++i) {
        VarnicSensor* sensor = channels[i]->GetSensor();
        if (!sensor || !sensor->IsSampling())
            continue;
        VarnicMeasurement* source = root ? root->TriggerState().GetSource() : nullptr;
        const bool triggerMode = root && root->TriggerState().IsHardwareArmed() && source &&
                                 source->GetVarnicSensor() == sensor;
        const int groupSize = triggerMode ? 1 : std::max(sensor->GetRecordLength(), 1);
        if (!DrainChannel(i, sensor, groupSize, triggerMode))
            ReportStreamEnd();
    }
}

bool PelmorInterface::DrainChannel(int channel, VarnicSensor* sensor, int groupSize,
                                   bool triggerMode)
{
    m_drainBuffer.resize(DrainBytes);
    // Fast sensors fill the ring faster than one buffer a poll: keep draining until empty.
    for (;;) {
        int read = 0;
        if (!m_device->ReadChannelFifo(channel, m_drainBuffer.data(), DrainBytes, groupSize,
                                       &read))
            return false;
        if (read <= 0)
            return true;
        if (triggerMode) {
            if (CompletePreTrigger(sensor, channel, m_drainBuffer.data(), read))
                return true;
            continue;
        }
        HandOn(sensor, m_drainBuffer.data(), read);
        if (read < (DrainBytes / groupSize) * groupSize)
            return true;
    }
}

void PelmorInterface::HandOn(VarnicSensor* sensor, const quint8* bytes, int count)
{
    if (PelmorSampling::IsDigitalAdapterSensor(sensor->GetId())) {
        VarnicHardware* root = VarnicHardware::GetInstance();
        if (auto* decoder = dynamic_cast<IDigitalTimingDecoder*>(
                root ? root->GetPelmorDigitalInterface(false) : nullptr))
            decoder->DecodeTimingRecords(sensor, bytes, count, false);
        return;
    }
    sensor->ProcessRawData(bytes, count, false);
}

void PelmorInterface::ReportStreamEnd()
{
    if (m_errorReported)
        return;
    m_errorReported = true;
    const int streamError = m_device ? m_device->StreamError() : 0;
    Kestrom::ErrorEventArgs args(streamError == 2 || streamError == 3 ? 3 : 2);
    VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
}

bool PelmorInterface::CompletePreTrigger(VarnicSensor* sensor, int channel, const quint8* bytes,
                                         int count)
{
    const quint8* found = std::find_if(bytes, bytes + count, [](quint8 b) { return b & 1; });
    if (found == bytes + count)
        return false;
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return true;
    VarnicTriggerState& trigger = root->TriggerState();
    trigger.SetTriggered(true);
    for (int i = 0; i < Channels().size(); ++i)
        m_device->StopChannel(i, 0);

    quint8 result[kPelmorPreTriggerResultBytes] = {};
    int actual = 0;
    if (!m_device->SensorCommandIn(kPelmorPreTriggerResult, quint16(channel), result,
                                   kPelmorPreTriggerResultBytes, &actual))
        return true;
    const double period = sensor->GetPeriod(true);
    const double preTriggerSeconds = trigger.GetPreTriggerTime();
    const double postTriggerSeconds = trigger.GetStopTime();
    const qint64 end = qFromLittleEndian<quint32>(result + 6);
    if (period > 0.0) {
        trigger.SetTriggerTime(period *
                               double(end - qint64(std::trunc(postTriggerSeconds / period))));
        sensor->SetSampleCount(
            int(end - qint64(std::trunc((postTriggerSeconds + preTriggerSeconds) / period))));
    }
    const int sampleSize = std::max(sensor->GetRecordLength(), 1);
    const int window = PelmorSampling::PreTriggerWindowBytes(preTriggerSeconds, postTriggerSeconds,
                                                             period, sampleSize);
    // Sized to the window itself, so no pre-trigger sample is cut whatever the sample size.
    std::vector<quint8> samples(size_t(std::max(window, 1)));
    quint8 lengths[4];
    qToLittleEndian<qint16>(qint16(-window), lengths);
    qToLittleEndian<quint16>(quint16(window), lengths + 2);
    if (!m_device->SensorCommandOut(kPelmorPreTriggerWindow, quint16(channel), lengths, 4))
        return true;
    actual = 0;
    if (!m_device->SensorCommandIn(0, quint16(channel), samples.data(), window, &actual))
        return true;
    root->DataActivity.Raise(0);
    sensor->ProcessRawData(samples.data(), std::min(actual, window), false);
    sensor->SetPreTriggerDelivered(true);
    return true;
}

bool PelmorInterface::StopAllSensors()
{
    if (!m_device)
        return false;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int i = 0; i < channels.size(); ++i) {
        VarnicSensor* sensor = channels[i]->GetSensor();
        if (sensor || GetKind() != 8)
            m_device->StopChannel(i, 0);
        if (GetKind() == 6 && i < 4 && sensor && channels[i]->IsReady()) {
            quint8 flush[64];
            int actual = 0;
            m_device->SensorCommandIn(0, quint16(i), flush,
                                      std::min(std::max(sensor->GetRecordLength(), 0), 64),
                                      &actual);
        }
    }
    VarnicInterface::StopAllSensors();
    return true;
}

// ---- one-shot reads, periods, choices ----

double PelmorInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!m_device || !channel)
        return 0.0;
    const int size = sensor->GetRecordLength();
    if (size < 1 || size > 255)
        return 0.0;
    const int index = channel->GetId();
    m_device->SetupSampling(index, 100, quint16(size), false, true);
    quint8 bytes[255];
    int actual = 0;
    if (!m_device->ReadSensorData(index, bytes, size, &actual) || actual < size)
        return 0.0;
    sensor->ProcessRawData(bytes, size, true);
    // The converted value itself: asking the measurement would come back here.
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

double PelmorInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    if (!sensor || !FindChannelOfSensor(sensor))
        return 0.0;
    if (burst && sensor->SupportsTrigger())
        return PelmorSampling::SnapTriggerPeriod(period, sensor->GetMinRatePeriod());
    return PelmorSampling::SnapPeriod(GetKind(), sensor->GetId(), period);
}

bool PelmorInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                          bool flag)
{
    Q_UNUSED(flag);
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channelId < 0 || channelId >= channels.size())
        return false;
    const auto addGroup = [&sensors](int group) {
        ZDatasheetCatalog::NameIdList names;
        HardwareCatalog().SensorNamesOfGroup(group, names);
        for (const auto& entry : names)
            sensors.append(qMakePair(entry.second, entry.first));
    };
    const auto addOne = [&sensors](int id) {
        const QString name = HardwareStrings().SensorName(id);
        if (!name.isEmpty())
            sensors.append(qMakePair(id, name));
    };
    VarnicSensor* present = channels[channelId]->GetSensor();
    if (present && present->IsInGroup6()) {
        addGroup(6);
        return true;
    }
    switch (GetKind()) {
    case 6:
        if (channelId == 4 || channelId == 5)
            addOne(136);
        else if (channelId == 6)
            addOne(2002);
        else if (channelId == 7) {
            addOne(2003);
            addOne(2001);
        } else
            addGroup(1);
        break;
    case 8:
        if (channelId == 2)
            addOne(2010);
        else if (channelId == 3)
            addOne(2011);
        else
            addGroup(1);
        break;
    case 7:
    case 16:
    case 25:
    case 26:
        if (channelId == 2)
            addOne(2008);
        else if (channelId == 3)
            addOne(2009);
        else
            addGroup(1);
        break;
    default:
        addGroup(1);
        break;
    }
    return true;
}

// ---- sensor memory, storage and commands ----

bool PelmorInterface::ReadFactoryCalibrationData(int channelIndex, int count,
                                                 QList<double>& values)
{
    if (!m_device || count < 0 || count > 1024)
        return false;
    QByteArray block(16 * count, '\0');
    int actual = 0;
    if (!m_device->SensorRequestIn(kPelmorCalibrationBlock, channelIndex, block.data(),
                                   block.size(), &actual))
        return false;
    block.truncate(std::clamp(actual, 0, int(block.size())));
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    VarnicSensor* sensor = channelIndex >= 0 && channelIndex < channels.size()
                               ? channels[channelIndex]->GetSensor()
                               : nullptr;
    const bool photogate = sensor && VarnicSensor::IsPhotogateAdapterId(sensor->GetId());
    return PelmorSampling::DecodeFactoryCalibration(block, photogate, count, values);
}

bool PelmorInterface::ReadDatasheetFromSensor(int channelIndex, QDomElement& sensorElement)
{
    return m_device && m_device->ReadSensorDatasheet(channelIndex, sensorElement);
}

bool PelmorInterface::TareSensor(int channelId)
{
    return m_device &&
           m_device->SensorCommandOut(kPelmorTareCommand, quint16(channelId), nullptr, 0);
}

bool PelmorInterface::ReadUserCalibration(int channelIndex, int size, quint8* buffer)
{
    int actual = 0;
    return m_device &&
           m_device->SensorRequestIn(kPelmorStorageBlock, channelIndex, buffer, size, &actual) &&
           actual == size;
}

bool PelmorInterface::WriteUserCalibration(int channelIndex, int size, const quint8* buffer)
{
    return m_device && m_device->SensorRequestOut(kPelmorStorageBlock, channelIndex, buffer, size);
}

bool PelmorInterface::QuerySensorData(int channelIndex, int size, quint8* buffer)
{
    int actual = 0;
    return m_device &&
           m_device->SensorCommandIn(0, quint16(channelIndex), buffer, size, &actual);
}

bool PelmorInterface::WriteSensorData(int channelIndex, int size, const quint8* buffer)
{
    return m_device && m_device->SensorCommandOut(0, quint16(channelIndex), buffer, size);
}

bool PelmorInterface::ReadSensorData(int channelIndex, int size, quint8* buffer)
{
    if (!m_device)
        return false;
    if (m_primeOneShot)
        m_device->SetupSampling(channelIndex, 100, quint16(std::max(size, 0)), false, true);
    int actual = 0;
    return m_device->ReadSensorData(channelIndex, buffer, size, &actual);
}

bool PelmorInterface::WriteSensorRegister(VarnicSensor* sensor, int address, int length)
{
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!m_device || !channel || length < 0 || length > 255)
        return false;
    const QByteArray data = PelmorSampling::AdapterConfiguration(address, length);
    return m_device->SensorCommandOut(0, quint16(channel->GetId()), data.constData(),
                                      data.size());
}

bool PelmorInterface::ReadBatteryStatus()
{
    m_batteryLevel = -1;
    if (!m_device)
        return false;
    quint32 level = 0;
    bool charging = false;
    bool full = false;
    if (!m_device->ReadBatteryStatus(level, charging, full))
        return false;
    m_batteryLevel = int(level);
    m_batteryCharging = charging;
    m_batteryFull = full;
    return true;
}

bool PelmorInterface::SetSensorGain(VarnicSensor* sensor, int gainCode, int inputIndex)
{
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!channel)
        return false;
    if (!m_device)
        return false;
    const int index = channel->GetId();
    if (sensor->IsInGroup6())
        return m_device->SensorCommandOut(quint16(kPelmorGainCommand << 8 | (gainCode & 0xFF)),
                                          quint16(index), nullptr, 0);
    if (sensor->GetId() == 243)
        return m_device->SensorCommandOut(quint16((gainCode & 0xFF) << 8 | (inputIndex & 0xFF)),
                                          quint16(kPelmorGainCommand << 8 | (index & 0xFF)),
                                          nullptr, 0);
    return true;
}
