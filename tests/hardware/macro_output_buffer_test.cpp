// The output buffer of a macro: batches, the pre-trigger ring, trigger detection, the release
// of the history with shifted times, the stop time and unbuffered output.
#include "tests/hardware/sensor_fixture.h"

using namespace HardwareTest;

namespace {

// A run is one delivery to the recorder. Values() joins the runs together, so the sizes are what
// shows how the points were batched.
QVector<int> RunSizes(const StreamRecorder& stream)
{
    QVector<int> sizes;
    for (const auto& run : stream.runs)
        sizes.append(run.size());
    return sizes;
}

} // namespace

class MacroOutputBufferTest : public SensorFixture {
protected:
    void SetUp() override
    {
        SensorFixture::SetUp();
        sensor = Sensor(QStringLiteral("<Sensor ID=\"500\">"
                                       "<Measurement ID=\"1\" Type=\"Direct\"/>"
                                       "<Measurement ID=\"2\" Type=\"Direct\"/></Sensor>"));
        measurement = sensor->FindMeasurementById(1);
        other = sensor->FindMeasurementById(2);
        // Points into the measurement's macro, so it is good only as long as the sensor lives.
        buffer = &measurement->GetMacro()->output;
        stream = std::make_unique<StreamRecorder>(*measurement);
    }
    // The recorder listens to a measurement of the sensor and is therefore dropped before it; the
    // base fixture goes last.
    void TearDown() override
    {
        stream.reset();
        sensor.reset();
        SensorFixture::TearDown();
    }
    // The trigger state hangs on the root and not on the buffer, so a test can set it for either
    // measurement and change it between points.
    VarnicTriggerState& Trigger() { return Root().TriggerState(); }
    void Add(double x, double y) { buffer->Add(Kestrom::DataPoint{x, y}); }

    std::unique_ptr<VarnicSensor> sensor;
    VarnicMeasurement* measurement = nullptr;
    VarnicMeasurement* other = nullptr;
    MacroOutputBuffer* buffer = nullptr;
    std::unique_ptr<StreamRecorder> stream;
};

TEST_F(MacroOutputBufferTest, BatchesPassOnWhenFullAndAtTheForcedFlush)
{
    // Four points fill a batch, so ten points give two batches and leave two waiting for the
    // forced flush.
    buffer->ConfigureOutput(4, true);
    for (int i = 0; i < 10; ++i)
        Add(i, i * 10);
    EXPECT_EQ(RunSizes(*stream), (QVector<int>{4, 4}));
    buffer->Flush(true);
    EXPECT_EQ(RunSizes(*stream), (QVector<int>{4, 4, 2}));
    EXPECT_EQ(stream->Values().last(), 90.0);
    // A second flush must not deliver an empty run either.
    buffer->Flush(true);
    EXPECT_EQ(stream->runs.size(), 3) << "nothing waits after a flush";
}

TEST_F(MacroOutputBufferTest, WithoutStorageEveryPointPassesSingly)
{
    // A capacity of 0 means there is nowhere to wait: both points go out as they are added, and
    // the flush finds nothing.
    buffer->ConfigureOutput(0, true);
    Add(0, 1);
    Add(1, 2);
    buffer->Flush(true);
    EXPECT_EQ(RunSizes(*stream), (QVector<int>{1, 1}));
    EXPECT_EQ(stream->Values(), (QVector<double>{1, 2}));
}

TEST_F(MacroOutputBufferTest, ArmedRingKeepsRollingUntilTheFrameStarts)
{
    // The source is the other measurement, so nothing added to this buffer can fire the trigger
    // and the ring stays armed.
    Trigger().SetTrigger(2, other, false, 100.0, 0.0, 1000.0);
    buffer->ConfigureOutput(8, false);
    for (int i = 0; i < 20; ++i)
        Add(i, i);
    // Even a forced flush must not let history out before the frame has started.
    buffer->Flush(true);
    EXPECT_TRUE(stream->runs.isEmpty());
    EXPECT_EQ(buffer->Count(), 8);

    // The trigger is set by hand in place of a crossing. A trigger time of 0 leaves the times
    // unshifted, and the 8 newest of the 20 points, 12 to 19, come out oldest first.
    Trigger().SetTriggerTime(0.0);
    Trigger().SetTriggered(true);
    Trigger().SetStarted(true);
    buffer->ReleasePreTrigger();
    EXPECT_EQ(stream->Values(), (QVector<double>{12, 13, 14, 15, 16, 17, 18, 19}));
    EXPECT_LE(stream->runs.size(), 2) << "a ring passes on in at most two runs";
    EXPECT_EQ(buffer->Count(), 0);
}

