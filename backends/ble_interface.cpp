// The wireless sensor back-end: construction, connection, driver events, polling and the fan
// accessory.
#include "backends/ble_interface.h"

#include "backends/wireless_sampling.h"
#include "backends/wireless_storage.h"
#include "datasheets/datasheet_catalog.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/interface_kinds.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/interface_factory.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/clock.h"
#include "platform/key_state.h"
#include "transports/ble/accessory_protocol.h"

#include <QDebug>
#include <QDomElement>

namespace {

constexpr int kBleAdapterKind = 1024;
constexpr int kBleMeasurementChoiceKind = 1026;
constexpr int kBleFanKind = 1029;
constexpr int kBlePositionKind = 1036;
constexpr int kBleSubKindTag = 10;
constexpr int kBleStoredValueSensor = 2033;
constexpr int kBleAccessoryOutputType = 7;
constexpr quint8 kBleAccessoryQuery = 0xA5;
constexpr int kBleReplacedSensorId = 221;
constexpr int kBleReplacingGroup = 4;

} // namespace

void RegisterWirelessInterfaces()
{
    ZInterfaceFactory::Instance().RegisterRange(
        InterfaceKinds::FirstWireless, InterfaceKinds::LastWireless,
        [](int kind, int subtype) { return new BLEInterface(kind, subtype); });
}

BLEInterface::BLEInterface(int kind, int subtype)
    : m_sampleBuffer(std::size_t(WirelessSampling::SampleBufferBytes))
{
    SetKind(kind);
    SetSubType(subtype);
    LoadDefinition(kind);
    m_definedChannels = Channels().size();
    QDomElement element;
    if (HardwareCatalog().InterfaceElement(kind, element)) {
        m_supportsLogging = element.attribute(QStringLiteral("SupportsLogging")).toInt() != 0;
        for (QDomElement channel = element.firstChildElement(QStringLiteral("Channel"));
             !channel.isNull(); channel = channel.nextSiblingElement(QStringLiteral("Channel")))
            m_channelSensorIds.append(channel.attribute(QStringLiteral("SensorID")).toInt());
    }
    m_channelSensorIds.resize(std::max<int>(m_channelSensorIds.size(), Channels().size()));
}

BLEInterface::~BLEInterface()
{
    qDebug().noquote() << "BLE Interface destroyed";
    BLEInterface::ResetInterface();
}

// ---- small helpers ----

VarnicSensor* BLEInterface::ChannelSensor(int channel) const
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    if (channel < 0 || channel >= channels.size() || !channels[channel])
        return nullptr;
    return channels[channel]->GetSensor();
}

int BLEInterface::ChannelSensorId(int channel) const
{
    std::lock_guard<std::mutex> lock(m_idMutex);
    return channel >= 0 && channel < m_channelSensorIds.size() ? m_channelSensorIds[channel] : 0;
}

void BLEInterface::SetChannelSensorId(int channel, int id)
{
    std::lock_guard<std::mutex> lock(m_idMutex);
    if (channel >= 0 && channel < m_channelSensorIds.size())
        m_channelSensorIds[channel] = id;
}

void BLEInterface::DropDriver()
{
    if (!m_driver)
        return;
    m_driver->SetEventHandler(nullptr);
    m_driver.reset();
}

void BLEInterface::RaiseError(int code)
{
    Kestrom::ErrorEventArgs args(code);
    VarnicHardware::Announce(&Kestrom::IKestrom::ErrorOccurred, args);
}

// ---- simple queries ----

QList<Kestrom::IOutput*> BLEInterface::GetOutputs()
{
    QList<Kestrom::IOutput*> outputs;
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (channel && channel->GetOutput())
            outputs.append(channel->GetOutput());
    }
    return outputs;
}

bool BLEInterface::IsConnected()
{
    return GetDriver() || m_driver;
}

UsbDriver* BLEInterface::GetDriver()
{
    return m_driver ? m_driver->UsbBridge() : nullptr;
}

