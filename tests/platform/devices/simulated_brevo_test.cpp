// The simulated Brevo as the program's drivers meet it: the configuration block decoded entry by
// entry, sample words at each gain, records paced by the clock, the identify reply and the
// refusals of a damaged block.
#include "platform/devices/simulated_brevo.h"

#include <gtest/gtest.h>

#include <QByteArray>

using Platform::SimulatedBrevo;

namespace {

// A configuration block: analog codes with the first entry in the highest bits, the gain byte,
// base tick and tick count, and the checksum at byte 31.
QByteArray BrevoTestBlock(const QList<int>& inputs, quint8 gains, quint32 baseUs, quint32 ticks,
                          bool damage = false)
{
    // Zero-filled, so the bytes not set below are defined and add nothing to the checksum.
    QByteArray block(SimulatedBrevo::ConfigurationSize, '\0');
    // Three bits for each input, so five entries take 15 of the 16 bits: {1, 2} gives 1 × 8 + 2 =
    // 10. A leading input 0 leaves no trace in the codes, which is why the block also carries the
    // number of entries.
    quint16 codes = 0;
    for (int input : inputs)
        codes = quint16(codes * 8 + input);
    block[0] = char(codes >> 8);
    block[1] = char(codes);
    block[2] = char(inputs.size());
    block[3] = char(gains);
    // Both numbers are stored with the high byte first: 10000 becomes 00 00 27 10.
    for (int i = 0; i < 4; ++i) {
        block[6 + i] = char(baseUs >> (24 - 8 * i));
        block[10 + i] = char(ticks >> (24 - 8 * i));
    }
    unsigned sum = 0;
    for (int i = 0; i < 31; ++i)
        sum += quint8(block[i]);
    // The complement makes all 32 bytes add up to 0xFF modulo 256: a sum of 0x3A gives 0xC5.
    // Damage adds one and breaks that total while leaving the other fields intact.
    block[31] = char(~sum + (damage ? 1 : 0));
    return block;
}

constexpr std::array<quint8, 6> kConfigure = {0x0A, 0x80, 0, 0, 0x20, 0};
constexpr std::array<quint8, 6> kStart = {0x02, 0, 0, 0, 0, 0};
constexpr std::array<quint8, 6> kStop = {0x05, 0, 0, 0, 0, 0};

} // namespace

TEST(SimulatedBrevo, DecodesTheConfigurationEntriesInTheProgramsOrder)
{
    struct Case {
        QList<int> inputs;
        quint8 gains;
    };
    // Includes lists that start or end with input 0, lists not in ascending order, and a full list
    // of five.
    const Case cases[] = {
        {{0}, 0}, {{1, 2}, 0x14}, {{5, 0}, 0x01}, {{5, 4}, 0}, {{0, 1, 2, 5, 4}, 0x2A},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.inputs.size());
        SimulatedBrevo brevo;
        ASSERT_TRUE(brevo.Command(kConfigure, BrevoTestBlock(c.inputs, c.gains, 1000, 10)));
        const SimulatedBrevo::Configuration config = brevo.LastConfiguration();
        EXPECT_EQ(config.inputs, c.inputs);
        EXPECT_EQ(config.gains, c.gains);
        EXPECT_EQ(config.baseTickUs, 1000u);
        EXPECT_EQ(config.ticks, 10u);
    }
}

TEST(SimulatedBrevo, RefusesADamagedOrShortBlockAndKeepsTheLastGoodOne)
{
    SimulatedBrevo brevo;
    ASSERT_TRUE(brevo.Command(kConfigure, BrevoTestBlock({1}, 0, 10000, 1)));
    EXPECT_FALSE(brevo.Command(kConfigure, BrevoTestBlock({2}, 0, 10000, 1, true)));
    // The first 31 bytes are good; only the checksum byte is cut off.
    EXPECT_FALSE(brevo.Command(kConfigure, BrevoTestBlock({2}, 0, 10000, 1).left(31)));
    EXPECT_EQ(brevo.LastConfiguration().inputs, QList<int>{1});
}

