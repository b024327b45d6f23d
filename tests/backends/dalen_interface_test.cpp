// The universal interfaces: the sampling arithmetic, calibration on attach, sensor memory,
// channel rules, the run's batched configuration and the block stream.
#include "backends/dalen_device.h"
#include "backends/dalen_interface.h"
#include "backends/dalen_rules.h"
#include "backends/pelmor_digital_interface.h"
#include "backends/pelmor_sampling.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_output.h"
#include "hardware/model/varnic_trigger_state.h"
#include "tests/backends/dalen_fake_usb.h"
#include "tests/backends/legacy_rig.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/log_capture.h"
#include "tests/support/wait.h"

#include <QDomDocument>
#include <QtEndian>

#include <vector>

namespace DalenInterfaceTests {

using TestSupport::DalenFakeUsb;
using RootErrors = TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::ErrorEventArgs&>;

QByteArray DalenIds(std::initializer_list<int> channels)
{
    QByteArray bytes;
    for (int c : channels)
        bytes.append(char(c));
    return bytes;
}

TEST(DalenRules, SequencesTakeSlotsOfTheirParity)
{
    struct Case {
        const char* name;
        QList<int> inUse;
        QByteArray dalen;
    };
    const std::vector<Case> cases = {
        {"nothing", {}, QByteArray()},
        {"inputs 4 and 9", {4, 9}, DalenIds({4, 9})},
        {"channel 11 brings 14", {11}, DalenIds({11, 14})},
        {"user inputs", {4, 5, 6, 7}, DalenIds({7, 4, 5, 6})},
        {"even-only channels leave odd gaps", {8, 12}, DalenIds({12, 22, 8, 22})},
        {"every channel",
         {4, 5, 6, 7, 8, 9, 10, 11, 12, 13},
         DalenIds({11, 14, 12, 13, 8, 9, 7, 10, 4, 5})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto inUse = [&c](int channel) { return c.inUse.contains(channel); };
        EXPECT_EQ(DalenRules::DalenSequence(inUse), c.dalen);
    }
    EXPECT_EQ(DalenRules::EnmorSequence([](int c) { return c == 5 || c == 2; }), DalenIds({2, 5}));
}

TEST(DalenRules, AnalogPeriods)
{
    struct Case {
        const char* name;
        bool dalen;
        double requested;
        QByteArray sequence;
        bool up;
        double seconds;
        int prescaler;
    };
    const std::vector<Case> cases = {
        {"Enmor 500 µs", false, 0.0005, DalenIds({2}), false, 0.0005, 10},
        {"Enmor 700 ns", false, 7e-7, DalenIds({2}), false, 5e-7, 1},
        {"Enmor 24 µs", false, 24e-6, DalenIds({2, 4}), false, 20e-6, 1},
        {"Enmor 26 µs", false, 26e-6, DalenIds({2, 4}), false, 40e-6, 1},
        {"Enmor 25 µs rounded up", false, 25e-6, DalenIds({2, 4}), true, 40e-6, 1},
        {"Enmor 1.5 µs, two of one parity", false, 1.5e-6, DalenIds({2, 4}), false, 2e-6, 1},
        {"Enmor 1.5 µs, mixed parity", false, 1.5e-6, DalenIds({2, 3}), false, 1e-6, 1},
        {"Enmor zero", false, 0.0, DalenIds({2}), false, 0.0, 1},
        {"Dalen 1 ms, one pair", true, 0.001, DalenIds({4, 9}), false, 0.001, 200},
        {"Dalen 10 µs, one pair", true, 1e-5, DalenIds({4, 9}), false, 1e-5, 10},
        {"Dalen 100 ns, two pairs slows to 1 µs", true, 1e-7, DalenIds({4, 9, 5, 22}), false, 1e-6,
         1},
        {"Dalen with an empty sequence converts one pair", true, 1e-5, QByteArray(), false, 1e-5,
         10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const DalenRules::AnalogTiming timing =
            c.dalen ? DalenRules::DalenPeriod(c.requested, c.sequence.size() / 2, c.up)
                    : DalenRules::EnmorPeriod(c.requested, c.sequence, c.up);
        EXPECT_NEAR(timing.seconds, c.seconds, 1e-15);
        EXPECT_EQ(timing.prescaler, c.prescaler);
    }
}

TEST(DalenRules, SensorBusCaptureWindowHolds512Samples)
{
    struct Case {
        double before, after, period;
        int expectedBefore, expectedAfter;
    };
    for (const Case& c : {Case{0.6, 0.1, 0.001, 512, 0}, Case{0.1, 0.5, 0.001, 100, 412},
                          Case{0.01, 0.02, 0.001, 10, 20}, Case{0.1, 0.1, 0.0, 0, 0}}) {
        const PelmorSampling::PreTriggerCounts window =
            PelmorSampling::PlanPreTrigger(c.before, c.after, c.period);
        EXPECT_EQ(window.pre, c.expectedBefore) << c.before;
        EXPECT_EQ(window.post, c.expectedAfter) << c.after;
    }
}

class DalenInterfaceTest : public LegacyRig::Fixture {
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        clock = std::make_unique<TestSupport::FakeClock>();
    }
    void TearDown() override
    {
        interface.reset();
        clock.reset();
        Fixture::TearDown();
    }
    // An interface of the kind on the fake device, calibration and outputs left out unless
    // the test asks for them.
    DalenInterface& Attach(int kind, bool calibrate = false)
    {
        usb.productId = kind == DalenInterface::DalenKind ? 12 : 14;
        interface = std::make_unique<DalenInterface>(kind);
        interface->SetSleep([this](int ms) { pauses.append(ms); });
        interface->SetCalibrateOnAttach(calibrate);
        interface->SetDriver(&usb);
        usb.ClearLog();
        return *interface;
    }
    // Queues the block on the stream and waits until the ring holds all of it.
    void Stream(const QByteArray& bytes)
    {
        const int before = interface->Device().StreamBytes();
        usb.QueueChunk(bytes);
        ASSERT_TRUE(TestSupport::WaitFor(
            [&] { return interface->Device().StreamBytes() == before + bytes.size(); }));
    }
    static QByteArray Block(int type, const QByteArray& payload)
    {
        QByteArray block(4, '\0');
        block[0] = char(0xC3);
        block[1] = char(type);
        qToLittleEndian<quint16>(quint16(payload.size()), block.data() + 2);
        QByteArray padded = payload;
        while (padded.size() % 4)
            padded.append('\0');
        return block + padded;
    }
    static QByteArray Words16(std::initializer_list<int> words)
    {
        QByteArray bytes;
        for (int w : words) {
            char le[2];
            qToLittleEndian<quint16>(quint16(w), le);
            bytes.append(le, 2);
        }
        return bytes;
    }
    static QByteArray Words32(std::initializer_list<quint32> words)
    {
        QByteArray bytes;
        for (quint32 w : words)
            bytes += TestSupport::DalenWord(w);
        return bytes;
    }

    std::unique_ptr<TestSupport::FakeClock> clock;
    DalenFakeUsb usb;
    std::unique_ptr<DalenInterface> interface;
    QList<int> pauses;
};

TEST_F(DalenInterfaceTest, EnmorCalibrationIsAppliedOnlyWhenEveryValueIsSmall)
{
    struct Case {
        const char* name;
        double vout;
        bool applied;
    };
    for (const Case& c : {Case{"valid", 0.05, true}, Case{"Vout beyond 0.1 V", 0.12, false}}) {
        SCOPED_TRACE(c.name);
        DalenFakeUsb device;
        device.Answer(0xA1, 0xF000, 0xD41F,
                      Words32({0xC0EDBABE, 48, 0, 0}) + TestSupport::DalenDouble(0.01) +
                          TestSupport::DalenDouble(-0.02) + TestSupport::DalenDouble(c.vout) +
                          TestSupport::DalenDouble(0.003));
        TestSupport::LogCapture log;
        DalenInterface enmor(DalenInterface::EnmorKind);
        enmor.Device().SetDriver(&device);
        enmor.Calibrate();
        EXPECT_DOUBLE_EQ(enmor.AdcOffset(0), c.applied ? 0.01 : 0.0);
        EXPECT_DOUBLE_EQ(enmor.AdcOffset(1), c.applied ? -0.02 : 0.0);
        EXPECT_DOUBLE_EQ(enmor.CurrentOffset(), c.applied ? 0.003 : 0.0);
        EXPECT_EQ(log.Has(QStringLiteral("Invalid Enmor calibration data")), !c.applied);
        const QList<DalenFakeUsb::Request> offsets = device.Sent(0x61);
        ASSERT_EQ(offsets.size(), c.applied ? 1 : 0);
        if (c.applied) {
            EXPECT_EQ(offsets[0].value, 8);
            EXPECT_EQ(offsets[0].index, 19);
            EXPECT_EQ(offsets[0].data, TestSupport::DalenWord(50000));
        }
        enmor.Device().SetDriver(nullptr);
    }
}

TEST_F(DalenInterfaceTest, DalenCalibrationGivesTheAdcOffsets)
{
    QByteArray block = Words32({8192000, 8200192}) + QByteArray(96, '\0');
    usb.Answer(0x66, 0, 0, block);
    TestSupport::LogCapture log;
    DalenInterface& dalen = Attach(DalenInterface::DalenKind, true);
    Q_UNUSED(dalen);
    interface->Calibrate();
    EXPECT_NEAR(interface->AdcOffset(0), 0.0, 1e-12);
    EXPECT_NEAR(interface->AdcOffset(1), -0.01, 1e-12);
    EXPECT_TRUE(log.Has(QStringLiteral("ADC0 Calibration: 0.000 mv")));
    EXPECT_TRUE(log.Has(QStringLiteral("ADC1 Calibration: -10.000 mv")));
}

TEST_F(DalenInterfaceTest, DatasheetHeaderBeyond8192BytesIsRetried)
{
    Attach(DalenInterface::DalenKind);
    // 8192 + 1 bytes: one too many.
    usb.Answer(0x01, 0, 0, QByteArray("\x00\x00\x00\x00\x00\x20\x01\x00", 8));
    TestSupport::LogCapture log;
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Sensor"));
    EXPECT_FALSE(interface->ReadDatasheetFromSensor(0, element));
    EXPECT_EQ(log.Count(QStringLiteral("Invalid DS header info")), 5);
    EXPECT_EQ(usb.Sent(0x01).size(), 5);
    EXPECT_EQ(pauses, (QList<int>{100, 100, 100, 100}));
}

TEST_F(DalenInterfaceTest, TwoSensorBusSensorsPluggedAtOnceAreBothIdentified)
{
    Attach(DalenInterface::DalenKind);
    usb.Answer(0x61, 0, 2, TestSupport::DalenWord(0x3));
    usb.Answer(0x01, 0, 0, QByteArray("\x21\x4E", 2));
    usb.Answer(0x01, 1, 0, QByteArray("\x21\x4E", 2));
    pauses.clear();
    interface->PollForConnections();
    int channel0 = 0, channel1 = 0;
    for (const DalenFakeUsb::Request& r : usb.Sent(0x01))
        (r.value == 0 ? channel0 : channel1) += 1;
    EXPECT_EQ(channel0, 4);
    EXPECT_EQ(channel1, 4);
    EXPECT_EQ(pauses.count(100), 2);
    EXPECT_TRUE(interface->Channels()[0]->GetPlugState());
    EXPECT_TRUE(interface->Channels()[1]->GetPlugState());

    // The same word again identifies nothing.
    usb.ClearLog();
    interface->PollForConnections();
    EXPECT_TRUE(usb.Sent(0x01).isEmpty());
}

TEST_F(DalenInterfaceTest, UserInputRefusesASensorWhileAnAlternateChannelHoldsOne)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    bool flag = false;
    EXPECT_TRUE(dalen.CanConnectSensor(4, 230, flag));
    ASSERT_NE(Plug(dalen, 42, 230), nullptr);
    EXPECT_FALSE(dalen.CanConnectSensor(4, 230, flag));
    EXPECT_TRUE(dalen.CanConnectSensor(0, 20001, flag));
    EXPECT_TRUE(dalen.CanConnectSensor(23, 1128, flag));
}

TEST_F(DalenInterfaceTest, ExpansionPortStateIsSavedAndLoaded)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    QDomDocument document;
    QDomElement element = document.createElement(QStringLiteral("Interface"));
    dalen.SetExpansionPort(true);
    dalen.Save(element);
    EXPECT_EQ(element.attribute(QStringLiteral("ExpansionPortIsActive")), QStringLiteral("TRUE"));
    DalenInterface other(DalenInterface::DalenKind);
    other.Load(element);
    EXPECT_TRUE(other.GetExpansionPort());
    dalen.SetExpansionPort(false);
    dalen.Save(element);
    other.Load(element);
    EXPECT_FALSE(other.GetExpansionPort());
}