QString BLEInterface::GetStatusText()
{
    VarnicBLEDriver::ConnectionInfoRecord info;
    if (!m_driver || !m_driver->GetConnectionInfo(info))
        return QString();
    return QString::asprintf("tx/rx=%d/%d interval=%dms heap=%d", info.sendPacketSize,
                             info.recvPacketSize, info.intervalMs, int(info.extra));
}

QString BLEInterface::GetConnectionName()
{
    return m_driver ? m_driver->Name() : QString();
}

int BLEInterface::GetBatteryLevel(bool& charging, bool& full)
{
    Q_UNUSED(charging);
    Q_UNUSED(full);
    qDebug().noquote() << "Charging has not been defined in the firmware yet.";
    qDebug().noquote() << "Full has not been defined in the firmware yet.";
    return m_batteryPercent.load();
}

bool BLEInterface::RequestFirmwareUpdate()
{
    IVarnicFirmwareManager* firmware = HardwareFirmwareManager();
    return firmware && m_driver && firmware->AddDevice(GetDriver(), m_driver.get());
}

void BLEInterface::OnRestored()
{
    qDebug().noquote() << "BLE Interface Restored";
    m_restored = true;
}

VarnicSensor* BLEInterface::AddSensor(const QList<Kestrom::IInterfaceChannel*>& channels,
                                      int sensorId, bool reserved, bool forceNew)
{
    VarnicSensor* sensor = VarnicInterface::AddSensor(channels, sensorId, reserved, forceNew);
    if (!sensor || forceNew)
        return sensor;
    for (VarnicInterfaceChannel* channel : sensor->GetChannels()) {
        const int index = Channels().indexOf(channel);
        if (index >= 0)
            SetChannelSensorId(index, sensor->GetId());
    }
    return sensor;
}

bool BLEInterface::RemoveSensor(Kestrom::IInterfaceChannel* channel, bool keep, bool park,
                                Kestrom::IInterfaceChannel* probeChannel)
{
    const int index = Channels().indexOf(static_cast<VarnicInterfaceChannel*>(channel));
    if (index < 0)
        return false;
    SetChannelSensorId(index, 0);
    return VarnicInterface::RemoveSensor(channel, keep, park, probeChannel);
}

bool BLEInterface::RemoveSensorAndProbe(VarnicInterfaceChannel* channel, bool keep)
{
    const int index = Channels().indexOf(channel);
    if (index < 0)
        return false;
    SetChannelSensorId(index, 0);
    return VarnicInterface::RemoveSensorAndProbe(channel, keep);
}

bool BLEInterface::SendCommand53()
{
    if (!m_driver)
        return false;
    // The fixed payload: the CO2 module's zero calibration in the one-packet form, its nine
    // bytes closed by a zero.
    const QByteArray packet = AccessoryProtocol::Co2CalibrateZeroCommand() + '\0';
    return m_driver->WriteAccessoryPacket(reinterpret_cast<const std::uint8_t*>(packet.constData()),
                                         packet.size());
}

bool BLEInterface::StaysAfterDisconnect()
{
    if (m_restored)
        return true;
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (root && root->KeepsAllInterfaces())
        return true;
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (!channel)
            continue;
        if (VarnicSensor* sensor = channel->GetSensor()) {
            if (!sensor->CanBeDiscarded())
                return true;
        } else if (VarnicOutput* output = channel->GetOutput()) {
            Kestrom::OutputQueryEventArgs query(output, true);
            if (root)
                root->OutputQuery.Raise(*root, query);
            if (!query.Answer)
                return true;
        }
    }
    return false;
}

// ---- connection ----

