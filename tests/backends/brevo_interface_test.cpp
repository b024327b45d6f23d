// The Brevo back-end: the configuration block built from its sensors, the record stream, single
// reads, sample periods and the signal output, over a serial port answering like the device.
#include "backends/brevo_driver.h"
#include "backends/brevo_interface.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_output.h"
#include "tests/backends/legacy_rig.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"

#include <QtEndian>

#include <cstring>
#include <vector>

namespace BrevoInterfaceTests {

using RootErrors = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;

// Encodes one sample word as the device sends it: signed 16 bits, high byte first, so -3277
// becomes F3 33. The tests turn words into volts by dividing by 3276.8, which makes 16384 read 5
// V. Values outside -32768 to 32767 would be cut by the cast.
QByteArray BrevoWord(int w)
{
    QByteArray bytes(2, '\0');
    qToBigEndian<qint16>(qint16(w), bytes.data());
    return bytes;
}

class BrevoInterfaceTest : public LegacyRig::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        interface = std::make_unique<BrevoInterface>();
        auto driver = std::make_unique<BrevoSerialDriver>(&port);
        // Replaces the driver's waiting with nothing, so that retries and pauses cost the tests no
        // time.
        driver->SetSleep([](int) {});
        interface->SetSerialPort(&port);
        interface->SetBrevoDriver(std::move(driver));
        // The device acknowledges every data phase with a zero status byte.
        port.peer = [this](LegacyRig::Port& p, const QByteArray& bytes) {
            // The fake device tells writes apart by size: a configuration block has 32 bytes, a
            // command has six. Other commands, such as start and stop, get no answer.
            if (bytes.size() == BrevoInterface::ConfigurationSize) {
                configurations.append(bytes);
                p.rx.append(refuseConfiguration ? '\x01' : '\0');
            } else if (bytes.size() == 6 && quint8(bytes[0]) == 0x08) {
                // Empty unless a test sets it, in which case a single read finds nothing on the
                // port.
                p.rx.append(singleReply);
            }
        };
    }
    void TearDown() override
    {
        // The interface goes before the base fixture is taken down, while the port it points to
        // still exists.
        interface.reset();
        Fixture::TearDown();
    }

    // Builds the block without sending it, so it also works on an interface that has no port or
    // driver. An empty result means that BuildConfiguration refused the sensors.
    QByteArray Configure()
    {
        quint8 block[BrevoInterface::ConfigurationSize];
        if (!interface->BuildConfiguration(block))
            return QByteArray();
        return QByteArray(reinterpret_cast<const char*>(block), BrevoInterface::ConfigurationSize);
    }
    // Starts a run: the configuration, then CDB 0x02 that lets stream reads through.
    void Start()
    {
        // A failed ASSERT leaves only this helper, not the test that called it, so the test would
        // carry on without a running stream.
        ASSERT_TRUE(interface->PrepareSampling());
        ASSERT_TRUE(interface->StartSampling(VarnicInterface::NoStartFrame));
    }

    // Declared before the interface, and therefore destroyed after it; the interface and its
    // driver hold plain pointers to this port.
    LegacyRig::Port port;
    std::unique_ptr<BrevoInterface> interface;
    // Collects each configuration block that arrives, refused ones included, so its size is the
    // number of attempts.
    QList<QByteArray> configurations;
    bool refuseConfiguration = false;
    QByteArray singleReply;
};

