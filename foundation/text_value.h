// The text counterpart of ZDataValue: a cell of a text column, made of the same header word
// (kind and attribute flags) and a string, with its byte form for the text caches and the
// conversions from numbers.
#pragma once

#include "foundation/data_value.h"

#include <QString>

#include <cstdint>

class ZNumberFormatter;

class ZTextValue {
public:
    // Kind byte 0 (empty) or ZDataValue::KindText, attribute flags as in ZDataValue.
    std::uint32_t header = 0;
    QString text;

    ZTextValue() = default;
    // Kind text, also for an empty string.
    explicit ZTextValue(const QString& s);
    // See FromNumber.
    explicit ZTextValue(const ZDataValue& value);
    ZTextValue& operator=(const ZDataValue& value)
    {
        FromNumber(value);
        return *this;
    }

    std::uint32_t Kind() const { return header & ZDataValue::KindMask; }
    bool IsEmpty() const { return Kind() == ZDataValue::KindEmpty; }
    // A text that reads as a number no double holds (past the largest): as a value it is none.
    bool IsNumberPastLargest() const;

    // Empty for an empty value; otherwise the number in fixed decimals (at least 8, more when
    // the number has more), with the value's attribute flags.
    void FromNumber(const ZDataValue& value);
    // The formatter's text of the value's number (also for an empty value), with its flags.
    void FromDataValue(const ZDataValue& value, ZNumberFormatter& formatter);
    // Kind text; the attribute flags stay.
    void SetText(const QString& s);
    void Clear();

    // Byte form: header (unsigned 32-bit), L = byte length of the text (signed 32-bit), then the
    // text as UTF-16LE code units. Serialize returns 8 + L.
    static constexpr int HeadSize = 8;
    int SerializedSize() const { return HeadSize + 2 * int(text.size()); }
    int Serialize(void* destination) const;
    // Reads one record from the `available` bytes at source and returns its size 8 + L. A record
    // that the bytes do not hold whole, or whose L is negative or odd (not whole code units),
    // is refused: the value is left empty and the result is 0.
    int Deserialize(const void* source, qint64 available);
};