TEST_F(DalenInterfaceTest, RunConfigurationGoesOutAsOneBatch)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor* first = Plug(dalen, 4, 230);
    VarnicSensor* second = Plug(dalen, 9, 230);
    ASSERT_EQ(first->SetPeriod(0.001), 0);
    ASSERT_EQ(second->SetPeriod(0.001), 0);
    ASSERT_TRUE(dalen.PrepareSampling());
    EXPECT_EQ(dalen.Sequence(), DalenIds({4, 9}));
    const QList<DalenFakeUsb::Request> all = usb.All();
    int cleared = -1;
    for (int i = 0; i < all.size() && cleared < 0; ++i) {
        if (all[i].request == 0x60)
            cleared = i;
    }
    ASSERT_GE(cleared, 0) << "the configuration is cleared first";
    for (int i = cleared + 1; i < all.size(); ++i)
        EXPECT_NE(all[i].request, 0x61) << "no single writes while configuring";
    EXPECT_EQ(usb.Sent(0x65).size(), 1);
    EXPECT_EQ(usb.Sent(0x65)[0].data, DalenIds({4, 9}));
    ASSERT_EQ(usb.Sent(0x62).size(), 1);
    const QByteArray batch = usb.Sent(0x62)[0].data;
    // The pairs hold the 1 ms periods of both channels (code 4, in ns) and gain 1 of input 4.
    const auto hasPair = [&batch](int channel, int code, quint32 value) {
        const QByteArray pair =
            TestSupport::DalenWord(quint32(channel + 65536 * code)) + TestSupport::DalenWord(value);
        for (int i = 0; i + 8 <= batch.size(); i += 8) {
            if (batch.mid(i, 8) == pair)
                return true;
        }
        return false;
    };
    EXPECT_TRUE(hasPair(4, 4, 1000000));
    EXPECT_TRUE(hasPair(9, 4, 1000000));
    EXPECT_TRUE(hasPair(4, 6, 1));
    EXPECT_TRUE(hasPair(4, 11, 200));
    EXPECT_TRUE(hasPair(0, 7, 0)) << "no trigger";
    EXPECT_FALSE(dalen.Device().IsBatching());
}

