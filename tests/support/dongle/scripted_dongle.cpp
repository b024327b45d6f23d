// The scripted BLED112 dongle.
#include "tests/support/dongle/scripted_dongle.h"

#include "transports/serial/system_serial_port.h"

#include <algorithm>
#include <gtest/gtest.h>

namespace TestSupport {
namespace {

using namespace Bgapi;

// Plays the dongle's side of a serial conversation. Host bytes are gathered into whole packets,
// recorded, and then answered one by one from attribute tables built when peripherals are added;
// value reads, writes and notification switches are passed on to the simulated models. What the
// models report comes back through a Link and leaves as events on the same pipe. One mutex guards
// the shared tables, flags and command log, and it is released before calling a model or sending,
// because either may lead back into code that takes it.
QByteArray U16(quint16 value)
{
    QByteArray bytes;
    bytes.append(char(value & 0xFF));
    bytes.append(char(value >> 8));
    return bytes;
}

QByteArray U8(quint8 value)
{
    return QByteArray(1, char(value));
}

// Puts a one-byte length in front: 0A 0B becomes 02 0A 0B. The length is cut to eight bits, so the
// content must not exceed 255 bytes.
QByteArray Array(const QByteArray& bytes)
{
    return U8(quint8(bytes.size())) + bytes;
}

// toRfc4122 gives 16 bytes, most significant first, so they are reversed for the wire. The result
// is 16 bytes long for any UUID, unlike the two-byte attribute types made with U16.
QByteArray LittleEndian(const QUuid& uuid)
{
    QByteArray bytes = uuid.toRfc4122();
    std::reverse(bytes.begin(), bytes.end());
    return bytes;
}

QByteArray ResultOnly(quint16 result)
{
    return U16(result);
}

QByteArray ConnectionResult(quint8 connection, quint16 result)
{
    return U8(connection) + U16(result);
}

// A byte beyond the end reads as 0, so a short command is handled as if padded with zeros. The
// index must not be negative.
quint8 At(const QByteArray& payload, int index)
{
    return index < payload.size() ? quint8(payload[index]) : 0;
}

// Low byte first: 34 12 reads as 0x1234. If just the low byte is present, the high one counts as
// 0.
quint16 U16At(const QByteArray& payload, int index)
{
    return quint16(At(payload, index) | At(payload, index + 1) << 8);
}

} // namespace

struct ScriptedDongle::Peripheral {
    Address address{};
    std::shared_ptr<Platform::SimulatedBlePeripheral> model;
    QList<Attribute> attributes;
    QList<ServiceRange> services;
    // -1 while not connected; open connections have numbers from 0 up.
    int connection = -1;
    // Owned here while the model holds a plain pointer to it, so it has to stay alive as long as
    // the model is connected.
    std::unique_ptr<Link> link;
};

// Passes a model's callbacks to the dongle under the connection number it was created with. A
// reconnect makes a new Link with a new number, so the two connections stay distinguishable.
class ScriptedDongle::Link : public Platform::IBlePeripheralLink {
public:
    Link(ScriptedDongle& dongle, int connection) : m_dongle(dongle), m_connection(connection) {}
    void OnNotification(const QUuid& characteristic, const QByteArray& value) override
    {
        m_dongle.Notify(m_connection, characteristic, value);
    }
    void OnLinkLost(int reason) override { m_dongle.LinkLost(m_connection, reason); }

private:
    ScriptedDongle& m_dongle;
    int m_connection;
};

ScriptedDongle::ScriptedDongle()
{
    m_peer->SetWriteHandler([this](const QByteArray& bytes) { OnHostBytes(bytes); });
}

ScriptedDongle::~ScriptedDongle()
{
    // The peer is shared with the pipe host and may outlive the dongle, so the handler that
    // captured this is removed before anything else is torn down.
    m_peer->SetWriteHandler(nullptr);
    for (auto& peripheral : m_peripherals) {
        // The models are shared with the test and may live on; disconnecting them comes before the
        // Link objects they point to are destroyed with the peripherals.
        if (peripheral->connection >= 0)
            peripheral->model->Disconnect();
    }
}

void ScriptedDongle::PlugInto(Platform::SerialPipeHost& host)
{
    Platform::SerialPortInfo info;
    info.name = QString::fromLatin1(PortName);
    info.description = QStringLiteral("Low Energy Dongle");
    info.hasUsbIds = true;
    info.vendorId = SerialPort::DongleVendorId;
    info.productId = SerialPort::DongleProductId;
    host.Add(info, m_peer);
}

void ScriptedDongle::AddPeripheral(const Address& address,
                                   std::shared_ptr<Platform::SimulatedBlePeripheral> model)
{
    auto peripheral = std::make_unique<Peripheral>();
    peripheral->address = address;
    // Handles start at 1 because 0 means not found in ValueHandle and Notify. They run on across
    // services: one service with one notifying characteristic gets 1 for the service, 2 for the
    // declaration, 3 for the value and 4 for the configuration, and the next service starts at 5.
    quint16 handle = 1;
    for (const Platform::BleServiceModel& service : model->Services()) {
        ServiceRange range;
        range.start = handle;
        range.uuid = LittleEndian(service.uuid);
        peripheral->attributes.append(
            {handle++, U16(0x2800), QUuid(), Attribute::ServiceDeclaration});
        for (const Platform::BleCharacteristicModel& characteristic : service.characteristics) {
            peripheral->attributes.append(
                {handle++, U16(0x2803), characteristic.uuid, Attribute::Declaration});
            peripheral->attributes.append({handle++, LittleEndian(characteristic.uuid),
                                           characteristic.uuid, Attribute::Value});
            if (characteristic.properties & Platform::BleCharacteristicModel::Notify)
                peripheral->attributes.append(
                    {handle++, U16(0x2902), characteristic.uuid, Attribute::Configuration});
        }
        // The counter already stands one past the last attribute, so the inclusive end is one
        // less: 4 in the example above.
        range.end = quint16(handle - 1);
        peripheral->services.append(range);
    }
    // Moved only now, since the loop above walks the services through the model pointer.
    peripheral->model = std::move(model);
    std::lock_guard<std::mutex> lock(m_mutex);
    m_peripherals.push_back(std::move(peripheral));
}

void ScriptedDongle::Advertise(const Address& address, qint8 rssi, const QByteArray& data,
                               quint8 addressType)
{
    // The signed strength travels as its two's complement byte: -60 is sent as 0xC4.
    QByteArray payload = U8(quint8(rssi)) + U8(0);
    payload.append(reinterpret_cast<const char*>(address.data()), int(address.size()));
    payload += U8(addressType) + U8(0xFF) + Array(data);
    SendRaw(Encode(true, GapClass, Id::ScanResponse, payload));
}

void ScriptedDongle::SendRaw(const QByteArray& bytes)
{
    m_peer->Send(bytes);
}

// The event is sent even if no peripheral has this connection, so a test can also report the end
// of an unknown one.
void ScriptedDongle::DropConnection(int connection, quint16 reason)
{
    std::shared_ptr<Platform::SimulatedBlePeripheral> model;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Peripheral* peripheral = ByConnection(connection)) {
            peripheral->connection = -1;
            model = peripheral->model;
        }
    }
    // Called after the lock is released, because a callback through the Link would lock the same
    // non-recursive mutex again.
    if (model)
        model->Disconnect();
    SendRaw(Encode(true, ConnectionClass, Id::Disconnected, U8(quint8(connection)) + U16(reason)));
}

