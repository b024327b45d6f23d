// The sensor protocol driver: command exchange, connection set-up, dispatch of notifications
// and the command set.
#include "transports/ble/varnic_ble_driver.h"

#include "foundation/hex_dump.h"
#include "transports/ble/ble_logging.h"
#include "transports/ble/sensor_protocol.h"
#include "transports/ble/usb_ble_device.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/usb_driver.h"

#include <QDebug>
#include <QtEndian>
#include <algorithm>
#include <chrono>
#include <cstring>

using namespace SensorProtocol;

namespace {

// One packet trace at a time, so that header, dump and decoded line stay together.
std::mutex& TraceMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

VarnicBLEDriver::VarnicBLEDriver()
{
    for (int channel = 0; channel < ChannelCount; ++channel)
        m_channels[std::size_t(channel)] = std::make_unique<SampleChannel>(channel);
}

VarnicBLEDriver::~VarnicBLEDriver()
{
    qCDebug(lcBleLifecycle) << "VarnicBLEDriver destroyed!!!";
    bool bridgeWrapper = false;
    BleDeviceRef device;
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        device = TakeDevice(bridgeWrapper);
    }
    // Detaching waits for a delivery under way on the transport's thread, which may itself
    // need the command lock: it is not held here. A wrapper's receive thread calls this driver:
    // it ends before the driver does.
    LetGo(std::move(device), bridgeWrapper);
    m_bridge = nullptr;
    if (IVarnicBLEDriverEvents* receiver = m_receiver.load())
        receiver->OnInterfaceRemoved();
}

BleDeviceRef VarnicBLEDriver::Device() const
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    return m_device;
}

BleDeviceRef VarnicBLEDriver::TakeDevice(bool& bridgeWrapper)
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    bridgeWrapper = std::exchange(m_deviceIsBridgeWrapper, false);
    return std::exchange(m_device, BleDeviceRef());
}

void VarnicBLEDriver::SetDevice(BleDeviceRef device, bool bridgeWrapper)
{
    std::lock_guard<std::mutex> lock(m_deviceMutex);
    m_device = std::move(device);
    m_deviceIsBridgeWrapper = bridgeWrapper && m_device;
}

void VarnicBLEDriver::LetGo(BleDeviceRef device, bool bridgeWrapper)
{
    if (!device)
        return;
    if (bridgeWrapper) {
        static_cast<USBBLEDevice*>(device.get())->Attach(nullptr);
        return;
    }
    if (device->EventHandler() == this)
        device->SetEventHandler(nullptr);
    device->claimed = false;
}

void VarnicBLEDriver::SetUsbBridge(UsbDriver* bridge)
{
    UsbDriver* previous = m_bridge.load();
    if (previous && !bridge)
        previous->VendorRequestOut(USBBLEDevice::ControlRequest, USBBLEDevice::PathOff,
                                   USBBLEDevice::PathIndex, nullptr, 0);
    bool bridgeWrapper = false;
    BleDeviceRef previousDevice = TakeDevice(bridgeWrapper);
    LetGo(std::move(previousDevice), bridgeWrapper);
    m_bridge = nullptr;
    if (!bridge)
        return;
    m_bridge = bridge;
    // No scanner lists the wrapper: its shares alone keep it, so a call still under way on
    // another thread finishes on it after the driver has let it go.
    auto* wrapper = new USBBLEDevice;
    BleDeviceRef held(wrapper);
    IBLEDevice::Retire(wrapper);
    wrapper->Attach(bridge);
    wrapper->SetEventHandler(this);
    SetDevice(std::move(held), true);
    bridge->VendorRequestOut(USBBLEDevice::ControlRequest, USBBLEDevice::PathOn,
                             USBBLEDevice::PathIndex, nullptr, 0);
}

void VarnicBLEDriver::ReclaimDevice()
{
    if (const BleDeviceRef device = Device())
        device->SetEventHandler(this);
}