TEST_F(DalenInterfaceTest, FailedTriggerSetUpLeavesNoBatchBehind)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor* force = Plug(dalen, 0, 20001);
    dalen.Channels()[0]->SetPlugState(true);
    ASSERT_EQ(force->SetPeriod(0.0005), 0);
    ASSERT_TRUE(Root().TriggerState().SetTrigger(2, force->Measurements()[0], true, 1.0, 0.6, 0.1));
    usb.refuseOut.append(0xC6);
    EXPECT_FALSE(dalen.PrepareSampling());
    EXPECT_FALSE(dalen.Device().IsBatching());
    EXPECT_TRUE(dalen.Device().Batch().isEmpty());
    // A later single write goes straight out.
    usb.ClearLog();
    EXPECT_TRUE(dalen.Device().SetGain(4, 10));
    ASSERT_EQ(usb.All().size(), 1);
    EXPECT_EQ(usb.All()[0].request, 0x61);
}

TEST_F(DalenInterfaceTest, TriggerBlockOfASensorBusSensorHolds512Samples)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor* force = Plug(dalen, 0, 20001);
    dalen.Channels()[0]->SetPlugState(true);
    ASSERT_EQ(force->SetPeriod(0.001), 0);
    ASSERT_TRUE(
        Root().TriggerState().SetTrigger(2, force->Measurements()[0], true, 100.0, 0.6, 0.1));
    ASSERT_TRUE(dalen.PrepareSampling());
    QByteArray block;
    for (const DalenFakeUsb::Request& r : usb.Sent(0xC6)) {
        if (!r.in && r.data.size() == 11 && quint8(r.data[0]) == 0x0A &&
            r.data.mid(1) != QByteArray(10, '\0'))
            block = r.data.mid(1);
    }
    ASSERT_EQ(block.size(), 10);
    EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 2), 512);
    EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 4), 0);
    EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 6), 0xFFFF);
    EXPECT_EQ(qFromLittleEndian<quint16>(block.constData() + 8), 0x30);
    EXPECT_TRUE(Root().TriggerState().IsHardwareArmed());
}

