// Decoding of the raw record fields. Fields are little-endian whatever the host's order.
#include "hardware/macros/raw_macros.h"

#include <cstdint>
#include <cstring>

namespace {

// Counts per volt of the analog frame in which 2^31 counts are 20 V.
constexpr double kCountsPerVolt = 1073741824.0 / 10.0;

std::uint32_t ReadU32(const quint8* bytes)
{
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

std::uint64_t ReadU64(const quint8* bytes)
{
    return std::uint64_t(ReadU32(bytes)) | std::uint64_t(ReadU32(bytes + 4)) << 32;
}

std::uint16_t ReadU16(const quint8* bytes)
{
    return std::uint16_t(bytes[0] | bytes[1] << 8);
}

// Takes the field of the given width at the cursor; null when the block has fewer bytes left,
// so that a macro never reads past its block (nor at all outside one).
const quint8* TakeField(VarnicMeasurementMacro& macro, int width)
{
    MacroBlockContext& context = MacroContext();
    if (!context.rawCursor || context.rawEnd - context.rawCursor < width) {
        macro.valid = false;
        return nullptr;
    }
    const quint8* field = context.rawCursor;
    context.rawCursor += width;
    macro.valid = true;
    macro.x = context.sampleTime;
    return field;
}

} // namespace

void VarnicMacroConstant::Convert()
{
    valid = true;
}

void VarnicMacroRawDigital0::Convert()
{
    valid = true;
    x = MacroContext().sampleTime;
    y = 0.0;
}

void VarnicMacroRawDigital1::Convert()
{
    if (const quint8* field = TakeField(*this, 1))
        y = field[0];
}

void VarnicMacroRawDigital2::Convert()
{
    if (const quint8* field = TakeField(*this, 2))
        y = ReadU16(field);
}

void VarnicMacroRaw2sComp2::Convert()
{
    if (const quint8* field = TakeField(*this, 2))
        y = std::int16_t(ReadU16(field));
}

void VarnicMacroRawDigital4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = std::int32_t(ReadU32(field));
}

void VarnicMacroRawFloat4::Convert()
{
    if (const quint8* field = TakeField(*this, 4)) {
        const std::uint32_t bits = ReadU32(field);
        float value;
        std::memcpy(&value, &bits, sizeof value);
        y = value;
    }
}

void VarnicMacroRawFloat8::Convert()
{
    if (const quint8* field = TakeField(*this, 8)) {
        const std::uint64_t bits = ReadU64(field);
        std::memcpy(&y, &bits, sizeof y);
    }
}

void VarnicMacroRawAnalog1::Convert()
{
    if (const quint8* field = TakeField(*this, 1))
        y = (field[0] * 2097152.0) / kCountsPerVolt;
}

void VarnicMacroRawAnalog2::Convert()
{
    if (const quint8* field = TakeField(*this, 2))
        y = (ReadU16(field) * 32768.0) / kCountsPerVolt;
}

void VarnicMacroRawAnalog4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = std::int32_t(ReadU32(field)) / kCountsPerVolt;
}

void VarnicMacroDirect4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = std::int32_t(ReadU32(field)) / 65536.0;
}
