// How the control follows the hardware root: errors, sensors that go and come back, interfaces
// that connect, the settings sets' share of it, and the monitor run's name.
#include "data/repository/run_parameters.h"
#include "experiment/common/experiment_errors.h"
#include "tests/experiment/control/control_fixture.h"

#include <QDomDocument>

namespace ControlTest {
namespace {

using namespace ExperimentState;
using ExperimentControls::ZExperimentControlErrorEventArgs;

class ExperimentControlHardware : public ControlFixture {
protected:
    // Records runs 1..count, each of which keeps its data.
    void RecordRuns(int count)
    {
        for (int i = 0; i < count; ++i) {
            const int run = Record();
            ASSERT_GT(run, 0);
            runControl.withData.insert(run);
            runControl.withSources.insert(run);
            control->StopCollection();
        }
    }
};

TEST_F(ExperimentControlHardware, DataErrorsWhileMonitoringRestartTheHardware)
{
    PrepareRecording();
    ASSERT_TRUE(control->StartMonitoring());
    root.calls.clear();

    root.RaiseError(HardwareError::DataOverflowError);

    EXPECT_TRUE(log.Has("ExperimentControl: Hardware error 3( DataOverflowError ) detected."));
    EXPECT_EQ(root.calls, QStringList{"StartSampling(false)"});
    EXPECT_EQ(control->GetState(), Monitoring);
    EXPECT_EQ(control->GetHardwareError(), 3);

    // Other errors only leave their code.
    root.calls.clear();
    root.RaiseError(HardwareError::GeneralError);
    EXPECT_TRUE(root.calls.isEmpty());
    EXPECT_EQ(control->GetState(), Monitoring);
    EXPECT_EQ(control->GetHardwareError(), 1);
}

TEST_F(ExperimentControlHardware, AnErrorWhileRecordingStopsIt)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    TestSupport::EventRecorder<IExperimentControl&, ZExperimentControlErrorEventArgs&> errors(
        control->ErrorOccurred);

