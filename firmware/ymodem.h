// YMODEM as the Winsen CO2 module's boot loader takes it: the CRC-16 of a block, the three
// header bytes of a block and the file-information block 0.
#pragma once

#include <QByteArray>

namespace Ymodem {

constexpr char Soh = 0x01;
constexpr char Stx = 0x02;
constexpr char Eot = 0x04;
constexpr char Ack = 0x06;
constexpr char Nak = 0x15;

// CRC-16/XMODEM: polynomial 0x1021, initial value 0, no reflection.
quint16 Crc16(const QByteArray& data);
// SOH for 128 bytes of data, STX otherwise; the block number and its complement.
QByteArray BlockHeader(int block, int dataSize);
// The CRC as sent: high byte first.
QByteArray CrcBytes(quint16 crc);
// Block 0: the file name, a zero byte and the size in decimal digits, zero-filled to 128 bytes.
QByteArray FileBlock(const QByteArray& name, qint64 size);

} // namespace Ymodem