class DalenStreamTest : public DalenInterfaceTest {
protected:
    // Input 4 alone: the sequence is 4 and an empty slot; at 1 ms.
    void StartOnInput4()
    {
        DalenInterface& dalen = Attach(DalenInterface::DalenKind);
        sensor = Plug(dalen, 4, 230);
        ASSERT_EQ(sensor->SetPeriod(0.001), 0);
        ASSERT_TRUE(dalen.PrepareSampling());
        ASSERT_TRUE(dalen.StartSampling(VarnicInterface::NoStartFrame));
    }
    VarnicSensor* sensor = nullptr;
};

TEST_F(DalenStreamTest, AnalogBlocksBecomeVolts)
{
    StartOnInput4();
    // 10 − x × 20 / 16384, doubled on the user inputs: 8192 → 0 V, 4096 → 10 V, 12288 → −10 V.
    Stream(Block(4, Words16({8192, 0, 4096, 0})));
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), 10.0);
    // A block arriving in two pieces waits with its header pending.
    const QByteArray next = Block(4, Words16({12288, 0}));
    Stream(next.left(5));
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), 10.0);
    Stream(next.mid(5));
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), -10.0);
}

// Alignment mode 2, the default: the later slot pairs of a row are taken at a later instant
// than the first pair, so their values are moved back to the first pair's instant along the
// line from the slot's previous reading (the first block's first row has none: it is taken
// as it is). Alignment mode 1 gives the later pairs a time offset instead, which is the gap
// the interpolation bridges.
TEST_F(DalenStreamTest, LaterSlotPairsAreInterpolatedToTheFirstPairsInstant)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    for (int input = 4; input < 8; ++input) {
        VarnicSensor* sensor = Plug(dalen, input, 230);
        ASSERT_NE(sensor, nullptr);
        ASSERT_EQ(sensor->SetPeriod(0.001), 0);
    }
    // The sensor of each slot of the conversion sequence, in slot order.
    const QByteArray sequence = dalen.Sequence();
    ASSERT_EQ(sequence.size(), 4);
    VarnicSensor* slot[4] = {};
    for (int k = 0; k < 4; ++k) {
        slot[k] = dalen.Channels()[quint8(sequence[k])]->GetSensor();
        ASSERT_NE(slot[k], nullptr) << k;
    }
    dalen.SetAlignmentMode(1);
    ASSERT_TRUE(dalen.PrepareSampling());
    const double interval = slot[2]->GetTimeOffset();
    EXPECT_EQ(slot[1]->GetTimeOffset(), 0.0);
    EXPECT_EQ(slot[3]->GetTimeOffset(), interval);
    const double period = slot[2]->GetPeriod(true);
    ASSERT_GT(interval, 0.0);
    ASSERT_LT(interval, period);

    dalen.SetAlignmentMode(2);
    ASSERT_TRUE(dalen.PrepareSampling());
    EXPECT_EQ(slot[2]->GetTimeOffset(), 0.0);
    ASSERT_TRUE(dalen.StartSampling(VarnicInterface::NoStartFrame));
    const double weight = 1.0 - interval / period;
    // Raw 8192 is 0 V, 4096 +10 V (user inputs double their volts); two rows of four slots.
    const auto volts = [](int raw) { return (10.0 - raw * 20.0 / 16384.0) * 2.0; };
    Stream(Block(4, Words16({8192, 8192, 8192, 6144, 4096, 4096, 4096, 4096})));
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(slot[0]), volts(4096)) << "the first pair is not moved";
    EXPECT_DOUBLE_EQ(Latest(slot[1]), volts(4096));
    EXPECT_DOUBLE_EQ(Latest(slot[2]), volts(8192) + (volts(4096) - volts(8192)) * weight);
    EXPECT_DOUBLE_EQ(Latest(slot[3]), volts(6144) + (volts(4096) - volts(6144)) * weight);
    // The next block goes on from the last row's readings.
    Stream(Block(4, Words16({4096, 4096, 12288, 12288})));
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(slot[2]), volts(4096) + (volts(12288) - volts(4096)) * weight);
}

