// Starting and stopping data collection: which interfaces are prepared and started, the common
// USB start frame with its lead time, failures, and the logged-data export over sensors.
#include "hardware/macros/measurement_macro.h"
#include "tests/hardware/attachment_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

// Passed to an interface that starts without waiting for a common frame; the expected startFrames
// compare against it.
constexpr int kNoFrame = VarnicInterface::NoStartFrame;

} // namespace

// The tests script each interface through OnFrame and then read two records: startFrames on the
// interface, for the frame it was given, and started, for the order in which interfaces were
// started.
class SamplingControlTest : public HardwareFixture {
protected:
    // A listed interface of the kind whose direct USB driver reports the frame.
    ScriptedInterface* OnFrame(int kind, int frame)
    {
        ScriptedInterface* interface = AddListed(kind);
        // The cast relies on AddListed having installed a FakeUsbDriver. Tests that need another
        // driver, or none, replace it after this call, and the tag keeps the frame given here.
        static_cast<FakeUsbDriver*>(interface->driver)->frame = frame;
        // The tag joins kind and frame, as in "7@100", so two interfaces of one kind can be told
        // apart in started and in the log.
        interface->tag = QStringLiteral("%1@%2").arg(kind).arg(frame);
        interface->onStart = [this, interface] { started.append(interface->tag); };
        return interface;
    }

    // Starts sampling and checks that the start time lies the lead time after the call.
    int StartWithLead(qint64 leadMs)
    {
        // The clock is read on both sides of the call, since its exact moment is unknown. The
        // timestamp must lie between before + lead and after + lead, which pins the lead without a
        // fixed tolerance.
        const QDateTime before = QDateTime::currentDateTime();
        const int result = Root().StartSampling(false);
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_GE(Root().GetTimestamp(), before.addMSecs(leadMs));
        EXPECT_LE(Root().GetTimestamp(), after.addMSecs(leadMs));
        return result;
    }

    // Tags in the order of the start calls, shared by all interfaces made with OnFrame. A start
    // that fails is recorded as well.
    QStringList started;
};

TEST_F(SamplingControlTest, WithoutInterfacesSamplingStartsAtOnce)
{
    EXPECT_EQ(StartWithLead(0), 0);
    EXPECT_TRUE(Root().IsSampling());
    EXPECT_EQ(Root().StopSampling(false, false), 0);
    EXPECT_FALSE(Root().IsSampling());
}

TEST_F(SamplingControlTest, ALoneInterfaceOfTheSelfStartingKindsNeedsNoCommonFrame)
{
    for (int kind : {3, 5, 13, 17}) {
        ScriptedInterface* interface = OnFrame(kind, 1000);
        EXPECT_EQ(StartWithLead(0), 0) << kind;
        // The driver reports frame 1000, yet the interface gets no frame and the lead is 0, so the
        // reported value plays no part for a lone interface of these kinds.
        EXPECT_EQ(interface->startFrames, QList<int>{kNoFrame}) << kind;
        Root().StopSampling(false, false);
        // Each kind must be alone in the list when its turn comes. RemoveInterface leaves the
        // object to the caller, hence the delete.
        Root().RemoveInterface(interface, false, false);
        delete interface;
    }
    // Any other synchronisable kind alone still waits for its frame.
    ScriptedInterface* interface = OnFrame(7, 1000);
    // One interface that waits for a frame costs 70 ms of lead, and the same 70 is added to its
    // frame: 1000 + 70 = 1070.
    EXPECT_EQ(StartWithLead(70), 0);
    EXPECT_EQ(interface->startFrames, QList<int>{1070});
}

