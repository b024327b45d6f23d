// The standard Bluetooth LE device back-end.
#include "backends/standard_ble_interface.h"

#include "datasheets/catalog_xml.h"
#include "datasheets/datasheet_catalog.h"
#include "foundation/stopwatch.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "platform/allocation_failure.h"
#include "platform/clock.h"
#include "transports/blebase/ble_scanner.h"

#include <QDebug>
#include <QMutexLocker>
#include <QtEndian>

#include <algorithm>
#include <cmath>

void BleIfaceSampleThread::run()
{
    Platform::RunReportingAllocationFailure("a sensor's readings",
                                            [this] { m_owner->SampleLoop(); });
}

void RegisterStandardBleInterface()
{
    ZInterfaceFactory::Instance().Register(StandardBLEInterface::Kind, [](int kind, int subtype) {
        auto* interface = new StandardBLEInterface(kind);
        interface->SetSubType(subtype);
        return interface;
    });
}

StandardBLEInterface::StandardBLEInterface(int kind) : m_sampler(this)
{
    SetKind(kind);
    LoadDefinition(kind);
    QDomElement definition;
    if (HardwareCatalog().InterfaceElement(kind, definition)) {
        for (const QDomElement& channel :
             CatalogXml::Children(definition, QStringLiteral("Channel"))) {
            m_pendingSensorIds.push_back(channel.attribute(QStringLiteral("SensorID")).toInt());
        }
    }
}

StandardBLEInterface::~StandardBLEInterface()
{
    qDebug().noquote() << QStringLiteral("StandardBLEInterface destroyed");
    qDebug().noquote() << QStringLiteral("StandardBLEInterface::ResetInterface");
    StopSampler();
    if (m_device)
        m_device->SetEventHandler(nullptr);
    if (m_lostDevice)
        m_lostDevice->SetEventHandler(nullptr);
}

int StandardBLEInterface::HeartRateFromNotification(const std::uint8_t* data, int length)
{
    // A notification without the rate byte carries nothing to read.
    if (!data || length < 2)
        return 0;
    if ((data[0] & 0x01) != 0 && length >= 3)
        return qFromLittleEndian<quint16>(data + 1);
    return data[1];
}

// ---- connection ----

bool StandardBLEInterface::ConnectToDevice(const QString& deviceName)
{
    m_lostDevice.reset();
    m_linkLost = false;
    m_reconnectWanted = !deviceName.isEmpty();
    if (m_device) {
        m_device->SetEventHandler(nullptr);
        if (deviceName.isEmpty()) {
            m_device->Disconnect();
            m_disconnectedPending = true;
        }
        m_device.reset();
    }
    if (deviceName.isEmpty())
        return false;

    const BleDeviceRef device = BleScannerList::FindDevice(deviceName);
    if (!device) {
        qDebug().noquote() << QStringLiteral("StandardBLEInterface failed to find BLE device for ") +
                                  deviceName;
        return false;
    }
    if (!device->Connect(ConnectTimeoutMs)) {
        qDebug().noquote()
            << QStringLiteral("StandardBLEInterface failed to connect to BLE device ") + deviceName;
        return false;
    }
    m_device = device;
    device->SetEventHandler(this);
    device->SetNotify(HeartRateCharacteristic, true);
    qDebug().noquote() << QStringLiteral("StandardBLEInterface successfully connected to ") +
                              deviceName;
    m_deviceName = deviceName;
    m_connectedPending = true;
    m_disconnectedPending = false;
    return true;
}

bool StandardBLEInterface::IsConnected()
{
    return m_device && !m_linkLost && m_device->IsConnected();
}

QString StandardBLEInterface::GetConnectionName()
{
    return m_device && !m_linkLost ? m_device->name : QString();
}

void StandardBLEInterface::OnData(std::uint32_t characteristicId, const std::uint8_t* data,
                                  int length)
{
    Q_UNUSED(characteristicId);
    const int rate = HeartRateFromNotification(data, length);
    if (rate != 0)
        m_heartRate = double(rate);
}

void StandardBLEInterface::OnDisconnected(int reason)
{
    Q_UNUSED(reason);
    // Only flags here: the sampler and the GUI thread may be using the device, so it is let go
    // of on the GUI thread at the next poll.
    m_linkLost = true;
    m_connectedPending = false;
    m_disconnectedPending = true;
    m_errorPending = true;
}

void StandardBLEInterface::TakeLostDevice()
{
    if (!m_linkLost.exchange(false) || !m_device)
        return;
    m_device->SetEventHandler(nullptr);
    m_lostDevice = std::exchange(m_device, BleDeviceRef());
}

void StandardBLEInterface::RaiseConnectionEvents(bool connected)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return;
    Kestrom::InterfaceEventArgs args(this);
    (connected ? root->InterfaceConnected : root->InterfaceDisconnected).Raise(*root, args);
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (!channel || !channel->GetSensor())
            continue;
        Kestrom::SensorEventArgs sensorArgs(channel->GetSensor());
        (connected ? root->SensorConnected : root->SensorDisconnected).Raise(*root, sensorArgs);
    }
}

