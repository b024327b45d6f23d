// The Corvi back-end: the set-up commands built from its sensors, the record stream, single
// reads and sample periods, over a serial port that keeps what was written.
#include "backends/corvi_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_trigger_state.h"
#include "tests/backends/legacy_rig.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"

#include <QtEndian>

#include <vector>

namespace CorviInterfaceTests {

using RootErrors = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;

QByteArray CorviWord(int w)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<qint16>(qint16(w), bytes.data());
    return bytes;
}

class CorviInterfaceTest : public LegacyRig::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        CorviInterface::SetDefaultSleep([this](int ms) { pauses.append(ms); });
        interface = std::make_unique<CorviInterface>();
        interface->SetSerialPort(&port);
    }
    void TearDown() override
    {
        interface.reset();
        CorviInterface::SetDefaultSleep(nullptr);
        Fixture::TearDown();
    }
    void Start()
    {
        ASSERT_TRUE(interface->PrepareSampling());
        ASSERT_TRUE(interface->StartSampling(VarnicInterface::NoStartFrame));
    }

    LegacyRig::Port port;
    std::unique_ptr<CorviInterface> interface;
    QList<int> pauses;
};

TEST_F(CorviInterfaceTest, ConfigurationCommandsFollowTheSensors)
{
    const QByteArray triggerOff("\x13\x00\x00\x00\x00", 5);
    struct Case {
        const char* name;
        QList<QPair<int, int>> sensors; // channel, sensor id
        QByteArray channels;
        QByteArray timing;
        QByteArray rotary;
    };
    const std::vector<Case> cases = {
        {"nothing",
         {},
         QByteArray("\x11\x00\x00", 3),
         QByteArray("\x12\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"two analog inputs at 10 Hz",
         {{0, 230}, {1, 230}},
         QByteArray("\x11\x05\x00", 3),
         QByteArray("\x12\x00\x01\x86\xA0\x00\x00\x00\x01\x00\x00\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"gain 100 on input 3 falls back to gain 1",
         {{2, 231}},
         QByteArray("\x11\x10\x00", 3),
         QByteArray("\x12\x00\x01\x86\xA0\x00\x00\x00\x01\x00\x00\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"gain 100 on input 1 falls back to gain 10",
         {{0, 231}},
         QByteArray("\x11\x02\x00", 3),
         QByteArray("\x12\x00\x01\x86\xA0\x00\x00\x00\x01\x00\x00\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"event input only",
         {{4, 1128}},
         QByteArray("\x11\x00\x08", 3),
         QByteArray("\x12\x00\x00\x00\x64\x00\x00\x00\x00\x00\x00\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"event input beside an analog input",
         {{0, 230}, {3, 1128}},
         QByteArray("\x11\x01\x04", 3),
         QByteArray("\x12\x00\x00\x00\x64\x00\x00\x03\xE8\x00\x00\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"motion sensor reloads every 50 ms",
         {{3, 21130}},
         QByteArray("\x11\x00\x80", 3),
         QByteArray("\x12\x00\x00\x00\x64\x00\x00\x00\x00\x01\xF3\x00", 12),
         QByteArray("\x14\x00", 2)},
        {"encoder on both inputs",
         {{3, 1131}},
         QByteArray("\x11\x00\x30", 3),
         QByteArray("\x12\x00\x01\x86\xA0\x00\x00\x00\x01\x00\x00\x00", 12),
         QByteArray("\x14\x01", 2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interface = std::make_unique<CorviInterface>();
        interface->SetSerialPort(&port);
        for (const auto& sensor : c.sensors)
            ASSERT_NE(Plug(*interface, sensor.first, sensor.second), nullptr);
        port.writes.clear();
        ASSERT_TRUE(interface->PrepareSampling());
        EXPECT_EQ(port.writes, (QList<QByteArray>{triggerOff, c.channels, c.timing, c.rotary}));
    }
}

TEST_F(CorviInterfaceTest, GainsTheInputCannotTakeAreSetBack)
{
    struct Case {
        int channel;
        int gainCode;
        double value; // of word 1000
    };
    for (const Case& c : {Case{2, 0, 1000 / 3276.8}, Case{0, 1, 1000 / 3276.8 / 10}}) {
        SCOPED_TRACE(c.channel);
        interface = std::make_unique<CorviInterface>();
        interface->SetSerialPort(&port);
        VarnicSensor* sensor = Plug(*interface, c.channel, 231);
        sensor->SetGain1(2);
        Start();
        EXPECT_EQ(sensor->GetGain1(), c.gainCode);
        port.rx = QByteArray(1, '\x10') + CorviWord(1000);
        interface->PollForData();
        EXPECT_DOUBLE_EQ(Latest(sensor), c.value);
    }
}

TEST_F(CorviInterfaceTest, RecordsBecomeSamplesEventsAndCounts)
{
    VarnicSensor* analog = Plug(*interface, 1, 230);
    VarnicSensor* encoder = Plug(*interface, 3, 1131);
    Start();
    // One analog word, then the encoder's two inputs: their difference is one count.
    port.rx = QByteArray(1, '\x10') + CorviWord(-6554) + CorviWord(700) + CorviWord(-300);
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(analog), -6554 / 3276.8);
    EXPECT_DOUBLE_EQ(Latest(encoder), 1000.0);

    // Both inputs fall in one record: two edges at the same time.
    port.rx = QByteArray("\x2C\x00\x00\x30\x39", 5);
    interface->PollForData();
    ASSERT_EQ(edges.size(), 2);
    EXPECT_EQ(edges[0].channel, interface->Channels()[3]);
    EXPECT_EQ(edges[1].channel, interface->Channels()[4]);
    EXPECT_DOUBLE_EQ(edges[0].seconds, 1.2345);
    EXPECT_DOUBLE_EQ(edges[1].seconds, 1.2345);
    EXPECT_FALSE(edges[0].high);
    EXPECT_FALSE(edges[1].high);
}

TEST_F(CorviInterfaceTest, MotionReadingsGoToTheFirstDigitalInput)
{
    VarnicSensor* motion = Plug(*interface, 3, 21130);
    Start();
    port.rx = QByteArray("\x51\xC3\x50\x00\x00\x00\x00", 7);
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(motion), 50000.0);
}

TEST_F(CorviInterfaceTest, OverflowAndReadFailuresStopTheRunWithErrorThree)
{
    struct Case {
        const char* name;
        QByteArray stream;
        bool failRead;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"overflow record", QByteArray("\x62\x10\x00\x01", 4), false,
         "Corvi hardware overflow error"},
        {"failed read", QByteArray(), true, "Corvi driver overflow error"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interface = std::make_unique<CorviInterface>();
        interface->SetSerialPort(&port);
        Plug(*interface, 0, 230);
        Start();
        RootErrors errors(Root().ErrorOccurred);
        TestSupport::LogCapture log;
        port.writes.clear();
        port.rx = c.stream;
        port.failReads = c.failRead;
        interface->PollForData();
        port.failReads = false;
        ASSERT_EQ(errors.Count(), 1);
        EXPECT_EQ(errors.Last().args.Code, 3);
        EXPECT_TRUE(log.Has(QString::fromLatin1(c.line)));
        EXPECT_TRUE(port.writes.contains(QByteArray(1, '\x22')));
    }
}

TEST_F(CorviInterfaceTest, HardwareTriggerLevelInDeviceCounts)
{
    Plug(*interface, 0, 230);
    VarnicSensor* gate = Plug(*interface, 3, 1128);
    ASSERT_EQ(gate->SetPeriod(0.001), 0);
    VarnicTriggerState& trigger = Root().TriggerState();
    ASSERT_TRUE(trigger.SetTrigger(2, gate->Measurements()[0], true, 2.0, 0.0, 1.0));
    port.writes.clear();
    ASSERT_TRUE(interface->PrepareSampling());
    // Channel number = analog entries before it (1), rising edge, trunc(2 × 204.7) = 409.
    EXPECT_EQ(port.writes.last(), QByteArray("\x13\x01\x01\x01\x99", 5));
}

TEST_F(CorviInterfaceTest, SingleReadRequestsOneRecord)
{
    VarnicSensor* analog = Plug(*interface, 2, 230);
    port.peer = [](LegacyRig::Port& p, const QByteArray& bytes) {
        if (bytes == QByteArray(1, '\x27'))
            p.rx.append(QByteArray(1, '\x10') + CorviWord(3277));
    };
    const double value = interface->ReadSingleValue(analog->Measurements()[0]);
    EXPECT_DOUBLE_EQ(value, 3277 / 3276.8);
    EXPECT_EQ(pauses, QList<int>{50});
}

TEST_F(CorviInterfaceTest, SamplePeriodLimits)
{
    struct Case {
        const char* name;
        QList<int> analogChannels;
        double requested;
        double expected;
    };
    const std::vector<Case> cases = {
        {"two analogs at 50 µs", {0, 1}, 0.00005, 0.0001},
        {"one analog at 50 µs", {0}, 0.00005, 0.00005},
        {"one analog below 50 µs", {2}, 0.00001, 0.00005},
        {"an hour at most", {0}, 7200.0, 3600.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        interface = std::make_unique<CorviInterface>();
        QList<VarnicSensor*> plugged;
        for (int channel : c.analogChannels)
            plugged.append(Plug(*interface, channel, 230));
        EXPECT_NEAR(interface->ConvertValue(plugged.first(), c.requested, false), c.expected,
                    1e-12);
    }
}

TEST_F(CorviInterfaceTest, WithoutAPortNothingWorks)
{
    CorviInterface detached;
    VarnicSensor* sensor = Plug(detached, 0, 230);
    EXPECT_FALSE(detached.PrepareSampling());
    EXPECT_FALSE(detached.StartSampling(VarnicInterface::NoStartFrame));
    EXPECT_FALSE(detached.ConnectToDevice(QString()));
    EXPECT_EQ(detached.ReadSingleValue(sensor->Measurements()[0]), 0.0);
    EXPECT_EQ(detached.GetSerialPort(), nullptr);
}

} // namespace CorviInterfaceTests