TEST_F(BrevoInterfaceTest, ConfigurationBlockFollowsTheSensors)
{
    struct Case {
        const char* name;
        QList<QPair<int, int>> sensors;         // channel, sensor id
        // Only the offsets listed are compared. A mistake in another byte shows up only if it
        // upsets the checksum.
        std::vector<std::pair<int, int>> bytes; // offset, value
        // Stays at 100000 µs even where the tick changes. Bytes 6 to 9 hold the tick in µs and
        // bytes 10 to 13 the ticks per sample, both high byte first: with an event input the tick
        // is 100 and the count 0x03E8, or 1000, which again makes 100000 µs.
        int basePeriodUs;
    };
    // Byte 2 counts the analog entries and the bytes before it pack their codes, three bits each,
    // with the last entry lowest. Codes 1 and 2 give 001 010, or 0x0A; the monitor's 5 and 4 give
    // 101 100, or 0x2C. Byte 3 has two gain bits per input: gain 100 is the value 2, so it reads
    // 0x02 for the first input and 0x20 for the third.
    const std::vector<Case> cases = {
        {"no sensors",
         {},
         {{0, 0},
          {1, 0},
          {2, 0},
          {6, 0},
          {7, 0},
          {8, 0},
          {9, 0},
          {10, 0},
          {11, 0},
          {12, 0},
          {13, 0},
          {14, 0},
          {15, 1}},
         100000},
        {"inputs 2 and 3",
         {{1, 230}, {2, 230}},
         // codes 1 then 2; base tick 100000 µs (10 Hz), one tick per sample
         {{0, 0x00},
          {1, 0x0A},
          {2, 2},
          {3, 0},
          {6, 0x00},
          {7, 0x01},
          {8, 0x86},
          {9, 0xA0},
          {13, 1}},
         100000},
        {"output monitor", {{3, 20302}}, {{0, 0x00}, {1, 0x2C}, {2, 2}}, 100000},
        {"gain 100 on the first input", {{0, 231}}, {{0, 0}, {1, 0}, {2, 1}, {3, 2}}, 100000},
        {"gain 100 on the third input", {{2, 231}}, {{1, 2}, {2, 1}, {3, 0x20}}, 100000},
        {"range doubler takes the monitor code first and ends the visit at input 3",
         {{0, 20129}, {4, 230}},
         {{0, 0x00}, {1, 0x28}, {2, 2}},
         100000},
        {"event input switches to 100 µs ticks",
         {{0, 230}, {5, 1128}},
         {{2, 1},
          {4, 0x01},
          {6, 0},
          {7, 0},
          {8, 0},
          {9, 100},
          {10, 0},
          {11, 0},
          {12, 0x03},
          {13, 0xE8}},
         100000},
        {"event input alone has no ticks",
         {{6, 1128}},
         {{2, 0}, {4, 0x02}, {9, 100}, {13, 0}},
         100000},
        {"motion sensor on inputs 1-2 marks the first input",
         {{5, 21130}},
         {{5, 0x01}, {9, 100}, {14, 0x00}, {15, 251}},
         100000},
        {"encoder counts on both inputs", {{7, 1131}}, {{4, 0xC0}, {16, 0x0C}}, 100000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The old interface is reset explicitly because make_unique builds the new one before the
        // assignment destroys the old one, so for a moment both exist.
        interface->ResetInterface();
        interface = std::make_unique<BrevoInterface>();
        for (const auto& sensor : c.sensors)
            ASSERT_NE(Plug(*interface, sensor.first, sensor.second), nullptr) << sensor.second;
        const QByteArray block = Configure();
        ASSERT_EQ(block.size(), 32);
        for (const auto& expected : c.bytes)
            EXPECT_EQ(quint8(block[expected.first]), expected.second) << "byte " << expected.first;
        // The block carries a byte that brings the sum of all 32 to 0xFF in its low eight bits. If
        // the other 31 end in 0xB3, that byte has to be 0x4C. Any change to the layout must keep
        // this sum.
        unsigned sum = 0;
        for (char b : block)
            sum += quint8(b);
        EXPECT_EQ(sum & 0xFF, 0xFFu) << "checksum";
        EXPECT_EQ(interface->BasePeriodUs(), c.basePeriodUs);
    }
}

TEST_F(BrevoInterfaceTest, ThreeRangeDoublersAreRefusedWithoutWritingPastTheTable)
{
    // Each doubler delivers two values and so takes two entries; three of them would need six.
    for (int channel : {0, 1, 2})
        ASSERT_NE(Plug(*interface, channel, 20129), nullptr);
    EXPECT_TRUE(Configure().isEmpty());
    // The refused build must also leave its entry count within the table, not just report failure.
    EXPECT_LE(interface->AnalogEntryCount(), BrevoInterface::MaxAnalogEntries);
    EXPECT_FALSE(interface->PrepareSampling());
    // The refusal comes before any traffic, so the device never sees a partial block.
    EXPECT_TRUE(configurations.isEmpty());

    // With one doubler gone four entries remain. They fit, and the same interface recovers without
    // being rebuilt.
    interface->RemoveSensor(interface->Channels()[2], false, false, nullptr);
    EXPECT_TRUE(interface->PrepareSampling());
    EXPECT_EQ(configurations.size(), 1);
}

TEST_F(BrevoInterfaceTest, ConfigurationIsTriedThreeTimes)
{
    Plug(*interface, 0, 230);
    refuseConfiguration = true;
    EXPECT_FALSE(interface->PrepareSampling());
    // Each attempt sends the whole block again and gets the status byte 0x01 back; after the third
    // the interface gives up.
    EXPECT_EQ(configurations.size(), 3);
}

TEST_F(BrevoInterfaceTest, SampleRecordsSplitAcrossPollsAreCompleted)
{
    VarnicSensor* first = Plug(*interface, 1, 230);
    VarnicSensor* monitor = Plug(*interface, 3, 20302);
    Start();
    // Codes 1, then 5 and 4 of the monitor: three words a record.
    const QByteArray record =
        QByteArray(1, '\x10') + BrevoWord(16384) + BrevoWord(-3277) + BrevoWord(6554);
    // A record is seven bytes here, a header and three words. The first four end in the middle of
    // the second word, so the first sensor's word is already complete, yet no value may be
    // delivered until the whole record is there.
    port.rx = record.left(4);
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(first), 0.0);
    EXPECT_DOUBLE_EQ(Latest(monitor), 0.0);
    // The rest, and the start of the next record, which waits in turn.
    port.rx = record.mid(4) + record.left(2);
    // This poll sees the last three bytes of the first record and two of the next. It must join
    // the three to the four kept from before and keep the two in turn.
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(first), 16384 / 3276.8);
    EXPECT_DOUBLE_EQ(Latest(monitor, 0), -3277 / 3276.8);
    // The monitor's second value has its own scale of 0.05 per volt: 6554 is about 2 V and reads
    // about 0.1.
    EXPECT_DOUBLE_EQ(Latest(monitor, 1), 6554 * 0.05 / 3276.8);
}