TEST_F(DalenStreamTest, StreamErrorsStopTheRun)
{
    struct Case {
        const char* name;
        QByteArray stream;
        int code;
        const char* line;
    };
    const std::vector<Case> cases = {
        {"bad header", QByteArray("\xC4\x04\x04\x00", 4), 3,
         "Invalid Dalen block header 000404c4\n"},
        {"overflow block", Block(8, QByteArray()), 3, nullptr},
        {"sensor disconnect", Block(12, Words32({2})), 2, "Dalen sensor disconnect error: src=2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StartOnInput4();
        RootErrors errors(Root().ErrorOccurred);
        TestSupport::LogCapture log;
        Stream(c.stream);
        interface->PollForData();
        ASSERT_EQ(errors.Count(), 1);
        EXPECT_EQ(errors.Last().args.Code, c.code);
        if (c.line) {
            EXPECT_TRUE(log.Has(QString::fromLatin1(c.line)))
                << log.Texts().join('|').toStdString();
        }
        EXPECT_FALSE(interface->Device().IsSampling());
    }
}

TEST_F(DalenStreamTest, AFailedBulkReadEndsTheRunWithErrorTwo)
{
    StartOnInput4();
    RootErrors errors(Root().ErrorOccurred);
    TestSupport::LogCapture log;
    usb.failWhenEmpty = true;
    ASSERT_TRUE(TestSupport::WaitFor([&] { return interface->Device().ReadFailed(); }));
    interface->PollForData();
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last().args.Code, 2);
    EXPECT_TRUE(log.Has(QStringLiteral("Dalen driver read error")));
}

