// Builds compact sensor datasheet images (.sds) byte by byte for tests: header fields,
// measurement records and extension blocks, with both checksums computed unless a test sets
// them, so that good and deliberately damaged images come from one place. It knows the byte
// layout only, not the datasheet library, so the reader is checked against an independent
// encoding.
#pragma once

#include <QByteArray>
#include <QString>
#include <QVector>

#include <cstdint>
#include <optional>

namespace TestSupport {

// Little-endian fields and texts as the image holds them.
QByteArray SdsU8(int value);
QByteArray SdsU16(int value);
QByteArray SdsU32(std::uint32_t value);
// 8-bit text with its zero terminator.
QByteArray SdsText8(const QByteArray& bytes);
// UTF-16LE text with its zero terminator.
QByteArray SdsText16(const QString& text);
// A 4-byte number: 16.16 fixed point, or an IEEE single for the float sensor ID ranges.
QByteArray SdsNumber(double value, bool fixedPoint);
// The bitwise NOT of the 32-bit byte sum.
std::uint32_t SdsChecksum(const QByteArray& bytes);

// One measurement record.
struct SdsMeasurement {
    std::uint16_t id = 0;
    QByteArray name = "Value";
    QByteArray units = "V";
    // The whole calc record (type, length, body, parameters); a direct reading by default.
    QByteArray calc = QByteArray("\x00\x00", 2);
    std::uint8_t flags = 0x01;
    double accuracy = 0.0;
    std::uint8_t precision = 2;
    std::uint8_t display = 1;
    double minimum = 0.0;
    double maximum = 0.0;
    double typicalMin = 0.0;
    double typicalMax = 0.0;

    QByteArray Bytes(bool fixedPoint) const;
};

class SdsImageBuilder {
public:
    explicit SdsImageBuilder(std::uint16_t sensorId = 1001) : sensorId(sensorId) {}

    // A calc record with its length byte counted from the body and parameters.
    static QByteArray Calc(int type, const QByteArray& body, const QVector<double>& params,
                           bool fixedPoint);
    // An extension block with its true length.
    static QByteArray Block(int tag, const QByteArray& body);

    // A temperature sensor with an internal raw reading, a factory-calibrated temperature in
    // degrees (units written as Latin-1 degree sign and C) and a short-names block.
    static SdsImageBuilder Sample(std::uint16_t sensorId = 1001);

    bool FixedPoint() const;
    SdsImageBuilder& Add(const SdsMeasurement& measurement);
    QByteArray Build() const;
    // Offset of the main checksum in the built image.
    int MainChecksumOffset() const;

    std::uint16_t sensorId;
    std::uint16_t maxDatasheet = 8192;
    std::uint16_t sensorClass = 0;
    QByteArray version = "2.00";
    QByteArray model = "TMP-BTA";
    QByteArray icon = QByteArray(32, '\0');
    QByteArray name = "Sensor";
    std::uint32_t minRate = 0;
    std::uint32_t maxRate = 0;
    std::uint32_t defaultRate = 0;
    std::uint32_t latency = 0;
    std::uint32_t warmup = 0;
    // Raw measurement records, in image order.
    QVector<QByteArray> records;
    // Raw extension content (blocks), without its checksum; none when empty.
    QVector<QByteArray> blocks;
    // Bytes after the image.
    QByteArray trailing;

    // Fields that a damaged image sets to a value other than the true one.
    std::optional<std::uint16_t> count;
    std::optional<std::uint16_t> size;
    std::optional<std::uint16_t> extSize;
    std::optional<std::uint32_t> mainChecksum;
    std::optional<std::uint32_t> extChecksum;

private:
    QByteArray MainPart() const;
};

} // namespace TestSupport
