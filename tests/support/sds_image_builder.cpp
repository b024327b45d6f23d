// Byte-level construction of compact datasheet images for tests.
#include "tests/support/sds_image_builder.h"

#include <cmath>
#include <cstring>

namespace TestSupport {
namespace {

// The result has exactly `length` bytes, which keeps the fields after it at their offsets:
// "TMP-BTA" in a 10-byte field gets three zeros, while a longer text is cut and has no terminator.
QByteArray Fixed(const QByteArray& bytes, int length)
{
    QByteArray result = bytes.left(length);
    result.append(QByteArray(length - result.size(), '\0'));
    return result;
}

void Patch16(QByteArray& bytes, int offset, int value)
{
    bytes.replace(offset, 2, SdsU16(value));
}

} // namespace

QByteArray SdsU8(int value)
{
    return QByteArray(1, static_cast<char>(value & 0xFF));
}

// Low byte first, through SdsU8's mask: 0x1234 becomes 34 12. Bits above the sixteenth are dropped
// without an error.
QByteArray SdsU16(int value)
{
    return SdsU8(value) + SdsU8(value >> 8);
}

QByteArray SdsU32(std::uint32_t value)
{
    return SdsU16(static_cast<int>(value & 0xFFFF)) + SdsU16(static_cast<int>(value >> 16));
}

QByteArray SdsText8(const QByteArray& bytes)
{
    return bytes + QByteArray(1, '\0');
}

QByteArray SdsText16(const QString& text)
{
    QByteArray bytes;
    for (const QChar unit : text)
        bytes += SdsU16(unit.unicode());
    return bytes + SdsU16(0);
}

QByteArray SdsNumber(double value, bool fixedPoint)
{
    // Scaling by 65536 and truncating toward zero turns -0.5 into -32768, stored as 00 80 FF FF.
    // The value must lie from -32768 to just below 32768, because converting a larger one to int32
    // is undefined.
    if (fixedPoint)
        return SdsU32(
            static_cast<std::uint32_t>(static_cast<std::int32_t>(std::trunc(value * 65536.0))));
    const auto single = static_cast<float>(value);
    std::uint32_t bits = 0;
    // Copies the bit pattern, not the value: 1.0 gives 0x3F800000.
    std::memcpy(&bits, &single, sizeof bits);
    return SdsU32(bits);
}

std::uint32_t SdsChecksum(const QByteArray& bytes)
{
    std::uint32_t sum = 0;
    // The cast keeps bytes from 0x80 up positive where char is signed. Bytes 01 02 add up to 3 and
    // give 0xFFFFFFFC; an empty array gives 0xFFFFFFFF.
    for (const char byte : bytes)
        sum += static_cast<std::uint8_t>(byte);
    return ~sum;
}

QByteArray SdsMeasurement::Bytes(bool fixedPoint) const
{
    return SdsU16(id) + SdsText8(name) + SdsText8(units) + calc + SdsU8(flags) +
           SdsNumber(accuracy, fixedPoint) + SdsU8(precision) + SdsU8(display) +
           SdsNumber(minimum, fixedPoint) + SdsNumber(maximum, fixedPoint) +
           SdsNumber(typicalMin, fixedPoint) + SdsNumber(typicalMax, fixedPoint);
}

QByteArray SdsImageBuilder::Calc(int type, const QByteArray& body, const QVector<double>& params,
                                 bool fixedPoint)
{
    QByteArray tail = body;
    for (const double param : params)
        tail += SdsNumber(param, fixedPoint);
    // The length leaves out the type and length bytes themselves. Sample's temperature has a
    // 2-byte body and four 4-byte parameters, so it says 18; a tail over 255 bytes would wrap.
    return SdsU8(type) + SdsU8(tail.size()) + tail;
}

QByteArray SdsImageBuilder::Block(int tag, const QByteArray& body)
{
    return SdsU8(tag) + SdsU16(body.size()) + body;
}

SdsImageBuilder SdsImageBuilder::Sample(std::uint16_t sensorId)
{
    SdsImageBuilder builder(sensorId);
    const bool fixedPoint = builder.FixedPoint();
    builder.sensorClass = 2;
    builder.name = "Temperature Probe";
    builder.minRate = 0x80000000u | 3600;
    builder.maxRate = 100;
    builder.defaultRate = 2;
    builder.latency = 10;
    builder.warmup = 500;
    for (int i = 0; i < 32; ++i)
        builder.icon[i] = static_cast<char>(i * 7);

    SdsMeasurement raw;
    raw.id = 0;
    raw.name = "Raw";
    raw.units = "V";
    raw.calc = Calc(1, SdsU8(2), {}, fixedPoint);
    raw.flags = 0x02;
    raw.maximum = 5.0;
    builder.Add(raw);

    SdsMeasurement temperature;
    temperature.id = 1;
    temperature.name = "Temperature";
    // The literal is split because C is a hex digit and would otherwise be read as part of the
    // escape before it.
    temperature.units = "\xB0"
                        "C";
    temperature.calc = Calc(3, SdsU16(0), {0.0, 25.0, -0.5, 0.0}, fixedPoint);
    temperature.flags = 0x0D;
    temperature.accuracy = 0.5;
    temperature.precision = 1;
    temperature.display = 1;
    temperature.minimum = -40.0;
    temperature.maximum = 135.0;
    temperature.typicalMin = -20.0;
    temperature.typicalMax = 100.0;
    builder.Add(temperature);

    builder.blocks.append(Block(3, SdsU16(0) + SdsText8("Raw") + SdsU16(1) + SdsText8("Temp")));
    return builder;
}

bool SdsImageBuilder::FixedPoint() const
{
    return !((sensorId >= 20000 && sensorId <= 20999) || (sensorId >= 30000 && sensorId <= 30999));
}

SdsImageBuilder& SdsImageBuilder::Add(const SdsMeasurement& measurement)
{
    // Encoded at once, in the number format of the current sensorId, so the ID must be set before
    // the first record is added.
    records.append(measurement.Bytes(FixedPoint()));
    return *this;
}

QByteArray SdsImageBuilder::MainPart() const
{
    // The two zeros at offsets 4 and 6 hold the place of the sizes that Build fills in.
    QByteArray main = SdsU16(sensorId) + SdsU16(maxDatasheet) + SdsU16(0) + SdsU16(0) +
                      SdsU16(sensorClass) + Fixed(version, 4) + Fixed(model, 10) +
                      SdsU16(count.value_or(static_cast<std::uint16_t>(records.size()))) +
                      Fixed(icon, 32) + SdsText8(name) + SdsU32(minRate) + SdsU32(maxRate) +
                      SdsU32(defaultRate) + SdsU32(latency) + SdsU32(warmup);
    for (const QByteArray& record : records)
        main += record;
    return main;
}

int SdsImageBuilder::MainChecksumOffset() const
{
    return MainPart().size();
}

QByteArray SdsImageBuilder::Build() const
{
    QByteArray main = MainPart();
    QByteArray extension;
    for (const QByteArray& block : blocks)
        extension += block;
    // The size counts the 4 checksum bytes that are not appended yet.
    Patch16(main, 4, size.value_or(static_cast<std::uint16_t>(main.size() + 4)));
    Patch16(
        main, 6,
        extSize.value_or(blocks.isEmpty() ? 0 : static_cast<std::uint16_t>(extension.size() + 4)));
    // Summed after both sizes are patched in, so an overridden size is still covered by a matching
    // checksum unless mainChecksum is set too.
    main += SdsU32(mainChecksum.value_or(SdsChecksum(main)));
    if (!blocks.isEmpty())
        main += extension + SdsU32(extChecksum.value_or(SdsChecksum(extension)));
    // Trailing bytes count in neither size nor checksum.
    return main + trailing;
}

} // namespace TestSupport