TEST_F(SamplingControlTest, UsbInterfacesStartTogetherAfterTheLeadTime)
{
    ScriptedInterface* first = OnFrame(7, 2040);
    ScriptedInterface* second = OnFrame(7, 100);
    // Two interfaces that wait for a frame double the lead of a lone one, 2 * 70 = 140 ms, and
    // each adds 140 to its own frame counter.
    EXPECT_EQ(StartWithLead(140), 0);
    // The later one in the list starts first; frames are masked before and not after the lead.
    EXPECT_EQ(started, (QStringList{"7@100", "7@2040"}));
    EXPECT_EQ(second->startFrames, QList<int>{240});
    // 2040 + 140 = 2180 goes past 0x7FF and is passed on as it is; wrapping it would give 132.
    EXPECT_EQ(first->startFrames, QList<int>{2180});

    Root().StopSampling(false, false);
    started.clear();
    // The bits above 0x7FF are dropped from the reported frame before the lead is added: 0x1803
    // becomes 3, and 3 + 140 = 143.
    static_cast<FakeUsbDriver*>(first->driver)->frame = 0x1803;
    Root().StartSampling(false);
    EXPECT_EQ(first->startFrames.last(), 0x003 + 140);
}

TEST_F(SamplingControlTest, OtherInterfacesFollowInListOrderWithoutAFrame)
{
    ScriptedInterface* legacy = OnFrame(9, 10);
    ScriptedInterface* usb = OnFrame(7, 10);
    ScriptedInterface* computer = OnFrame(23, 10);
    ScriptedInterface* overLink = OnFrame(16, 10);
    // With a tunnelled driver the interface still takes part, but it gets no frame and joins the
    // second group.
    overLink->driver = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("WL:1"));
    ScriptedInterface* bus = OnFrame(4, 20);
    ScriptedInterface* idle = OnFrame(4, 30);
    // Without any driver the interface is passed over entirely: neither prepared nor started, and
    // it adds nothing to the lead.
    idle->driver = nullptr;

    EXPECT_EQ(StartWithLead(140), 0);
    // Two groups are visible. Those with a frame start first, from the end of the list, so 4@20
    // comes before 7@10; the rest follow in list order. Only the first two count towards the lead,
    // giving 140.
    EXPECT_EQ(started, (QStringList{"4@20", "7@10", "9@10", "23@10", "16@10"}));
    EXPECT_EQ(bus->startFrames, QList<int>{160});
    EXPECT_EQ(usb->startFrames, QList<int>{150});
    EXPECT_EQ(legacy->startFrames, QList<int>{kNoFrame});
    EXPECT_EQ(computer->startFrames, QList<int>{kNoFrame});
    EXPECT_EQ(overLink->startFrames, QList<int>{kNoFrame});
    EXPECT_TRUE(idle->startFrames.isEmpty());
    EXPECT_FALSE(log.contains(QStringLiteral("Prepare 4@30")));
}

TEST_F(SamplingControlTest, ABluetoothLinkAddsToTheLeadAndTakesItsFrameFromTheClock)
{
    ScriptedInterface* usb = OnFrame(7, 100);
    ScriptedInterface* wireless = OnFrame(1029, 0);
    // Dropping the USB driver and setting a second one makes this interface reachable by the link
    // alone, so there is no USB frame to read.
    wireless->driver = nullptr;
    wireless->secondDriver = LinkStandIn();
    // One USB interface and one link give 240 ms, 100 more than two USB interfaces; the USB frame
    // shifts by the full lead, 100 + 240 = 340.
    EXPECT_EQ(StartWithLead(240), 0);
    EXPECT_EQ(usb->startFrames, QList<int>{340});
    ASSERT_EQ(wireless->startFrames.size(), 1);
    // A frame taken from the clock cannot be foretold, so only its range is checked: 0 to 0x7FF,
    // plus the lead of 240.
    EXPECT_GE(wireless->startFrames.first(), 240);
    EXPECT_LE(wireless->startFrames.first(), 0x7FF + 240);
}

