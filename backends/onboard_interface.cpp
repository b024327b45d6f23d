// The on-board sensors back-end.
#include "backends/onboard_interface.h"

#include "datasheets/datasheet_catalog.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/onboard_sources.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr int kOnBoardSensorIds[] = {2012, 2014, 2015, 2013, 2017};
constexpr int kOnBoardRecordSizes[] = {24, 16, 8, 8, 32};

} // namespace

int OnBoardSensorInterface::SensorIdOfChannel(int channel)
{
    return channel >= 0 && channel < ChannelCount ? kOnBoardSensorIds[channel] : 0;
}

int OnBoardSensorInterface::RecordSizeOfChannel(int channel)
{
    return channel >= 0 && channel < ChannelCount ? kOnBoardRecordSizes[channel] : 0;
}

OnBoardSensorInterface::OnBoardSensorInterface()
{
    SetKind(Kind);
    SetName(QStringLiteral("OnBoardSensors"));
    LoadDefinition(Kind);
    for (int channel = 0; channel < ChannelCount; ++channel)
        m_sources[size_t(channel)] = Platform::CreateOnBoardSource(channel);
    if (VarnicHardware* root = VarnicHardware::GetInstance())
        root->SensorTurnedOff.AddDelegate(this, &OnBoardSensorInterface::OnSensorTurnedOff);
    // A computer with a sound device offers its sound sensor from the start, switched off.
    AttachSoundSensor();
}

OnBoardSensorInterface::~OnBoardSensorInterface()
{
    for (int channel : {0, 3, 2}) {
        if (m_sources[size_t(channel)])
            m_sources[size_t(channel)]->Close();
    }
    if (m_sources[SoundChannel])
        m_sources[SoundChannel]->Release();
}

void RegisterOnBoardInterface()
{
    ZInterfaceFactory::Instance().Register(OnBoardSensorInterface::Kind, [](int, int subtype) {
        auto* interface = new OnBoardSensorInterface();
        interface->SetSubType(subtype);
        return interface;
    });
}

Platform::OnBoardSampleSource* OnBoardSensorInterface::Source(int channel) const
{
    return channel >= 0 && channel < ChannelCount ? m_sources[size_t(channel)].get() : nullptr;
}

VarnicSensor* OnBoardSensorInterface::ActiveSensor(int channel) const
{
    if (!Source(channel) || Channels().size() <= channel)
        return nullptr;
    VarnicSensor* sensor = Channels()[channel]->GetSensor();
    return sensor && sensor->IsActive() ? sensor : nullptr;
}

void OnBoardSensorInterface::Convert(VarnicSensor* sensor, const std::vector<QByteArray>& records,
                                     int size, bool singleRead)
{
    QByteArray block;
    block.reserve(int(records.size()) * size);
    for (const QByteArray& record : records) {
        // A record of another size than the channel's is not a sample.
        if (record.size() == size)
            block += record;
        if (singleRead)
            break;
    }
    if (!block.isEmpty())
        sensor->ProcessRawData(reinterpret_cast<const quint8*>(block.constData()), block.size(),
                               singleRead);
}

void OnBoardSensorInterface::SetHostSensorParameters(double first, double second, double third,
                                                     double fourth)
{
    Platform::OnBoardSampleSource* sound = Source(SoundChannel);
    if (!sound)
        return;
    const unsigned count = third > 0.0 ? unsigned(third) : 0u;
    sound->SetCaptureWindow(first, second, count);
    sound->SetCaptureLevels(second, first);
    sound->SetCaptureBlock(count, fourth);
}

bool OnBoardSensorInterface::PrepareSampling()
{
    for (VarnicInterfaceChannel* channel : Channels()) {
        VarnicSensor* sensor = channel->GetSensor();
        if (!sensor || !channel->GetPlugState())
            continue;
        if (sensor->GetZeroOnStart())
            sensor->Zero();
        if (sensor->IsActive())
            sensor->PrepareSampling();
    }
    return true;
}

bool OnBoardSensorInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    for (int channel = 0; channel < ChannelCount; ++channel) {
        VarnicSensor* sensor = ActiveSensor(channel);
        if (!sensor || (channel == 2 && !sensor->IsConnected()))
            continue;
        Source(channel)->Start(sensor->GetPeriod(true));
    }
    return true;
}

bool OnBoardSensorInterface::StopAllSensors()
{
    for (const auto& source : m_sources) {
        if (source)
            source->Stop();
    }
    VarnicInterface::StopAllSensors();
    return true;
}

