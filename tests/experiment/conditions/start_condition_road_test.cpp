// A start condition on the real road: the experiment control records with a settings set whose
// start condition watches a live sensor measurement of the repository through a one-input
// bundle. Samples below the level keep the control waiting; the sample that crosses it starts
// the recording at its own time.
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/conditions/start_stop_condition.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "tests/experiment/control/road_fixture.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ControlTest::StateRecorder;
namespace Behavior = Conditions::ConditionBehavior;
namespace Error = ExperimentControlError;

using CollectionRecorder =
    TestSupport::EventRecorder<ZData::IRepository&, ZData::DataCollectionEventArgs&>;

class StartConditionRoad : public ControlTest::RoadFixture {
protected:
    ZSensorMeasurement* Source() const
    {
        return dynamic_cast<ZSensorMeasurement*>(
            ZDataRepository::ToDataMeasurement(repository->FindSensorMeasurement(hardware.uuid)));
    }
    // Samples every half second from the given time on.
    void Stream(double from, const std::vector<double>& values)
    {
        std::vector<Kestrom::DataPoint> points;
        for (std::size_t i = 0; i < values.size(); ++i)
            points.push_back({from + 0.5 * static_cast<double>(i), values[i]});
        hardware.Stream(points);
    }
    std::vector<double> Values(const ZDataSet& set) const
    {
        std::vector<double> values;
        for (quint32 i = 0; i < set.GetCount(); ++i) {
            ZDataValue value;
            set.GetValue(i, value);
            values.push_back(value.ToDouble());
        }
        return values;
    }
};

TEST_F(StartConditionRoad, TheSampleThatCrossesTheLevelStartsTheRecordingAtItsTime)
{
    ASSERT_NE(Source(), nullptr);
    control->CreateSettings(1, false);
    control->SetActiveSettings(1);
    ExperimentControls::IExperimentSettings* settings = control->GetActiveSettings();
    ASSERT_EQ(settings->GetId(), 1u);
    auto* start = dynamic_cast<Conditions::ZStartStopCondition*>(settings->GetStartCondition());
    ASSERT_NE(start, nullptr);
    ASSERT_EQ(start->SetDataSource(hardware.uuid), Error::Ok);
    start->SetBehavior(Behavior::PositiveEdge);
    start->SetThreshold(ZPhysicalQuantity(2.0, 0));
    start->SetActive(true);

    StateRecorder changed(control->StateChanged);
    CollectionRecorder collection(repository->DataCollectionEvent);
    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_EQ(run.Number(), 1);
    EXPECT_EQ(control->GetState(), ExperimentState::WaitingForStartCondition);
    ZDataSet* set = Source()->FindDataSet(1, 1);
    ASSERT_NE(set, nullptr);

    Stream(0.0, {1.0, 1.5, 1.9});
    EXPECT_EQ(control->GetState(), ExperimentState::WaitingForStartCondition);
    EXPECT_EQ(collection.Count(), 1) << "only the waiting run began";

    // 1.8 at 1.5 s, then 2.5 at 2 s rises through the level.
    Stream(1.5, {1.8, 2.5, 3.0});
    EXPECT_EQ(control->GetState(), ExperimentState::Recording);
    ASSERT_FALSE(changed.Raises().empty());
    EXPECT_EQ(changed.Last().args.previousState, ExperimentState::WaitingForStartCondition);
    EXPECT_EQ(changed.Last().args.newState, ExperimentState::Recording);
    EXPECT_TRUE(changed.Last().args.changedByCondition);
    ASSERT_EQ(collection.Count(), 2);
    EXPECT_EQ(collection.Last().args.previousRecordingState, 4);
    EXPECT_EQ(collection.Last().args.recordingState, 1);
    // Without pre-data the run begins at the firing sample, which is its time zero.
    EXPECT_EQ(Values(*set), (std::vector<double>{2.5, 3.0}));
    ZDataValue time;
    set->GetIndependentValue(0, time);
    EXPECT_NEAR(time.ToDouble(), 0.0, 1e-9);

    // The set keeps its own condition for the next recording; the copy that fired let go.
    EXPECT_TRUE(start->GetActive());
    EXPECT_EQ(start->GetWatchingBundle(), nullptr);
    Stream(3.0, {1.0, 4.0});
    EXPECT_EQ(Values(*set), (std::vector<double>{2.5, 3.0, 1.0, 4.0}));

    control->StopCollection();
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_EQ(Values(*set), (std::vector<double>{2.5, 3.0, 1.0, 4.0}));
}

TEST_F(StartConditionRoad, ASecondRecordingWaitsForSamplesOfItsOwnRun)
{
    control->CreateSettings(1, false);
    control->SetActiveSettings(1);
    Conditions::ICondition* start = control->GetActiveSettings()->GetStartCondition();
    ASSERT_EQ(start->SetDataSource(hardware.uuid), Error::Ok);
    start->SetBehavior(Behavior::IsAbove);
    start->SetThreshold(ZPhysicalQuantity(2.0, 0));
    start->SetActive(true);

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    Stream(0.0, {1.0, 5.0, 6.0});
    ASSERT_EQ(control->GetState(), ExperimentState::Recording);
    control->StopCollection();

    // The first run's samples lie above the level, but they are not new.
    ASSERT_TRUE(control->StartRecording(run));
    EXPECT_EQ(run.Number(), 2);
    EXPECT_EQ(control->GetState(), ExperimentState::WaitingForStartCondition);
    Stream(0.0, {0.5, 1.0});
    EXPECT_EQ(control->GetState(), ExperimentState::WaitingForStartCondition);
    Stream(1.0, {2.0});
    EXPECT_EQ(control->GetState(), ExperimentState::Recording);
    EXPECT_EQ(Values(*Source()->FindDataSet(1, 2)), std::vector<double>{2.0});
    EXPECT_EQ(Values(*Source()->FindDataSet(1, 1)), (std::vector<double>{5.0, 6.0}));
}

TEST_F(StartConditionRoad, AStopConditionArmedByTheStartEndsTheRecordingFromTheSameData)
{
    control->CreateSettings(1, false);
    control->SetActiveSettings(1);
    ExperimentControls::IExperimentSettings* settings = control->GetActiveSettings();
    for (Conditions::ICondition* condition :
         {settings->GetStartCondition(), settings->GetStopCondition()}) {
        ASSERT_EQ(condition->SetDataSource(hardware.uuid), Error::Ok);
        condition->SetActive(true);
    }
    settings->GetStartCondition()->SetBehavior(Behavior::IsAbove);
    settings->GetStartCondition()->SetThreshold(ZPhysicalQuantity(2.0, 0));
    settings->GetStopCondition()->SetBehavior(Behavior::IsBelow);
    settings->GetStopCondition()->SetThreshold(ZPhysicalQuantity(0.0, 0));

    ZNumberedObjectID run;
    ASSERT_TRUE(control->StartRecording(run));
    ZDataSet* set = Source()->FindDataSet(1, 1);
    ASSERT_NE(set, nullptr);
    // The stop condition watches only once the recording runs: the -1 before the start is not
    // its concern.
    Stream(0.0, {-1.0, 3.0, 1.0});
    EXPECT_EQ(control->GetState(), ExperimentState::Recording);
    Stream(1.5, {0.5, -0.5, 2.0});
    EXPECT_EQ(control->GetState(), ExperimentState::Idle);
    EXPECT_EQ(Source()->GetCurrentDataSet(), nullptr);
    EXPECT_EQ(Values(*set), (std::vector<double>{3.0, 1.0, 0.5, -0.5}));
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{1});
}

} // namespace