TEST_F(SamplingControlTest, AFailedPreparationStartsNothing)
{
    ScriptedInterface* first = OnFrame(7, 1);
    ScriptedInterface* failing = OnFrame(4, 2);
    failing->prepareResult = false;
    ScriptedInterface* last = OnFrame(16, 3);
    EventRecorder<Kestrom::IKestrom&, ZEventArgs&> stopped(Root().SamplingStopped);
    log.clear();

    EXPECT_EQ(Root().StartSampling(false), 5);
    EXPECT_FALSE(Root().IsSampling());
    // Preparation runs in list order and ends at the first failure, so 16@3 is not prepared. No
    // start call is made until all preparations have succeeded.
    EXPECT_EQ(log, (QStringList{"Prepare 7@1", "Prepare 4@2"}));
    EXPECT_TRUE(started.isEmpty());
    // The stop that follows reaches every interface and is not announced.
    EXPECT_EQ(first->stops, 1);
    // The interface that was not even prepared is stopped too, so a stop must be harmless on an
    // interface that is not running.
    EXPECT_EQ(last->stops, 1);
    EXPECT_EQ(stopped.Count(), 0);
}

TEST_F(SamplingControlTest, AFailedStartStopsWhatAlreadyRuns)
{
    ScriptedInterface* late = OnFrame(7, 1);
    ScriptedInterface* failing = OnFrame(7, 2);
    ScriptedInterface* early = OnFrame(7, 3);
    failing->startResult = false;
    EXPECT_EQ(Root().StartSampling(false), 5);
    // Starts run from the end of the list: 7@3 succeeds, 7@2 fails and ends the loop, and 7@1 is
    // not reached. The failed attempt still appears because onStart records the call, not its
    // result.
    EXPECT_EQ(started, (QStringList{"7@3", "7@2"}));
    EXPECT_TRUE(late->startFrames.isEmpty());
    EXPECT_EQ(early->stops, 1);
    EXPECT_FALSE(Root().IsSampling());
}

TEST_F(SamplingControlTest, ARestartKeepsTheRestartFlagWhileInterfacesStart)
{
    ScriptedInterface* interface = OnFrame(7, 1);
    QList<bool> flags;
    interface->onStart = [&] { flags << Root().TriggerState().IsRestartInProgress(); };
    interface->onStop = [&] { flags << Root().TriggerState().IsRestartInProgress(); };
    Root().StartSampling(true);
    Root().StopSampling(false, true);
    Root().StartSampling(false);
    // Sampling is still running here, and both handlers refer to the local flags list, so they are
    // dropped before the list goes out of scope.
    interface->onStart = nullptr;
    interface->onStop = nullptr;
    // The three entries come from the start with true, the stop whose second argument is true, and
    // the start with false. The flag must already be set when the interfaces are called, not
    // afterwards.
    EXPECT_EQ(flags, (QList<bool>{true, true, false}));
    EXPECT_FALSE(Root().TriggerState().IsRestartInProgress());
}

TEST_F(SamplingControlTest, LoggedDataIsExportedOncePerInterface)
{
    struct LoggingInterface : ScriptedInterface {
        explicit LoggingInterface(int kind, QStringList* log) : ScriptedInterface(kind, log) {}
        bool ExportLogData(bool flag) override
        {
            log->append(QStringLiteral("Export %1 %2").arg(tag).arg(flag));
            return answer;
        }
        bool answer = true;
    };
    auto* first = new LoggingInterface(4, &log);
    auto* second = new LoggingInterface(7, &log);
    Root().AddInterface(first, {});
    Root().AddInterface(second, {});
    VarnicSensor* a = first->PlaceSensor(0, 100);
    VarnicSensor* b = first->PlaceSensor(1, 101);
    VarnicSensor* c = second->PlaceSensor(0, 102);
    VarnicSensor loose;
    log.clear();

    // Interfaces are asked in the order in which their sensors first appear: c brings kind 7, a
    // brings kind 4, loose has no interface and is skipped, and b adds no second call for kind 4.
    EXPECT_TRUE(Root().ExportLoggedData({c, a, &loose, b}, true));
    EXPECT_EQ(log, (QStringList{"Export 7 1", "Export 4 1"}));
    EXPECT_TRUE(Root().ExportLoggedData({}, false));

    log.clear();
    second->answer = false;
    // The first refusal ends the export, so the interface of a is not asked although a is in the
    // list.
    EXPECT_FALSE(Root().ExportLoggedData({c, a}, false));
    EXPECT_EQ(log, QStringList{"Export 7 0"});
}