bool BLEInterface::ConnectToDevice(const QString& deviceName)
{
    if (m_driver) {
        m_restored = false;
        qDebug().noquote() << "BLEInterface disconnecting via ConnectTo Hardware";
        m_driver->Disconnect();
        ResetInterface();
    }
    if (deviceName.isEmpty()) {
        m_accessoryPresent = false;
        m_restored = false;
        return false;
    }
    m_driver = std::make_unique<VarnicBLEDriver>();
    m_driver->SetEventHandler(this);
    if (!m_driver->Connect(deviceName)) {
        m_accessoryPresent = false;
        m_restored = false;
        DropDriver();
        return false;
    }
    m_syncOffset = -1;
    m_driver->SendCommand24();
    m_driver->GetDeviceName(0);

    if (!OverBridge()) {
        bool logging = false;
        bool newData = false;
        int length = 0;
        int capacity = 0;
        if (m_driver->GetLogStatus(logging, newData, length, capacity)) {
            m_logCapacity = capacity;
            if (!logging && (length == 0 || !newData)) {
                if (IVarnicFirmwareManager* firmware = HardwareFirmwareManager())
                    firmware->AddDevice(nullptr, m_driver.get());
            }
        }
    }
    for (int i = 0; i < Channels().size(); ++i)
        ReadFactoryCalibration(i);

    if (GetKind() == kBleFanKind) {
        quint8 byte = 0;
        int read = 0;
        if (m_driver->ReadNvr(kBleSubKindTag, &byte, 1, read) && read == 1 && byte != 0) {
            const int old = GetSubType();
            const int now = byte == 1 ? 1 : 2;
            if (now != old) {
                SetSubType(now);
                SetName(QStringLiteral("?"));
                if (VarnicHardware* root = VarnicHardware::GetInstance()) {
                    root->AssignInterfaceLetters();
                    Kestrom::InterfaceSubtypeChangedEventArgs args(this, old, now);
                    root->InterfaceSubtypeChanged.Raise(*root, args);
                }
            }
        }
    }
    LoadStoredValue();
    if (GetKind() == kBleFanKind) {
        const int reply = m_driver->SetAccessoryPort(0);
        m_accessoryPresent = reply >= 0 && !(reply & 0x80);
    }
    if (GetKind() != kBleAdapterKind)
        ApplyChannelZeroRange();
    if (GetKind() == kBlePositionKind)
        m_declinationPending = true;

    qDebug().noquote() << "BLEInterface successfully connected to " + deviceName;
    m_connectionTime = QDateTime::currentDateTime().addSecs(-1000);
    m_deviceName = m_driver->GetDeviceName(1);
    return true;
}

bool BLEInterface::SetDriver(UsbDriver* driver)
{
    if (m_driver) {
        m_restored = false;
        m_driver->SetUsbBridge(nullptr);
        DropDriver();
    }
    if (!driver) {
        m_accessoryPresent = false;
        return true;
    }
    m_restored = false;
    m_driver = std::make_unique<VarnicBLEDriver>();
    m_driver->SetUsbBridge(driver);
    m_driver->SetEventHandler(this);
    int major = 0;
    int minor = 0;
    QString text;
    m_driver->GetFirmwareVersion(major, minor, text);
    m_driver->SendCommand24();
    if (IVarnicFirmwareManager* firmware = HardwareFirmwareManager()) {
        if (IFirmwareRecord* record = firmware->FindByUsbDriver(driver))
            record->SetBleDriver(m_driver.get());
    }
    if (GetKind() == kBleFanKind) {
        quint8 byte = 0;
        int read = 0;
        if (m_driver->ReadNvr(kBleSubKindTag, &byte, 1, read) && read == 1 && byte != 0)
            SetSubType(byte == 1 ? 1 : 2);
        const int reply = m_driver->SetAccessoryPort(0);
        m_accessoryPresent = reply >= 0 && !(reply & 0x80);
    }
    for (int i = 0; i < Channels().size(); ++i)
        ReadFactoryCalibration(i);
    LoadStoredValue();
    if (GetKind() != kBleAdapterKind)
        ApplyChannelZeroRange();
    m_deviceName = m_driver->GetDeviceName(1);
    return true;
}

void BLEInterface::ResetInterface()
{
    qDebug().noquote() << "BLEInterface::ResetInterface";
    m_connected = false;
    if (!m_driver)
        return;
    if (!OverBridge()) {
        if (IVarnicFirmwareManager* firmware = HardwareFirmwareManager())
            firmware->RemoveDevice(nullptr, m_driver.get());
    }
    m_accessoryPresent = false;
    DropDriver();
    for (int i = 0; i < Channels().size(); ++i)
        SensorDisconnected(i);
}

