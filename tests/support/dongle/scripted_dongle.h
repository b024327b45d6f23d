// A BLED112 dongle played on the serial seam for tests: it reads BGAPI commands byte for byte,
// answers each with its response, reports advertisements the test asks for, and serves
// simulated Bluetooth LE peripherals as attribute tables (service, declaration, value and,
// for notifying characteristics, the configuration descriptor at the value's handle + 1).
// A command it does not know fails the test.
#pragma once

#include "platform/ble/simulated_ble_peripheral.h"
#include "platform/serial/serial_pipe.h"
#include "transports/dongle/bgapi.h"

#include <QByteArray>
#include <QList>
#include <QUuid>
#include <map>
#include <memory>
#include <mutex>

namespace TestSupport {

class ScriptedDongle {
public:
    static constexpr const char* PortName = "ttyACM0";

    ScriptedDongle();
    ~ScriptedDongle();
    ScriptedDongle(const ScriptedDongle&) = delete;
    ScriptedDongle& operator=(const ScriptedDongle&) = delete;

    // Offers the dongle as PortName, with its USB ids, on a pipe host.
    void PlugInto(Platform::SerialPipeHost& host);
    Platform::SerialPeer& Peer() { return *m_peer; }

    // A peripheral that gap_connect_direct to its address reaches.
    void AddPeripheral(const Bgapi::Address& address,
                       std::shared_ptr<Platform::SimulatedBlePeripheral> peripheral);
    // Sends a gap_scan_response event.
    void Advertise(const Bgapi::Address& address, qint8 rssi, const QByteArray& data,
                   quint8 addressType = 0);
    // Sends any bytes as they are.
    void SendRaw(const QByteArray& bytes);
    // Ends a connection from the peripheral's side with this reason.
    void DropConnection(int connection, quint16 reason);
    // The next attclient_read_by_handle is answered with this result and no value.
    void RefuseNextRead(quint16 result);
    // Connections are answered but never established.
    void IgnoreConnects(bool ignore);

    // The commands received so far, in order.
    QList<Bgapi::Packet> Commands() const;
    // Only those of one class and id.
    QList<Bgapi::Packet> Commands(quint8 messageClass, quint8 id) const;
    int CountOf(quint8 messageClass, quint8 id) const;
    void ClearCommands();
    bool IsDiscovering() const;

    // Attribute handles of a peripheral's characteristic value (0 when unknown).
    quint16 ValueHandle(const Bgapi::Address& address, const QUuid& characteristic) const;

private:
    struct Attribute {
        quint16 handle = 0;
        QByteArray uuid; // least significant byte first, as BGAPI carries it
        QUuid characteristic;
        enum Kind { ServiceDeclaration, Declaration, Value, Configuration } kind = Value;
    };
    struct ServiceRange {
        quint16 start = 0, end = 0;
        QByteArray uuid;
    };
    struct Peripheral;
    class Link;

    void OnHostBytes(const QByteArray& bytes);
    void Handle(const Bgapi::Packet& command);
    QByteArray Respond(const Bgapi::Packet& command, const QByteArray& payload) const;
    Peripheral* ByConnection(int connection);
    Peripheral* ByAddress(const Bgapi::Address& address);
    void Notify(int connection, const QUuid& characteristic, const QByteArray& value);
    void LinkLost(int connection, int reason);

    std::shared_ptr<Platform::SerialPeer> m_peer = std::make_shared<Platform::SerialPeer>();
    mutable std::mutex m_mutex;
    QByteArray m_pending;
    QList<Bgapi::Packet> m_commands;
    std::vector<std::unique_ptr<Peripheral>> m_peripherals;
    int m_nextConnection = 0;
    bool m_discovering = false;
    bool m_ignoreConnects = false;
    int m_refuseNextRead = 0;
};

Bgapi::Address DongleAddress(quint8 last);
// [length][0x09][name].
QByteArray NameStructure(const QByteArray& name);
// [2][0x0A][power].
QByteArray TxPowerStructure(qint8 power);
// [length][0xFF][company id, little-endian][data].
QByteArray ManufacturerStructure(quint16 companyId, const QByteArray& data = QByteArray());

} // namespace TestSupport
