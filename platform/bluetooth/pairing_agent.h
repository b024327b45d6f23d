// The answers of the pairing agent that BlueZ asks for a device's PIN or passkey: Qt Bluetooth
// cannot hand BlueZ a PIN, so pairing registers an org.bluez.Agent1 of its own for the time of
// one pairing. It answers for the device being paired and rejects every other request.
#pragma once

#include <QString>
#include <QtGlobal>

namespace Platform {

struct AgentAnswer {
    enum Kind { Empty, Text, Number, Rejected };
    Kind kind = Rejected;
    QString text;
    quint32 number = 0;
};

// member: the Agent1 method called; device: the object path it names (empty for methods
// without one); pairing: the object path of the device being paired.
AgentAnswer AnswerAgentCall(const QString& member, const QString& device, const QString& pairing,
                            const QString& passkey);

// The BlueZ object path of a device on an adapter ("/org/bluez/hci0/dev_00_11_22_33_44_55").
QString BlueZDevicePath(const QString& adapterPath, const QString& address);

} // namespace Platform