void ScriptedDongle::RefuseNextRead(quint16 result)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // The value doubles as the flag: 0 means that no refusal is waiting, so passing 0 cancels one.
    m_refuseNextRead = result;
}

void ScriptedDongle::IgnoreConnects(bool ignore)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_ignoreConnects = ignore;
}

QList<Packet> ScriptedDongle::Commands() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_commands;
}

QList<Packet> ScriptedDongle::Commands(quint8 messageClass, quint8 id) const
{
    QList<Packet> matching;
    // Works on the copy that Commands() returns. That call takes the mutex itself, so it must not
    // be held here.
    for (const Packet& packet : Commands()) {
        if (packet.messageClass == messageClass && packet.id == id)
            matching.append(packet);
    }
    return matching;
}

int ScriptedDongle::CountOf(quint8 messageClass, quint8 id) const
{
    return Commands(messageClass, id).size();
}

void ScriptedDongle::ClearCommands()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_commands.clear();
}

bool ScriptedDongle::IsDiscovering() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_discovering;
}

quint16 ScriptedDongle::ValueHandle(const Address& address, const QUuid& characteristic) const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& peripheral : m_peripherals) {
        if (peripheral->address != address)
            continue;
        for (const Attribute& attribute : peripheral->attributes) {
            if (attribute.kind == Attribute::Value && attribute.characteristic == characteristic)
                return attribute.handle;
        }
    }
    return 0;
}

