// Starting and stopping data collection: preparing the interfaces, the common start frame of
// the USB interfaces, stopping every interface's sensors, and the broadcasts over all sensors.
#include "hardware/root/varnic_hardware.h"

#include "hardware/model/digital_adapter_ports.h"
#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/services/hardware_services.h"
#include "platform/clock.h"
#include "transports/usb_driver.h"

#include <QSet>

#include <algorithm>

namespace {

constexpr int kOutputBufferCapacity = 16384;
constexpr int kFrameMask = 0x7FF;
constexpr int kUsbLeadMs = 70;
constexpr int kBluetoothLeadMs = 100;
constexpr double kMaxTimeOffsetStep = 0.5;
// A gate timer whose timing the adapter port keeps; the second one on the legacy serial
// interface (the Brevo) is a fixed time behind the first.
constexpr int kGateTimerId = 21130;
constexpr double kSecondLegacyGateOffset = 0.0241;

// Kinds that, alone, start without waiting for a common frame.
bool StartsAlone(int kind)
{
    return kind == 13 || kind == 3 || kind == 17 || kind == 5;
}

} // namespace

int VarnicHardware::StartSampling(bool restart)
{
    m_triggerState.ClearTriggerFlags();
    if (restart)
        m_triggerState.SetRestartInProgress(true);

    const bool batch = m_triggerState.GetSource() == nullptr;
    for (Kestrom::IMeasurement* measurement : GetAllMeasurements()) {
        if (IMeasurementOutputBuffer* buffer =
                static_cast<VarnicMeasurement*>(measurement)->OutputBuffer())
            buffer->ConfigureOutput(kOutputBufferCapacity, batch);
    }
    if (m_triggerState.GetSource())
        TriggerArmed.Raise(0);
    AssignSensorTimeOffsets();

    bool ok = m_pelmorDigitalInterface ? m_pelmorDigitalInterface->PrepareSampling() : true;
    for (VarnicInterface* interface : m_interfaces) {
        if (!ok)
            break;
        if (interface && interface != m_pelmorDigitalInterface && interface->IsConnected())
            ok = interface->PrepareSampling();
    }
    m_sampling = ok;

    // Interfaces on a USB frame clock start first, on a common frame after the lead time.
    QList<VarnicInterface*> startList;
    QList<int> frames;
    int leadMs = 0;
    for (VarnicInterface* interface : m_interfaces) {
        if (!interface || !interface->IsConnected())
            continue;
        UsbDriver* driver = interface->GetDriver();
        VarnicBLEDriver* link = interface->GetSecondDriver();
        const auto& isTunnelled = HardwareServices().isBluetoothTunnelled;
        const bool overWirelessLink = driver &&
                                      driver->TransportKind() == UsbDriver::TunnelledTransport &&
                                      !(isTunnelled && isTunnelled(driver));
        // The sensor-bus kinds keep time by the USB frame (or the link's clock); the wireless
        // serial link has neither.
        if (!InterfaceKinds::IsSensorBus(interface->GetKind()) || overWirelessLink) {
            startList.append(interface);
            continue;
        }
        int frame = VarnicInterface::NoStartFrame;
        if (driver)
            frame = driver->CurrentFrameNumber() & kFrameMask;
        else if (link)
            frame = int((Platform::HighResolutionNs() / 1000000) & kFrameMask);
        startList.prepend(interface);
        frames.prepend(frame);
        leadMs += kUsbLeadMs + (link ? kBluetoothLeadMs : 0);
    }
    const bool synchronise =
        !(frames.size() == 1 && !startList.isEmpty() && StartsAlone(startList.first()->GetKind()));

    m_samplingStartTime = QDateTime::currentDateTime();
    if (synchronise)
        m_samplingStartTime = m_samplingStartTime.addMSecs(leadMs);

    for (int i = 0; i < startList.size() && m_sampling; ++i) {
        int frame = VarnicInterface::NoStartFrame;
        if (synchronise && i < frames.size())
            frame = frames[i];
        if (frame != VarnicInterface::NoStartFrame)
            frame += leadMs;
        m_sampling = startList[i]->StartSampling(frame);
    }
    if (!m_sampling)
        StopSampling(false, false);
    if (restart)
        m_triggerState.SetRestartInProgress(false);
    return m_sampling ? 0 : 5;
}

int VarnicHardware::StopSampling(bool announce, bool restart)
{
    if (restart)
        m_triggerState.SetRestartInProgress(true);
    m_sampling = false;
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->StopAllSensors();
    }
    if (restart)
        m_triggerState.SetRestartInProgress(false);
    if (announce) {
        ZEventArgs args;
        SamplingStopped.Raise(*this, args);
    }
    return 0;
}

bool VarnicHardware::ExportLoggedData(const QList<Kestrom::ISensor*>& sensors, bool flag)
{
    QSet<VarnicInterface*> asked;
    for (Kestrom::ISensor* sensor : sensors) {
        auto* varnic = dynamic_cast<VarnicSensor*>(sensor);
        VarnicInterface* interface = varnic ? varnic->GetInterface() : nullptr;
        if (!interface || asked.contains(interface))
            continue;
        asked.insert(interface);
        if (!interface->ExportLogData(flag))
            return false;
    }
    return true;
}

void VarnicHardware::RefreshSensorTiming()
{
    AssignSensorTimeOffsets();
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->OnSensorsChanged();
    }
}

void VarnicHardware::AssignSensorTimeOffsets()
{
    QList<VarnicSensor*> spread;
    for (VarnicSensor* sensor : AllSensors()) {
        // Sensors of class 0 keep the offset they were given.
        if (sensor->GetSensorClass() == 0)
            continue;
        sensor->SetTimeOffset(0.0);
        if (sensor->IsConnected())
            spread.append(sensor);
    }
    if (spread.size() < 2)
        return;
    // Sensors sharing a period sample one after another across it, at most half a second apart.
    const double step =
        std::min(kMaxTimeOffsetStep, spread.first()->GetPeriod(true) / spread.size());
    int gateTimers = 0;
    for (int j = 0; j < spread.size(); ++j) {
        VarnicSensor* sensor = spread[j];
        sensor->SetTimeOffset(j * step);
        if (sensor->GetId() != kGateTimerId)
            continue;
        ++gateTimers;
        const QVector<VarnicInterfaceChannel*> channels = sensor->GetChannels();
        if (channels.isEmpty())
            continue;
        VarnicInterface* interface = sensor->GetInterface();
        if (interface && interface->GetKind() == InterfaceKinds::Brevo && gateTimers == 2) {
            sensor->SetTimeOffset(kSecondLegacyGateOffset);
        } else if (auto* adapters =
                       dynamic_cast<IDigitalAdapterRegistry*>(GetPelmorDigitalInterface(true))) {
            adapters->SetPortTimeOffset(channels.first(), j * step);
        }
    }
}

bool VarnicHardware::ApplyToAllSensors(double period)
{
    for (VarnicSensor* sensor : AllSensors())
        sensor->SetPeriod(period);
    return true;
}