TEST_F(BrevoInterfaceTest, RangeDoublerDoublesItsFirstValue)
{
    VarnicSensor* doubler = Plug(*interface, 0, 20129);
    Start();
    port.rx = QByteArray(1, '\x10') + BrevoWord(3276) + BrevoWord(-1638);
    interface->PollForData();
    // Only the first word is doubled: 3276 gives about 2 V instead of 1 V, while -1638 stays at
    // about -0.5 V.
    EXPECT_DOUBLE_EQ(Latest(doubler, 0), 2 * 3276 / 3276.8);
    EXPECT_DOUBLE_EQ(Latest(doubler, 1), -1638 / 3276.8);
}

TEST_F(BrevoInterfaceTest, EventRecordsDispatchChangedEventInputsOnly)
{
    Plug(*interface, 5, 1128);
    Plug(*interface, 7, 1128);
    Start();
    // All inputs start high. Inputs 1, 2 and 3 fall 2.5 s in, input 2 has no sensor and is not
    // reported; then all rise again 1 ms later.
    port.rx = QByteArray("\x28\x00\x00\x61\xA8", 5) + QByteArray("\x2F\x00\x00\x61\xB2", 5);
    // The low bits of an event header are the input levels, with channel 5 in bit 0: 0x28 has the
    // lowest three clear, 0x2F has them set. The four bytes after it are the time in 100 µs ticks,
    // high byte first, so 0x61A8 is 25000 ticks or 2.5 s and 0x61B2 is ten ticks later.
    interface->PollForData();
    struct Expected {
        int channel;
        double seconds;
        bool high;
    };
    const std::vector<Expected> expected = {
        {5, 2.5, false}, {7, 2.5, false}, {5, 2.501, true}, {7, 2.501, true}};
    // Two records with three changed inputs each would make six edges; the input without a sensor
    // drops out of both, which leaves four. Within a record the lower channel comes first.
    ASSERT_EQ(size_t(edges.size()), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(edges[int(i)].channel, interface->Channels()[expected[i].channel]) << i;
        EXPECT_DOUBLE_EQ(edges[int(i)].seconds, expected[i].seconds) << i;
        EXPECT_EQ(edges[int(i)].high, expected[i].high) << i;
    }
}

TEST_F(BrevoInterfaceTest, OverflowStopsTheRunWithErrorThree)
{
    VarnicSensor* sensor = Plug(*interface, 0, 230);
    Start();
    RootErrors errors(Root().ErrorOccurred);
    TestSupport::LogCapture log;
    // The byte 0x62 reports the overflow and stands between two good records. The one before it
    // still counts, and the one after it must be thrown away, so the sensor stays at 100 and never
    // shows 200.
    port.rx = QByteArray(1, '\x10') + BrevoWord(100) + QByteArray(1, '\x62') +
              QByteArray(1, '\x10') + BrevoWord(200);
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), 100 / 3276.8);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last().args.Code, 3);
    EXPECT_TRUE(log.Has(QStringLiteral("Brevo hardware overflow error")));
    // The run is ended on the device too: the last thing written is command 0x05, the stop.
    EXPECT_EQ(port.writes.last(), QByteArray("\x05\0\0\0\0\0", 6));
}