void VarnicBLEDriver::UseDevice(BleDeviceRef device)
{
    bool bridgeWrapper = false;
    BleDeviceRef previousDevice = TakeDevice(bridgeWrapper);
    LetGo(std::move(previousDevice), bridgeWrapper);
    m_bridge = nullptr;
    if (!device)
        return;
    IBLEDevice* used = device.get();
    SetDevice(std::move(device), false);
    // The answers to the size negotiation come through the receiver: it is set first.
    used->SetEventHandler(this);
    NegotiatePacketSize();
}

// --- Transport core ---------------------------------------------------------------------------

void VarnicBLEDriver::TracePacket(std::uint32_t id, const std::uint8_t* data, int length)
{
    const bool packets = lcBlePackets().isDebugEnabled();
    const bool dump = lcBleHexDump().isDebugEnabled();
    if (!packets && !dump)
        return;
    std::lock_guard<std::mutex> lock(TraceMutex());
    const std::uint8_t kind = KindOf(id);
    const bool received = kind == ResponseChar || kind == SampleChar;
    if (packets)
        qCDebug(lcBlePackets, "%s %d bytes of packet data on char 0x%08x",
                received ? "Recvd" : "Sent", length, id);
    if (dump)
        HexDump(data, length);
    if (!packets || length < 1)
        return;
    const int channelCode = ChannelCodeOf(id);
    switch (kind) {
    case CommandChar:
        qCDebug(lcBlePackets).noquote() << DescribeCommand(channelCode, data, length);
        break;
    case ResponseChar:
        qCDebug(lcBlePackets).noquote() << DescribeResponseOrEvent(data, length);
        break;
    case SampleChar:
        qCDebug(lcBlePackets, "Recv %d bytes of sample data on channel %d: seq=%02x", length,
                channelCode - 1, data[0]);
        break;
    case AckChar:
        if (length >= 5)
            qCDebug(lcBlePackets, "Ack Sample Data: ch=%d, lastPkt=%02x, missing=0x%08x",
                    channelCode - 1, data[4], qFromLittleEndian<quint32>(data));
        break;
    default:
        break;
    }
}

bool VarnicBLEDriver::SendCommand(int channelCode, std::uint8_t command, const void* payload,
                                  int length, bool needResponse, int waitMs)
{
    const BleDeviceRef device = Device();
    if (!device)
        return false;
    std::array<std::uint8_t, 256> packet{};
    const int room = std::min(m_sendPacketSize.load() - 1, int(packet.size()) - 1);
    const int count = payload ? std::clamp(length, 0, room) : 0;
    packet[0] = command;
    if (count > 0)
        std::memcpy(packet.data() + 1, payload, std::size_t(count));
    const std::uint32_t id = CharacteristicFor(channelCode, CommandChar);
    TracePacket(id, packet.data(), count + 1);
    {
        std::lock_guard<std::mutex> lock(m_responseMutex);
        m_responseError = -1;
        m_responseLength = 0;
        m_pendingCommand = command;
    }
    if (!device->SendData(id, packet.data(), count + 1, false)) {
        qDebug("Failed to send generic data: ch=%d, gcmd=%d, size=%d, needResp=%d", channelCode,
               command, count + 1, needResponse);
        return false;
    }
    if (waitMs > 0) {
        const int error = WaitForResponse(waitMs);
        if (error != 0) {
            qDebug("Error %d response to generic BLE cmd 0x%02x", error, command);
            return false;
        }
    }
    return true;
}

int VarnicBLEDriver::WaitForResponse(int waitMs)
{
    std::unique_lock<std::mutex> lock(m_responseMutex);
    m_responseArrived.wait_for(lock, std::chrono::milliseconds(waitMs),
                               [this] { return m_responseError != -1; });
    return m_responseError;
}

int VarnicBLEDriver::ResponseData(std::uint8_t* out, int capacity)
{
    std::lock_guard<std::mutex> lock(m_responseMutex);
    const int length = m_responseLength;
    if (out && capacity > 0)
        std::memcpy(out, m_responseData.data(), std::size_t(std::min(capacity, length)));
    return length;
}

