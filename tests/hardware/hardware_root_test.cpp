// The hardware root's life: one instance, its timers, idle processing, data polling with
// triggered frames, the Bluetooth LE clock check and shut-down.
#include "foundation/timer.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

ZTimerElapsedEventArgs Tick()
{
    return ZTimerElapsedEventArgs(0);
}

} // namespace

class HardwareRootTest : public HardwareFixture {};

TEST_F(HardwareRootTest, SecondCreateKeepsTheStartedInstance)
{
    VarnicHardware* first = VarnicHardware::GetInstance();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(VarnicHardware::IsStarted());
    ScriptedInterface* interface = AddListed(4);
    VarnicHardware::CreateInstance(true);
    EXPECT_EQ(VarnicHardware::GetInstance(), first);
    // A second start would have rebuilt the timers and the interface list survives untouched.
    EXPECT_EQ(Root().Interfaces(), QList<VarnicInterface*>{interface});
}

TEST_F(HardwareRootTest, TimersHaveTheirPeriodsAndOnlyTwoRun)
{
    ASSERT_NE(Root().IdleTimer(), nullptr);
    EXPECT_EQ(Root().IdleTimer()->Interval(), 1000);
    EXPECT_FALSE(Root().IdleTimer()->IsSingleShot());
    EXPECT_TRUE(Root().IdleTimer()->IsActive());
    EXPECT_EQ(Root().PollTimer()->Interval(), 50);
    EXPECT_FALSE(Root().PollTimer()->IsSingleShot());
    EXPECT_TRUE(Root().PollTimer()->IsActive());
    EXPECT_EQ(Root().OnBoardInterfaceTimer()->Interval(), 1000);
    EXPECT_TRUE(Root().OnBoardInterfaceTimer()->IsSingleShot());
    EXPECT_FALSE(Root().OnBoardInterfaceTimer()->IsActive());
}

TEST_F(HardwareRootTest, IdleProcessDetectsAndPollsConnectionsInOrder)
{
    ScriptedInterface* first = AddListed(4);
    ScriptedInterface* second = AddListed(16);
    QStringList order;
    first->onPollForConnections = [&] {
        order << QStringLiteral("first") << QString::number(CountingUsbManager::enumerations);
    };
    second->onPollForConnections = [&] { order << QStringLiteral("second"); };
    Root().IdleProcess();
    EXPECT_EQ(order, (QStringList{"first", "1", "second"}));
}

TEST_F(HardwareRootTest, IdleProcessReturnsAtOnceWhenItMayNotRun)
{
    ScriptedInterface* interface = AddListed(4);

    Root().StartSampling(false);
    ASSERT_TRUE(Root().IsSampling());
    Root().IdleProcess();
    EXPECT_EQ(CountingUsbManager::enumerations, 0);
    EXPECT_EQ(interface->connectionPolls, 0);
    Root().StopSampling(false, false);

    Root().SetDetectionSuspended(true, false);
    Root().IdleProcess();
    EXPECT_EQ(interface->connectionPolls, 0);
    Root().ResumeDetection();

    VarnicHardware::SetDocumentLoading(true);
    Root().IdleProcess();
    EXPECT_EQ(interface->connectionPolls, 0);
    VarnicHardware::SetDocumentLoading(false);

    // A call from inside the running one does nothing.
    interface->onPollForConnections = [this] { Root().IdleProcess(); };
    Root().IdleProcess();
    EXPECT_EQ(interface->connectionPolls, 1);
    EXPECT_EQ(CountingUsbManager::enumerations, 1);
}

TEST_F(HardwareRootTest, TickArrivingWhileTheOtherHandlerRunsIsDropped)
{
    ScriptedInterface* interface = AddListed(4);
    interface->onPollForConnections = [this] {
        Root().StartSampling(false);
        auto args = Tick();
        Root().OnPollTimer(*Root().PollTimer(), args);
        Root().StopSampling(false, false);
    };
    auto args = Tick();
    Root().OnIdleTimer(*Root().IdleTimer(), args);
    EXPECT_EQ(interface->connectionPolls, 1);
    EXPECT_EQ(interface->dataPolls, 0);

    // Without the other handler running, the poll tick polls.
    interface->onPollForConnections = nullptr;
    Root().StartSampling(false);
    Root().OnPollTimer(*Root().PollTimer(), args);
    EXPECT_EQ(interface->dataPolls, 1);
}

