// Text values, their byte form, and the conversions between text and numeric values.
#include "foundation/text_value.h"

#include "foundation/number_formatter.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

ZTextValue::ZTextValue(const QString& s) : header(ZDataValue::KindText), text(s) {}

ZTextValue::ZTextValue(const ZDataValue& value)
{
    FromNumber(value);
}

void ZTextValue::FromNumber(const ZDataValue& value)
{
    Clear();
    if (!value.IsSet())
        return;
    const double number = value.ToDouble();
    ZNumberFormatter formatter;
    formatter.SetFixedDecimals(std::max(8, GetDecimalPlaceCount(number)));
    text = formatter.FormatValue(number);
    header = ZDataValue::Flags(value.header) | ZDataValue::KindText;
}

void ZTextValue::FromDataValue(const ZDataValue& value, ZNumberFormatter& formatter)
{
    text = formatter.FormatValue(value.ToDouble());
    header = ZDataValue::Flags(value.header) | ZDataValue::KindText;
}

void ZTextValue::SetText(const QString& s)
{
    text = s;
    header = ZDataValue::Flags(header) | ZDataValue::KindText;
}

void ZTextValue::Clear()
{
    text.clear();
    header = 0;
}

int ZTextValue::Serialize(void* destination) const
{
    auto* bytes = static_cast<unsigned char*>(destination);
    const qint32 length = qint32(text.size()) * 2;
    qToLittleEndian<quint32>(header, bytes);
    qToLittleEndian<qint32>(length, bytes + 4);
    const char16_t* units = reinterpret_cast<const char16_t*>(text.utf16());
    for (int i = 0; i < text.size(); ++i)
        qToLittleEndian<quint16>(units[i], bytes + HeadSize + 2 * i);
    return HeadSize + length;
}

int ZTextValue::Deserialize(const void* source, qint64 available)
{
    const auto* bytes = static_cast<const unsigned char*>(source);
    Clear();
    if (!bytes || available < HeadSize)
        return 0;
    const qint32 length = qFromLittleEndian<qint32>(bytes + 4);
    if (length < 0 || length % 2 != 0 || length > available - HeadSize)
        return 0;
    header = qFromLittleEndian<quint32>(bytes);
    const int units = length / 2;
    text.resize(units);
    QChar* data = text.data();
    for (int i = 0; i < units; ++i)
        data[i] = QChar(qFromLittleEndian<quint16>(bytes + HeadSize + 2 * i));
    return HeadSize + length;
}

bool ZTextValue::IsNumberPastLargest() const
{
    if (IsEmpty())
        return false;
    bool invalid = true;
    const double parsed = ZNumberFormatter::ParseNumber(text, &invalid);
    return !invalid && !std::isfinite(parsed);
}

ZDataValue::ZDataValue(const ZTextValue& text)
{
    *this = text;
}

ZDataValue& ZDataValue::operator=(const ZTextValue& text)
{
    Clear();
    if (text.IsEmpty())
        return *this;
    bool invalid = true;
    const double parsed = ZNumberFormatter::ParseNumber(text.text, &invalid);
    // A text beyond the largest number (a damaged document's "9e999") is no number either.
    if (!invalid && std::isfinite(parsed))
        SetWithAttributes(parsed, text.header);
    return *this;
}