bool BLEInterface::StartTimeSync()
{
    if (!m_driver)
        return false;
    m_syncPending = true;
    m_connectionTime = QDateTime::currentDateTime();
    return m_driver->StartSyncEvents(200, 31000, 0);
}

// ---- driver events ----

void BLEInterface::OnBatteryInfo(std::uint16_t voltageMv, std::uint16_t percent, bool low, bool,
                                 bool)
{
    m_batteryVoltage = voltageMv;
    m_batteryPercent = percent;
    m_batteryLow = low;
}

void BLEInterface::OnSensorId(int channel, std::uint16_t sensorId)
{
    std::lock_guard<std::mutex> lock(m_idMutex);
    if (channel < 0 || channel >= m_channelSensorIds.size())
        return;
    m_channelSensorIds[channel] = sensorId;
    qDebug("Sensor ID: %d", int(sensorId));
}

void BLEInterface::OnTimeSync()
{
    m_syncPending = false;
}

void BLEInterface::OnInterfaceConnected()
{
    qDebug().noquote() << "BLE OnInterfaceConnected";
}

void BLEInterface::OnInterfaceDisconnected(int reason)
{
    qDebug().noquote() << "BLE OnInterfaceDisconnected with code " + QString::number(reason);
    // The firmware manager lives on the GUI thread: the next poll lets it forget the driver.
    m_disconnectedPending = true;
    if (reason != 0) {
        m_errorCode = ErrorLinkDropped;
        m_errorPending = true;
    }
}

void BLEInterface::OnInterfaceRemoved()
{
    // Acted on by the next connection poll, on the GUI thread.
    m_removedPending = true;
}

void BLEInterface::OnAccessoryDetect(bool present)
{
    m_accessoryPresent = present;
}

void BLEInterface::OnDeviceLost(int code, int, int)
{
    qDebug().noquote() << "VarnicBLE Interface Error " + QString::number(code);
    m_errorCode = code == DeviceGoneCode ? ErrorDeviceLost : ErrorDevice;
    m_errorPending = true;
}

void BLEInterface::OnError(int, int detail)
{
    m_errorCode = detail == 3 ? ErrorStream : ErrorDevice;
    m_errorPending = true;
}

// ---- connection polling ----

void BLEInterface::PollForConnections()
{
    if (m_disconnectedPending.exchange(false) && m_driver) {
        if (IVarnicFirmwareManager* firmware = HardwareFirmwareManager())
            firmware->RemoveDevice(nullptr, m_driver.get());
    }
    if (m_removedPending.exchange(false)) {
        qDebug().noquote() << "BLEInterface OnInterfaceRemoved";
        VarnicHardware* root = VarnicHardware::GetInstance();
        // The root announces a removal it makes itself.
        if (!StaysAfterDisconnect() && root) {
            root->RemoveInterface(this, true, true);
            return;
        }
        Kestrom::InterfaceRemovedEventArgs removed(this, false);
        VarnicHardware::Announce(&Kestrom::IKestrom::InterfaceRemoved, removed);
    }
    if (m_errorPending.load()) {
        const int code = m_errorCode.load();
        RaiseError(code);
        if (code != ErrorStream) {
            qDebug().noquote() << "BLEInterface::PollForConnections deleting driver due to error";
            m_restored = false;
            ResetInterface();
        }
        m_errorPending = false;
        return;
    }
    PollAccessory();

    if (!m_connected && m_driver) {
        const bool linked = m_driver->IsConnected();
        qDebug().noquote() << QString::asprintf("VarnicBLEInterface: Connection %s",
                                                linked ? "succeeded" : "failed");
        if (!linked) {
            m_accessoryPresent = false;
            DropDriver();
            return;
        }
        m_connected = true;
        bool announce = true;
        if (!OverBridge()) {
            bool logging = false;
            bool newData = false;
            int length = 0;
            int capacity = 0;
            if (m_driver->GetLogStatus(logging, newData, length, capacity))
                m_logCapacity = capacity;
            newData = newData || Platform::IsKeyHeld(Qt::Key_Shift);
            if (logging || (newData && length != 0)) {
                UpdateSensors();
                Kestrom::ConnectAndHarvestDataQueryEventArgs query(this);
                VarnicHardware::Announce(&Kestrom::IKestrom::ConnectAndHarvestDataQuery, query);
                // A yes/no answer in the low byte of the 16-bit answer word.
                const bool harvest = (query.Answer & 0xFF) != 0;
                if (!harvest) {
                    announce = false;
                    ReleaseSensorsInUse();
                    ConnectToDevice(QString());
                }
            } else {
                UpdateSensors();
            }
        } else {
            UpdateSensors();
        }
        if (!m_driver)
            return;
        if (announce)
            AnnounceInterface();
        if (GetKind() == kBleAdapterKind) {
            for (int i = 0; i < Channels().size(); ++i) {
                if (!m_driver->RequestSensorId(i)) {
                    qDebug().noquote() << " BLEInterface could not request sensor IDs!" << 0;
                    break;
                }
            }
        }
    }
    if (m_connected && m_driver) {
        Kestrom::BatteryStatusChangedEventArgs battery(this, quint8(m_batteryLow.load()));
        VarnicHardware::Announce(&Kestrom::IKestrom::BatteryStatusChanged, battery);
    }
    UpdateSensors();
    if (m_declinationPending)
        PollDeclination();
}