TEST_F(MacroOutputBufferTest, TriggerFiresAtTheCrossingOfTheSource)
{
    // Against the level 1.0, condition 2 needs a rise to strictly above it, so 0.9 to 1.0 does not
    // fire. Condition 3 needs a fall to strictly below it, so 1.0 to 0.9 does. Condition 0 fires
    // without a crossing, at the second point.
    const struct {
        int condition;
        double previous;
        double next;
        bool fires;
    } cases[] = {
        {2, 1.0, 1.5, true},  {2, 0.9, 1.0, false}, {2, 1.5, 0.5, false}, {3, 1.5, 0.5, true},
        {3, 1.0, 1.0, false}, {3, 1.0, 0.9, true},  {0, 5.0, 5.0, true},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(testing::Message()
                     << row.condition << ": " << row.previous << " -> " << row.next);
        Trigger().SetTrigger(row.condition, measurement, false, 1.0, 0.0, 10.0);
        // The flags of a row that fired would otherwise still be set in the next one.
        Trigger().ClearTriggerFlags();
        // Starts the detection again with no previous point. Were the 1.0 that ends the second row
        // remembered, the 1.5 that opens the third would count as a rise.
        buffer->ConfigureOutput(8, false);
        Add(1.0, row.previous);
        EXPECT_FALSE(Trigger().IsTriggered()) << "one point is no crossing";
        Add(2.0, row.next);
        EXPECT_EQ(Trigger().IsTriggered(), row.fires);
        if (row.fires) {
            // The trigger time is the x of the point that completed the crossing; it is not
            // interpolated between 1.0 and 2.0.
            EXPECT_EQ(Trigger().GetTriggerTime(), 2.0);
        }
    }
}

TEST_F(MacroOutputBufferTest, TriggerWaitsForThePreTriggerTime)
{
    // The fifth argument is the pre-trigger time, 5.0. The rise at 2.0 comes too early for it,
    // while the same rise at 6.0 counts.
    Trigger().SetTrigger(2, measurement, false, 1.0, 5.0, 10.0);
    buffer->ConfigureOutput(16, false);
    Add(1.0, 0.0);
    Add(2.0, 2.0);
    EXPECT_FALSE(Trigger().IsTriggered()) << "a crossing before the history is full";
    // Brings the value back under the level, as a value that merely stays above it is no new
    // crossing.
    Add(5.5, 0.0);
    Add(6.0, 2.0);
    EXPECT_TRUE(Trigger().IsTriggered());
    EXPECT_EQ(Trigger().GetTriggerTime(), 6.0);

    Trigger().SetTrigger(2, other, false, 1.0, 0.0, 10.0);
    // The first half has fired the trigger, so the check below would pass or fail on an old flag
    // without this.
    Trigger().ClearTriggerFlags();
    Add(7.0, 0.0);
    Add(8.0, 2.0);
    EXPECT_FALSE(Trigger().IsTriggered()) << "only the source's buffer detects";
}

TEST_F(MacroOutputBufferTest, ReleaseShiftsTimesAndDropsOldHistory)
{
    // A pre-trigger time of 0.5 and a trigger at 3.0 keep the points from 2.5 on. 2.4 is dropped,
    // and 2.6, 3.0 and 3.2 become -0.4, 0 and 0.2.
    Trigger().SetTrigger(2, measurement, false, 1.0, 0.5, 10.0);
    buffer->ConfigureOutput(16, false);
    Add(2.4, 0.0);
    Add(2.6, 0.5);
    Add(3.0, 2.0);
    ASSERT_TRUE(Trigger().IsTriggered());
    // The trigger has fired but the frame has not started, so this point has to wait with the
    // history.
    Add(3.2, 2.5);
    EXPECT_TRUE(stream->runs.isEmpty());

    Trigger().SetStarted(true);
    buffer->ReleasePreTrigger();
    const QVector<double> times = stream->Times();
    ASSERT_EQ(times.size(), 3);
    EXPECT_NEAR(times[0], -0.4, 1e-12);
    EXPECT_EQ(times[1], 0.0);
    EXPECT_NEAR(times[2], 0.2, 1e-12);
    EXPECT_EQ(stream->Values(), (QVector<double>{0.5, 2.0, 2.5}));

    stream->runs.clear();
    Add(3.5, 3.0);
    buffer->Flush(true);
    ASSERT_EQ(stream->Times().size(), 1);
    EXPECT_NEAR(stream->Times().first(), 0.5, 1e-12) << "later points are shifted as they come";
    // The stop time is 10 after the trigger, and the last point lies at 0.5.
    EXPECT_FALSE(sensor->IsStopRequested());
}

TEST_F(MacroOutputBufferTest, StopTimeEndsTheFrame)
{
    // The last argument is the stop time, counted from the trigger at 2.0. With 0.25, the point at
    // 2.2 lies inside (0.2) and the one at 2.4 is the first past it (0.4).
    Trigger().SetTrigger(2, measurement, false, 1.0, 0.0, 0.25);
    buffer->ConfigureOutput(16, false);
    Add(1.0, 0.0);
    Add(2.0, 2.0);
    Add(2.2, 2.0);
    Add(2.4, 2.0);
    Trigger().SetStarted(true);
    buffer->ReleasePreTrigger();
    // The release itself has to notice that the history already reaches past the stop time; no
    // further point is added before this check.
    EXPECT_TRUE(sensor->IsStopRequested());
    const QVector<double> times = stream->Times();
    ASSERT_EQ(times.size(), 3) << "the point past the stop time stays, later ones go";
    EXPECT_NEAR(times.last(), 0.4, 1e-12);

    // Cleared by hand, so that the request expected below can come just from the points added
    // next.
    sensor->SetStopRequested(false);
    stream->runs.clear();
    // Goes back to 2.1, which shifts to 0.1 and lies inside the stop time; 2.5 shifts to 0.5 and
    // ends the frame. Unlike in the release, the point past the stop time is dropped. There is no
    // Flush here, yet the point at 0.1 must have come through.
    Add(2.1, 2.0);
    Add(2.5, 2.0);
    EXPECT_TRUE(sensor->IsStopRequested());
    EXPECT_EQ(stream->Values().size(), 1) << "the point past the stop time is not passed on";
    EXPECT_NEAR(stream->Times().first(), 0.1, 1e-12);
}
