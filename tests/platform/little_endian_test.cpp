// Little-endian words appended to byte strings.
#include "platform/little_endian.h"

#include <QtEndian>

#include <gtest/gtest.h>

#include <limits>

TEST(LittleEndianWords, BytesAreLeastSignificantFirstAtTheNamedWidth)
{
    struct Case {
        const char* what;
        QByteArray bytes;
        const char* hex;
    };
    quint32 wide = 0x12345678; // not a constant: the call narrows it as a caller's value
    const Case cases[] = {
        {"byte", LittleEndian::Bytes<quint8>(0xA5), "a5"},
        {"16 bits", LittleEndian::Bytes<quint16>(0x1234), "3412"},
        {"16 bits, negative", LittleEndian::Bytes<qint16>(-2), "feff"},
        {"32 bits", LittleEndian::Bytes<quint32>(0x12345678), "78563412"},
        {"32 bits, negative", LittleEndian::Bytes<qint32>(-1000000), "c0bdf0ff"},
        {"64 bits", LittleEndian::Bytes<quint64>(Q_UINT64_C(0x0102030405060708)),
         "0807060504030201"},
        {"64 bits, lowest", LittleEndian::Bytes<qint64>(std::numeric_limits<qint64>::min()),
         "0000000000000080"},
        {"float", LittleEndian::Bytes<float>(1.0f), "0000803f"},
        {"float, negative", LittleEndian::Bytes<float>(-2.5f), "000020c0"},
        {"double", LittleEndian::Bytes<double>(1.0), "000000000000f03f"},
        {"double, negative", LittleEndian::Bytes<double>(-0.1), "9a9999999999b9bf"},
        // The named width decides, as a two-byte field filled from a wider value always did.
        {"16 bits of a wider value", LittleEndian::Bytes<quint16>(wide), "7856"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.bytes.toHex(), QByteArray(c.hex)) << c.what;
}

TEST(LittleEndianWords, AppendKeepsWhatIsThereAndReadsBackWithQt)
{
    QByteArray bytes("\x01", 1);
    LittleEndian::Append<quint16>(bytes, 0xBEEF);
    LittleEndian::Append<quint32>(bytes, 0xCAFEF00D);
    LittleEndian::Append<float>(bytes, 0.5f);
    LittleEndian::Append<double>(bytes, -3.0);
    ASSERT_EQ(bytes.size(), 1 + 2 + 4 + 4 + 8);
    EXPECT_EQ(bytes.toHex(), QByteArray("01efbe0df0feca0000003f00000000000008c0"));

    // The in-place reads are Qt's, at any offset, aligned or not.
    const char* data = bytes.constData();
    EXPECT_EQ(qFromLittleEndian<quint16>(data + 1), 0xBEEF);
    EXPECT_EQ(qFromLittleEndian<quint32>(data + 3), 0xCAFEF00Du);
    EXPECT_EQ(qFromLittleEndian<float>(data + 7), 0.5f);
    EXPECT_EQ(qFromLittleEndian<double>(data + 11), -3.0);
}
