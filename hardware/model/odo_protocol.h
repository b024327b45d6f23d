// The byte forms that the optical dissolved-oxygen sensors take: the sensing cap's coefficient
// record as the sensor receives it, and the header of a command exchange.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>

namespace OdoProtocol {

constexpr int CapRecordInputSize = 21;
constexpr int CapRecordSize = 25;
constexpr int MaxCommandData = 32;
constexpr quint8 CapCoefficientsCommand = 0x34;
constexpr quint8 RequestMarker = 0x37;

// Status codes of a cap-coefficient record.
constexpr int StatusOk = 0;
constexpr int StatusNotSent = -1;
constexpr int StatusNotOdoSensor = -2;
constexpr int StatusBadHexDigits = -3;
constexpr int StatusWrongLength = -4;
constexpr int StatusBadChecksum = -5;
constexpr int StatusBadSerial = -6;

// Checks the user's record (21 raw bytes, or their hexadecimal text) and converts it into the
// 25 bytes the sensor takes: the coefficient bytes, then year, month letter and serial as text.
// Returns a status; on failure error holds the line to log and record is left as it was.
int BuildCapRecord(const QByteArray& text, std::array<quint8, CapRecordSize>& record,
                   QString& error);

} // namespace OdoProtocol