TEST_F(HardwareRootTest, PollingCallsNoInterfaceWhileNotSampling)
{
    ScriptedInterface* interface = AddListed(4);
    Root().PollAllInterfaces();
    EXPECT_EQ(interface->dataPolls, 0);
    Root().StartSampling(false);
    Root().PollAllInterfaces();
    EXPECT_EQ(interface->dataPolls, 1);
}

TEST_F(HardwareRootTest, KeepAliveRunsEveryFifteenSeconds)
{
    TestSupport::FakeClock clock(100000);
    ScriptedInterface* interface = AddListed(4);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, 1);
    clock.Advance(14999);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, 1);
    clock.Advance(1);
    Root().IdleProcess();
    EXPECT_EQ(interface->keepAlives, 2);
}

TEST_F(HardwareRootTest, OnBoardTimerCreatesTheComputerInterfaceOnlyWhenSupported)
{
    auto args = Tick();
    ZTimer& timer = *Root().OnBoardInterfaceTimer();
    Root().OnOnBoardInterfaceTimer(timer, args);
    EXPECT_TRUE(Root().Interfaces().isEmpty());

    struct Supporter : ZEventHandlerHost {
        void OnQuery(Kestrom::IKestrom&, Kestrom::InterfaceSupportQueryEventArgs& query)
        {
            query.Supported = true;
        }
    } supporter;
    Root().InterfaceSupportQuery.AddDelegate(&supporter, &Supporter::OnQuery);
    EventRecorder<Kestrom::IKestrom&, Kestrom::InterfaceEventArgs&> added(Root().InterfaceAdded);
    Root().OnOnBoardInterfaceTimer(timer, args);
    ASSERT_EQ(Root().Interfaces().size(), 1);
    EXPECT_EQ(Root().Interfaces().first()->GetKind(), 23);
    EXPECT_EQ(added.Count(), 1);
    Root().OnOnBoardInterfaceTimer(timer, args);
    EXPECT_EQ(Root().Interfaces().size(), 1);
}

TEST_F(HardwareRootTest, ShutdownDeletesInterfacesLastToFirstAndParkedOnesWithRemoval)
{
    ScriptedInterface* cart = AddListed(1029, 1);
    cart->tag = QStringLiteral("cart");
    ScriptedInterface* first = AddListed(4);
    first->tag = QStringLiteral("first");
    ScriptedInterface* second = AddListed(16);
    second->tag = QStringLiteral("second");
    ScriptedInterface* parked = AddListed(7);
    parked->tag = QStringLiteral("parked");
    Root().RemoveInterface(parked, true, true);
    ASSERT_EQ(Root().ParkedInterfaces(), QList<VarnicInterface*>{parked});

    struct Watcher : ZEventHandlerHost {
        void OnRemoved(Kestrom::IKestrom&, Kestrom::InterfaceRemovedEventArgs& args)
        {
            removals.append({args.Interface, args.RemovedByUser});
        }
        QList<QPair<Kestrom::IInterface*, bool>> removals;
    } watcher;
    Root().InterfaceRemoved.AddDelegate(&watcher, &Watcher::OnRemoved);
    log.clear();
    VarnicHardware::DestroyInstance();
    EXPECT_EQ(VarnicHardware::GetInstance(), nullptr);

    const QStringList expected{"ZeroOutputs second",    "SetDriver second",  "SetSerialPort second",
                               "delete second",         "ZeroOutputs first", "SetDriver first",
                               "SetSerialPort first",   "delete first",      "delete cart",
                               "ResetInterface parked", "delete parked"};
    EXPECT_EQ(log, expected);
    ASSERT_EQ(watcher.removals.size(), 1);
    EXPECT_EQ(watcher.removals.first().first, parked);
    EXPECT_FALSE(watcher.removals.first().second);
}