// Declining the harvest leaves the device unconnected; sensors whose data the experiment still
// holds wait among the root's unconnected sensors for the next connection instead of staying on
// channels of an interface that has no device.
void BLEInterface::ReleaseSensorsInUse()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (!root)
        return;
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (channel && channel->GetSensor())
            root->ReleaseSensorInUse(channel->GetSensor());
    }
}

void BLEInterface::AnnounceInterface()
{
    Kestrom::InterfaceEventArgs connected(this);
    VarnicHardware::Announce(&Kestrom::IKestrom::InterfaceConnected, connected);
    for (VarnicInterfaceChannel* channel : Channels()) {
        if (channel && channel->GetSensor())
            VarnicHardware::AnnounceSensor(&Kestrom::IKestrom::SensorAdded, channel->GetSensor());
    }
    if (GetKind() == kBleMeasurementChoiceKind && m_driver) {
        quint8 byte = 0;
        int read = 0;
        if (!m_driver->ReadNvr(WirelessStorageTags::SelectedMeasurement, &byte, 1, read) ||
            read != 1)
            SendSelectedMeasurement();
    }
    RestoreCalibrationInfo();
}

void BLEInterface::UpdateSensors()
{
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    bool attachedLast = false;
    for (int i = 0; i < channels.size(); ++i) {
        VarnicInterfaceChannel* channel = channels[i];
        if (!channel)
            continue;
        VarnicSensor* sensor = channel->GetSensor();
        int id = ChannelSensorId(i);
        if (id == kBleReplacedSensorId && sensor &&
            HardwareCatalog().IsSensorInGroup(sensor->GetId(), kBleReplacingGroup)) {
            id = sensor->GetId();
            SetChannelSensorId(i, id);
        }
        const int present = sensor ? sensor->GetId() : 0;
        if (id == present) {
            if (sensor && sensor->IsSuspended() && id != 0) {
                sensor->SetSuspended(false);
                bool asked = false;
                SensorConnected(i, id, asked, false);
                ApplyChannelZeroRange();
            }
        } else {
            if (sensor && !sensor->IsSuspended()) {
                SensorDisconnected(i);
                if (VarnicSensor* left = channel->GetSensor())
                    left->SetSuspended(true);
            }
            attachedLast = false;
            if (id != 0) {
                bool asked = false;
                SensorConnected(i, id, asked, false);
                VarnicSensor* attached = channel->GetSensor();
                if (attached && attached->GetId() == id) {
                    if (GetKind() != kBleAdapterKind)
                        ReadFactoryCalibration(i);
                    if (attached->IsDigitalAdapter())
                        attached->SetPeriod(attached->GetPeriod(false));
                    ApplyChannelZeroRange();
                    RestoreCalibrationInfo();
                    LoadStoredValue();
                    attachedLast = true;
                } else {
                    SetChannelSensorId(i, 0);
                }
            }
        }
        if (GetKind() == kBleAdapterKind && channel->GetSensor() && ChannelSensorId(i) != 0)
            channel->GetSensor()->ApplyMeasurementMask();
    }
    if (attachedLast && GetCreationFlag1()) {
        for (int i = 0; i < channels.size(); ++i) {
            if (VarnicSensor* sensor = channels[i] ? channels[i]->GetSensor() : nullptr)
                sensor->SetUserTurnedOn(i == 0);
        }
    }
}

