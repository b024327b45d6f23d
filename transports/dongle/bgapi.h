// BGAPI, the BLED112 dongle's byte protocol: the commands the program sends, the responses and
// events it reads, and the walk over advertising data. Every decoder checks the packet's
// length before it reads a field; a packet too short for its fields decodes to false.
#pragma once

#include <QByteArray>
#include <QList>
#include <QtGlobal>
#include <array>

namespace Bgapi {

constexpr int HeaderSize = 4;
constexpr quint8 CommandType = 0x00;
constexpr quint8 EventType = 0x80;

using Address = std::array<quint8, 6>;

// Classes and message ids (a response has its command's class and id).
enum Class : quint8 { SystemClass = 0, ConnectionClass = 3, AttclientClass = 4, GapClass = 6 };
namespace Id {
// gap commands
constexpr quint8 SetMode = 1, Discover = 2, ConnectDirect = 3, EndProcedure = 4,
                 SetScanParameters = 7, SetAdvParameters = 8, SetAdvData = 9;
// connection command
constexpr quint8 Disconnect = 0;
// attclient commands
constexpr quint8 ReadByGroupType = 1, FindInformation = 3, ReadByHandle = 4, AttributeWrite = 5,
                 WriteCommand = 6;
// events
constexpr quint8 SystemBoot = 0;
constexpr quint8 ConnectionStatus = 0, Disconnected = 4;
constexpr quint8 ProcedureCompleted = 1, GroupFound = 2, FindInformationFound = 4,
                 AttributeValue = 5;
constexpr quint8 ScanResponse = 0;
} // namespace Id

// A whole packet: header and payload.
struct Packet {
    bool event = false;
    quint8 messageClass = 0;
    quint8 id = 0;
    QByteArray payload;
};

// The payload length a header announces (bits 8-10 in the first byte's low bits).
int PayloadLength(const quint8* header);
// Header and payload as sent; false when the bytes are not a whole packet.
bool Split(const QByteArray& bytes, Packet& packet);
QByteArray Encode(bool event, quint8 messageClass, quint8 id, const QByteArray& payload);

// --- Commands ---
QByteArray GapSetMode(quint8 discover, quint8 connect);
QByteArray GapDiscover(quint8 mode);
QByteArray GapEndProcedure();
QByteArray GapSetScanParameters(quint16 interval, quint16 window, quint8 active);
QByteArray GapSetAdvParameters(quint16 minimum, quint16 maximum, quint8 channels);
QByteArray GapSetAdvData(quint8 scanResponse, const QByteArray& data);
QByteArray GapConnectDirect(const Address& address, quint8 addressType, quint16 intervalMin,
                            quint16 intervalMax, quint16 timeout, quint16 latency);
QByteArray ConnectionDisconnect(quint8 connection);
QByteArray AttclientReadByGroupType(quint8 connection, quint16 start, quint16 end,
                                    const QByteArray& uuid);
QByteArray AttclientFindInformation(quint8 connection, quint16 start, quint16 end);
QByteArray AttclientReadByHandle(quint8 connection, quint16 handle);
QByteArray AttclientAttributeWrite(quint8 connection, quint16 handle, const QByteArray& data);
QByteArray AttclientWriteCommand(quint8 connection, quint16 handle, const QByteArray& data);

// --- Responses and events ---
// The responses of the attribute commands: connection and result.
struct AttclientResult {
    quint8 connection = 0;
    quint16 result = 0;
};
struct ConnectionStatus {
    quint8 connection = 0;
    quint8 flags = 0;
    Address address{};
    quint8 addressType = 0;
    quint16 interval = 0, timeout = 0, latency = 0;
    quint8 bonding = 0;
};
struct Disconnected {
    quint8 connection = 0;
    quint16 reason = 0;
};
struct ProcedureCompleted {
    quint8 connection = 0;
    quint16 result = 0;
    quint16 handle = 0;
};
struct GroupFound {
    quint8 connection = 0;
    quint16 start = 0, end = 0;
    QByteArray uuid;
};
struct InformationFound {
    quint8 connection = 0;
    quint16 handle = 0;
    QByteArray uuid;
};
struct AttributeValue {
    quint8 connection = 0;
    quint16 handle = 0;
    quint8 type = 0;
    QByteArray value;
};
struct ScanResponse {
    qint8 rssi = 0;
    quint8 packetType = 0;
    Address address{};
    quint8 addressType = 0;
    quint8 bond = 0;
    QByteArray data;
};

bool Decode(const QByteArray& payload, AttclientResult& out);
bool Decode(const QByteArray& payload, ConnectionStatus& out);
bool Decode(const QByteArray& payload, Disconnected& out);
bool Decode(const QByteArray& payload, ProcedureCompleted& out);
bool Decode(const QByteArray& payload, GroupFound& out);
bool Decode(const QByteArray& payload, InformationFound& out);
bool Decode(const QByteArray& payload, AttributeValue& out);
bool Decode(const QByteArray& payload, ScanResponse& out);

// One advertising data structure ([length][type][length - 1 bytes]).
struct AdStructure {
    quint8 type = 0;
    QByteArray body;
};
constexpr quint8 CompleteLocalName = 0x09;
constexpr quint8 TxPowerLevel = 0x0A;
constexpr quint8 ManufacturerSpecific = 0xFF;
constexpr int HeartRateCompanyId = 107;

// The structures in order. A structure of length 0 or one that runs past the data ends the
// walk: what came before it counts, nothing after it is read.
QList<AdStructure> AdStructures(const QByteArray& data);
// The company id of a manufacturer-specific body; -1 when it is too short to hold one.
int CompanyId(const QByteArray& body);

// The name of a message for the packet trace; null when it has none.
const char* TraceName(bool event, quint8 messageClass, quint8 id);

} // namespace Bgapi