bool VarnicBLEDriver::SendPacket(int channelCode, std::uint8_t characteristicKind, const void* data,
                                 int length, bool needResponse)
{
    const BleDeviceRef device = Device();
    if (!device)
        return false;
    const std::uint32_t id = CharacteristicFor(channelCode, characteristicKind);
    TracePacket(id, static_cast<const std::uint8_t*>(data), length);
    if (!device->SendData(id, static_cast<const std::uint8_t*>(data), length, false)) {
        qDebug("Failed to send data: ch=%d, cmd=%d, size=%d, needResp=%d", channelCode,
               characteristicKind, length, needResponse);
        return false;
    }
    return true;
}

bool VarnicBLEDriver::RequestData(int channelCode, std::uint8_t characteristicKind, int size)
{
    const BleDeviceRef device = Device();
    if (!device)
        return false;
    if (!device->RecvDataReq(CharacteristicFor(channelCode, characteristicKind), size)) {
        qDebug("Failed to request data: ch=%d, cmd=%d, size=%d", channelCode, characteristicKind,
               size);
        return false;
    }
    return true;
}

bool VarnicBLEDriver::Connect(const QString& name)
{
    // A driver that connects again lets go of the device it held.
    bool bridgeWrapper = false;
    BleDeviceRef previousDevice = TakeDevice(bridgeWrapper);
    LetGo(std::move(previousDevice), bridgeWrapper);
    m_bridge = nullptr;
    m_deviceName = name;
    if (name.isEmpty())
        return false;

    BleDeviceRef device = BleScannerList::FindDevice(name);
    if (!device) {
        qDebug().noquote() << "VarnicBLEDriver failed to find BLE device for " + name;
        return false;
    }
    if (!device->Connect(ConnectTimeoutMs)) {
        device->SetEventHandler(nullptr);
        device->claimed = false;
        qDebug().noquote() << "VarnicBLEDriver failed to connect to " + name;
        return false;
    }
    IBLEDevice* connected = device.get();
    SetDevice(std::move(device), false);
    connected->SetEventHandler(this);
    EnableNotifications();
    NegotiatePacketSize();
    qCDebug(lcBleLifecycle).noquote() << "VarnicBLEDriver successfully connected to " + name;
    return true;
}

void VarnicBLEDriver::EnableNotifications()
{
    const BleDeviceRef device = Device();
    if (!device)
        return;
    int enabledChannels = 0;
    if (device->SetNotify(CharacteristicFor(0, ResponseChar), true)) {
        for (int channelCode = 1; channelCode <= ChannelCount; ++channelCode) {
            if (!device->SetNotify(CharacteristicFor(channelCode, SampleChar), true) ||
                !device->SetNotify(CharacteristicFor(channelCode, ResponseChar), true))
                break;
            ++enabledChannels;
        }
    }
    if (enabledChannels == 0)
        qDebug() << "VarnicBLEDriver could not enable sensor notifications";
}

void VarnicBLEDriver::ApplyReportedSizes(int send, int recv)
{
    bool sendRaised = false;
    bool recvRaised = false;
    m_sendPacketSize = UsablePacketSize(send, &sendRaised);
    m_recvPacketSize = UsablePacketSize(recv, &recvRaised);
    // Below 20 bytes no link carries a packet: a smaller size is a device fault, and it would
    // cut payloads to nothing.
    if (sendRaised || recvRaised)
        qDebug("BLE Packet Size: device reported send=%d, recv=%d; using at least %d", send, recv,
               MinimumPacketSize);
}

void VarnicBLEDriver::NegotiatePacketSize()
{
    const std::uint8_t wanted = LargePacketSize;
    if (SendCommand(0, TestPacketSize, &wanted, 1, true, ResponseWaitMs) &&
        ResponseData(nullptr, 0) == LargePacketSize - 3) {
        m_sendPacketSize = LargePacketSize;
        m_recvPacketSize = LargePacketSize;
        m_largePackets = true;
        SendCommand(0, SetPacketSize, &wanted, 1, false, 0);
        qDebug("BLE Packet Size: %d", LargePacketSize);
        return;
    }
    std::array<std::uint8_t, ResponseDataCapacity> data{};
    ConnectionInfo info;
    if (SendCommand(0, GetConnectionInfoCmd, nullptr, 0, true, ResponseWaitMs) &&
        ParseConnectionInfo(data.data(), ResponseData(data.data(), int(data.size())), info)) {
        ApplyReportedSizes(info.sendPacketSize, info.recvPacketSize);
        m_largePackets = info.longForm;
        qDebug("BLE Packet Size: send=%d, recv=%d, interval=%d", m_sendPacketSize.load(),
               m_recvPacketSize.load(), info.intervalMs);
        return;
    }
    m_sendPacketSize = MinimumPacketSize;
    m_recvPacketSize = MinimumPacketSize;
    m_largePackets = false;
    qDebug("BLE Packet Size: Default(20)");
}

