// Decoding of the raw record fields. Fields are little-endian whatever the host's order.
#include "hardware/macros/raw_macros.h"

#include <QtEndian>

namespace {

// Counts per volt of the analog frame in which 2^31 counts are 20 V.
constexpr double kCountsPerVolt = 1073741824.0 / 10.0;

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
        y = qFromLittleEndian<quint16>(field);
}

void VarnicMacroRaw2sComp2::Convert()
{
    if (const quint8* field = TakeField(*this, 2))
        y = qFromLittleEndian<qint16>(field);
}

void VarnicMacroRawDigital4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = qFromLittleEndian<qint32>(field);
}

void VarnicMacroRawFloat4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = qFromLittleEndian<float>(field);
}

void VarnicMacroRawFloat8::Convert()
{
    if (const quint8* field = TakeField(*this, 8))
        y = qFromLittleEndian<double>(field);
}

void VarnicMacroRawAnalog1::Convert()
{
    if (const quint8* field = TakeField(*this, 1))
        y = (field[0] * 2097152.0) / kCountsPerVolt;
}

void VarnicMacroRawAnalog2::Convert()
{
    if (const quint8* field = TakeField(*this, 2))
        y = (qFromLittleEndian<quint16>(field) * 32768.0) / kCountsPerVolt;
}

void VarnicMacroRawAnalog4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = qFromLittleEndian<qint32>(field) / kCountsPerVolt;
}

void VarnicMacroDirect4::Convert()
{
    if (const quint8* field = TakeField(*this, 4))
        y = qFromLittleEndian<qint32>(field) / 65536.0;
}
