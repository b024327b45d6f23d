// YMODEM framing of the CO2 writer.
#include "firmware/ymodem.h"

namespace Ymodem {

// Stateless helpers that return the parts of a YMODEM packet as byte arrays; sending them is left
// to the caller.
quint16 Crc16(const QByteArray& data)
{
    quint16 crc = 0;
    for (char byte : data) {
        crc ^= quint16(quint8(byte) << 8);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? quint16((crc << 1) ^ 0x1021) : quint16(crc << 1);
    }
    return crc;
}

QByteArray BlockHeader(int block, int dataSize)
{
    QByteArray header;
    header.append(dataSize == 128 ? Soh : Stx);
    header.append(char(block & 0xFF));
    // Masking lets the number wrap: block 1 is sent as 01 FE, block 256 as 00 FF.
    header.append(char(~block & 0xFF));
    return header;
}

QByteArray CrcBytes(quint16 crc)
{
    QByteArray bytes;
    bytes.append(char(crc >> 8));
    bytes.append(char(crc & 0xFF));
    return bytes;
}

QByteArray FileBlock(const QByteArray& name, qint64 size)
{
    QByteArray block = name;
    block.append('\0');
    block.append(QByteArray::number(size));
    // Cutting to 128 bytes keeps the fill count below from going negative.
    block = block.left(128);
    block.append(QByteArray(128 - block.size(), '\0'));
    return block;
}

} // namespace Ymodem