// The caller must hold m_mutex. Numbers are handed out by a counter that only grows, so at most
// one peripheral matches an open connection. The pointer stays valid when more peripherals are
// added, as the vector owns them through unique_ptr.
ScriptedDongle::Peripheral* ScriptedDongle::ByConnection(int connection)
{
    for (auto& peripheral : m_peripherals) {
        if (peripheral->connection == connection)
            return peripheral.get();
    }
    return nullptr;
}

ScriptedDongle::Peripheral* ScriptedDongle::ByAddress(const Address& address)
{
    for (auto& peripheral : m_peripherals) {
        if (peripheral->address == address)
            return peripheral.get();
    }
    return nullptr;
}

// Host writes need not match packet borders, so an incomplete tail waits in m_pending for the next
// call. Commands are logged before the first one is answered, so a test that has seen a reply also
// finds its command in the log.
void ScriptedDongle::OnHostBytes(const QByteArray& bytes)
{
    QList<Packet> complete;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_pending.append(bytes);
        // The payload length is read from the header, so a full header must be there first.
        while (m_pending.size() >= HeaderSize) {
            const int length =
                HeaderSize + PayloadLength(reinterpret_cast<const quint8*>(m_pending.constData()));
            if (m_pending.size() < length)
                break;
            Packet packet;
            const bool whole = Split(m_pending.left(length), packet);
            // Removed before the packet is judged, so a bad one is skipped and the loop moves on
            // instead of meeting it forever.
            m_pending.remove(0, length);
            if (!whole || packet.event) {
                ADD_FAILURE() << "The dongle got bytes that are no BGAPI command";
                continue;
            }
            m_commands.append(packet);
            complete.append(packet);
        }
    }
    // Handle locks the mutex itself, so it runs only after the block above has released it.
    for (const Packet& packet : complete)
        Handle(packet);
}

QByteArray ScriptedDongle::Respond(const Packet& command, const QByteArray& payload) const
{
    return Encode(false, command.messageClass, command.id, payload);
}