TEST_F(DalenStreamTest, UnsupportedAndDivisorlessBlocksAreSkipped)
{
    StartOnInput4();
    RootErrors errors(Root().ErrorOccurred);
    TestSupport::LogCapture log;
    // Type 13, then an averaged block whose divisor is 0, then ordinary samples.
    Stream(Block(13, Words32({1})) + Block(9, Words32({0, 100, 100})) +
           Block(11, Words32({0, 4, 1, 2})) + Block(4, Words16({4096, 0})));
    interface->PollForData();
    EXPECT_EQ(errors.Count(), 0);
    EXPECT_EQ(log.Count(QStringLiteral("Unsupported data request: 00040dc3")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("Unsupported data request: 000c09c3")), 1);
    EXPECT_EQ(log.Count(QStringLiteral("Unsupported data request: 00100bc3")), 1);
    EXPECT_DOUBLE_EQ(Latest(sensor), 10.0);
}

TEST_F(DalenStreamTest, AveragedBlocksDivideTheirSums)
{
    StartOnInput4();
    // Sums of four readings of 4096 (10 V) and of the empty slot.
    Stream(Block(9, Words32({4, 16384, 0})));
    interface->PollForData();
    EXPECT_DOUBLE_EQ(Latest(sensor), 10.0);
}

TEST_F(DalenStreamTest, MinuteRecordsOnlyAdvanceTheMinute)
{
    StartOnInput4();
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::DigitalEventArgs&> digital(
        Root().DigitalEvent);
    Stream(Block(5, Words32({quint32(15) << 26})));
    interface->PollForData();
    EXPECT_EQ(digital.Count(), 0);
    Stream(Block(5, Words32({quint32(1) << 26 | 250000})));
    interface->PollForData();
    ASSERT_EQ(digital.Count(), 1);
    EXPECT_EQ(digital.Last().args.ChannelIndex, 24);
}

