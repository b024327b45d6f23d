// The spectrometers' wire formats over byte strings: model table, CRC and packet framing,
// command encodings, both status layouts, identification texts and the four spectrum encodings.
#include "backends/spectrometer_protocol.h"
#include "tests/support/scripted_usb.h"

#include <QByteArray>
#include <gtest/gtest.h>

using namespace SpectrometerWire;
using TestSupport::Hex;

namespace {

const quint8* Bytes(const QByteArray& bytes)
{
    return reinterpret_cast<const quint8*>(bytes.constData());
}

QByteArray Packet(quint8 code, const QByteArray& payload)
{
    quint8 out[PacketCapacity];
    const int n = BuildPacket(code, Bytes(payload), payload.size(), out, PacketCapacity);
    return n < 0 ? QByteArray() : QByteArray(reinterpret_cast<const char*>(out), n);
}

QByteArray Words(std::initializer_list<int> words)
{
    QByteArray bytes;
    for (int word : words) {
        bytes.append(char(word & 0xFF));
        bytes.append(char((word >> 8) & 0xFF));
    }
    return bytes;
}

} // namespace

TEST(SpectrometerModels, RowsAreSearchedByProductIdAndGiveTheProtocol)
{
    const struct {
        int productId;
        const char* name;
        SpectrometerProtocol protocol;
        int pixels;
        quint8 command, response, spectrum, second;
    } cases[] = {
        {0x1014, "USB650", SpectrometerProtocol::OceanOpticsBulk, 2048, 0x02, 0x87, 0x82, 0x00},
        {0x1002, "USB2000", SpectrometerProtocol::OceanOpticsBulk, 2048, 0x02, 0x87, 0x82, 0x00},
        {0x1012, "HR4000", SpectrometerProtocol::OceanOpticsBulk, 3840, 0x01, 0x81, 0x82, 0x86},
        {0x101E, "USB2000+", SpectrometerProtocol::OceanOpticsBulk, 2048, 0x01, 0x81, 0x82, 0x86},
        {0x1022, "USB4000", SpectrometerProtocol::OceanOpticsBulk, 3840, 0x01, 0x81, 0x82, 0x86},
        {0x1030, "Amadeus", SpectrometerProtocol::OceanOpticsBulk, 2048, 0x01, 0x81, 0x82, 0x00},
        {0x0020, "Varnic", SpectrometerProtocol::VendorRequests, 3694, 0x00, 0x82, 0x82, 0x00},
        {0x8866, "Brolight", SpectrometerProtocol::BrolightPackets, 2048, 0x03, 0x81, 0x03, 0x81},
    };
    for (const auto& c : cases) {
        const SpectrometerModel* model = FindModel(c.productId);
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_STREQ(model->name, c.name);
        EXPECT_EQ(ProtocolOf(c.productId), c.protocol) << c.name;
        EXPECT_EQ(model->pixelCount, c.pixels) << c.name;
        EXPECT_EQ(model->commandPipe, c.command) << c.name;
        EXPECT_EQ(model->responsePipe, c.response) << c.name;
        EXPECT_EQ(model->spectrumPipe, c.spectrum) << c.name;
        EXPECT_EQ(model->secondSpectrumPipe, c.second) << c.name;
        const bool limited = c.productId == 0x0020;
        EXPECT_EQ(model->lowerWavelengthLimit, limited ? 380.0 : 0.0) << c.name;
        EXPECT_EQ(model->upperWavelengthLimit, limited ? 950.0 : 0.0) << c.name;
    }
    EXPECT_EQ(FindModel(0x1016), nullptr);
    EXPECT_EQ(FindModel(0), nullptr);
}

TEST(SpectrometerPackets, Crc16ModbusOfTheCheckString)
{
    const QByteArray check("123456789");
    EXPECT_EQ(Crc16Modbus(Bytes(check), check.size()), 0x4B37);
    EXPECT_EQ(Crc16Modbus(nullptr, 0), 0xFFFF);
}