void ScriptedDongle::Handle(const Packet& command)
{
    const QByteArray& p = command.payload;
    if (command.messageClass == GapClass) {
        switch (command.id) {
        case Id::Discover:
        case Id::EndProcedure: {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Discover turns the flag on and EndProcedure turns it off; the lock ends with this
            // block, before the shared reply below is sent.
            m_discovering = command.id == Id::Discover;
        }
            [[fallthrough]];
        case Id::SetMode:
        case Id::SetScanParameters:
        case Id::SetAdvParameters:
        case Id::SetAdvData:
            SendRaw(Respond(command, ResultOnly(0)));
            return;
        case Id::ConnectDirect: {
            Address address{};
            // At most six bytes are copied; a shorter payload leaves the rest of the address zero.
            std::copy_n(reinterpret_cast<const quint8*>(p.constData()), std::min<int>(6, p.size()),
                        address.begin());
            std::shared_ptr<Platform::SimulatedBlePeripheral> model;
            int connection = -1;
            bool ignore = false;
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                ignore = m_ignoreConnects;
                // A connection ends the dongle's scan.
                m_discovering = false;
                Peripheral* peripheral = ByAddress(address);
                if (peripheral && !ignore) {
                    // Each attempt that finds its peripheral takes a fresh number, so a reconnect
                    // never reuses an earlier one.
                    connection = m_nextConnection++;
                    peripheral->connection = connection;
                    peripheral->link = std::make_unique<Link>(*this, connection);
                    model = peripheral->model;
                }
            }
            // The response reports success even if no peripheral is reached or connects are
            // ignored; then the number is 0, as max turns -1 into 0. Only the ConnectionStatus
            // event below tells the host that a connection exists.
            QByteArray reply =
                Respond(command, ResultOnly(0) + U8(quint8(std::max(connection, 0))));
            if (model) {
                Link* link = nullptr;
                {
                    // Just the pointer is fetched under the lock. Connect runs without it, since
                    // the model may call back through the Link at once.
                    std::lock_guard<std::mutex> lock(m_mutex);
                    link = ByConnection(connection)->link.get();
                }
                // A peripheral attached elsewhere establishes nothing.
                if (!model->Connect(link))
                    model.reset();
            }
            if (model) {
                QByteArray status = U8(quint8(connection)) + U8(0x05);
                status.append(reinterpret_cast<const char*>(address.data()), 6);
                status +=
                    U8(p.size() > 6 ? quint8(p[6]) : 0) + U16(50) + U16(500) + U16(0) + U8(0xFF);
                // Appended to the response so that both leave in one send, response first.
                reply += Encode(true, ConnectionClass, Id::ConnectionStatus, status);
            }
            SendRaw(reply);
            return;
        }
        default:
            break;
        }
    }
    if (command.messageClass == ConnectionClass && command.id == Id::Disconnect) {
        const int connection = At(p, 0);
        std::shared_ptr<Platform::SimulatedBlePeripheral> model;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            if (Peripheral* peripheral = ByConnection(connection)) {
                // Cleared before the model is told, so the connection already counts as closed for
                // anything that follows.
                peripheral->connection = -1;
                model = peripheral->model;
            }
        }
        if (model)
            model->Disconnect();
        QByteArray reply = Respond(command, ConnectionResult(quint8(connection), 0));
        // An unknown connection still gets the success response, but no Disconnected event.
        if (model)
            reply += Encode(true, ConnectionClass, Id::Disconnected,
                            U8(quint8(connection)) + U16(0x0216));
        SendRaw(reply);
        return;
    }
    if (command.messageClass == AttclientClass) {
        const int connection = At(p, 0);
        QByteArray reply = Respond(command, ConnectionResult(quint8(connection), 0));
        // A unique_lock lets each branch read the attribute table under the mutex and release it
        // before it sends or calls the model. Whatever a branch needs afterwards is copied first.
        std::unique_lock<std::mutex> lock(m_mutex);
        Peripheral* peripheral = ByConnection(connection);
        if (!peripheral) {
            lock.unlock();
            ADD_FAILURE() << "Attribute command " << int(command.id) << " on connection "
                          << connection << ", which is not open";
            SendRaw(Respond(command, ConnectionResult(quint8(connection), 0x0186)));
            return;
        }
        // Builds the event that ends a multi-step procedure, with result 0 and the handle it
        // finished at.
        const auto completed = [&](quint16 handle) {
            return Encode(true, AttclientClass, Id::ProcedureCompleted,
                          U8(quint8(connection)) + U16(0) + U16(handle));
        };
        switch (command.id) {
        case Id::ReadByGroupType:
            // The range and type asked for are not looked at: every service is listed, in handle
            // order.
            for (const ServiceRange& range : peripheral->services)
                reply += Encode(true, AttclientClass, Id::GroupFound,
                                U8(quint8(connection)) + U16(range.start) + U16(range.end) +
                                    Array(range.uuid));
            reply += completed(0xFFFF);
            lock.unlock();
            SendRaw(reply);
            return;
        case Id::FindInformation: {
            const quint16 start = U16At(p, 1);
            const quint16 end = U16At(p, 3);
            for (const Attribute& attribute : peripheral->attributes) {
                // Both ends are inclusive. With the table of four handles, a request for 2 to 4
                // reports the declaration, the value and the configuration.
                if (attribute.handle >= start && attribute.handle <= end)
                    reply += Encode(true, AttclientClass, Id::FindInformationFound,
                                    U8(quint8(connection)) + U16(attribute.handle) +
                                        Array(attribute.uuid));
            }
            reply += completed(end);
            lock.unlock();
            SendRaw(reply);
            return;
        }
        case Id::ReadByHandle: {
            const quint16 handle = U16At(p, 1);
            if (m_refuseNextRead != 0) {
                // The exchange resets the refusal to 0, so exactly one read gets the error
                // response and no value event; the next is served normally.
                const quint16 result = quint16(std::exchange(m_refuseNextRead, 0));
                lock.unlock();
                SendRaw(Respond(command, ConnectionResult(quint8(connection), result)));
                return;
            }
            // Stays null unless the handle belongs to a value, which also rejects reads of
            // declarations and configuration descriptors.
            QUuid characteristic;
            for (const Attribute& attribute : peripheral->attributes) {
                if (attribute.handle == handle && attribute.kind == Attribute::Value)
                    characteristic = attribute.characteristic;
            }
            // The copied shared_ptr keeps the model alive for the call made after unlocking.
            auto model = peripheral->model;
            lock.unlock();
            QByteArray value;
            if (characteristic.isNull() || !model->Read(characteristic, value)) {
                ADD_FAILURE() << "Read of handle " << handle << ", which has no readable value";
                // The host still gets an error response, so it is not left waiting while the test
                // is marked as failed.
                SendRaw(Respond(command, ConnectionResult(quint8(connection), 0x0402)));
                return;
            }
            // The byte after the handle is 0 for a value that was read and 1 for one sent by
            // Notify.
            reply += Encode(true, AttclientClass, Id::AttributeValue,
                            U8(quint8(connection)) + U16(handle) + U8(0) + Array(value));
            SendRaw(reply);
            return;
        }
        case Id::WriteCommand:
        case Id::AttributeWrite: {
            const quint16 handle = U16At(p, 1);
            // Byte 3 holds the data length and the data starts at byte 4; mid returns fewer bytes
            // if the payload ends early.
            const QByteArray data = p.mid(4, At(p, 3));
            const Attribute* target = nullptr;
            for (const Attribute& attribute : peripheral->attributes) {
                if (attribute.handle == handle)
                    target = &attribute;
            }
            // Copied while locked; after the unlock target serves only as a found or not found
            // mark.
            const Attribute written = target ? *target : Attribute();
            auto model = peripheral->model;
            lock.unlock();
            bool accepted = false;
            // The configuration must be exactly two bytes, and just bit 0 of the first counts: 01
            // 00 switches notifications on, 00 00 off.
            if (target && written.kind == Attribute::Configuration && data.size() == 2)
                accepted = model->SetNotify(written.characteristic, (data[0] & 1) != 0);
            else if (target && written.kind == Attribute::Value)
                accepted = model->Write(written.characteristic, data);
            if (!accepted)
                ADD_FAILURE() << "Write of " << data.size() << " bytes to handle " << handle
                              << ", which takes none";
            // AttributeWrite ends with a completion event, while WriteCommand gets its response
            // alone. A refused write is answered the same way and shows up only as a test failure.
            if (command.id == Id::AttributeWrite)
                reply += completed(handle);
            SendRaw(reply);
            return;
        }
        default:
            break;
        }
    }
    // Unhandled ids of the known classes end up here too. No response is sent.
    ADD_FAILURE() << "The dongle got a command it does not know: class "
                  << int(command.messageClass) << " id " << int(command.id);
}