TEST_F(DalenStreamTest, TriggeredCaptureArrivesWhole)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor* dual = Plug(dalen, 0, 20002);
    dalen.Channels()[0]->SetPlugState(true);
    ASSERT_EQ(dual->SetPeriod(0.001), 0);
    // 300 samples before and 100 after, 16 bytes each: 6400 bytes, more than 4096.
    ASSERT_TRUE(Root().TriggerState().SetTrigger(2, dual->Measurements()[0], true, 1.0, 0.3, 0.1));
    ASSERT_TRUE(dalen.PrepareSampling());
    ASSERT_TRUE(Root().TriggerState().IsHardwareArmed());
    ASSERT_TRUE(dalen.StartSampling(VarnicInterface::NoStartFrame));
    QByteArray result(12, '\0');
    qToLittleEndian<quint32>(1000, result.data() + 6);
    QByteArray capture;
    for (int i = 0; i < 400; ++i)
        capture += TestSupport::DalenDouble(i) + TestSupport::DalenDouble(-i);
    usb.Answer(0xC6, 0, 0, result);
    usb.Answer(0xC6, 0, 0, capture);
    usb.ClearLog();
    Stream(Block(0, QByteArray("\x00\x00\x01\x00", 4)));
    dalen.PollForData();
    QList<QByteArray> commands;
    for (const DalenFakeUsb::Request& r : usb.Sent(0xC6))
        commands.append(r.in ? QByteArray("in") : r.data);
    ASSERT_EQ(commands.size(), 4);
    EXPECT_EQ(commands[0], QByteArray(1, '\x0B'));
    EXPECT_EQ(commands[2], QByteArray("\x0C\x00\xE7\x00\x19", 5)) << "-6400 and 6400";
    EXPECT_DOUBLE_EQ(Latest(dual, 0), 399.0);
    EXPECT_DOUBLE_EQ(Latest(dual, 1), -399.0);
    EXPECT_TRUE(dual->IsStopRequested());
    EXPECT_EQ(usb.Sent(0x83).size(), 1);
}

TEST_F(DalenInterfaceTest, ExpansionPortQueriesFollowTheModel)
{
    struct Case {
        int kind;
        bool ownsExtra;
    };
    for (const Case& c : {Case{DalenInterface::DalenKind, true}, Case{DalenInterface::EnmorKind, false}}) {
        SCOPED_TRACE(c.kind);
        DalenInterface& universal = Attach(c.kind);
        EXPECT_EQ(universal.OwnsExtraSensor(), c.ownsExtra);
        EXPECT_EQ(universal.ExpansionChannelOffset(), 27);
        EXPECT_FALSE(universal.HasActiveExpansionOutput());
    }
    // An output on an expansion line counts while it is switched on.
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicInterfaceChannel* channel = dalen.Channels()[28];
    // Removed (and deleted) by the interface at the end.
    dalen.SetOutput(new VarnicOutput(2), channel);
    EXPECT_TRUE(dalen.HasActiveExpansionOutput());
    channel->DisableOutput();
    EXPECT_FALSE(dalen.HasActiveExpansionOutput());
    dalen.RemoveOutput(channel, false);
}

TEST_F(DalenInterfaceTest, SensorIdsAreWrittenToAnalogInputsOnly)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    EXPECT_TRUE(dalen.WriteSensorId(5, 0x1234));
    EXPECT_FALSE(dalen.WriteSensorId(0, 0x1234)) << "a sensor-bus port";
    EXPECT_FALSE(dalen.WriteSensorId(9, 0x1234)) << "a conversion channel without an input";
    const QList<DalenFakeUsb::Request> writes = usb.Sent(0x02);
    ASSERT_EQ(writes.size(), 1);
    EXPECT_EQ(writes[0].value, 5);
    EXPECT_EQ(writes[0].data, QByteArray("\x34\x12", 2));
}