TEST_F(BrevoInterfaceTest, UnknownBytesAreSkippedOneAtATime)
{
    VarnicSensor* sensor = Plug(*interface, 0, 230);
    Start();
    // None of the seven leading bytes begins a record that the parser knows, so the reading
    // arrives only if it finds the 0x10 header again by itself. The word is the lowest possible
    // one, -10 V.
    port.rx = QByteArray("\x00\x33", 2) + QByteArray("\xF1\x01\x02\x03\x04", 5) +
              QByteArray(1, '\x10') + BrevoWord(-32768);
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), -32768 / 3276.8);
}

TEST_F(BrevoInterfaceTest, StreamReadsAreIgnoredWhileNotSampling)
{
    VarnicSensor* sensor = Plug(*interface, 0, 230);
    // Configured but not started: command 0x02 has not been sent, so the complete record waiting
    // on the port must not reach the sensor.
    ASSERT_TRUE(interface->PrepareSampling());
    port.rx = QByteArray(1, '\x10') + BrevoWord(1000);
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), 0.0);
}

TEST_F(BrevoInterfaceTest, SingleReadConfiguresOneEntryAndReadsItsReply)
{
    VarnicSensor* monitor = Plug(*interface, 3, 20302);
    // The reply is padded to 32 bytes, one header, two words and 27 zeros, because the read
    // command asks for 0x20 bytes.
    singleReply = QByteArray(1, '\x10') + BrevoWord(3277) + BrevoWord(-6554) + QByteArray(27, '\0');
    interface->ReadSingleValue(monitor->Measurements()[0]);
    ASSERT_EQ(configurations.size(), 1);
    const QByteArray block = configurations.first();
    // One measurement is asked for, but both of the monitor's codes, 5 and 4, are configured, and
    // both of its values are updated from the reply.
    EXPECT_EQ(block.left(3), QByteArray("\x00\x2C\x02", 3));
    // A single read uses a tick of 0x2710, or 10000 µs, and one tick per sample, not the 100000 µs
    // of a normal run.
    EXPECT_EQ(block.mid(6, 8), QByteArray("\x00\x00\x27\x10\x00\x00\x00\x01", 8));
    EXPECT_EQ(port.writes.last(), QByteArray("\x08\x20\x00\x00\x20\x00", 6));
    EXPECT_DOUBLE_EQ(Latest(monitor, 0), 3277 / 3276.8);
    EXPECT_DOUBLE_EQ(Latest(monitor, 1), -6554 / 3276.8);

    VarnicSensor* digital = Plug(*interface, 6, 1128);
    EXPECT_EQ(interface->ReadSingleValue(digital->Measurements()[0]), 0.0);
    // A digital sensor has no analog entry to read, so the call returns zero without sending
    // another configuration.
    EXPECT_EQ(configurations.size(), 1);
}

TEST_F(BrevoInterfaceTest, SamplePeriodLimits)
{
    struct Case {
        const char* name;
        QList<QPair<int, int>> sensors;
        int asking; // index into sensors
        double requested;
        double expected;
    };
    // The lower limit depends on what is plugged in: 4 µs for one analog sensor, 10 µs for two, 25
    // ms for two motion sensors. Fractions of a microsecond are cut, not rounded: 1234.5678 µs
    // becomes 1234 µs.
    const std::vector<Case> cases = {
        {"one analog at 10 µs", {{0, 230}}, 0, 0.00001, 0.00001},
        {"one analog below 4 µs", {{0, 230}}, 0, 0.000001, 0.000004},
        {"two analogs below 10 µs", {{0, 230}, {1, 230}}, 0, 0.000004, 0.00001},
        {"an hour at most", {{0, 230}}, 0, 5000.0, 3600.0},
        {"cut to whole µs", {{0, 230}}, 0, 0.0012345678, 0.001234},
        {"two motion sensors at 25 ms", {{5, 21130}, {7, 21130}}, 0, 0.01, 0.025},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh interface for each case, since sensors left over from the case before would
        // raise the limit.
        interface = std::make_unique<BrevoInterface>();
        QList<VarnicSensor*> plugged;
        for (const auto& sensor : c.sensors)
            plugged.append(Plug(*interface, sensor.first, sensor.second));
        EXPECT_NEAR(interface->ConvertValue(plugged[c.asking], c.requested, false), c.expected,
                    1e-12);
    }
    BrevoInterface other;
    VarnicSensor* elsewhere = Plug(other, 0, 230);
    // A sensor that sits on another interface gets 0.0, not a limited period.
    EXPECT_EQ(interface->ConvertValue(elsewhere, 0.1, false), 0.0);
}