class SensorTimingTest : public AttachmentFixture {
protected:
    // Connected sensors of class 1 on a back-end without plug detection.
    QList<VarnicSensor*> Spread(int count, double period)
    {
        // Each call adds an interface of its own with exactly count channels, so a test can call
        // it repeatedly and gets back the new sensors in channel order.
        PortsInterface* ports = AddPorts(13, count);
        QList<VarnicSensor*> sensors;
        for (int i = 0; i < count; ++i) {
            VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(i), Ids::Thermo, true);
            sensor->SetPeriod(period);
            sensors.append(sensor);
        }
        return sensors;
    }
    static QList<double> Offsets(const QList<VarnicSensor*>& sensors)
    {
        QList<double> offsets;
        for (VarnicSensor* sensor : sensors)
            offsets.append(sensor->GetTimeOffset());
        return offsets;
    }
};

TEST_F(SensorTimingTest, SensorsSharingAPeriodAreSpreadAcrossIt)
{
    const struct {
        double period;
        QList<double> offsets;
    } cases[] = {
        {0.3, {0.0, 0.1, 0.2}},
        {3.0, {0.0, 0.5, 1.0}},
    };
    // The step is the period divided by the number of sensors, but at most 0.5: 0.3 / 3 gives 0.1,
    // while 3.0 / 3 would give 1.0 and is held to 0.5, hence 0, 0.5 and 1.0.
    for (const auto& c : cases) {
        const QList<VarnicSensor*> sensors = Spread(3, c.period);
        Root().AssignSensorTimeOffsets();
        const QList<double> offsets = Offsets(sensors);
        ASSERT_EQ(offsets.size(), 3);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(offsets[i], c.offsets[i], 1e-12) << c.period << " sensor " << i;
        // The interfaces go after each case; otherwise the second period would be shared among six
        // sensors instead of three.
        for (VarnicInterface* interface : Root().Interfaces()) {
            Root().RemoveInterface(interface, false, false);
            delete interface;
        }
    }
}

TEST_F(SensorTimingTest, OnlyConnectedSensorsOfAClassTakePart)
{
    const QList<VarnicSensor*> sensors = Spread(2, 0.2);
    // A sensor of class 0 keeps its offset; a waiting one is set to 0 and not counted.
    PortsInterface* other = AddPorts(13, 1);
    VarnicSensor* unclassed = other->AddSensorToChannel(other->Channel(0), Ids::Pair, true);
    ASSERT_EQ(unclassed, nullptr) << "two inputs do not fit one channel";
    // PlaceSensor puts the sensor on the channel without the check for room that refused it above,
    // which is how a two-input sensor gets onto a single channel.
    VarnicSensor* fixed = other->PlaceSensor(0, Ids::Pair);
    fixed->SetTimeOffset(7.0);
    auto* waiting = static_cast<VarnicSensor*>(Root().AddSensorById(Ids::Thermo));
    waiting->SetTimeOffset(3.0);

    Root().AssignSensorTimeOffsets();
    // Two sensors share 0.2, so the step is 0.1. Counting the waiting sensor as a third would make
    // it about 0.067.
    EXPECT_EQ(Offsets(sensors), (QList<double>{0.0, 0.1}));
    EXPECT_EQ(fixed->GetTimeOffset(), 7.0);
    EXPECT_EQ(waiting->GetTimeOffset(), 0.0);

    // Alone, a sensor starts at 0.
    sensors[1]->SetTimeOffset(5.0);
    // With one sensor left the earlier offset of 5.0 must not survive, so the assignment has to
    // write 0 and not skip the lone sensor.
    Root().RemoveSensorQuietly(sensors[0], true, nullptr);
    Root().AssignSensorTimeOffsets();
    EXPECT_EQ(sensors[1]->GetTimeOffset(), 0.0);
}

