// A trigger on the real road: a one-shot manager made by the experiment control watches the
// sensor through a one-input bundle of the repository while the control records. The sample
// that crosses the level frames the data around it; the frame alone reaches the bundle, the
// collection stops once the frame is whole, and the run plays back to its end.
#include "data/bundles/data_bundle.h"
#include "data/measurements/data_timer.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_set.h"
#include "experiment/common/experiment_errors.h"
#include "experiment/conditions/frame_control.h"
#include "experiment/conditions/soft_trigger.h"
#include "experiment/conditions/trigger_manager.h"
#include "foundation/timer.h"
#include "foundation/unit_codes.h"
#include "tests/experiment/conditions/trigger_fixture.h"
#include "tests/support/fake_clock.h"

#include <QCoreApplication>

#include <gtest/gtest.h>

namespace {

using Conditions::ZTriggerManager;
using ControlTest::StateRecorder;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;

// Installed before the repository and the control, removed after them.
struct ReplayClock {
    TestSupport::FakeClock clock;
};

class TriggerRoadTest : protected ReplayClock, public TriggerTest::TriggerRoad {
protected:
    void SetUp() override
    {
        UseSettings();
        bundle = MeasurementBundle();
        ASSERT_NE(bundle, nullptr);
        manager = CreateManager(0);
        ASSERT_NE(manager, nullptr);
        ASSERT_EQ(manager->SetBundle(bundle, 0), Error::Ok);
        manager->SetOneShot(true);
        manager->SetActive(true);
        manager->SetBehavior(Behavior::IsAbove);
        manager->SetThreshold(ZPhysicalQuantity(2.0, 0));
        ASSERT_EQ(manager->SetDataLengths(
                      {ZDuration(0.5, UnitCode::Seconds), ZDuration(1.0, UnitCode::Seconds)}),
                  Error::Ok);
    }
    // What the bundle shows of its one input.
    std::vector<double> Shown() const
    {
        auto* oneInput = dynamic_cast<ZData::IDataBundle1D*>(bundle);
        std::vector<double> shown;
        if (!oneInput)
            return shown;
        int count = oneInput->GetValueCount();
        QVector<ZDataValue> values;
        oneInput->GetValues(0, count, values);
        for (const ZDataValue& value : values)
            shown.push_back(value.ToDouble());
        return shown;
    }
    int StopsToIdle(const StateRecorder& changed) const
    {
        int stops = 0;
        for (const auto& raise : changed.Raises())
            stops += raise.args.newState == ExperimentState::Idle ? 1 : 0;
        return stops;
    }
    // The replay's timer ticks every 50 ms of the clock while it runs, up to the run's end.
    void PlayToTheEnd()
    {
        ZDataTimer& timer = *repository->GetDataTimer();
        for (int ticks = 0; control->IsPlaybackRunning() && ticks < 1000; ++ticks) {
            clock.Advance(50);
            if (timer.GetTimer().IsActive())
                timer.GetTimer().OnTick();
        }
    }
    void Turn()
    {
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    ZData::IDataBundle* bundle = nullptr;
    ZTriggerManager* manager = nullptr;
};

TEST_F(TriggerRoadTest, OneCrossingFramesTheDataStopsTheCollectionOnceAndTheRunPlaysBack)
{
    StateRecorder changed(control->StateChanged);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ASSERT_NE(manager->GetSoftTrigger(), nullptr);
    ZDataSet* set = Source()->FindDataSet(1, run.Number());
    ASSERT_NE(set, nullptr);

    // 2.5 at 1.5 s crosses the level: the frame runs from 1 s to 2.5 s.
    Stream(0.0, {1.0, 0.5, 1.5, 2.5});
    Turn();
    EXPECT_EQ(control->GetState(), ExperimentState::Recording)
        << "the data after the trigger are still to come";
    Stream(2.0, {1.0, 3.0, 0.5});
    EXPECT_EQ(Shown(), (std::vector<double>{1.5, 2.5, 1.0, 3.0}));
    Turn();
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_EQ(StopsToIdle(changed), 1);
    EXPECT_EQ(set->GetCount(), 7u) << "the run keeps every sample";
    // The collection's end takes the frame away: the bundle shows the whole run again.
    EXPECT_EQ(Shown(), (std::vector<double>{1.0, 0.5, 1.5, 2.5, 1.0, 3.0, 0.5}));

    // The second crossing found no armed one-shot trigger and stopped nothing more.
    Stream(3.5, {4.0});
    Turn();
    EXPECT_EQ(StopsToIdle(changed), 1);

    // The run plays to its end.
    ASSERT_TRUE(control->StartPlayback());
    ASSERT_EQ(control->GetState(), ExperimentState::Playback);
    double start = 0.0;
    double end = 0.0;
    control->GetPlaybackRange(start, end);
    EXPECT_NEAR(end, 3.0, 1e-9);
    control->ResumePlayback();
    ASSERT_TRUE(control->IsPlaybackRunning());
    PlayToTheEnd();
    EXPECT_FALSE(control->IsPlaybackRunning());
    EXPECT_TRUE(control->IsAtPlaybackEnd());
    EXPECT_NEAR(control->GetPlaybackPosition(), end, 1e-9);
    control->StopPlayback();
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
}

TEST_F(TriggerRoadTest, TheStopWaitsForTheFrameEvenWhenTheFrameCompletesInTheFiringTurn)
{
    StateRecorder changed(control->StateChanged);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    // Firing and the frame's end come in one batch: both roads to the stop are taken.
    Stream(0.0, {1.0, 0.5, 1.5, 2.5, 1.0, 3.0, 0.5});
    EXPECT_EQ(control->GetState(), ExperimentState::Recording) << "stopped on a later turn";
    EXPECT_EQ(Shown(), (std::vector<double>{1.5, 2.5, 1.0, 3.0}));
    Turn();
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_EQ(StopsToIdle(changed), 1);
    // The hardware's own frame notice after the stop finds nothing to stop.
    root.TriggerFrameCompleted.Raise(0);
    Turn();
    EXPECT_EQ(StopsToIdle(changed), 1);
}

} // namespace
