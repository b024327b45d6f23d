// Firmware image files as text, for tests: Intel hex records, S-records and .cyacd rows with
// their checksums.
#pragma once

#include <QByteArray>
#include <QtGlobal>

namespace TestSupport {

// One Intel hex record with its checksum and CR LF.
inline QByteArray HexRecord(int type, quint16 address, const QByteArray& data)
{
    QByteArray bytes;
    bytes.append(char(data.size()));
    bytes.append(char(address >> 8));
    bytes.append(char(address & 0xFF));
    bytes.append(char(type));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(-sum)));
    return ":" + bytes.toHex().toUpper() + "\r\n";
}

inline QByteArray HexEnd()
{
    return HexRecord(1, 0, {});
}

// An S-record of type 0-3 or 7-9 with its checksum and LF.
inline QByteArray SRecord(int type, quint32 address, const QByteArray& data)
{
    const int addressBytes = (type == 2 || type == 8) ? 3 : (type == 3 || type == 7) ? 4 : 2;
    QByteArray bytes;
    bytes.append(char(addressBytes + data.size() + 1));
    for (int i = addressBytes - 1; i >= 0; --i)
        bytes.append(char(address >> (8 * i)));
    bytes.append(data);
    quint8 sum = 0;
    for (char c : bytes)
        sum = quint8(sum + quint8(c));
    bytes.append(char(quint8(0xFF - sum)));
    return "S" + QByteArray::number(type) + bytes.toHex().toUpper() + "\n";
}

// One .cyacd row of the array and row number with `length` bytes.
inline QByteArray CyacdRow(int array, int row, const QByteArray& rowBytes)
{
    QByteArray bytes;
    bytes.append(char(array));
    bytes.append(char(row >> 8));
    bytes.append(char(row & 0xFF));
    bytes.append(char(rowBytes.size() >> 8));
    bytes.append(char(rowBytes.size() & 0xFF));
    bytes.append(rowBytes);
    bytes.append(char(0x5A));
    return ":" + bytes.toHex().toUpper() + "\r\n";
}

// A .cyacd file: its header line and one 288-byte row.
inline QByteArray CyacdFile(int row, const QByteArray& rowBytes)
{
    return "1E9602AA0000\r\n" + CyacdRow(0, row, rowBytes);
}

} // namespace TestSupport