TEST(SimulatedBrevo, SampleWordsScaleByTheGainAndHoldAtFullScale)
{
    struct Case {
        double volts;
        int gainBits;
        qint16 word;
    };
    // At gain 0, 10 V corresponds to 32768 counts, so 1 V is 3276.8, rounded to 3277. Gain bits 1
    // and 2 multiply by 10 and 100. Positive full scale is held at 32767, while -10 V fits exactly
    // as -32768.
    const Case cases[] = {
        {1.0, 0, 3277},      {-1.0, 0, -3277},    {0.1, 1, 3277},  {0.01, 2, 3277},
        {10.0, 0, 32767},    {-10.0, 0, -32768},  {1.0, 2, 32767}, {0.0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        EXPECT_EQ(SimulatedBrevo::SampleWord(c.volts, c.gainBits), c.word) << c.gainBits;
    }
}

TEST(SimulatedBrevo, StreamsBigEndianRecordsAsTheClockPassesTheirTimes)
{
    SimulatedBrevo brevo;
    // The clock counts microseconds. Its start is far from zero, so record times must be measured
    // from the start command.
    qint64 now = 5000000;
    brevo.SetClock([&now] { return now; });
    // Input 1 rises by one volt a second, which makes each record's time readable from its word;
    // input 0 stays at -1 V.
    brevo.SetSignal([](int input, double seconds) { return input == 1 ? seconds : -1.0; });
    // 100 ticks of 100 µs make a period of 10 ms.
    ASSERT_TRUE(brevo.Command(kConfigure, BrevoTestBlock({1, 0}, 0, 100, 100)));
    EXPECT_TRUE(brevo.TakeRecords(1000).isEmpty()) << "nothing before the start";
    ASSERT_TRUE(brevo.Command(kStart, {}));
    // Each record, stamped at n × 10 ms, comes once its period has passed.
    EXPECT_EQ(brevo.TakeRecords(1000).size(), 0);
    now += 25000;
    const QByteArray records = brevo.TakeRecords(1000);
    ASSERT_EQ(records.size(), 2 * 5);
    // A record is a 0x10 byte and one word for each input, in configured order. After 25 ms two
    // periods have passed: input 1 reads 0 V and then 0.01 V, which is 32.768 counts, rounded to
    // 0x0021. Input 0 is -3277, or 0xF333.
    const QByteArray expected = QByteArray::fromHex("10" "0000" "f333"
                                                    "10" "0021" "f333");
    EXPECT_EQ(records.toHex(), expected.toHex());
    // A read too small for one record takes none and loses none.
    now += 10000;
    EXPECT_TRUE(brevo.TakeRecords(4).isEmpty());
    // The record refused by the 4-byte read is still there: 0.02 V gives 65.536 counts, or 0x0042.
    EXPECT_EQ(brevo.TakeRecords(5).toHex(), QByteArray("100042f333"));
    ASSERT_TRUE(brevo.Command(kStop, {}));
    // Ten more periods would be due by now, but the stop command ended sampling.
    now += 100000;
    EXPECT_TRUE(brevo.TakeRecords(1000).isEmpty());
}

TEST(SimulatedBrevo, ReportsAnOverflowOnceAndStopsSampling)
{
    SimulatedBrevo brevo;
    ASSERT_TRUE(brevo.Command(kConfigure, BrevoTestBlock({0}, 0, 10000, 1)));
    ASSERT_TRUE(brevo.Command(kStart, {}));
    brevo.OverflowNextRead();
    // The overflow takes the place of the samples as a single byte, and sampling ends without a
    // stop command.
    EXPECT_EQ(brevo.TakeRecords(100), QByteArray(1, char(SimulatedBrevo::OverflowRecord)));
    EXPECT_FALSE(brevo.IsSampling());
}

TEST(SimulatedBrevo, IdentifiesWithTheRevisionLetterAtByte32)
{
    SimulatedBrevo brevo;
    const std::array<quint8, 6> identify = {0x12, 0, 0, 0, 36, 0};
    QByteArray reply = brevo.Reply(identify);
    // The size is asserted first, since reading byte 32 of a shorter reply would be out of bounds.
    ASSERT_EQ(reply.size(), SimulatedBrevo::IdentifyLength);
    EXPECT_EQ(reply[32], 'U');
    brevo.SetRevision('D');
    EXPECT_EQ(brevo.Reply(identify)[32], 'D');
}
