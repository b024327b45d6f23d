// The byte level of the accessories behind a wireless sensor's accessory serial port: the CO2
// module's 9-byte commands and its version reply, and the optical dissolved-oxygen probe's
// Modbus RTU requests and the fields read from its replies.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace AccessoryProtocol {

// The sub-operations of the accessory serial port command.
enum SerialOp : std::uint8_t {
    WriteData = 0,
    ReadReply = 1,
    ClearInput = 2,
    Baud9600 = 3,
    Baud115200 = 4,
    Op5 = 5,
    Op6 = 6,
    WriteCo2RamOp = 7,
    Op8 = 8,
};
// Data bytes one accessory serial command carries at most.
constexpr int MaxSerialData = 59;
// Bytes one write piece carries.
constexpr int PieceBytes = 16;

QByteArray Co2CalibrateZeroCommand();
QByteArray Co2CalibrateSpanCommand(std::uint16_t span);
QByteArray Co2ReadVersionCommand();
// Accumulates the reply's four ASCII digits into version; false unless the reply is exactly
// nine bytes with digits in bytes 2-5 (version is then left as it was).
bool ParseCo2Version(const std::uint8_t* reply, int length, std::uint32_t& version);

QByteArray OdoGetVersionsRequest();
QByteArray OdoGetSerialRequest();
QByteArray OdoGetOneSampleRequest();
QByteArray OdoGetUserCalRequest();
// Each is false when the reply is too short to hold the fields (outputs untouched).
bool ParseOdoVersions(const std::uint8_t* reply, int length, int& first, int& second);
bool ParseOdoSerial(const std::uint8_t* reply, int length, QString& serial);
// The two single-precision values at bytes 3-6 and 7-10.
bool ParseOdoFloatPair(const std::uint8_t* reply, int length, double& at3, double& at7);

} // namespace AccessoryProtocol
