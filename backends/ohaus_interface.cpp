// The balance interface.
#include "backends/ohaus_interface.h"

#include "backends/ohaus_balance_driver.h"
#include "datasheets/datasheet_catalog.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

void RegisterBalanceInterface()
{
    ZInterfaceFactory::Instance().Register(OhausInterface::Kind, [](int, int subtype) {
        auto* interface = new OhausInterface();
        interface->SetSubType(subtype);
        return interface;
    });
}

OhausInterface::OhausInterface()
{
    SetKind(Kind);
    SetName(QStringLiteral("OHaus Balance"));
    LoadDefinition(Kind);
}

OhausInterface::~OhausInterface()
{
    m_driver.reset();
}

VarnicSensor* OhausInterface::BalanceSensor() const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    return channels.isEmpty() || !channels.first() ? nullptr : channels.first()->GetSensor();
}

bool OhausInterface::ConnectToDevice(const QString& deviceName)
{
    if (m_driver) {
        m_driver->Close();
        m_driver.reset();
    }
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (deviceName.isEmpty()) {
        if (m_leavingRoot)
            return false;
        SensorDisconnected(0);
        if (root) {
            Kestrom::InterfaceEventArgs args(this);
            root->InterfaceDisconnected.Raise(*root, args);
            // An interface nothing needs any more leaves the root's list (parked, as a
            // wireless interface whose device went).
            if (!StaysAfterDisconnect()) {
                m_leavingRoot = true;
                root->RemoveInterface(this, true, true);
                m_leavingRoot = false;
            }
        }
        return false;
    }
    auto driver = std::make_unique<OhausBalanceDriver>(m_timing);
    if (!driver->Open(deviceName))
        return false;
    driver->SetEventsReceiver(this);
    m_driver = std::move(driver);
    if (root) {
        Kestrom::InterfaceEventArgs args(this);
        root->InterfaceConnected.Raise(*root, args);
    }
    bool claimAsked = false;
    SensorConnected(0, BalanceSensorId, claimAsked, false);
    return true;
}

bool OhausInterface::IsConnected()
{
    return m_driver && m_driver->IsOpen();
}

QString OhausInterface::GetConnectionName()
{
    return m_driver ? m_driver->GetName() : QString();
}

void OhausInterface::RaisePendingError()
{
    const int code = m_pendingError.exchange(0);
    if (code == 0)
        return;
    if (VarnicHardware* root = VarnicHardware::GetInstance()) {
        Kestrom::ErrorEventArgs args(code);
        root->ErrorOccurred.Raise(*root, args);
    }
}

void OhausInterface::PollForConnections()
{
    RaisePendingError();
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channels.isEmpty() || !channels.first() || channels.first()->GetSensor())
        return;
    AddSensorToChannel(channels.first(), BalanceSensorId, false);
}

void OhausInterface::PollForData()
{
    RaisePendingError();
    VarnicSensor* sensor = BalanceSensor();
    if (!m_driver || !m_driver->IsSampling() || !sensor)
        return;
    std::vector<double> weights;
    m_driver->TakeSamples(weights);
    if (weights.empty())
        return;
    sensor->ProcessRawData(reinterpret_cast<const quint8*>(weights.data()),
                           int(weights.size() * sizeof(double)), false);
}

bool OhausInterface::PrepareSampling()
{
    VarnicSensor* sensor = BalanceSensor();
    if (!m_driver || !sensor)
        return false;
    sensor->PrepareSampling();
    return true;
}

bool OhausInterface::StartSampling(int startFrame)
{
    Q_UNUSED(startFrame);
    VarnicSensor* sensor = BalanceSensor();
    if (!m_driver || !sensor)
        return false;
    return m_driver->StartSampling(int(sensor->GetPeriod(true)));
}

bool OhausInterface::StopAllSensors()
{
    if (!m_driver)
        return false;
    m_driver->StopSampling();
    VarnicInterface::StopAllSensors();
    return true;
}

double OhausInterface::ReadSingleValue(VarnicMeasurement* measurement)
{
    VarnicSensor* sensor = measurement ? measurement->GetVarnicSensor() : nullptr;
    if (!m_driver || !sensor || !FindChannelOfSensor(sensor))
        return 0.0;
    quint8 buffer[MaxRawSampleSize] = {};
    const int size = std::min(std::max(sensor->GetRecordLength(), 0), int(MaxRawSampleSize));
    double grams = 0.0;
    m_driver->ReadWeight(grams);
    std::memcpy(buffer, &grams, std::min(size, int(sizeof grams)));
    sensor->ProcessRawData(buffer, size, true);
    // The converted value itself: the measurement's current value would ask this interface
    // again while nothing samples.
    const VarnicMeasurementMacro* macro = measurement->GetMacro();
    return macro ? macro->y : 0.0;
}

double OhausInterface::ConvertValue(VarnicSensor* sensor, double period, bool burst)
{
    Q_UNUSED(sensor);
    Q_UNUSED(burst);
    return std::trunc(period + 0.001);
}

bool OhausInterface::GetSupportedSensors(int channelId, QList<QPair<int, QString>>& sensors,
                                         bool flag)
{
    Q_UNUSED(channelId);
    Q_UNUSED(flag);
    if (const DatasheetSensorEntry* entry = HardwareCatalog().FindSensorEntry(BalanceSensorId))
        sensors.append(qMakePair(entry->Id, entry->Name));
    return true;
}

ISerialPort* OhausInterface::GetSerialPort()
{
    return m_driver ? m_driver->GetSerialPort() : nullptr;
}

bool OhausInterface::SetSerialPort(ISerialPort* port)
{
    m_driver.reset();
    if (port) {
        m_driver = std::make_unique<OhausBalanceDriver>(m_timing);
        m_driver->SetEventsReceiver(this);
        m_driver->AttachPort(port);
        m_driver->Open(port->PortName());
    }
    return true;
}

// The driver reports from its port or notification thread; the error is kept for the next
// poll so that subscribers hear of it on the GUI thread, once.
void OhausInterface::OnInterfaceDisconnected(int reason)
{
    if (reason != 0)
        m_pendingError = 1;
}

void OhausInterface::OnDeviceLost(int code, int detail, int extra)
{
    Q_UNUSED(code);
    Q_UNUSED(detail);
    Q_UNUSED(extra);
    m_pendingError = 2;
}

void OhausInterface::OnError(int code, int detail)
{
    Q_UNUSED(code);
    Q_UNUSED(detail);
    m_pendingError = 2;
}