bool VarnicBLEDriver::Disconnect()
{
    const BleDeviceRef device = Device();
    return device ? device->Disconnect() : false;
}

bool VarnicBLEDriver::IsConnected()
{
    const BleDeviceRef device = Device();
    return device && device->IsConnected();
}

int VarnicBLEDriver::DeviceKind()
{
    const BleDeviceRef device = Device();
    return device ? device->kind : 0;
}

QString VarnicBLEDriver::Name() const
{
    return m_deviceName;
}

void VarnicBLEDriver::SetEventHandler(IVarnicBLEDriverEvents* receiver)
{
    std::lock_guard<std::mutex> lock(m_commandMutex);
    m_receiver = receiver;
}

bool VarnicBLEDriver::SetNotify(int channelCode, std::uint8_t kind, bool on)
{
    const BleDeviceRef device = Device();
    return device && device->SetNotify(CharacteristicFor(channelCode, kind), on);
}

// --- Receiving ---------------------------------------------------------------------------------

void VarnicBLEDriver::OnData(std::uint32_t id, const std::uint8_t* data, int length)
{
    if (!data || length <= 0 || !IsMakerId(id))
        return;
    TracePacket(id, data, length);
    const int channelCode = ChannelCodeOf(id);
    const std::uint8_t kind = KindOf(id);
    if (kind == ResponseChar && data[0] == GenericResponse) {
        HandleResponse(data, length);
        return;
    }
    if (channelCode >= 1 && channelCode <= ChannelCount) {
        SampleChannel& channel = *m_channels[std::size_t(channelCode - 1)];
        if (kind == SampleChar) {
            channel.HandlePacket(data, length, this);
            return;
        }
        if (kind == ResponseChar && data[0] == BurstBeginEvent) {
            if (length >= 5)
                channel.OnBurstBegin(qFromLittleEndian<quint32>(data + 1));
            return;
        }
        if (kind == ResponseChar && data[0] == BurstEndEvent) {
            channel.OnBurstEnd();
            return;
        }
    }
    if (kind == ResponseChar && channelCode == 0 && HandleTransferPacket(data, length))
        return;
    if (kind == ResponseChar)
        DispatchEvent(channelCode, data, length);
}

bool VarnicBLEDriver::HandleTransferPacket(const std::uint8_t* data, int length)
{
    switch (data[0]) {
    case BurstDataEvent:
        OnBurstData(data, length);
        return true;
    case BurstDoneEvent:
        OnBurstDone(data, length);
        return true;
    case TimeSyncEvent:
        OnSyncEvent(data, length);
        return true;
    case FauxUsbInEvent:
        OnFauxUsbIn(data, length);
        return true;
    case FauxUsbStatusEvent:
        OnFauxUsbStatus(data, length);
        return true;
    default:
        return false;
    }
}

void VarnicBLEDriver::HandleResponse(const std::uint8_t* data, int length)
{
    // Too short to name the command it answers.
    if (length < 3)
        return;
    int pending = data[2];
    if (!m_pendingCommand.compare_exchange_strong(pending, 0))
        return;
    std::lock_guard<std::mutex> lock(m_responseMutex);
    m_responseError = data[1];
    m_responseLength = ResponseDataLength(length);
    std::memcpy(m_responseData.data(), data + 3, std::size_t(m_responseLength));
    m_responseArrived.notify_one();
}