    root.RaiseError(HardwareError::DataOverflowError);

    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(errors.Count(), 0);
}

TEST_F(ExperimentControlHardware, AnErrorIsReportedWhenAListenerRestartedTheCollection)
{
    PrepareRecording();
    ASSERT_EQ(Record(), 1);
    TestSupport::EventRecorder<IExperimentControl&, ZExperimentControlErrorEventArgs&> errors(
        control->ErrorOccurred);
    changed->OnRaise([this](IExperimentControl&, ZExperimentControlEventArgs& args) {
        if (args.newState == Idle)
            control->StartMonitoring();
    });

    root.RaiseError(HardwareError::GeneralError);

    EXPECT_EQ(control->GetState(), Monitoring);
    ASSERT_EQ(errors.Count(), 1);
    EXPECT_EQ(errors.Last().args.errorCode, 13);
    EXPECT_EQ(errors.Last().args.message, "Hardware error detected: \"GeneralError\"");
}

TEST_F(ExperimentControlHardware, AnInterfaceThatStopsConnectingEndsACollectionQuietly)
{
    PrepareRecording();
    TestInterface& interface = *root.ownedInterfaces.front();
    StateRecorder activity(control->InterfaceActivityChanged);

    root.RaiseInterfaceEvent(root.InterfaceConnecting, &interface);
    EXPECT_TRUE(control->IsAnyInterfaceBusy());
    ASSERT_EQ(activity.Count(), 1);
    EXPECT_EQ(activity.Last().args.previousState, -1);

    ASSERT_EQ(Record(), 1);
    root.RaiseInterfaceEvent(root.InterfaceConnectingEnded, &interface);
    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(activity.Count(), 1);
    EXPECT_FALSE(control->IsAnyInterfaceBusy());

    root.RaiseInterfaceEvent(root.InterfaceConnecting, &interface);
    root.RaiseInterfaceEvent(root.InterfaceConnectingEnded, &interface);
    EXPECT_EQ(activity.Count(), 3);

    Kestrom::InterfaceRemovedEventArgs removed(&interface, true);
    root.RaiseInterfaceEvent(root.InterfaceConnecting, &interface);
    root.InterfaceRemoved.Raise(root, removed);
    EXPECT_FALSE(control->IsAnyInterfaceBusy());
}

TEST_F(ExperimentControlHardware, AConnectedInterfaceIsNotBusyAndItsLossIsNoEndOfConnecting)
{
    PrepareRecording();
    TestInterface& interface = *root.ownedInterfaces.front();
    StateRecorder activity(control->InterfaceActivityChanged);

    root.RaiseInterfaceEvent(root.InterfaceConnected, &interface);
    EXPECT_FALSE(control->IsAnyInterfaceBusy());
    ASSERT_EQ(Record(), 1);
    root.RaiseInterfaceEvent(root.InterfaceDisconnected, &interface);
    EXPECT_EQ(control->GetState(), Recording);
    EXPECT_EQ(activity.Count(), 0);
}

TEST_F(ExperimentControlHardware, RunsOfAVanishedSensorComeBackWithItUnderTheirNumbers)
{
    PrepareRecording();
    RecordRuns(3);
    TestSensor& sensor = *root.ownedSensors.front();
    const QUuid secondRunParameters = QUuid::createUuid();
    parameters.runIds.insert(2, secondRunParameters);
    RunRecorder released(control->RunReleased);
    RunRecorder restored(control->RunRestored);
    // Runs 1 and 2 drew only on the sensor.
    runControl.withSources = {3};

    root.RaiseSensorEvent(root.SensorRemoved, &sensor);

    EXPECT_EQ(control->GetRunNumbers(), QList<int>{3});
    EXPECT_EQ(released.Count(), 2);
    EXPECT_EQ(
        runControl.CallsOf("DeleteRunByNumber")
            .mid(runControl.CallsOf("DeleteRunByNumber").size() - 2),
        (QStringList{"DeleteRunByNumber(1, 1, true, 5)", "DeleteRunByNumber(1, 2, true, 5)"}));

    // The parameters are no longer live once hidden; the record kept them.
    parameters.runIds.remove(2);
    runControl.withSources = {1, 2, 3};
    root.RaiseSensorEvent(root.SensorAttached, &sensor);

    EXPECT_EQ(control->GetRunNumbers(), (QList<int>{1, 2, 3}));
    EXPECT_EQ(restored.Count(), 2);
    EXPECT_TRUE(runControl.calls.contains(
        QStringLiteral("UndeleteRun(%1)").arg(secondRunParameters.toString())));
}

TEST_F(ExperimentControlHardware, TheSetsHearOfASensorOnceUntilItReturns)
{
    PrepareRecording();
    auto& second = static_cast<TestSettings&>(*control->CreateSettings(2, false));
    auto& first = static_cast<TestSettings&>(*control->GetSettings(1));
    TestSensor& sensor = *root.ownedSensors.front();

    root.RaiseSensorEvent(root.SensorRemoved, &sensor);
    root.RaiseSensorEvent(root.SensorRemoved, &sensor);
    root.RaiseSensorEvent(root.SensorAttached, &sensor);

    const QStringList expected = {"OnSensorRemoved Voltage", "OnSensorRestored Voltage"};
    EXPECT_EQ(first.told.filter("Sensor"), expected);
    EXPECT_EQ(second.told.filter("Sensor"), expected);
}

TEST_F(ExperimentControlHardware, TheComputersOwnSensorsAreNotPassedToTheSets)
{
    TestSettings& settings = AddActiveSettings(1);
    control->CreateSettings(0, false);
    auto& noneSet = static_cast<TestSettings&>(*control->GetSettings(0));
    for (const int id : {33002, 21000, 120}) {
        TestSensor& sensor = root.AddLooseSensor(id, QString::number(id));
        root.RaiseSensorEvent(root.SensorAdded, &sensor);
    }

    EXPECT_EQ(settings.told.filter("OnSensorAdded"), QStringList{"OnSensorAdded 120"});
    EXPECT_TRUE(noneSet.told.filter("OnSensorAdded").isEmpty());
}

TEST_F(ExperimentControlHardware, ADisconnectedSensorEndsTheCollectionAndHidesItsRuns)
{
    TestSettings& settings = PrepareRecording();
    RecordRuns(1);
    ASSERT_EQ(Record(), 2);
    runControl.withData.insert(2);
    runControl.withSources = {2};
    TestSensor& sensor = *root.ownedSensors.front();

    root.RaiseSensorEvent(root.SensorDisconnected, &sensor);

    EXPECT_EQ(control->GetState(), Idle);
    EXPECT_EQ(control->GetRunNumbers(), QList<int>{2});
    EXPECT_TRUE(settings.told.contains("OnHardwareChanged3 Voltage"));
}

TEST_F(ExperimentControlHardware, TheMonitorRunFollowsItsNameParameter)
{
    PrepareRecording();
    RecordRuns(1);
    RunRecorder renamed(control->RunNameChanged);

    parameters.ChangeValue(-4, RunParameterIds::Name, "Live");
    parameters.ChangeValue(1, RunParameterIds::StartTime, 5);

    ASSERT_EQ(renamed.Count(), 1);
    EXPECT_EQ(renamed.Last().args.runNumber, 1);
    ASSERT_TRUE(control->StartMonitoring());
    EXPECT_TRUE(runControl.calls.contains("BeginRun(1, -4, Live, 3, 0, false, max)"));
}

TEST_F(ExperimentControlHardware, AfterStopTheHardwareIsNoLongerFollowed)
{
    TestSettings& settings = PrepareRecording();
    ASSERT_EQ(Record(), 1);

    control->Stop();

    EXPECT_EQ(control->GetState(), Idle);
    TestSensor& sensor = root.AddLooseSensor(120, "pH");
    root.RaiseSensorEvent(root.SensorAdded, &sensor);
    root.RaiseError(HardwareError::GeneralError);
    EXPECT_TRUE(settings.told.filter("OnSensorAdded").isEmpty());
    EXPECT_EQ(control->GetHardwareError(), 0);
}

} // namespace
} // namespace ControlTest
