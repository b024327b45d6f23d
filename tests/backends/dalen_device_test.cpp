// The universal interface's command layer: parameter encodings, batching, sensor id reads,
// calibration blocks, firmware requests and the stream thread's ring.
#include "backends/dalen_device.h"
#include "tests/backends/dalen_fake_usb.h"
#include "tests/support/wait.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>
#include <vector>

using TestSupport::DalenFakeUsb;

namespace {

QByteArray DalenWords(std::initializer_list<quint32> words)
{
    QByteArray bytes;
    for (quint32 w : words)
        bytes += TestSupport::DalenWord(w);
    return bytes;
}

TEST(DalenDevice, ParameterWritesEncodeTheirCodes)
{
    struct Case {
        const char* name;
        std::function<bool(DalenDevice&)> call;
        QList<std::tuple<int, int, quint32>> expected; // value (channel), index (code), word
    };
    const std::vector<Case> cases = {
        {"period below a second in ns",
         [](DalenDevice& d) { return d.SetSamplePeriod(4, 0.0005); },
         {{4, 4, 500000}}},
        {"period of a second or more in ms",
         [](DalenDevice& d) { return d.SetSamplePeriod(23, 2.0004); },
         {{23, 3, 2000}}},
        {"period rounds to the nearest ns",
         [](DalenDevice& d) { return d.SetSamplePeriod(5, 7.006e-7); },
         {{5, 4, 701}}},
        {"prescaler goes out twice on channel 4",
         [](DalenDevice& d) { return d.SetPrescaler(10); },
         {{4, 11, 10}, {4, 12, 10}}},
        {"motion timing and 200 µs later",
         [](DalenDevice& d) { return d.SetMotionTiming(23, 0.0012); },
         {{23, 206, 1200}, {23, 207, 1400}}},
        {"phase of 90 degrees",
         [](DalenDevice& d) { return d.SetOutputPhase(35, 90.0); },
         {{35, 118, 0xBFFFFFFFu}}},
        {"phase of -90 degrees",
         [](DalenDevice& d) { return d.SetOutputPhase(35, -90.0); },
         {{35, 118, 0x3FFFFFFFu}}},
        {"phase of a full turn",
         [](DalenDevice& d) { return d.SetOutputPhase(35, 360.0); },
         {{35, 118, 0u}}},
        {"negative value",
         [](DalenDevice& d) { return d.SetParameter(8, 19, -2500); },
         {{8, 19, quint32(-2500)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DalenFakeUsb usb;
        DalenDevice device;
        device.SetDriver(&usb);
        EXPECT_TRUE(c.call(device));
        const QList<DalenFakeUsb::Request> sent = usb.Sent(0x61);
        ASSERT_EQ(sent.size(), c.expected.size());
        for (int i = 0; i < sent.size(); ++i) {
            EXPECT_FALSE(sent[i].in);
            EXPECT_EQ(sent[i].value, std::get<0>(c.expected[i]));
            EXPECT_EQ(sent[i].index, std::get<1>(c.expected[i]));
            EXPECT_EQ(sent[i].data, TestSupport::DalenWord(std::get<2>(c.expected[i])));
        }
    }
}

TEST(DalenDevice, BatchCollectsPairsAndIsSentBeforeTheNextSingleWrite)
{
    DalenFakeUsb usb;
    DalenDevice device;
    device.SetDriver(&usb);
    EXPECT_TRUE(device.FlushBatch()); // nothing to send
    device.SetBatch(true);
    EXPECT_TRUE(device.SetGain(5, 100));
    EXPECT_TRUE(device.SetDigitalMode(23, 4));
    EXPECT_TRUE(usb.All().isEmpty());
    device.SetBatch(false);
    EXPECT_TRUE(device.SetTriggerEdge(2));
    const QList<DalenFakeUsb::Request> all = usb.All();
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0].request, 0x62);
    EXPECT_EQ(all[0].data, DalenWords({5 + 65536u * 6, 100, 23 + 65536u * 201, 4}));
    EXPECT_EQ(all[1].request, 0x61);
    EXPECT_EQ(all[1].index, 7);
    EXPECT_TRUE(device.Batch().isEmpty());
    EXPECT_TRUE(device.FlushBatch());
    EXPECT_EQ(usb.All().size(), 2);
}

TEST(DalenDevice, SensorIdSettlesAfterFourEqualReads)
{
    struct Case {
        const char* name;
        QList<DalenFakeUsb::Reply> replies;
        int id;
        int reads;
        std::vector<int> pauses;
    };
    const QByteArray five("\x05\x00", 2);
    const QByteArray seven("\x07\x00", 2);
    const QByteArray big("\x34\x12", 2);
    const DalenFakeUsb::Reply fail{QByteArray(), false};
    QList<DalenFakeUsb::Reply> alternating;
    for (int i = 0; i < 10; ++i)
        alternating.append({i % 2 ? five : seven, true});
    const std::vector<Case> cases = {
        {"four equal reads", {{five, true}}, 5, 4, {50, 50, 50}},
        {"streak restarts on a change",
         {{five, true}, {seven, true}, {seven, true}, {seven, true}, {seven, true}},
         7,
         5,
         {50, 50, 50, 50}},
        {"16-bit little-endian id", {{big, true}}, 0x1234, 4, {50, 50, 50}},
        {"four failures give 0", {fail}, 0, 4, {100, 100, 1000}},
        {"failures between equal reads",
         {{five, true}, fail, {five, true}, {five, true}, {five, true}},
         5,
         5,
         {50, 100, 50, 50}},
        {"never settles in ten reads", alternating, 0, 10, std::vector<int>(9, 50)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DalenFakeUsb usb;
        for (const DalenFakeUsb::Reply& r : c.replies)
            usb.Answer(0x01, 2, 0, r.bytes, r.ok);
        DalenDevice device;
        device.SetDriver(&usb);
        std::vector<int> pauses;
        device.SetSleep([&pauses](int ms) { pauses.push_back(ms); });
        EXPECT_EQ(device.ReadSensorId(2), c.id);
        EXPECT_EQ(usb.Sent(0x01).size(), c.reads);
        EXPECT_EQ(pauses, c.pauses);
    }
}

TEST(DalenDevice, EnmorCalibrationNeedsMagicAndSize)
{
    const QByteArray values = TestSupport::DalenDouble(0.012) + TestSupport::DalenDouble(-0.02) +
                              TestSupport::DalenDouble(0.05) + TestSupport::DalenDouble(-0.001);
    struct Case {
        const char* name;
        QByteArray block;
        bool ok;
    };
    const std::vector<Case> cases = {
        {"valid", DalenWords({0xC0EDBABE, 48, 0, 0}) + values, true},
        {"wrong magic", DalenWords({0xC0EDBABF, 48, 0, 0}) + values, false},
        {"wrong size", DalenWords({0xC0EDBABE, 47, 0, 0}) + values, false},
        {"short block leaves zeros", DalenWords({0xC0EDBABE}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DalenFakeUsb usb;
        usb.Answer(0xA1, 0xF000, 0xD41F, c.block);
        DalenDevice device;
        device.SetDriver(&usb);
        EnmorCalibration calibration;
        EXPECT_EQ(device.ReadEnmorCalibration(calibration), c.ok);
        if (c.ok) {
            EXPECT_DOUBLE_EQ(calibration.mux0, 0.012);
            EXPECT_DOUBLE_EQ(calibration.mux1, -0.02);
            EXPECT_DOUBLE_EQ(calibration.vout, 0.05);
            EXPECT_DOUBLE_EQ(calibration.iout, -0.001);
        }
    }
    DalenDevice unattached;
    EnmorCalibration calibration;
    EXPECT_FALSE(unattached.ReadEnmorCalibration(calibration));
}

TEST(DalenDevice, FirmwareAndStatusRequests)
{
    DalenFakeUsb usb;
    usb.Answer(0xA3, 0x2164, 0x0001, TestSupport::DalenWord(0x00804000));
    usb.Answer(0xF2, 0, 0, QByteArray("\x01\xFF\x80", 3));
    DalenDevice device;
    device.SetDriver(&usb);

    EXPECT_EQ(device.ReserveFirmwareArea(0x12100 + 100), 0x00804000u);
    const QByteArray chunk(4096, '\x5A');
    EXPECT_TRUE(device.WriteFirmware(0x00805000, chunk.constData(), chunk.size()));
    EXPECT_FALSE(device.WriteFirmware(0x00805000, chunk.constData(), 4097));
    const quint32 commit[4] = {0x00804000, 0, 0x12100, 0xDEADBEEF};
    EXPECT_TRUE(device.CommitFirmware(commit));
    EXPECT_TRUE(device.FinishFirmware());
    int a = 0, b = 0, c = 0;
    EXPECT_TRUE(device.ReadStatus(a, b, c));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, -1);
    EXPECT_EQ(c, -128);

    const QList<DalenFakeUsb::Request> writes = usb.Sent(0xA0);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].value, 0x5000);
    EXPECT_EQ(writes[0].index, 0x0080);
    EXPECT_EQ(writes[0].data, chunk);
    ASSERT_EQ(usb.Sent(0xA2).size(), 1);
    EXPECT_EQ(usb.Sent(0xA2)[0].data, DalenWords({0x00804000, 0, 0x12100, 0xDEADBEEF}));
    EXPECT_EQ(usb.Sent(0xA5).size(), 1);

    DalenFakeUsb refusing;
    device.SetDriver(&refusing);
    EXPECT_EQ(device.ReserveFirmwareArea(100), 0u);
    // A driver is let go of before it goes, as the root does on a removal.
    device.SetDriver(nullptr);
}

TEST(DalenDevice, WithoutADriverEveryRequestFails)
{
    DalenDevice device;
    EXPECT_EQ(device.Driver(), nullptr);
    quint32 bits = 0;
    bool set = false;
    quint8 block[DalenDevice::DalenCalibrationSize];
    int a, b, c;
    EXPECT_FALSE(device.ReadConnectionBits(bits));
    EXPECT_FALSE(device.ReadOutputStatus(set));
    EXPECT_FALSE(device.ReadDalenCalibration(block));
    EXPECT_FALSE(device.ReadStatus(a, b, c));
    EXPECT_FALSE(device.SetGain(4, 10));
    EXPECT_FALSE(device.ClearConfiguration());
    device.SetSleep([](int) {});
    EXPECT_EQ(device.ReadSensorId(0), 0);

    DalenFakeUsb usb;
    device.SetDriver(&usb);
    EXPECT_EQ(device.Driver(), &usb);
    device.SetDriver(nullptr);
    EXPECT_EQ(device.Driver(), nullptr);
}

TEST(DalenDevice, ConnectionAndOutputWordsAreLittleEndian)
{
    DalenFakeUsb usb;
    usb.Answer(0x61, 0, 2, TestSupport::DalenWord(0x0A05));
    usb.Answer(0x61, 35, 117, TestSupport::DalenWord(0x100));
    DalenDevice device;
    device.SetDriver(&usb);
    quint32 bits = 0;
    bool set = false;
    EXPECT_TRUE(device.ReadConnectionBits(bits));
    EXPECT_EQ(bits, 0x0A05u);
    EXPECT_TRUE(device.ReadOutputStatus(set));
    EXPECT_TRUE(set);
    EXPECT_TRUE(device.WriteSensorId(4, 0x4E2B));
    EXPECT_EQ(usb.Sent(0x02)[0].data, QByteArray("\x2B\x4E", 2));
}

TEST(DalenDevice, StopWhileIdleSendsTheRequestAndReturns)
{
    DalenFakeUsb usb;
    DalenDevice device;
    device.SetDriver(&usb);
    EXPECT_TRUE(device.StopSampling());
    const QList<DalenFakeUsb::Request> all = usb.All();
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all[0].request, 0x83);
    EXPECT_FALSE(device.IsSampling());
}

TEST(DalenDevice, StreamFillsTheRingAndStopWaitsForItToRunDry)
{
    DalenFakeUsb usb;
    DalenDevice device;
    device.SetDriver(&usb);
    usb.QueueChunk(QByteArray("\xC3\x04\x04\x00", 4));
    usb.QueueChunk(QByteArray("\x01\x02\x03\x04", 4));
    EXPECT_TRUE(device.StartSampling(7));
    ASSERT_EQ(usb.Sent(0x82).size(), 1);
    EXPECT_EQ(usb.Sent(0x82)[0].value, 7);
    EXPECT_EQ(usb.resets, QList<quint8>{0x82});
    ASSERT_TRUE(TestSupport::WaitFor([&] { return device.StreamBytes() == 8; }));
    QByteArray taken(8, '\0');
    int received = 0;
    EXPECT_TRUE(device.ReadStream(taken.data(), 8, &received));
    EXPECT_EQ(received, 8);
    EXPECT_EQ(taken, QByteArray("\xC3\x04\x04\x00\x01\x02\x03\x04", 8));
    // While sampling an empty ring still reads as true.
    EXPECT_TRUE(device.ReadStream(taken.data(), 8, &received));
    EXPECT_EQ(received, 0);

    EXPECT_TRUE(device.StopSampling());
    EXPECT_FALSE(device.IsSampling());
    EXPECT_FALSE(device.IsStopPending());
    EXPECT_FALSE(device.ReadStream(taken.data(), 8, &received));
}

TEST(DalenDevice, AFullRingDropsTheReadAndEndsTheRun)
{
    DalenFakeUsb usb;
    DalenDevice device;
    device.SetDriver(&usb);
    // 16 reads of 16384 bytes hold 262144; the sixteenth would reach the reserved margin.
    for (int i = 0; i < 16; ++i)
        usb.QueueChunk(QByteArray(DalenDevice::ReadBufferSize, char(i)));
    device.StartSampling(0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !device.IsSampling(); }));
    EXPECT_TRUE(device.Overflowed());
    EXPECT_FALSE(device.ReadFailed());
    EXPECT_EQ(device.StreamBytes(), 15 * DalenDevice::ReadBufferSize);

    // The next run starts clean.
    device.StartSampling(0);
    EXPECT_FALSE(device.Overflowed());
    EXPECT_EQ(device.StreamBytes(), 0);
    device.StopSampling();
}

TEST(DalenDevice, AFailedBulkReadEndsSamplingWithReadError)
{
    DalenFakeUsb usb;
    usb.failWhenEmpty = true;
    DalenDevice device;
    device.SetDriver(&usb);
    device.StartSampling(0);
    ASSERT_TRUE(TestSupport::WaitFor([&] { return !device.IsSampling(); }));
    EXPECT_TRUE(device.ReadFailed());
    EXPECT_FALSE(device.Overflowed());
}

} // namespace