TEST_F(BrevoInterfaceTest, RangeDoublerRaisesAndRestoresTheVoltageLimit)
{
    VarnicOutput* output = interface->Channels()[BrevoInterface::OutputChannel]->GetOutput();
    ASSERT_NE(output, nullptr);
    QList<double> limits;
    struct Watcher : ZEventHandlerHost {
        QList<double>* limits;
        void OnLimit(Kestrom::IOutput&, Kestrom::VoltageLimitChangedEventArgs& args)
        {
            limits->append(args.Limit);
        }
    } watcher;
    watcher.limits = &limits;
    output->voltageLimitChanged.AddDelegate(&watcher, &Watcher::OnLimit);
    Plug(*interface, 1, 20129);
    Kestrom::SensorEventArgs args(interface->Channels()[1]->GetSensor());
    // The events are raised by hand, so the limit follows the notices of the root: up to 10 V when
    // a doubler is added, back to 5 V when it is removed.
    Root().SensorAdded.Raise(Root(), args);
    Root().SensorRemoved.Raise(Root(), args);
    EXPECT_EQ(limits, (QList<double>{10.0, 5.0}));
    // The watcher is a local object, so it has to be detached before it goes out of scope.
    output->voltageLimitChanged.RemoveDelegate(&watcher, &Watcher::OnLimit);
}

TEST_F(BrevoInterfaceTest, OutputSettingsBecomeOutputCommands)
{
    VarnicOutput* output = interface->Channels()[BrevoInterface::OutputChannel]->GetOutput();
    ASSERT_NE(output, nullptr);
    output->SetWaveform(VarnicOutput::WaveSine);
    output->SetFrequency(50.0);
    output->SetAmplitude(2.5);
    // Drops whatever the setters wrote, so that the list below holds only what enabling the output
    // sends.
    port.writes.clear();
    ASSERT_TRUE(output->SetEnabled(true));
    QList<quint8> opcodes;
    for (const QByteArray& w : port.writes)
        opcodes.append(quint8(w[0]));
    // amplitude, frequency, waveform
    EXPECT_EQ(opcodes, (QList<quint8>{0x0E, 0x0D, 0x0F}));
    // The amplitude is a 12-bit share of 5 V: 2.5 / 5 * 4095 is 2047.5, cut to 0x07FF. The halved
    // 2 V further down gives 1638, or 0x0666.
    EXPECT_EQ(port.writes[0], QByteArray("\x0E\x07\xFF\x00\x00\x00", 6));
    EXPECT_EQ(port.writes[2], QByteArray("\x0F\x00\x00\x00\x00\x00", 6));

    Plug(*interface, 0, 20129);
    port.writes.clear();
    output->SetAmplitude(4.0);
    ASSERT_FALSE(port.writes.isEmpty());
    // Halved while a range doubler is plugged in: 2 V of 5 V.
    EXPECT_EQ(port.writes[0], QByteArray("\x0E\x06\x66\x00\x00\x00", 6));

    port.writes.clear();
    output->SetEnabled(false);
    ASSERT_FALSE(port.writes.isEmpty());
    EXPECT_EQ(port.writes.last(), QByteArray("\x10\0\0\0\0\0", 6));
    // Starts at a value that the check would reject, so the call has to write the reading itself.
    double reading = -1;
    EXPECT_TRUE(interface->ReadOutputStatus(output, 0, reading));
    EXPECT_EQ(reading, 1.0);
    EXPECT_FALSE(interface->ReadOutputStatus(output, 2, reading));
}

TEST_F(BrevoInterfaceTest, WithoutADriverNothingWorks)
{
    BrevoInterface detached;
    VarnicSensor* sensor = Plug(detached, 0, 230);
    EXPECT_FALSE(detached.PrepareSampling());
    EXPECT_FALSE(detached.StartSampling(VarnicInterface::NoStartFrame));
    EXPECT_FALSE(detached.ConnectToDevice(QString()));
    EXPECT_EQ(detached.ReadSingleValue(sensor->Measurements()[0]), 0.0);
    // Nothing to compare here: polling without a port simply has to return.
    detached.PollForData();
    EXPECT_EQ(detached.GetSerialPort(), nullptr);
}

} // namespace BrevoInterfaceTests
