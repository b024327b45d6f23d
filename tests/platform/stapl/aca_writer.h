// Writes compressed initialiser text for the tests: fields appended least significant bit
// first to a bit stream that is cut into six-bit characters.
#pragma once

#include <QByteArray>

#include <vector>

namespace StaplTestSupport {

class AcaWriter {
public:
    void Field(int bits, quint32 value)
    {
        for (int i = 0; i < bits; ++i)
            m_bits.push_back((value >> i) & 1);
    }
    // A stream of literal items only, for any bytes.
    static QByteArray Literals(const QByteArray& bytes)
    {
        AcaWriter writer;
        writer.Field(32, quint32(bytes.size()));
        for (int i = 0; i < bytes.size(); ++i) {
            if (i % 3 == 0)
                writer.Field(1, 0);
            writer.Field(8, quint8(bytes[i]));
        }
        return writer.Text();
    }
    // Literal bytes 0, 1, 2, ... (mod 251) with a copy of 6 from 6 back after 6 bytes (an
    // offset of 3 bits), then, after 20007 bytes, a copy of 4 from 8000 back whose offset is
    // `offsetBits` wide, and three literal bytes 7, 8, 9: 20014 bytes in all. As wide as the
    // window allows, the offset takes 14 bits in the older files (a window of 8192) and 13 in
    // JESD71's (8191), not the 15 that 20007 would need.
    static QByteArray AfterTheWindow(int offsetBits, QByteArray& expected)
    {
        expected.clear();
        AcaWriter writer;
        const int literals = 20001; // a multiple of three: the items end where the copy starts
        writer.Field(32, quint32(literals + 6 + 4 + 3));
        for (int i = 0; i < literals; ++i) {
            if (i % 3 == 0)
                writer.Field(1, 0);
            writer.Field(8, quint32(i % 251));
            expected += char(i % 251);
            if (i == 5) {
                writer.Field(1, 1);
                writer.Field(3, 6);
                writer.Field(8, 6);
                expected += expected.left(6);
            }
        }
        writer.Field(1, 1);
        writer.Field(offsetBits, 8000);
        writer.Field(8, 4);
        expected += expected.mid(expected.size() - 8000, 4);
        writer.Field(1, 0);
        writer.Field(24, 0x090807);
        expected += QByteArray::fromHex("070809");
        return writer.Text();
    }

    QByteArray Text() const
    {
        static const char alphabet[] =
            "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz_@";
        QByteArray text;
        for (size_t i = 0; i < m_bits.size(); i += 6) {
            int value = 0;
            for (size_t b = 0; b < 6 && i + b < m_bits.size(); ++b)
                value |= m_bits[i + b] << b;
            text += alphabet[value];
        }
        return text;
    }

private:
    std::vector<int> m_bits;
};

} // namespace StaplTestSupport