TEST(SpectrometerPackets, FramesCarryLengthCodePayloadCrcAndEndByte)
{
    const struct {
        quint8 code;
        QByteArray payload;
        const char* bytes;
    } cases[] = {
        {0x01, {}, "aa 00 00 08 01 fa 18 7e"},
        {0x04, {}, "aa 00 00 08 04 3a 1b 7e"},
        {0x07, {}, "aa 00 00 08 07 7a 1a 7e"},
        {0x31, QByteArray(1, '\0'), "aa 00 00 09 31 00 dd 83 7e"},
        {0x31, QByteArray(1, '\1'), "aa 00 00 09 31 01 1c 43 7e"},
        {0x03, QByteArray::fromHex("800fa00111"), "aa 00 00 0d 03 80 0f a0 01 11 49 22 7e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Hex(Packet(c.code, c.payload)), QString::fromLatin1(c.bytes));

    // The length is big-endian over the whole packet; a payload that cannot fit is refused.
    const QByteArray large = Packet(0x04, QByteArray(300, 'x'));
    ASSERT_EQ(large.size(), 308);
    EXPECT_EQ(quint8(large[2]), 0x01);
    EXPECT_EQ(quint8(large[3]), 0x34);
    quint8 out[PacketCapacity];
    const QByteArray tooLarge(PacketCapacity - PacketOverhead + 1, 'x');
    EXPECT_EQ(BuildPacket(0x04, Bytes(tooLarge), tooLarge.size(), out, PacketCapacity), -1);
}

TEST(SpectrometerCommands, IntegrationTimeEncodings)
{
    const struct {
        int productId;
        qint32 microseconds;
        const char* bytes;
    } cases[] = {
        // Milliseconds in three bytes, the fraction dropped.
        {0x1002, 2500, "02 02 00"},
        {0x1014, 1999, "02 01 00"},
        {0x1014, 65535000, "02 ff ff"},
        // Microseconds as 32-bit little-endian.
        {0x1022, 100000, "02 a0 86 01 00"},
        {0x1012, 3800, "02 d8 0e 00 00"},
        {0x1030, 0x12345678, "02 78 56 34 12"},
    };
    for (const auto& c : cases) {
        quint8 out[5];
        const int length = EncodeIntegrationCommand(c.productId, c.microseconds, out);
        EXPECT_EQ(Hex(QByteArray(reinterpret_cast<const char*>(out), length)),
                  QString::fromLatin1(c.bytes))
            << c.productId << " " << c.microseconds;
    }
}

TEST(SpectrometerCommands, BrolightIntegrationIsClampedAndPacked)
{
    const struct {
        qint32 microseconds;
        const char* payload;
    } cases[] = {
        {100, "80 0f a0 01 11"},    {3999, "80 0f a0 01 11"},    {4000, "80 0f a0 01 11"},
        {123457, "81 e2 40 01 11"}, {1000000, "8f 42 40 01 11"}, {2000000, "8f 42 40 01 11"},
        {-5, "80 0f a0 01 11"},
    };
    for (const auto& c : cases) {
        quint8 out[5];
        EncodeBrolightIntegration(c.microseconds, out);
        EXPECT_EQ(Hex(QByteArray(reinterpret_cast<const char*>(out), 5)),
                  QString::fromLatin1(c.payload))
            << c.microseconds;
    }
}

TEST(SpectrometerCommands, OutputSwitchLeavesOutTheIndexOfOutputZero)
{
    const struct {
        int output;
        bool on;
        const char* bytes;
    } cases[] = {
        {0, true, "03 02"}, {0, false, "03 00"}, {2, true, "03 02 02"}, {7, false, "03 00 07"}};
    for (const auto& c : cases) {
        quint8 out[3];
        const int length = EncodeOutputCommand(c.output, c.on, out);
        EXPECT_EQ(Hex(QByteArray(reinterpret_cast<const char*>(out), length)),
                  QString::fromLatin1(c.bytes));
    }
}

TEST(SpectrometerStatusRecord, BothLayouts)
{
    SpectrometerStatus status;
    // Short layout: pixels, milliseconds, lamp, trigger, two acquisition flags, timer swap.
    const QByteArray millisecond = QByteArray::fromHex("0008"
                                                       "3200"
                                                       "01"
                                                       "03"
                                                       "01"
                                                       "01"
                                                       "01"
                                                       "00000000000000");
    ASSERT_TRUE(ParseStatus(0x1002, Bytes(millisecond), 16, status));
    EXPECT_EQ(status.pixelCount, 2048u);
    EXPECT_EQ(status.integrationTime, 50000);
    EXPECT_TRUE(status.lampEnabled);
    EXPECT_EQ(status.triggerMode, 3);
    EXPECT_EQ(status.acquisitionState, 3);
    EXPECT_TRUE(status.timerSwap);
    EXPECT_EQ(status.packetsPerSpectrum, 0);
    EXPECT_FALSE(status.highSpeed);

    const QByteArray onlyByte8 = QByteArray::fromHex("0008320000000000"
                                                     "0100000000000000");
    ASSERT_TRUE(ParseStatus(0x1014, Bytes(onlyByte8), 16, status));
    EXPECT_EQ(status.acquisitionState, 2);
    EXPECT_FALSE(status.lampEnabled);

    // Long layout: pixels, 32-bit microseconds, lamp, trigger, state, packets, count, speed.
    const QByteArray standard = QByteArray::fromHex("000f"
                                                    "a0860100"
                                                    "01"
                                                    "02"
                                                    "04"
                                                    "0f"
                                                    "00"
                                                    "03"
                                                    "0000"
                                                    "01"
                                                    "00");
    ASSERT_TRUE(ParseStatus(0x1022, Bytes(standard), 16, status));
    EXPECT_EQ(status.pixelCount, 3840u);
    EXPECT_EQ(status.integrationTime, 100000);
    EXPECT_TRUE(status.lampEnabled);
    EXPECT_EQ(status.triggerMode, 2);
    EXPECT_EQ(status.acquisitionState, 4);
    EXPECT_FALSE(status.timerSwap);
    EXPECT_EQ(status.packetsPerSpectrum, 15);
    EXPECT_EQ(status.packetCount, 3);
    EXPECT_TRUE(status.highSpeed);

    // The maker's model uses the long layout too.
    ASSERT_TRUE(ParseStatus(0x0020, Bytes(standard), 16, status));
    EXPECT_EQ(status.integrationTime, 100000);

    // A short answer is no status.
    EXPECT_FALSE(ParseStatus(0x1022, Bytes(standard), 15, status));
}

TEST(SpectrometerTexts, SerialNumbersEndAtZeroOrTheReceivedCount)
{
    QByteArray answer(64, '\0');
    answer.replace(0, 9, "\x08USB4F0826");
    EXPECT_EQ(SerialFromAnswer(Bytes(answer), 64, 1), QStringLiteral("USB4F0826"));
    EXPECT_EQ(SerialFromAnswer(Bytes(answer), 5, 1), QStringLiteral("USB4"));
    EXPECT_EQ(SerialFromAnswer(Bytes(answer), 0, 1), QString());
    EXPECT_EQ(SerialFromAnswer(Bytes(answer), 1, 1), QString());

    // Without a zero byte the text stops at 63 bytes.
    const QByteArray full(64, 'S');
    EXPECT_EQ(SerialFromAnswer(Bytes(full), 64, 0), QString(63, QLatin1Char('S')));
    EXPECT_EQ(SerialFromAnswer(Bytes(full), 64, 1), QString(62, QLatin1Char('S')));
}

TEST(SpectrometerTexts, BrolightSerialNeedsBothMarkers)
{
    const struct {
        QByteArray text;
        QByteArray serial;
    } cases[] = {
        {"Brolight BIM-6602\r\nSN:BL2048A0113\r\nFW 2.13\r\n", "BL2048A0113"},
        {"SN:X1\r", "X1"},
        {"SN:\r\n", ""},
        {"Brolight BIM-6602\r\nBL2048A0113\r\n", ""},
        {"Brolight\r\nSN:BL2048A0113", ""},
        // The answer ends at byte 63: a "\r" beyond it does not count.
        {QByteArray("SN:") + QByteArray(60, 'A') + "\r", ""},
        {QByteArray("SN:") + QByteArray(59, 'A') + "\r", QByteArray(59, 'A')},
        // A zero byte ends the text.
        {QByteArray("SN:AB\0\r", 7), ""},
    };
    for (const auto& c : cases) {
        QByteArray answer = c.text;
        answer.append(QByteArray(std::max(0, 64 - answer.size()), '\0'));
        EXPECT_EQ(SerialFromBrolightText(Bytes(answer), c.text.size()),
                  QString::fromLatin1(c.serial))
            << c.text.toStdString();
    }
}

TEST(SpectrometerTexts, InformationSlotTextIsCutAtSixteenCharacters)
{
    QByteArray answer(128, '\0');
    answer.replace(0, 20,
                   "\x05\x01"
                   "339.2000000000001234");
    EXPECT_EQ(TextFromAnswer(Bytes(answer), 128, 2, 16), QStringLiteral("339.200000000000"));
    answer.replace(0, 8,
                   QByteArray("\x05\x02"
                              "0.38\0\0",
                              8));
    EXPECT_EQ(TextFromAnswer(Bytes(answer), 128, 2, 16), QStringLiteral("0.38"));
}

TEST(SpectrumDecoding, WordEncodingsGivePercentOfFullScale)
{
    std::vector<double> out;
    const QByteArray words = Words({0, 4095, 2048, 65535});

    DecodeSpectrum(SpectrumEncoding::Words12, Bytes(words), 4, out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 4095 / 40.95);
    EXPECT_DOUBLE_EQ(out[2], 2048 / 40.95);

    DecodeSpectrum(SpectrumEncoding::Words16, Bytes(words), 4, out);
    EXPECT_DOUBLE_EQ(out[1], 4095 / 327.67);
    EXPECT_DOUBLE_EQ(out[3], 65535 / 327.67);

    // The HR4000's words carry 14-bit counts offset by 0x2000 and wrapped.
    const QByteArray hr = Words({0x2000, 0x5FFF, 0x0000, 0x1FFF, 0x3000});
    DecodeSpectrum(SpectrumEncoding::FlippedWords14, Bytes(hr), 5, out);
    ASSERT_EQ(out.size(), 5u);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[1], 0x3FFF / 163.83);
    EXPECT_DOUBLE_EQ(out[2], 0x2000 / 163.83);
    EXPECT_DOUBLE_EQ(out[3], 0x3FFF / 163.83);
    EXPECT_DOUBLE_EQ(out[4], 0x1000 / 163.83);
}

TEST(SpectrumDecoding, BlockLayoutHasLowBytesThenHighBytesPerSixtyFourPixels)
{
    // Two whole blocks and a partial third of 10 bytes (5 values).
    QByteArray raw(2 * 128 + 10, '\0');
    for (int block = 0; block < 2; ++block) {
        for (int i = 0; i < 64; ++i) {
            const int counts = block * 1000 + i * 7;
            raw[block * 128 + i] = char(counts & 0xFF);
            raw[block * 128 + 64 + i] = char(counts >> 8);
        }
    }
    raw.replace(256, 10, QByteArray(10, '\x7F'));
    std::vector<double> out(133, 55.0);
    DecodeSpectrum(SpectrumEncoding::LowHighBlocks, Bytes(raw), 133, out);
    ASSERT_EQ(out.size(), 133u);
    EXPECT_DOUBLE_EQ(out[0], 0.0);
    EXPECT_DOUBLE_EQ(out[63], 63 * 7 / 40.96);
    EXPECT_DOUBLE_EQ(out[64], 1000 / 40.96);
    EXPECT_DOUBLE_EQ(out[127], (1000 + 63 * 7) / 40.96);
    // Pixels of the partial block are not converted and keep nothing of an earlier read.
    for (std::size_t i = 128; i < out.size(); ++i)
        EXPECT_EQ(out[i], 0.0) << i;
}

TEST(SpectrumDecoding, EncodingFollowsTheModel)
{
    EXPECT_EQ(EncodingOf(0x1014), SpectrumEncoding::LowHighBlocks);
    EXPECT_EQ(EncodingOf(0x1002), SpectrumEncoding::LowHighBlocks);
    EXPECT_EQ(EncodingOf(0x1012), SpectrumEncoding::FlippedWords14);
    EXPECT_EQ(EncodingOf(0x0020), SpectrumEncoding::Words12);
    EXPECT_EQ(EncodingOf(0x8866), SpectrumEncoding::Words12);
    for (int productId : {0x101E, 0x1022, 0x1030})
        EXPECT_EQ(EncodingOf(productId), SpectrumEncoding::Words16) << productId;
}
