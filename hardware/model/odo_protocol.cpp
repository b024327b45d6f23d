// Checking and converting the cap-coefficient record of the optical dissolved-oxygen sensors.
#include "hardware/model/odo_protocol.h"

#include <QtEndian>

#include <cstdio>
#include <cstring>

namespace {

constexpr int kHexTextWithCheckLength = 43;
constexpr int kHexTextLength = 42;
constexpr int kSerialOffset = 16;
constexpr int kMaxMonth = 12;
constexpr int kMaxYear = 99;
// The record's text field holds six digits of serial number.
constexpr int kMaxSerial = 999999;

bool IsHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

} // namespace

int OdoProtocol::BuildCapRecord(const QByteArray& text, std::array<quint8, CapRecordSize>& record,
                                QString& error)
{
    if (text.size() == kHexTextWithCheckLength) {
        for (int i = 0; i < kHexTextLength; ++i) {
            if (!IsHexDigit(text.at(i))) {
                error = QStringLiteral("Invalid hex digits found.");
                return StatusBadHexDigits;
            }
        }
    }
    const QByteArray bytes = text.size() < kHexTextLength ? text : QByteArray::fromHex(text);
    if (bytes.size() != CapRecordInputSize) {
        error = QString::asprintf("Coefficient data must be %d bytes: Attempted %d bytes.",
                                  CapRecordInputSize, int(bytes.size()));
        return StatusWrongLength;
    }
    quint8 sum = 0;
    for (char byte : bytes)
        sum = quint8(sum + quint8(byte));
    if (sum != 0) {
        error = QStringLiteral("Invalid checksum in cap coefficients");
        return StatusBadChecksum;
    }

    const quint32 packed = qFromBigEndian<quint32>(bytes.constData() + kSerialOffset);
    const int month = int(packed >> 28);
    const int year = int((packed >> 20) & 0xFF);
    const int serial = int(packed & 0xFFFFF);
    if (month > kMaxMonth || year > kMaxYear) {
        error = QString::asprintf(
            "Serial number month or year is invalid in cap coefficients: m=%d, y=%d", month, year);
        return StatusBadSerial;
    }
    // Seven digits would run past the end of the record the sensor reads.
    if (serial > kMaxSerial) {
        error = QString::asprintf("Serial number is too large in cap coefficients: s=%d", serial);
        return StatusBadSerial;
    }

    static const char kMonthLetters[] = "0ABCDEFGHJKLM";
    char serialText[CapRecordSize - kSerialOffset + 1] = {};
    std::snprintf(serialText, sizeof serialText, "%02d%c%06d", year, kMonthLetters[month], serial);
    std::memcpy(record.data(), bytes.constData(), kSerialOffset);
    std::memcpy(record.data() + kSerialOffset, serialText, CapRecordSize - kSerialOffset);
    return StatusOk;
}
