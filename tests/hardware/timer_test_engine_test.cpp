// Timer tests: the TimerTest letters, matching gate and pulse events into sequences, the result
// kinds, learning, direction, parity, restart and stop, channel binding, and the custom timer.
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/timer_test_engine.h"
#include "hardware/model/varnic_interface_channel.h"
#include "tests/hardware/sensor_fixture.h"
#include "tests/support/log_capture.h"

using namespace HardwareTest;

namespace {

// The default count lets gate events be written with three values; only pulse count rows give a
// fourth.
struct TimerEvent {
    int type;
    int channel; // index into the fixture's channels
    double time;
    int count = 0;
};

constexpr int B = MacroDigitalEvent::GateBlocked;
constexpr int U = MacroDigitalEvent::GateUnblocked;
constexpr int P = MacroDigitalEvent::PulseCount;

} // namespace

// Drives timer tests through real sensors, fed with hand-written events instead of a running
// interface.
class TimerTestEngineTest : public SensorFixture {
protected:
    void SetUp() override
    {
        SensorFixture::SetUp();
        // Channel ids differ from their places in the list: 2, 1, 5.
        const int ids[] = {2, 1, 5};
        // Digits in a test string pick a channel by its place in the sensor's list, while the G
        // results and the custom timer go by channel ID. With these IDs the two cannot be mixed up
        // unnoticed: B0 means the channel with ID 2.
        for (int id : ids) {
            channels.push_back(std::make_unique<VarnicInterfaceChannel>());
            channels.back()->SetId(id);
        }
    }
    VarnicInterfaceChannel* ChannelAt(int index) { return channels[std::size_t(index)].get(); }

    // A sensor on the three channels whose measurement 7 carries the given attributes.
    VarnicSensor& TimerSensor(const QString& attributes)
    {
        // The sensor is appended and stays owned by the fixture, so the returned reference holds
        // until the end of the test, even when a later call makes the vector grow.
        sensors.push_back(
            Sensor(QStringLiteral("<Sensor ID=\"500\"><Measurement ID=\"7\" %1/></Sensor>")
                       .arg(attributes)));
        // This order is what the digits of the test string refer to. The channels are shared by
        // the sensors of one test.
        sensors.back()->SetChannels({ChannelAt(0), ChannelAt(1), ChannelAt(2)});
        return *sensors.back();
    }
    // Hands the events to the sensor one by one in list order. The time is only data carried by
    // the event, so nothing waits and nothing is sorted.
    void Deliver(VarnicSensor& sensor, const std::vector<TimerEvent>& events)
    {
        for (const TimerEvent& timed : events) {
            MacroDigitalEvent event;
            event.type = timed.type;
            event.channel = ChannelAt(timed.channel);
            event.time = timed.time;
            event.count = timed.count;
            sensor.ProcessDigitalEvent(event);
        }
    }

    // Must stay declared before the sensors: members are destroyed in reverse order, so the
    // sensors go first, while the channels they point to still exist.
    std::vector<std::unique_ptr<VarnicInterfaceChannel>> channels;
    std::vector<std::unique_ptr<VarnicSensor>> sensors;
};