TEST_F(HardwareRootTest, ShutdownRemovesUnconnectedSensorsWithAnnouncement)
{
    auto* sensor = new VarnicSensor;
    sensor->SetId(100);
    sensor->AddMeasurement(new VarnicMeasurement);
    Root().AddUnconnectedSensor(sensor);
    struct Watcher : ZEventHandlerHost {
        void OnRemoved(Kestrom::IKestrom&, Kestrom::SensorEventArgs&) { ++sensors; }
        void OnMeasurement(Kestrom::IKestrom&, Kestrom::MeasurementRemovedEventArgs& args)
        {
            keeps.append(args.Keep);
        }
        int sensors = 0;
        QList<bool> keeps;
    } watcher;
    Root().SensorRemoved.AddDelegate(&watcher, &Watcher::OnRemoved);
    Root().MeasurementRemoved.AddDelegate(&watcher, &Watcher::OnMeasurement);
    VarnicHardware::DestroyInstance();
    EXPECT_EQ(watcher.sensors, 1);
    EXPECT_EQ(watcher.keeps, QList<bool>{false});
}

TEST_F(HardwareRootTest, SpecialSensorOwnedByAListIsDeletedOnce)
{
    auto* special = new VarnicSensor;
    special->SetId(VarnicSensor::SpecialSensorId);
    Root().SetSpecialSensor(special);
    Root().AddUnconnectedSensor(special);
    EXPECT_EQ(Root().GetSensorById(33002), special);
    // The unconnected list deletes it first; the sanitizer reports a second deletion.
    VarnicHardware::DestroyInstance();
}

TEST_F(HardwareRootTest, BleClockOlderThanFiveMinutesIsSynchronised)
{
    struct Case {
        int ageSeconds;
        bool synchronised;
    };
    for (const Case& c : {Case{301, true}, Case{300, false}, Case{1000, true}}) {
        SCOPED_TRACE(c.ageSeconds);
        auto* ble = new ScriptedBleInterface(1030);
        ble->lastRequest = QDateTime::currentDateTime().addSecs(-c.ageSeconds);
        Root().AddInterface(ble, {});
        Root().IdleProcess();
        EXPECT_EQ(ble->syncs, c.synchronised ? 1 : 0);
        EXPECT_EQ(Root().IsTimeSyncPending(), c.synchronised);
        Root().RemoveInterface(ble, false, false);
        delete ble;
        // Leave no pending synchronisation behind for the next case.
        Root().IdleProcess();
    }
}

TEST_F(HardwareRootTest, TimeSyncedIsRaisedOnceWhenNoInterfaceWaits)
{
    auto* ble = new ScriptedBleInterface(1030);
    ble->lastRequest = QDateTime::currentDateTime().addSecs(-1000);
    Root().AddInterface(ble, {});
    EventRecorder<Kestrom::IKestrom&, Kestrom::BLETimeSynceEventArgs&> synced(Root().BLETimeSynced);
    Root().IdleProcess();
    EXPECT_TRUE(Root().IsTimeSyncPending());
    Root().IdleProcess();
    EXPECT_EQ(synced.Count(), 0) << "the interface still waits";
    ble->requested = false;
    Root().IdleProcess();
    EXPECT_EQ(synced.Count(), 1);
    Root().IdleProcess();
    EXPECT_EQ(synced.Count(), 1);
}

// A measurement buffer that records when the root releases its pre-trigger points.
class RecordingBuffer : public IMeasurementOutputBuffer {
public:
    explicit RecordingBuffer(QStringList& log) : m_log(log) {}
    void ConfigureOutput(int capacity, bool batch) override
    {
        m_log << QStringLiteral("configure %1 %2").arg(capacity).arg(batch);
    }
    void ReleasePreTrigger() override { m_log << QStringLiteral("release"); }

private:
    QStringList& m_log;
};

class TriggeredFrameTest : public HardwareFixture {
protected:
    void SetUp() override
    {
        HardwareFixture::SetUp();
        interface = AddListed(16);
        interface->Channel(0)->SetPlugState(true);
        sensor = interface->PlaceSensor(0, 100);
        enabled = new VarnicMeasurement;
        suppressed = new VarnicMeasurement;
        suppressed->SetDataSuppressed(true);
        sensor->AddMeasurement(enabled);
        sensor->AddMeasurement(suppressed);
        enabled->SetOutputBuffer(&buffer);
        for (VarnicMeasurement* measurement : {enabled, suppressed}) {
            measurement->streamStarted.AddDelegate(&watcher, &Watcher::OnStarted);
            measurement->streamStopped.AddDelegate(&watcher, &Watcher::OnStopped);
        }
        Root().TriggerFrameCompleted.AddDelegate(&watcher, &Watcher::OnCompleted);
        watcher.root = &Root();
        watcher.log = &events;
        watcher.enabled = enabled;
        Root().TriggerState().SetTrigger(2, enabled, false, 1.0, 0.5, 2.0);
        ASSERT_EQ(Root().StartSampling(false), 0);
    }

