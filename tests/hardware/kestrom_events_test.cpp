// The root's events: every member exists in its declared order and takes a subscription, and
// the support query answers with its preset when nobody listens.
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;

namespace {

// clang-format off
#define LUMETRA_KESTROM_EVENTS(X) \
    X(SamplingStopped) X(ErrorOccurred) X(HardwareReset) X(SettingsLoaded) \
    X(AwakePhaseEnded) X(InterfaceSupportQuery) X(InterfaceAdded) X(InterfaceRemoved) \
    X(InterfaceConnected) X(InterfaceDisconnected) X(InterfaceSubtypeChanged) X(SensorAdded) \
    X(UnoccupiedAdapterAdded) X(SensorRemoved) X(SensorAttached) X(SensorConnected) \
    X(SensorDisconnected) X(SensorTurnedOn) X(SensorTurnedOff) X(SensorRenamed) \
    X(SensorLocationChanged) X(SensorChannelsChanged) X(SensorSamplePeriodChanged) \
    X(SensorConstantChanged) X(ProbeChanged) X(SensorDiscardQuery) X(SensorClaimQuery) \
    X(InterfaceQuery1) X(InterfaceQuery2) X(OutputQuery) X(VideoSensor1) \
    X(VideoSensorRemoved) X(VideoSensor2) X(VideoSensorQuery) X(VideoSensorConnection1) \
    X(VideoSensorConnection2) X(VideoSensor3) X(VideoSensor4) X(VideoSensor5) \
    X(MeasurementAdded) X(MeasurementRemoved) X(MeasurementChanged) X(MeasurementNotice1) \
    X(MeasurementNotice2) X(MeasurementEnabled) X(MeasurementDisabled) X(MeasurementRenamed) \
    X(MeasurementQuery) X(MeasurementListChanging) X(MeasurementListChanged) \
    X(SensorNotice1) X(SensorNotice2) X(VideoMeasurement1) X(VideoMeasurementRemoved) \
    X(VideoMeasurement2) X(ChannelConnected) X(ChannelDisconnected) X(DigitalEvent) \
    X(DownloadLoggedDataQuery) X(StartLoggedDataRun) X(EndLoggedDataRun) X(TriggerArmed) \
    X(DataActivity) X(TriggerFrameCompleted) X(BLETimeSynced) X(ComputerInterfaceRemoved) \
    X(CustomTimer1) X(CustomTimer2) X(CustomTimer3) X(ExpansionPortActivated) \
    X(ExpansionPortSet) X(OutputAttached) X(OutputRemoved) X(OutputStateChanged) \
    X(OutputNotice) X(OutputChanged) X(OutputNameChanged) X(SensorCleared) X(CustomTimer4) \
    X(ChannelSwapped) X(PolynomialCalibrationChanged) X(BatteryStatusChanged) \
    X(ConnectAndHarvestDataQuery) X(HarvestDataProgress)
// clang-format on

template <typename S, typename A>
std::shared_ptr<ZEventHandlerHost> Subscribe(ZEvent<S, A>& event)
{
    // The recorder comes back as its handler-host base so that recorders for different sender and
    // argument types fit in one vector. The shared pointer still remembers the concrete type, so
    // it destroys the whole recorder.
    return std::make_shared<TestSupport::EventRecorder<S, A>>(event);
}

// A listener that turns down one interface kind and notes each kind it is asked about. It never
// sets Supported to true, so for other kinds the preset answer comes through unchanged.
class SupportAnswer : public ZEventHandlerHost {
public:
    void OnQuery(Kestrom::IKestrom&, Kestrom::InterfaceSupportQueryEventArgs& args)
    {
        // Noted before the refusal is decided, so refused and accepted kinds both appear, in the
        // order they were asked.
        kinds.append(args.Kind);
        if (args.Kind == refusedKind)
            args.Supported = false;
    }
    // Minus one equals none of the kinds queried here, so nothing is refused until a test picks a
    // kind.
    int refusedKind = -1;
    QList<int> kinds;
};

} // namespace

class KestromEventsTest : public HardwareFixture {};

// One name list drives both checks. A name the root lacks stops the build, a name listed twice
// gives its event a count of two, and a name out of place breaks the rising order of addresses.
TEST_F(KestromEventsTest, EveryEventExistsInDeclaredOrderAndTakesASubscription)
{
    Kestrom::IKestrom& root = Root();
    std::vector<const ZEventBase*> members;
    std::vector<std::shared_ptr<ZEventHandlerHost>> subscribers;
// Address and subscription are pushed together, so index i means the same event in both vectors.
#define LUMETRA_VISIT(name)                                                                        \
    members.push_back(&root.name);                                                                 \
    subscribers.push_back(Subscribe(root.name));
    LUMETRA_KESTROM_EVENTS(LUMETRA_VISIT)
#undef LUMETRA_VISIT

    EXPECT_EQ(members.size(), 84u);
    for (std::size_t i = 0; i < members.size(); ++i) {
        EXPECT_EQ(members[i]->Count(), 1u) << "event " << i;
        if (i > 0) {
            // Members of one object lie at rising addresses in declaration order, so comparing
            // neighbours is enough to prove the whole sequence.
            EXPECT_LT(members[i - 1], members[i]) << "event " << i << " out of order";
        }
    }
}

// Covers both sources of the answer: the preset alone, where 23 is refused while 4 and 1029 pass,
// and then a listener overriding it.
TEST_F(KestromEventsTest, ComputerInterfaceIsUnsupportedUntilSomeoneSaysOtherwise)
{
    EXPECT_FALSE(Root().IsInterfaceKindSupported(23));
    EXPECT_TRUE(Root().IsInterfaceKindSupported(4));
    EXPECT_TRUE(Root().IsInterfaceKindSupported(1029));

    SupportAnswer answer;
    answer.refusedKind = 4;
    // Subscribed only after the first three queries, which is why the recorded kinds are just 4
    // and 7.
    Root().InterfaceSupportQuery.AddDelegate(&answer, &SupportAnswer::OnQuery);
    EXPECT_FALSE(Root().IsInterfaceKindSupported(4));
    EXPECT_TRUE(Root().IsInterfaceKindSupported(7));
    EXPECT_EQ(answer.kinds, (QList<int>{4, 7}));
}

// The first flag decides whether the stop is announced; the interfaces are stopped in either case.
TEST_F(KestromEventsTest, StopSamplingAnnouncesOnceAfterEveryInterfaceStopped)
{
    ScriptedInterface* first = AddListed(4);
    ScriptedInterface* second = AddListed(16);
    QList<int> stopsSeen;
    TestSupport::EventRecorder<Kestrom::IKestrom&, ZEventArgs&> stopped(Root().SamplingStopped);
    // The counters are copied while the event is being raised. Read after the call, they would not
    // show whether the event came before or after the last interface stopped.
    stopped.OnRaise(
        [&](Kestrom::IKestrom&, ZEventArgs&) { stopsSeen << first->stops << second->stops; });
    Root().StopSampling(false, false);
    EXPECT_EQ(stopped.Count(), 0);
    Root().StopSampling(true, false);
    EXPECT_EQ(stopped.Count(), 1);
    // Two calls have stopped each interface twice by the time of the announcement. Raised between
    // the two interfaces, it would have seen 2 and 1.
    EXPECT_EQ(stopsSeen, (QList<int>{2, 2}));
}