TEST_F(TimerTestEngineTest, SequencesOfEventsGiveTheirResults)
{
    // In an expected point, x is the time given to the result and y its value. B0U0 with a block
    // at 1.0 and an unblock at 1.25 gives (1.25, 0.25). With T1Y1 the same events give the start
    // as x and the end as y, (1.0, 1.25), and with T2Y5 the midpoint for both, 1.125.
    const struct {
        // S2 ends the run after two results: six blocks make three pairs, but only those ending at
        // 2 and 4 report. A3 with Y3 numbers the results 1, 2, 3 and then starts again at 1. I1
        // reports the even-numbered results and I2 the odd ones, while the skipped ones still
        // count, hence 2, 4, 6 at times 4, 8, 12.
        const char* tests;
        // With K1 the last event of a sequence also opens the next, so blocks at 1.0, 2.5 and 4.0
        // give two results of 1.5. A lone B0 with K1 gives none. In the Q1B0B1 row the block at
        // 2.0 is ignored, because item 0 has learned the other gate by then.
        std::vector<TimerEvent> events;
        // G changes the sign of the result by the direction of travel. Going from ID 2 to ID 1
        // gives -0.5 under G1 and 0.5 under G2, and the opposite way gives -0.5 under G2. Y4
        // yields 1 when the sequence ends in a block and 0 when it ends in an unblock.
        QVector<Kestrom::DataPoint> points;
    } cases[] = {
        {"B0U0", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.25, 0.25}}},
        {"b0u0", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.25, 0.25}}},
        // Events that do not fit leave the sequence in progress.
        {"B0B1", {{B, 0, 1.0}, {B, 2, 1.2}, {U, 1, 1.5}, {B, 1, 2.0}}, {{2.0, 1.0}}},
        // Learned channels: the first gate to block is item 0, the second distinct one item 1.
        {"Q1B0B1",
         {{B, 2, 1.0}, {B, 1, 1.5}, {B, 1, 2.0}, {B, 2, 3.0}, {B, 1, 3.25}},
         {{1.5, 0.5}, {3.25, 0.25}}},
        {"B0B0S2",
         {{B, 0, 1}, {B, 0, 2}, {B, 0, 3}, {B, 0, 4}, {B, 0, 5}, {B, 0, 6}},
         {{2, 1}, {4, 1}}},
        {"B0B0A3Y3",
         {{B, 0, 1}, {B, 0, 2}, {B, 0, 3}, {B, 0, 4}, {B, 0, 5}, {B, 0, 6}, {B, 0, 7}, {B, 0, 8}},
         {{2, 1}, {4, 2}, {6, 3}, {8, 1}}},
        // Channel ids 2 then 1.
        {"G1B0B1", {{B, 0, 1.0}, {B, 1, 1.5}}, {{1.5, -0.5}}},
        {"G2B0B1", {{B, 0, 1.0}, {B, 1, 1.5}}, {{1.5, 0.5}}},
        {"G2B1B0", {{B, 1, 1.0}, {B, 0, 1.5}}, {{1.5, -0.5}}},
        {"I1Y3B0B0",
         {{B, 0, 1},
          {B, 0, 2},
          {B, 0, 3},
          {B, 0, 4},
          {B, 0, 5},
          {B, 0, 6},
          {B, 0, 7},
          {B, 0, 8},
          {B, 0, 9},
          {B, 0, 10},
          {B, 0, 11},
          {B, 0, 12}},
         {{4, 2}, {8, 4}, {12, 6}}},
        {"I2Y3B0B0", {{B, 0, 1}, {B, 0, 2}, {B, 0, 3}, {B, 0, 4}}, {{2, 1}}},
        {"B0K1", {{B, 0, 1}, {B, 0, 2}, {B, 0, 3}}, {}},
        {"B0B0K1", {{B, 0, 1.0}, {B, 0, 2.5}, {B, 0, 4.0}}, {{2.5, 1.5}, {4.0, 1.5}}},
        {"B*U*", {{B, 1, 1.0}, {U, 2, 3.0}}, {{3.0, 2.0}}},
        {"Z0Z0", {{B, 0, 1.0}, {U, 0, 1.5}}, {{1.5, 0.5}}},
        {"B0U0T1Y1", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.0, 1.25}}},
        {"B0U0T2Y5", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.125, 1.125}}},
        {"B0U0Y2", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.25, 1.0}}},
        {"B0U0Y4", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.25, 0.0}}},
        {"U0B0Y4", {{U, 0, 1.0}, {B, 0, 1.25}}, {{1.25, 1.0}}},
        {"B0U0Y9", {{B, 0, 1.0}, {U, 0, 1.25}}, {{1.25, 0.0}}},
        // Pulse counts report the count of the expected channel only.
        {"C0", {{P, 0, 1.0, 7}, {P, 1, 2.0, 9}, {P, 0, 3.0, 4}}, {{1.0, 7}, {3.0, 4}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.tests);
        VarnicSensor& sensor =
            TimerSensor(QStringLiteral("TimerTest=\"%1\"").arg(QLatin1String(row.tests)));
        // The recorder listens before the run begins, so the first point cannot be missed.
        StreamRecorder stream(*sensor.FindMeasurementById(7));
        // Starts a new run, which puts the sequence back at its first item.
        ResetMacros(sensor.Macros());
        Deliver(sensor, row.events);
        const QVector<Kestrom::DataPoint> points = stream.Points();
        // This has to be an ASSERT: the loop below indexes the expected points by the number
        // received. A mismatch ends the whole test, so later rows do not run.
        ASSERT_EQ(points.size(), row.points.size());
        for (int i = 0; i < points.size(); ++i) {
            EXPECT_DOUBLE_EQ(points[i].x, row.points[i].x) << i;
            EXPECT_DOUBLE_EQ(points[i].y, row.points[i].y) << i;
        }
    }
}