TEST_F(SensorTimingTest, GateTimersPassTheirOffsetToTheAdapterPort)
{
    RegisterAdapterInterface();
    auto* adapters = static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(true));
    PortsInterface* modern = AddPorts(13, 2);
    VarnicSensor* first = modern->AddSensorToChannel(modern->Channel(0), Ids::Thermo, true);
    VarnicSensor* gate = modern->AddSensorToChannel(modern->Channel(1), Ids::GateTimer, true);
    first->SetPeriod(0.2);
    PortsInterface* legacy = AddPorts(9, 1);
    VarnicSensor* legacyGate = legacy->AddSensorToChannel(legacy->Channel(0), Ids::GateTimer, true);
    // Emptied so that the count below covers the assignment alone and nothing that attaching the
    // gate timers may have passed on.
    adapters->portOffsets.clear();

    Root().AssignSensorTimeOffsets();
    // Three sensors over 0.2 s; the second gate timer on the legacy interface is fixed.
    EXPECT_NEAR(gate->GetTimeOffset(), 0.2 / 3, 1e-12);
    // The legacy gate is third in line and would get 2 * 0.2 / 3, about 0.133, from the spread. It
    // is still counted as a sharer, since the modern gate's offset is a third of the period.
    EXPECT_EQ(legacyGate->GetTimeOffset(), 0.0241);
    // One entry, although there are two gate timers: the fixed offset of the legacy one is not
    // passed to the adapter. The entry names the channel of the modern interface, not one of the
    // adapter's own.
    ASSERT_EQ(adapters->portOffsets.size(), 1);
    EXPECT_EQ(adapters->portOffsets.first().first, modern->Channel(1));
    EXPECT_NEAR(adapters->portOffsets.first().second, 0.2 / 3, 1e-12);
}

TEST_F(SensorTimingTest, StartingPreparesEveryOutputBufferForTheTrigger)
{
    PortsInterface* ports = AddPorts(13, 1);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    VarnicMeasurement* measurement = sensor->Measurements().first();
    const MacroOutputBuffer& output = measurement->GetMacro()->output;
    EventRecorder<int> armed(Root().TriggerArmed);

    ASSERT_EQ(Root().StartSampling(false), 0);
    // Without a trigger the buffer is sized and put in batch mode, and TriggerArmed stays silent.
    EXPECT_EQ(output.Capacity(), 16384);
    EXPECT_TRUE(output.IsBatchMode());
    EXPECT_EQ(armed.Count(), 0);
    Root().StopSampling(false, false);

    Root().TriggerState().SetTrigger(2, measurement, true, 1.0, 0.0, 1.0);
    ASSERT_EQ(Root().StartSampling(false), 0);
    // With a trigger set, the same start must turn batch mode off again and raise TriggerArmed
    // once. The buffer is the one used in the first run, so a mode left over from it would be
    // seen.
    EXPECT_FALSE(output.IsBatchMode());
    ASSERT_EQ(armed.Count(), 1);
    EXPECT_EQ(armed.Last().value, 0);
}

TEST_F(SensorTimingTest, ThePeriodReachesEverySensorAndTheInterfacesHearOfTheTiming)
{
    const QList<VarnicSensor*> sensors = Spread(2, 0.1);
    auto* waiting = static_cast<VarnicSensor*>(Root().AddSensorById(Ids::OtherThermo));
    // The period also reaches the sensor that waits unconnected, unlike the time offsets, which
    // are shared out among connected sensors.
    EXPECT_TRUE(Root().ApplyToAllSensors(0.25));
    EXPECT_EQ(sensors[0]->GetPeriod(true), 0.25);
    EXPECT_EQ(sensors[1]->GetPeriod(true), 0.25);
    EXPECT_EQ(waiting->GetPeriod(true), 0.25);

    auto* ports = static_cast<ScriptedInterface*>(Root().Interfaces().first());
    // The count is taken first because attaching the sensors has already notified the interface;
    // only the increase of one belongs to RefreshSensorTiming.
    const int before = ports->sensorsChanged;
    Root().RefreshSensorTiming();
    EXPECT_EQ(ports->sensorsChanged, before + 1);
    // The refresh also assigns the offsets anew from the changed period: 0.25 / 2 = 0.125.
    EXPECT_NEAR(sensors[1]->GetTimeOffset(), 0.125, 1e-12);
}