void OnBoardSensorInterface::PollForData()
{
    for (int channel = 0; channel < ChannelCount; ++channel) {
        VarnicSensor* sensor = ActiveSensor(channel);
        if (channel == 2 && !(sensor && sensor->IsConnected())) {
            VarnicSensor* present = Channels().size() > 2 ? Channels()[2]->GetSensor() : nullptr;
            if (present && !present->IsConnected() && Channels()[2]->GetPlugState()) {
                Kestrom::ErrorEventArgs args(2);
                VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
            }
            continue;
        }
        if (!sensor)
            continue;
        std::vector<QByteArray> records;
        if (!Source(channel)->ReadSamples(records) || records.empty())
            continue;
        VarnicHardware* root = VarnicHardware::GetInstance();
        if (channel == SoundChannel && root && root->TriggerState().IsFrameMode())
            DeliverSoundFrame(sensor, records);
        else
            Convert(sensor, records, RecordSizeOfChannel(channel), false);
    }
}

void OnBoardSensorInterface::DeliverSoundFrame(VarnicSensor* sensor,
                                               const std::vector<QByteArray>& records)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    QVector<VarnicMeasurement*> measurements;
    sensor->GetExternalMeasurements(measurements);
    const int n = int(records.size());
    const double period = sensor->GetPeriod(true);
    const double step = period > 0.0 ? (double(n) / (1.0 / period)) / double(n) : 0.0;
    std::vector<Kestrom::DataPoint> points(static_cast<size_t>(n));
    for (int i = 0; i < measurements.size(); ++i) {
        VarnicMeasurement* measurement = measurements[i];
        Kestrom::MeasurementEventArgs started(measurement);
        measurement->streamStarted.Raise(*root, started);
        double x = 0.0;
        for (int j = 0; j < n; ++j) {
            double first = 0.0;
            double second = 0.0;
            if (records[size_t(j)].size() >= 16) {
                std::memcpy(&first, records[size_t(j)].constData(), 8);
                std::memcpy(&second, records[size_t(j)].constData() + 8, 8);
            }
            points[size_t(j)] = {x, i == 0 ? second : first};
            x += step;
        }
        measurement->RaiseNewData(points.data(), n);
        Kestrom::MeasurementEventArgs stopped(measurement);
        measurement->streamStopped.Raise(*root, stopped);
    }
}

double OnBoardSensorInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* owner = measurement ? measurement->GetVarnicSensor() : nullptr;
    for (int channel = 0; owner && channel < ChannelCount; ++channel) {
        if (ActiveSensor(channel) != owner)
            continue;
        Platform::OnBoardSampleSource* source = Source(channel);
        if (channel == SoundChannel)
            source->Start(owner->GetPeriod(true));
        std::vector<QByteArray> records;
        if (!source->ReadSamples(records) || records.empty())
            return 0.0;
        Convert(owner, records, RecordSizeOfChannel(channel), true);
        const VarnicMeasurementMacro* macro = measurement->GetMacro();
        return macro ? macro->y : 0.0;
    }
    return 0.0;
}

double OnBoardSensorInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    Q_UNUSED(sensor);
    Q_UNUSED(burst);
    return period;
}

bool OnBoardSensorInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                                 bool flag)
{
    Q_UNUSED(flag);
    const int id = SensorIdOfChannel(channelId);
    const DatasheetSensorEntry* entry = id ? HardwareCatalog().FindSensorEntry(id) : nullptr;
    if (!entry)
        return false;
    sensors.append(qMakePair(entry->Id, entry->Name));
    return true;
}

bool OnBoardSensorInterface::IsChannelPlugged(VarnicInterfaceChannel* channel)
{
    if (Channels().indexOf(channel) == 2 && Source(2))
        return Source(2)->IsAvailable();
    return Channels().contains(channel);
}

void OnBoardSensorInterface::OnSensorTurnedOn(Kestrom::IKestrom& root, Kestrom::SensorEventArgs& args)
{
    Q_UNUSED(root);
    Platform::OnBoardSampleSource* sound = Source(SoundChannel);
    if (!args.Sensor || args.Sensor->GetId() != SoundSensorId || !sound || !sound->IsOpen())
        return;
    qDebug().noquote() << "OnBoardSensorInterface:: OnSensorTurnedOn(): reconnect to sound sensor";
    sound->Reconnect();
}

void OnBoardSensorInterface::OnSensorTurnedOff(Kestrom::IKestrom& root,
                                               Kestrom::SensorEventArgs& args)
{
    Q_UNUSED(root);
    Platform::OnBoardSampleSource* sound = Source(SoundChannel);
    if (!args.Sensor || args.Sensor->GetId() != SoundSensorId || !sound)
        return;
    qDebug().noquote() << "OnBoardSensorInterface:: OnSensorTurnedOff(): reconnect to sound sensor";
    sound->Release();
}

void OnBoardSensorInterface::AttachSoundSensor()
{
    Platform::OnBoardSampleSource* sound = Source(SoundChannel);
    if (!sound || !sound->IsDevicePresent() || Channels().size() <= SoundChannel ||
        Channels()[SoundChannel]->GetSensor())
        return;
    VarnicSensor* sensor = AddSensorToChannel(Channels()[SoundChannel], SoundSensorId, false);
    if (!sensor)
        return;
    bool asked = false;
    SensorConnected(SoundChannel, SoundSensorId, asked, false);
    sensor->SetUserTurnedOn(false);
}