TEST_F(TimerTestEngineTest, LearnedChannelsFollowTheOrderOfTheFirstBlocks)
{
    VarnicSensor& sensor = TimerSensor(QStringLiteral("TimerTest=\"Q1B0B1\""));
    ResetMacros(sensor.Macros());
    TimerTestEngine& engine = *sensor.FindMeasurementById(7)->GetMacro()->timerTest;
    // In learning mode an item has no channel until a gate blocks, whatever digit follows its
    // letter.
    EXPECT_FALSE(engine.tests[0].bound);
    // The unblock teaches nothing. The block at 1.0 gives item 0 its gate, the repeat at 1.1 is
    // not a new gate, and the block at 1.5 gives item 1 the other.
    Deliver(sensor, {{U, 1, 0.5}, {B, 2, 1.0}, {B, 2, 1.1}, {B, 0, 1.5}});
    EXPECT_EQ(engine.tests[0].channel, ChannelAt(2));
    EXPECT_EQ(engine.tests[1].channel, ChannelAt(0));
    EXPECT_EQ(engine.learnedCount, 2);

    // A new run learns afresh.
    ResetMacros(sensor.Macros());
    EXPECT_EQ(engine.tests[0].channel, nullptr);
    EXPECT_EQ(engine.learnedCount, 0);
}

TEST_F(TimerTestEngineTest, NoEventNoPoint)
{
    VarnicSensor& sensor = TimerSensor(QStringLiteral("TimerTest=\"B0U0\""));
    StreamRecorder stream(*sensor.FindMeasurementById(7));
    ResetMacros(sensor.Macros());
    // Only the first half of the sequence arrives, so the engine is left waiting for the unblock.
    Deliver(sensor, {{B, 0, 1.0}});
    const QByteArray block(4, '\0');
    // A block of sampled data then passes through the macros. It must not complete the waiting
    // sequence, since results come from events alone.
    RunBlock(sensor.Macros(), reinterpret_cast<const quint8*>(block.constData()), block.size(), 0.1,
             1.1, false);
    EXPECT_TRUE(stream.Points().isEmpty());
    EXPECT_FALSE(sensor.FindMeasurementById(7)->GetMacro()->IsPeriodic());
}

TEST_F(TimerTestEngineTest, LettersAndTheirFields)
{
    TestSupport::LogCapture log;
    // An engine on its own, with no sensor or channels, is enough to check the parsing.
    TimerTestEngine engine;
    // Small letters read like capitals. X and its digit are skipped with a log entry; the rest of
    // the string is still used and the answer stays true.
    EXPECT_TRUE(engine.SetTests(QStringLiteral("b0X1u*c3z9k1n0q1s2a3g1i2t1y4")));
    EXPECT_TRUE(log.Has(QStringLiteral("SetTests: Unrecognized test 'X'")));
    ASSERT_EQ(engine.tests.size(), 4u);
    // The expected types and numbers of b0, u*, c3 and z9. A star is stored as -1, and 9 is
    // accepted although no channel list exists yet to check it against.
    const int types[] = {1, 2, 3, -1};
    const int numbers[] = {0, -1, 3, 9};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(engine.tests[std::size_t(i)].type, types[i]);
        EXPECT_EQ(engine.tests[std::size_t(i)].channelNumber, numbers[i]);
        EXPECT_TRUE(engine.tests[std::size_t(i)].bound);
    }
    // From here each field is matched to its letter: k1, n0, q1, s2, a3, g1, i2, t1 and y4. The
    // string sets them to values other than zero, apart from n0, whose default is true.
    EXPECT_TRUE(engine.chain);
    EXPECT_FALSE(engine.letterN);
    EXPECT_TRUE(engine.learnChannels);
    EXPECT_EQ(engine.stopAfter, 2);
    EXPECT_EQ(engine.restartAfter, 3);
    EXPECT_EQ(engine.direction, 1);
    EXPECT_EQ(engine.parity, 2);
    EXPECT_EQ(engine.timeKind, 1);
    EXPECT_EQ(engine.resultKind, 4);

    // A new string starts from the defaults; a letter without its value is left out.
    engine.SetTests(QStringLiteral("B1U"));
    // U ends the string without a digit or star, so only B1 becomes an item.
    EXPECT_EQ(engine.tests.size(), 1u);
    EXPECT_FALSE(engine.chain);
    EXPECT_TRUE(engine.letterN);
    EXPECT_EQ(engine.stopAfter, 0);
}