void StandardBLEInterface::PollForConnections()
{
    TakeLostDevice();

    const std::int64_t now = Platform::TickCountMs();
    if (m_reconnectWanted && now > m_nextReconnectMs) {
        m_nextReconnectMs = now + ReconnectIntervalMs;
        if ((!m_device || !m_device->IsConnected()) && !m_deviceName.isEmpty()) {
            std::vector<BleScannerRef> scanners = BleScannerList::InSearchOrder();
            std::reverse(scanners.begin(), scanners.end());
            BleDeviceRef found;
            for (const BleScannerRef& scanner : scanners) {
                found = scanner->FindDevice(m_deviceName);
                if (found)
                    break;
            }
            if (found) {
                found->claimed = false;
                ConnectToDevice(m_deviceName);
            }
        }
    }

    if (!m_pendingSensorIds.empty()) {
        const std::vector<int> ids = std::move(m_pendingSensorIds);
        m_pendingSensorIds.clear();
        for (int index = 0; index < int(ids.size()); ++index) {
            // A channel the description names no sensor for stays empty.
            if (ids[index] <= 0)
                continue;
            bool claimAsked = false;
            SensorConnected(index, ids[index], claimAsked, false);
        }
    }

    if (m_connectedPending.exchange(false))
        RaiseConnectionEvents(true);
    if (m_disconnectedPending.exchange(false)) {
        // The transport marks the link lost before it asks for these events, so a loss that
        // arrived since the top of this poll is taken over here, not left behind.
        TakeLostDevice();
        RaiseConnectionEvents(false);
        if (m_lostDevice) {
            const BleDeviceRef lost = std::exchange(m_lostDevice, BleDeviceRef());
            for (const BleScannerRef& scanner : BleScannerList::InSearchOrder())
                scanner->RemoveDevices(lost.get());
        }
    }
}

// ---- sampling ----

VarnicSensor* StandardBLEInterface::FirstSensor() const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    return channels.isEmpty() || !channels.first() ? nullptr : channels.first()->GetSensor();
}

bool StandardBLEInterface::HasChannelOf(const VarnicSensor* sensor) const
{
    return sensor && FindChannelOfSensor(sensor) != nullptr;
}

bool StandardBLEInterface::PrepareSampling()
{
    VarnicSensor* sensor = FirstSensor();
    if (!m_device || !sensor)
        return false;
    if (!sensor->IsActive()) {
        m_periodMs = 0;
        return true;
    }
    sensor->PrepareSampling();
    m_periodMs = int(sensor->GetPeriod(true) * 1000.0);
    QMutexLocker lock(&m_bufferMutex);
    m_samples.clear();
    return true;
}

bool StandardBLEInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    if (!m_device || !FirstSensor())
        return false;
    StopSampler();
    m_errorPending = false;
    {
        QMutexLocker lock(&m_waitMutex);
        m_samplingStarted = true;
        m_dueMs = ZStopwatch().Now();
        m_quit = false;
    }
    m_sampler.start(QThread::InheritPriority);
    return true;
}

void StandardBLEInterface::StopSampler()
{
    {
        QMutexLocker lock(&m_waitMutex);
        m_quit = true;
        m_wake.wakeAll();
    }
    if (m_sampler.isRunning())
        m_sampler.wait(SamplerStopTimeoutMs);
}

bool StandardBLEInterface::StopAllSensors()
{
    StopSampler();
    m_samplingStarted = false;
    return false;
}

void StandardBLEInterface::AppendLatestSample()
{
    QMutexLocker lock(&m_bufferMutex);
    m_samples.push_back(m_heartRate.load());
}

int StandardBLEInterface::BufferedSamples() const
{
    QMutexLocker lock(&m_bufferMutex);
    return int(m_samples.size());
}

void StandardBLEInterface::SampleLoop()
{
    const ZStopwatch clock;
    while (!m_quit) {
        bool idle = false;
        {
            QMutexLocker lock(&m_waitMutex);
            const double now = clock.Now();
            const double wait = std::trunc(m_dueMs - now);
            m_dueMs += m_periodMs;
            idle = !m_samplingStarted || m_periodMs == 0;
            if (m_quit)
                break;
            if (idle)
                m_wake.wait(&m_waitMutex);
            else if (wait >= 0)
                m_wake.wait(&m_waitMutex, (unsigned long)wait);
            if (m_quit)
                break;
        }
        if (!idle)
            AppendLatestSample();
    }
}

void StandardBLEInterface::PollForData()
{
    if (m_errorPending.exchange(false)) {
        if (VarnicHardware* root = VarnicHardware::GetInstance()) {
            Kestrom::ErrorEventArgs args(2);
            root->ErrorOccurred.Raise(*root, args);
        }
        return;
    }
    VarnicSensor* sensor = FirstSensor();
    if (!m_device || !sensor)
        return;
    for (;;) {
        double sample = 0.0;
        {
            QMutexLocker lock(&m_bufferMutex);
            // The newest sample waits for the next one.
            if (m_samples.size() < 2)
                return;
            sample = m_samples.front();
        }
        quint8 bytes[2];
        qToLittleEndian<quint16>(quint16(int(sample)), bytes);
        sensor->ProcessRawData(bytes, 2, false);
        QMutexLocker lock(&m_bufferMutex);
        m_samples.erase(m_samples.begin());
    }
}

double StandardBLEInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    if (!m_device || !HasChannelOf(sensor))
        return 0.0;
    quint8 bytes[2];
    qToLittleEndian<quint16>(quint16(int(m_heartRate.load())), bytes);
    sensor->ProcessRawData(bytes, 2, true);
    // The converted value itself: asking the measurement for its current value would come
    // back here while nothing samples.
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

double StandardBLEInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    Q_UNUSED(burst);
    if (!HasChannelOf(sensor))
        return 0.0;
    const double truncated = std::trunc((period + 1e-9) * 1e6) / 1e6;
    return std::max(truncated, 1.0);
}

void StandardBLEInterface::ResetInterface()
{
    qDebug().noquote() << QStringLiteral("StandardBLEInterface::ResetInterface");
}