TEST_F(DalenInterfaceTest, DigitalAdapterConfigurationGoesToTheAdaptersPort)
{
    struct Case {
        int word;
        int length;
        QByteArray bytes;
    };
    const Case cases[] = {
        {2, 1, QByteArray("\x09\x02", 2)},
        {0x215, 2, QByteArray("\x09\x15\x02", 3)},
        {0x0005, 4, QByteArray("\x09\x05\x00\x00\x00", 5)},
    };
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor* sensor = Plug(dalen, 2, 20001);
    for (const Case& c : cases) {
        usb.ClearLog();
        EXPECT_TRUE(dalen.WriteSensorRegister(sensor, c.word, c.length));
        ASSERT_EQ(usb.Sent(0xC6).size(), 1);
        EXPECT_EQ(usb.Sent(0xC6)[0].value, 2);
        EXPECT_EQ(usb.Sent(0xC6)[0].data, c.bytes);
    }
    VarnicSensor elsewhere;
    EXPECT_FALSE(dalen.WriteSensorRegister(&elsewhere, 1, 1)) << "not on this interface";
}

TEST_F(DalenInterfaceTest, AProbeChangeRebuildsTheConversionSequence)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    Plug(dalen, 9, 230);
    EXPECT_TRUE(dalen.Sequence().isEmpty()) << "built no earlier than needed";
    dalen.Channels()[9]->SetProbe(230);
    EXPECT_EQ(dalen.Sequence(), DalenIds({22, 9}));
    Plug(dalen, 4, 230);
    dalen.Channels()[4]->SetProbe(230);
    EXPECT_EQ(dalen.Sequence(), DalenIds({4, 9}));
}

TEST_F(DalenInterfaceTest, SensorBusPortsSendTheModeByteAndPrimeReadOnceSensors)
{
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor* force = Plug(dalen, 1, 20001);
    dalen.Channels()[1]->SetPlugState(true);
    force->SetModeByte(3);
    force->SetPrimingRead(true);
    force->SetZeroOnStart(true);
    usb.Answer(0x21, 1, 0, QByteArray(force->GetRecordLength(), '\0'));
    ASSERT_TRUE(dalen.PrepareSampling());
    const QByteArray batch = usb.Sent(0x62).value(0).data;
    EXPECT_TRUE(batch.contains(TestSupport::DalenWord(1 + 65536u * 13) + TestSupport::DalenWord(3)))
        << "code 13 carries the mode byte";
    ASSERT_EQ(usb.Sent(0x21).size(), 1) << "one priming read";
    EXPECT_EQ(usb.Sent(0x21)[0].value, 1);

    // Without the zero-on-start flag nothing is primed.
    usb.ClearLog();
    force->SetZeroOnStart(false);
    ASSERT_TRUE(dalen.PrepareSampling());
    EXPECT_TRUE(usb.Sent(0x21).isEmpty());
}

TEST_F(DalenInterfaceTest, ATwoPortAdapterSamplesAtItsMotionSensorsPeriod)
{
    RegisterDigitalAdapterInterface();
    DalenInterface& dalen = Attach(DalenInterface::DalenKind);
    VarnicSensor adapter;
    adapter.SetId(1129);
    VarnicInterfaceChannel* port = dalen.Channels()[0];
    adapter.SetInterface(&dalen);
    adapter.AddChannel(port);
    port->SetSensor(&adapter);
    port->SetPlugState(true);
    auto* digital = dynamic_cast<PelmorDigitalInterface*>(Root().GetPelmorDigitalInterface(false));
    ASSERT_NE(digital, nullptr);
    digital->AddAdapter(&adapter, 0);
    VarnicInterfaceChannel* first = digital->ChannelOfAdapter(&adapter, 0);
    ASSERT_NE(first, nullptr);
    VarnicSensor* motion = digital->AddSensorToChannel(first, 21130, true);
    ASSERT_NE(motion, nullptr);
    ASSERT_EQ(motion->SetPeriod(0.05), 0);

    ASSERT_TRUE(dalen.PrepareSampling());
    const QByteArray batch = usb.Sent(0x62).value(0).data;
    EXPECT_TRUE(batch.contains(TestSupport::DalenWord(0 + 65536u * 4) +
                               TestSupport::DalenWord(50000000)))
        << "port 0 samples every 50 ms";
    digital->RemoveSensorsOfAdapter(&adapter);
    port->SetSensor(nullptr);
}

} // namespace DalenInterfaceTests