TEST_F(TimerTestEngineTest, BindingWithAndWithoutForce)
{
    VarnicSensor& sensor = TimerSensor(QStringLiteral("TimerTest=\"B0B1B*B9\""));
    TimerTestEngine& engine = *sensor.FindMeasurementById(7)->GetMacro()->timerTest;
    engine.BindChannels(false);
    EXPECT_EQ(engine.tests[0].channel, ChannelAt(0));
    EXPECT_EQ(engine.tests[1].channel, ChannelAt(1));
    EXPECT_EQ(engine.tests[2].channel, nullptr) << "any channel";
    EXPECT_EQ(engine.tests[3].channel, nullptr) << "a number past the channels changes nothing";

    // The list now has two places holding other channels, so place 0 and place 1 would both
    // resolve differently if the items were bound again.
    sensor.SetChannels({ChannelAt(2), ChannelAt(0)});
    engine.BindChannels(false);
    EXPECT_EQ(engine.tests[0].channel, ChannelAt(0)) << "bound items stay without force";
    EXPECT_EQ(engine.tests[1].channel, ChannelAt(1));
    // Force looks the digits up again in the current list: 0 is now the third fixture channel and
    // 1 the first.
    engine.BindChannels(true);
    EXPECT_EQ(engine.tests[0].channel, ChannelAt(2));
    EXPECT_EQ(engine.tests[1].channel, ChannelAt(0));

    // Learning mode forgets every channel.
    engine.learnChannels = true;
    engine.BindChannels(false);
    EXPECT_EQ(engine.tests[0].channel, nullptr);
    EXPECT_FALSE(engine.tests[0].bound);
}

TEST_F(TimerTestEngineTest, CustomTimerIsFilledThroughItsInterface)
{
    VarnicSensor& sensor = TimerSensor(QStringLiteral("Type=\"CustomTimer\""));
    VarnicMeasurement* measurement = sensor.FindMeasurementById(7);
    // The macro comes back as its base type. The cast shows that the Type attribute made a custom
    // timer, and the ASSERT guards the dereference below.
    auto* timer = dynamic_cast<VarnicMacroCustomTimer*>(measurement->GetMacro());
    ASSERT_TRUE(timer);
    Kestrom::ICustomTimer& custom = *timer;
    EXPECT_EQ(custom.GetMeasurement(), measurement);
    EXPECT_EQ(custom.IsMeasurementEnabled(), measurement->IsAvailable());
    // A custom timer starts without items; its tests come from AddTest and not from a string.
    EXPECT_EQ(custom.GetTestCount(), 0);

    EXPECT_TRUE(custom.AddTest(ChannelAt(0), B));
    EXPECT_TRUE(custom.AddTest(ChannelAt(1), B));
    EXPECT_EQ(custom.GetTestCount(), 2);
    Kestrom::IInterfaceChannel* channel = nullptr;
    int type = 0;
    ASSERT_TRUE(custom.GetTest(1, channel, type));
    EXPECT_EQ(channel, ChannelAt(1));
    EXPECT_EQ(type, B);
    EXPECT_FALSE(custom.GetTest(2, channel, type));
    // Here the number is the channel's ID, unlike in a parsed string, where it is a place in the
    // list. ChannelAt(0) has ID 2.
    EXPECT_EQ(timer->timerTest->tests[0].channelNumber, 2) << "items remember the channel id";

    StreamRecorder stream(*measurement);
    // The two added blocks act like a parsed sequence: 1.75 - 1.0 gives 0.75 at time 1.75.
    Deliver(sensor, {{B, 0, 1.0}, {B, 1, 1.75}});
    ASSERT_EQ(stream.Points().size(), 1);
    EXPECT_EQ(stream.Points()[0].x, 1.75);
    EXPECT_EQ(stream.Points()[0].y, 0.75);

    // The content of channel id 1 moved to the third channel.
    custom.SetTestChannel(1, ChannelAt(2));
    ASSERT_TRUE(custom.GetTest(1, channel, type));
    EXPECT_EQ(channel, ChannelAt(2));
    EXPECT_EQ(timer->timerTest->tests[1].channelNumber, 5);
    // The item is found under its new ID 5, but a null channel leaves that number as it was.
    custom.SetTestChannel(5, nullptr);
    EXPECT_EQ(timer->timerTest->tests[1].channelNumber, 5);

    TestSupport::LogCapture log;
    // Convert writes the measurement's ID and the point recorded above to the log, with six
    // decimals, so the capture must exist before the call.
    timer->Convert();
    EXPECT_TRUE(log.HasFragment(QStringLiteral("CustomTimer 7: (x=1.750000,y=0.750000)")));

    EXPECT_TRUE(custom.ClearTests());
    EXPECT_EQ(custom.GetTestCount(), 0);
}
