// The sampling arithmetic of the sensor-bus interfaces: periods as the set-up request carries
// them, the periods the hardware can do, start frames, the pre-trigger record and window, and
// the factory calibration block.
#include "backends/pelmor_sampling.h"

#include <QtEndian>
#include <gtest/gtest.h>

#include <cstring>

using namespace PelmorSampling;

TEST(PelmorSamplingTest, PeriodsBecomeWhatTheSetUpRequestCarries)
{
    const struct {
        double seconds;
        int period;
        bool inMs;
        int decimation;
    } cases[] = {
        {60.0, 10000, true, 6},   {120.0, 10000, true, 12}, {59.9, 59900, true, 0},
        {0.1, 100, true, 0},      {0.001, 1, true, 0},      {0.0005, 500, false, 0},
        {0.00002, 20, false, 0},
    };
    for (const auto& c : cases) {
        const PeriodSetup setup = PelmorSampling::PlanPeriod(c.seconds);
        EXPECT_EQ(setup.period, c.period) << c.seconds;
        EXPECT_EQ(setup.inMilliseconds, c.inMs) << c.seconds;
        EXPECT_EQ(setup.decimation, c.decimation) << c.seconds;
    }
}

TEST(PelmorSamplingTest, RequestedPeriodsSnapToWhatTheHardwareDoes)
{
    EXPECT_DOUBLE_EQ(SnapPeriod(3, 1001, 0.0005), 0.001);
    EXPECT_DOUBLE_EQ(SnapPeriod(3, 1001, 0.1234), 0.123);
    EXPECT_DOUBLE_EQ(SnapPeriod(6, 1001, 0.0005), 0.0005);
    EXPECT_DOUBLE_EQ(SnapPeriod(6, 1001, 0.00001), 0.00005);
    EXPECT_DOUBLE_EQ(SnapPeriod(6, 2001, 0.00001), 0.00002);
    EXPECT_DOUBLE_EQ(SnapTriggerPeriod(0.0005, 0.0), 0.0005);
    EXPECT_DOUBLE_EQ(SnapTriggerPeriod(0.0003, 0.0), 0.0004);
    EXPECT_DOUBLE_EQ(SnapTriggerPeriod(0.0001, 0.00025), 0.00025);
    EXPECT_DOUBLE_EQ(SnapTriggerPeriod(0.5, 0.0), 0.1);
}

TEST(PelmorSamplingTest, StartWordsAddTheTimeOffsetWithinElevenBits)
{
    EXPECT_EQ(StartWord(0xFFFE, 0.25), 0xFFFE);
    EXPECT_EQ(StartWord(100, 0.0), 100);
    EXPECT_EQ(StartWord(100, 0.025), 125);
    EXPECT_EQ(StartWord(2040, 0.010), (2050 & 0x7FF));
}

TEST(PelmorSamplingTest, PreTriggerCountsShareFiveHundredTwelveSamples)
{
    const struct {
        double pre;
        double post;
        int wantPre;
        int wantPost;
    } cases[] = {{0.4, 0.3, 400, 112}, {0.1, 0.2, 100, 200}, {0.6, 0.1, 512, 0}};
    for (const auto& c : cases) {
        const PreTriggerCounts counts = PlanPreTrigger(c.pre, c.post, 0.001);
        EXPECT_EQ(counts.pre, c.wantPre) << c.pre << " " << c.post;
        EXPECT_EQ(counts.post, c.wantPost) << c.pre << " " << c.post;
    }
}

TEST(PelmorSamplingTest, PreTriggerRecordsAreLittleEndianWithModeFlags)
{
    EXPECT_EQ(DisarmedPreTriggerRecord(), QByteArray("\0\0\0\0\0\0\xff\xff\0\0", 10));
    EXPECT_EQ(PreTriggerRecord(-2, 400, 112, 0x31),
              QByteArray("\xfe\xff\x90\x01\x70\x00\xff\xff\x31\x00", 10));
    EXPECT_EQ(PreTriggerFlags(1, 1, false), 0x91);
    EXPECT_EQ(PreTriggerFlags(2, 2, false), 0x32);
    EXPECT_EQ(PreTriggerFlags(2, 3, false), 0x12);
    // A falling raw conversion turns a rising edge into a falling one and back.
    EXPECT_EQ(PreTriggerFlags(0, 2, true), 0x10);
    EXPECT_EQ(PreTriggerFlags(0, 3, true), 0x30);
}

TEST(PelmorSamplingTest, PreTriggerWindowHoldsEveryRequestedSampleOfAnySize)
{
    // 400 + 112 samples of 16 bytes pass the 4096 bytes a fixed buffer would hold.
    EXPECT_EQ(PreTriggerWindowBytes(0.4, 0.3, 0.001, 16), 512 * 16);
    EXPECT_EQ(PreTriggerWindowBytes(0.1, 0.05, 0.001, 2), 150 * 2);
    // The 16-bit length fields carry at most 32767 bytes: whole samples up to that.
    EXPECT_EQ(PreTriggerWindowBytes(0.4, 0.3, 0.001, 100), 327 * 100);
    EXPECT_EQ(PreTriggerWindowBytes(0.4, 0.3, 0.0, 2), 0);
}

TEST(PelmorSamplingTest, FactoryCalibrationBlocksDecodeAsFixedPointOrOneDouble)
{
    QByteArray fixed(32, '\0');
    qToLittleEndian<qint32>(0x00018000, fixed.data());      // 1.5
    qToLittleEndian<qint32>(-0x00004000, fixed.data() + 4); // -0.25
    QList<double> values;
    ASSERT_TRUE(DecodeFactoryCalibration(fixed, false, 2, values));
    ASSERT_EQ(values.size(), 8);
    EXPECT_DOUBLE_EQ(values[0], 1.5);
    EXPECT_DOUBLE_EQ(values[1], -0.25);
    EXPECT_DOUBLE_EQ(values[7], 0.0);

    QByteArray gate(16, '\0');
    const double spacing = 0.0151;
    std::memcpy(gate.data(), &spacing, sizeof spacing);
    values.clear();
    ASSERT_TRUE(DecodeFactoryCalibration(gate, true, 1, values));
    ASSERT_EQ(values.size(), 1);
    EXPECT_DOUBLE_EQ(values[0], spacing);

    values.clear();
    EXPECT_FALSE(DecodeFactoryCalibration(fixed.left(20), false, 2, values));
    EXPECT_FALSE(DecodeFactoryCalibration(gate.left(7), true, 1, values));
    EXPECT_TRUE(values.isEmpty());
}
