// Starting and stopping data collection: which interfaces are prepared and started, the common
// USB start frame with its lead time, failures, and the logged-data export over sensors.
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

constexpr int kNoFrame = VarnicInterface::NoStartFrame;

VarnicBLEDriver* LinkStandIn()
{
    static int link;
    return reinterpret_cast<VarnicBLEDriver*>(&link);
}

} // namespace

class SamplingControlTest : public HardwareFixture {
protected:
    // A listed interface of the kind whose direct USB driver reports the frame.
    ScriptedInterface* OnFrame(int kind, int frame)
    {
        ScriptedInterface* interface = AddListed(kind);
        static_cast<FakeUsbDriver*>(interface->driver)->frame = frame;
        interface->tag = QStringLiteral("%1@%2").arg(kind).arg(frame);
        interface->onStart = [this, interface] { started.append(interface->tag); };
        return interface;
    }

    // Starts sampling and checks that the start time lies the lead time after the call.
    int StartWithLead(qint64 leadMs)
    {
        const QDateTime before = QDateTime::currentDateTime();
        const int result = Root().StartSampling(false);
        const QDateTime after = QDateTime::currentDateTime();
        EXPECT_GE(Root().GetTimestamp(), before.addMSecs(leadMs));
        EXPECT_LE(Root().GetTimestamp(), after.addMSecs(leadMs));
        return result;
    }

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
        EXPECT_EQ(interface->startFrames, QList<int>{kNoFrame}) << kind;
        Root().StopSampling(false, false);
        Root().RemoveInterface(interface, false, false);
        delete interface;
    }
    // Any other synchronisable kind alone still waits for its frame.
    ScriptedInterface* interface = OnFrame(7, 1000);
    EXPECT_EQ(StartWithLead(70), 0);
    EXPECT_EQ(interface->startFrames, QList<int>{1070});
}

TEST_F(SamplingControlTest, UsbInterfacesStartTogetherAfterTheLeadTime)
{
    ScriptedInterface* first = OnFrame(7, 2040);
    ScriptedInterface* second = OnFrame(7, 100);
    EXPECT_EQ(StartWithLead(140), 0);
    // The later one in the list starts first; frames are masked before and not after the lead.
    EXPECT_EQ(started, (QStringList{"7@100", "7@2040"}));
    EXPECT_EQ(second->startFrames, QList<int>{240});
    EXPECT_EQ(first->startFrames, QList<int>{2180});

    Root().StopSampling(false, false);
    started.clear();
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
    overLink->driver = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("WL:1"));
    ScriptedInterface* bus = OnFrame(4, 20);
    ScriptedInterface* idle = OnFrame(4, 30);
    idle->driver = nullptr;

    EXPECT_EQ(StartWithLead(140), 0);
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
    wireless->driver = nullptr;
    wireless->secondDriver = LinkStandIn();
    EXPECT_EQ(StartWithLead(240), 0);
    EXPECT_EQ(usb->startFrames, QList<int>{340});
    ASSERT_EQ(wireless->startFrames.size(), 1);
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
    EXPECT_EQ(log, (QStringList{"Prepare 7@1", "Prepare 4@2"}));
    EXPECT_TRUE(started.isEmpty());
    // The stop that follows reaches every interface and is not announced.
    EXPECT_EQ(first->stops, 1);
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
    interface->onStart = nullptr;
    interface->onStop = nullptr;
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

    EXPECT_TRUE(Root().ExportLoggedData({c, a, &loose, b}, true));
    EXPECT_EQ(log, (QStringList{"Export 7 1", "Export 4 1"}));
    EXPECT_TRUE(Root().ExportLoggedData({}, false));

    log.clear();
    second->answer = false;
    EXPECT_FALSE(Root().ExportLoggedData({c, a}, false));
    EXPECT_EQ(log, QStringList{"Export 7 0"});
}