void VarnicBLEDriver::DispatchEvent(int channelCode, const std::uint8_t* data, int length)
{
    IVarnicBLEDriverEvents* receiver = m_receiver.load();
    if (!receiver)
        return;
    switch (data[0]) {
    case SensorIdEvent:
        if (length >= 3 && channelCode >= 1 && channelCode <= ChannelCount)
            receiver->OnSensorId(channelCode - 1, qFromLittleEndian<quint16>(data + 1));
        break;
    case BatteryEvent:
        // The flags byte is the sixth; a shorter report is incomplete.
        if (length >= 6 && channelCode == 0)
            receiver->OnBatteryInfo(qFromLittleEndian<quint16>(data + 1),
                                    qFromLittleEndian<quint16>(data + 3), (data[5] & 2) != 0,
                                    (data[5] & 1) != 0, (data[5] & 4) != 0);
        break;
    case AccessoryDetectEvent:
        if (length >= 2)
            receiver->OnAccessoryDetect(data[1] != 0);
        break;
    case DeviceErrorEvent:
        if (length >= 2)
            receiver->OnError(0, data[1]);
        break;
    default:
        break;
    }
}

bool VarnicBLEDriver::OverUsbBridge() const
{
    return m_bridge.load() != nullptr;
}

void VarnicBLEDriver::OnConnected()
{
    qCDebug(lcBleLifecycle) << "VarnicBLEDriver::OnConnected";
    if (IVarnicBLEDriverEvents* receiver = m_receiver.load())
        receiver->OnInterfaceConnected();
}

void VarnicBLEDriver::OnDisconnected(int reason)
{
    bool bridgeWrapper = false;
    BleDeviceRef device;
    {
        std::lock_guard<std::mutex> lock(m_commandMutex);
        qCDebug(lcBleLifecycle).noquote()
            << QStringLiteral("VarnicBLEDriver::OnDisconnected code %1").arg(reason);
        device = TakeDevice(bridgeWrapper);
        // A wrapper reports no disconnection of its own; it stays until its bridge goes.
        if (bridgeWrapper)
            SetDevice(std::exchange(device, BleDeviceRef()), true);
    }
    // Outside the command lock, as in the destructor.
    LetGo(std::move(device), false);
    if (IVarnicBLEDriverEvents* receiver = m_receiver.load())
        receiver->OnInterfaceDisconnected(reason);
}

void VarnicBLEDriver::OnDeviceLost(int code, int detail)
{
    if (const BleDeviceRef device = Device()) {
        if (device->EventHandler() == this)
            device->SetEventHandler(nullptr);
    }
    if (IVarnicBLEDriverEvents* receiver = m_receiver.load())
        receiver->OnDeviceLost(code, detail, 0);
}

void VarnicBLEDriver::OnError(int code, int detail)
{
    IVarnicBLEDriverEvents* receiver = m_receiver.load();
    qDebug().noquote() << QStringLiteral("VarnicBLEDriver::OnError %1 event handler")
                              .arg(receiver ? QStringLiteral("with") : QStringLiteral("Without"));
    if (receiver)
        receiver->OnError(code, detail);
}

// --- Sample streams -----------------------------------------------------------------------------

SampleChannel* VarnicBLEDriver::Channel(int channel)
{
    return ValidChannel(channel) ? m_channels[std::size_t(channel)].get() : nullptr;
}

void VarnicBLEDriver::ReadChannelData(int channel, std::uint8_t* buffer, int maxBytes,
                                      int sampleSize, int& count)
{
    count = 0;
    if (SampleChannel* state = Channel(channel))
        state->ReadData(buffer, maxBytes, sampleSize, count);
}

int VarnicBLEDriver::AvailableBytes(int channel)
{
    SampleChannel* state = Channel(channel);
    return state ? state->AvailableBytes() : 0;
}

void VarnicBLEDriver::SendSampleAck(int channel, std::uint8_t lastSequence,
                                    std::uint32_t missingMask)
{
    std::uint8_t ack[5];
    qToLittleEndian<quint32>(missingMask, ack);
    ack[4] = lastSequence;
    SendPacket(channel + 1, AckChar, ack, int(sizeof ack), false);
}