    struct Watcher : ZEventHandlerHost {
        void OnStarted(Kestrom::IKestrom&, Kestrom::MeasurementEventArgs& args)
        {
            log->append(QStringLiteral("started %1").arg(args.Measurement == enabled));
        }
        void OnStopped(Kestrom::IKestrom&, Kestrom::MeasurementEventArgs& args)
        {
            log->append(QStringLiteral("stopped %1").arg(args.Measurement == enabled));
        }
        void OnCompleted(int value)
        {
            log->append(QStringLiteral("completed %1 sampling %2 restart %3")
                            .arg(value)
                            .arg(root->IsSampling())
                            .arg(root->TriggerState().IsRestartInProgress()));
        }
        QStringList* log = nullptr;
        VarnicMeasurement* enabled = nullptr;
        VarnicHardware* root = nullptr;
    } watcher;

    QStringList events;
    RecordingBuffer buffer{events};
    ScriptedInterface* interface = nullptr;
    VarnicSensor* sensor = nullptr;
    VarnicMeasurement* enabled = nullptr;
    VarnicMeasurement* suppressed = nullptr;
};

TEST_F(TriggeredFrameTest, FrameStartsOnTriggerAndRearmsWhenEverySensorIsDone)
{
    events.clear();
    Root().PollAllInterfaces();
    EXPECT_TRUE(events.isEmpty()) << "nothing before the trigger";

    Root().TriggerState().SetTriggered(true);
    Root().PollAllInterfaces();
    EXPECT_EQ(events, (QStringList{"started 1", "release"}));
    EXPECT_TRUE(Root().TriggerState().IsStarted());

    events.clear();
    Root().PollAllInterfaces();
    EXPECT_TRUE(events.isEmpty()) << "the active sensor's frame is not complete yet";

    sensor->SetStopRequested(true);
    const int startsBefore = interface->startFrames.size();
    Root().PollAllInterfaces();
    EXPECT_EQ(events,
              (QStringList{"stopped 1", "completed 0 sampling 1 restart 0", "configure 16384 0"}));
    EXPECT_TRUE(Root().IsSampling()) << "a repeating trigger re-arms";
    EXPECT_EQ(interface->startFrames.size(), startsBefore + 1);
    EXPECT_FALSE(Root().TriggerState().IsTriggered());
    EXPECT_FALSE(Root().TriggerState().IsRestartInProgress());
}

TEST_F(TriggeredFrameTest, SingleShotFrameEndsSampling)
{
    Root().TriggerState().SetSingleShot(true);
    Root().TriggerState().SetTriggered(true);
    sensor->SetStopRequested(true);
    events.clear();
    Root().PollAllInterfaces();
    EXPECT_EQ(events, (QStringList{"started 1", "release", "stopped 1",
                                   "completed 0 sampling 1 restart 0"}));
    EXPECT_FALSE(Root().IsSampling());
}

TEST_F(TriggeredFrameTest, RestartFlagIsSetWhileSamplingRestarts)
{
    QList<bool> duringStop;
    QList<bool> duringStart;
    interface->onStop = [&] { duringStop << Root().TriggerState().IsRestartInProgress(); };
    interface->onStart = [&] { duringStart << Root().TriggerState().IsRestartInProgress(); };
    Root().TriggerState().SetTriggered(true);
    sensor->SetStopRequested(true);
    Root().PollAllInterfaces();
    interface->onStop = nullptr;
    interface->onStart = nullptr;
    EXPECT_EQ(duringStop, QList<bool>{true});
    EXPECT_EQ(duringStart, QList<bool>{true});
    EXPECT_TRUE(Root().IsSampling());
    EXPECT_FALSE(Root().TriggerState().IsRestartInProgress());
}