void ScriptedDongle::Notify(int connection, const QUuid& characteristic, const QByteArray& value)
{
    quint16 handle = 0;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Peripheral* peripheral = ByConnection(connection)) {
            for (const Attribute& attribute : peripheral->attributes) {
                if (attribute.kind == Attribute::Value &&
                    attribute.characteristic == characteristic)
                    handle = attribute.handle;
            }
        }
    }
    // Nothing is sent if the connection has closed meanwhile or the characteristic is not in the
    // table.
    if (handle == 0)
        return;
    SendRaw(Encode(true, AttclientClass, Id::AttributeValue,
                   U8(quint8(connection)) + U16(handle) + U8(1) + Array(value)));
}

// The low byte of the reason is put under 0x02: a reason of 0x08 is reported as 0x0208. The
// connection is marked closed before the event goes out, so a command the host sends in reply
// already finds it closed.
void ScriptedDongle::LinkLost(int connection, int reason)
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (Peripheral* peripheral = ByConnection(connection))
            peripheral->connection = -1;
    }
    SendRaw(Encode(true, ConnectionClass, Id::Disconnected,
                   U8(quint8(connection)) + U16(quint16(0x0200 | (reason & 0xFF)))));
}

// The varying byte goes first in the array: DongleAddress(7) is 07 01 25 00 5C 4A.
Address DongleAddress(quint8 last)
{
    return Address{{last, 0x01, 0x25, 0x00, 0x5C, 0x4A}};
}

// The length counts the type byte but not itself: the name AB gives 03 09 41 42.
QByteArray NameStructure(const QByteArray& name)
{
    return U8(quint8(name.size() + 1)) + U8(CompleteLocalName) + name;
}

QByteArray TxPowerStructure(qint8 power)
{
    return U8(2) + U8(TxPowerLevel) + U8(quint8(power));
}

// The 3 covers the type byte and the two bytes of the company id, so four bytes of data give a
// length of 7.
QByteArray ManufacturerStructure(quint16 companyId, const QByteArray& data)
{
    return U8(quint8(data.size() + 3)) + U8(ManufacturerSpecific) + U16(companyId) + data;
}

} // namespace TestSupport