// ---- the fan accessory ----

void BLEInterface::PollAccessory()
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    if (m_accessoryPresent.load() && m_driver) {
        if (m_accessoryChannel < 0) {
            quint8 exchange[4] = {kBleAccessoryQuery, 0, 0, 0};
            if (!m_driver->SendAccessoryCommand(exchange, 4) || exchange[1] != 1)
                return;
            VarnicInterfaceChannel* last = Channels().isEmpty() ? nullptr : Channels().last();
            const bool reuse = last && last->GetOutput();
            // A channel the accessory left before is taken again rather than adding another.
            const bool spare = last && !last->GetOutput() && !last->GetSensor() &&
                               Channels().size() > m_definedChannels;
            if (!reuse) {
                if (spare) {
                    auto* output = new VarnicOutput(kBleAccessoryOutputType);
                    output->SetOwner(this);
                    SetOutput(output, last);
                } else {
                    AddOutputChannel(this, kBleAccessoryOutputType);
                }
                Channels().last()->GetOutput()->SetName(
                    HardwareStrings().InterfaceStringForTag(QStringLiteral("BriskoAccessory")));
            }
            m_accessoryChannel = Channels().size() - 1;
            {
                std::lock_guard<std::mutex> lock(m_idMutex);
                m_channelSensorIds.resize(Channels().size());
            }
            VarnicOutput* output = Channels().last()->GetOutput();
            if (root && output) {
                Kestrom::OutputChangedEventArgs args(this, true);
                if (!reuse)
                    root->OutputAttached.Raise(*output, args);
                root->OutputStateChanged.Raise(*output, args);
            }
            m_accessoryOutputPresent = true;
        } else if (!m_accessoryOutputPresent && m_accessoryChannel < Channels().size()) {
            VarnicOutput* output = Channels()[m_accessoryChannel]->GetOutput();
            if (output && root) {
                Kestrom::OutputChangedEventArgs args(this, true);
                root->OutputStateChanged.Raise(*output, args);
            }
            m_accessoryOutputPresent = true;
        }
        return;
    }
    if (m_accessoryChannel < 0)
        return;
    VarnicInterfaceChannel* channel =
        m_accessoryChannel < Channels().size() ? Channels()[m_accessoryChannel] : nullptr;
    if (VarnicOutput* output = channel ? channel->GetOutput() : nullptr) {
        if (m_accessoryOutputPresent && root) {
            Kestrom::OutputChangedEventArgs args(this, false);
            root->OutputStateChanged.Raise(*output, args);
        }
        m_accessoryOutputPresent = false;
        Kestrom::OutputQueryEventArgs query(output, true);
        if (root)
            root->OutputQuery.Raise(*root, query);
        if (query.Answer)
            RemoveOutput(channel, false);
    }
    m_accessoryChannel = -1;
}

bool BLEInterface::ApplyOutputEnabled(VarnicOutput* output)
{
    return m_driver && ApplyDCVoltage(output);
}

bool BLEInterface::ApplyDCVoltage(VarnicOutput* output)
{
    if (!m_driver || !output)
        return false;
    const int speed = WirelessSampling::FanSpeed(output->GetAmplitude(), output->IsEnabled());
    quint8 command[2] = {0xA6, quint8(qint8(speed))};
    return m_driver->SendAccessoryCommand(command, 2);
}
