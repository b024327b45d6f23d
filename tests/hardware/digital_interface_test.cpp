// The digital timing interface: digital sensors and ports across interfaces, timing probes,
// custom timers that follow their ports, and the timers' settings element.
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/macros/timer_test_engine.h"
#include "hardware/root/varnic_digital_interface.h"
#include "tests/hardware/attachment_fixture.h"
#include "tests/support/event_recorder.h"

#include <QDomDocument>
#include <QMap>
#include <QPair>

#include <algorithm>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

constexpr int kDigitalKind = 22;
constexpr int kCounter = 700;
constexpr int kGateTimer = 701;
constexpr int kBlocked = 1;
constexpr int kUnblocked = 2;

using SensorRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&>;
using MeasurementRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&>;

} // namespace

class DigitalInterfaceTest : public AttachmentFixture {
protected:
    QByteArray CatalogueText() const override
    {
        QByteArray text = AttachmentFixture::CatalogueText();
        text.replace("  </Sensors>", R"(    <Sensor ID="21000" Tag="Timers"/>
    <Sensor ID="700" Tag="Counter" IsDigitalCounter="1"/>
    <Sensor ID="701" Tag="GateTimer" IsPhotogateTimer="1"/>
    <Sensor ID="2056" Tag="Counter"/>
  </Sensors>)");
        return text;
    }

    VarnicDigitalInterface& Digital() { return *Root().GetVarnicDigitalInterface(); }

    // A timer testing the given ports in order.
    VarnicMacroCustomTimer* TimerOn(const QString& name,
                                    const QList<VarnicInterfaceChannel*>& ports)
    {
        auto* timer = dynamic_cast<VarnicMacroCustomTimer*>(Digital().AddCustomTimer(name));
        EXPECT_NE(timer, nullptr);
        if (!timer)
            return nullptr;
        for (int i = 0; i < ports.size(); ++i) {
            ports[i]->AddFollower(timer);
            timer->AddTest(ports[i], i % 2 ? kUnblocked : kBlocked);
        }
        return timer;
    }

    static QDomElement NewElement(QDomDocument& document)
    {
        QDomElement element = document.createElement(QStringLiteral("Interface"));
        document.appendChild(element);
        return element;
    }
};

TEST_F(DigitalInterfaceTest, TheRootHoldsOneOutsideItsInterfaceList)
{
    VarnicDigitalInterface* first = Root().GetVarnicDigitalInterface();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(Root().GetVarnicDigitalInterface(), first);
    EXPECT_TRUE(first->IsSupported());
    EXPECT_TRUE(Root().GetInterfaceList().isEmpty());
    EXPECT_TRUE(first->GetCustomTimers().isEmpty());
    EXPECT_EQ(first->TimerSensor(), nullptr);
}

TEST_F(DigitalInterfaceTest, DigitalSensorsAreCountersAndGateTimersButNeverTheTimerSensor)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 4);
    VarnicSensor* counter = ports->AddSensorToChannel(ports->Channel(0), kCounter, false);
    ports->AddSensorToChannel(ports->Channel(1), Ids::Thermo, false);
    VarnicSensor* gate = ports->AddSensorToChannel(ports->Channel(2), kGateTimer, false);
    ASSERT_NE(counter, nullptr);
    ASSERT_NE(gate, nullptr);
    SensorRecorder added(Root().SensorAdded);
    ASSERT_NE(TimerOn(QStringLiteral("t"), {ports->Channel(3)}), nullptr);
    ASSERT_NE(Digital().TimerSensor(), nullptr);
    EXPECT_EQ(added.Count(), 1);
    EXPECT_TRUE(Root().GetAllSensors().contains(Digital().TimerSensor()))
        << "the timer sensor closes the list of all sensors";

    EXPECT_EQ(Digital().GetDigitalSensors(), (QList<Kestrom::ISensor*>{counter, gate}));
}

TEST_F(DigitalInterfaceTest, TimingProbesAreCountedOverDigitalPortsAndAdapters)
{
    RegisterAdapterInterface();
    PortsInterface* ports = AddPorts(kDigitalKind, 3);
    PortsInterface* analog = AddPorts(kDigitalKind, 1, VarnicInterfaceChannel::TypeQJAnalog);
    analog->Channel(0)->SetProbeQuietly(22016, QString());
    ports->Channel(0)->SetProbeQuietly(21022, QString());
    EXPECT_EQ(Digital().GetDigitalChannels().size(), 3);
    EXPECT_EQ(Digital().CountTimingProbes(), 1);
    EXPECT_FALSE(Digital().HasTimingDevice()) << "probe 21022 counts but is no timing device";

    const struct {
        int probe;
        bool device;
    } probes[] = {{22016, true}, {22020, true},  {22128, true},
                  {22133, true}, {21022, false}, {505, false}};
    for (const auto& probe : probes) {
        ports->Channel(2)->SetProbeQuietly(probe.probe, QString());
        EXPECT_EQ(Digital().HasTimingDevice(), probe.device) << probe.probe;
        EXPECT_EQ(Digital().CountTimingProbesOf(ports, false), probe.probe == 505 ? 1 : 2)
            << probe.probe;
    }

    ports->Channel(2)->SetProbeQuietly(0, QString());

    // A two-port adapter on the second port with a timing probe on one of its own ports.
    auto* adapters =
        dynamic_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(false));
    ASSERT_NE(adapters, nullptr);
    VarnicSensor* adapter = ports->AddSensorToChannel(ports->Channel(1), Ids::SwitchAdapter, false);
    ASSERT_NE(adapter, nullptr);
    if (!adapters->adapters.contains(adapter))
        adapters->AddAdapter(adapter, 0);
    adapters->ChannelsOfAdapter(adapter).at(1)->SetProbeQuietly(22133, QString());
    EXPECT_EQ(Digital().CountTimingProbesOf(ports, false), 1);
    EXPECT_EQ(Digital().CountTimingProbesOf(ports, true), 2);
    EXPECT_EQ(Digital().CountTimingProbesOf(nullptr, true), 0);
}

TEST_F(DigitalInterfaceTest, ASensorOfTheTimingGroupMakesATimingDevice)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 1);
    EXPECT_FALSE(Digital().HasTimingDevice());
    ASSERT_NE(ports->AddSensorToChannel(ports->Channel(0), 2056, false), nullptr);
    EXPECT_TRUE(Digital().HasTimingDevice());
}

TEST_F(DigitalInterfaceTest, TimerIsUsableOnlyWhileEveryTestedPortIsThere)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 3);
    ports->Channel(0)->SetPlugDetection(true);
    ports->Channel(0)->SetPlugState(false);
    VarnicMacroCustomTimer* timer =
        TimerOn(QStringLiteral("t"), {ports->Channel(0), ports->Channel(1)});
    ASSERT_NE(timer, nullptr);
    auto* measurement = dynamic_cast<VarnicMeasurement*>(timer->GetMeasurement());
    ASSERT_NE(measurement, nullptr);

    MeasurementRecorder enabled(Root().MeasurementEnabled);
    MeasurementRecorder disabled(Root().MeasurementDisabled);
    Digital().UpdateTimerMeasurementsEnabled();
    Digital().UpdateTimerMeasurementsEnabled();
    EXPECT_FALSE(measurement->IsAvailable()) << "the first test's port is unplugged";
    EXPECT_EQ(disabled.Count(), 2) << "announced on every call";
    EXPECT_EQ(enabled.Count(), 0);
    EXPECT_EQ(disabled.Raises().back().args.Measurement, measurement);

    ports->Channel(0)->SetPlugState(true);
    Digital().UpdateTimerMeasurementsEnabled();
    EXPECT_TRUE(measurement->IsAvailable());
    EXPECT_EQ(enabled.Count(), 1);

    // A port of an interface that lost its device.
    ports->driver = nullptr;
    ports->Channel(0)->SetPlugDetection(false);
    Digital().UpdateTimerMeasurementsEnabled();
    EXPECT_FALSE(measurement->IsAvailable());
    EXPECT_EQ(disabled.Count(), 3);
}

TEST_F(DigitalInterfaceTest, EventsReachThePortSensorAndTheTimers)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 2);
    VarnicMacroCustomTimer* timer =
        TimerOn(QStringLiteral("t"), {ports->Channel(0), ports->Channel(1)});
    ASSERT_NE(timer, nullptr);
    EXPECT_TRUE(Digital().IsChannelUsedByTimers(ports->Channel(1)));
    EXPECT_FALSE(Digital().IsChannelUsedByTimers(nullptr));

    MacroDigitalEvent first;
    first.channel = ports->Channel(0);
    first.type = kBlocked;
    first.time = 2.0;
    MacroDigitalEvent second = first;
    second.channel = ports->Channel(1);
    second.type = kUnblocked;
    second.time = 2.5;
    EXPECT_TRUE(Digital().DispatchEvent(first));
    EXPECT_TRUE(Digital().DispatchEvent(second));
    EXPECT_DOUBLE_EQ(timer->timerTest->interval, 0.5);
}

TEST_F(DigitalInterfaceTest, TimersAreRemovedKeptAndRestored)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 1);
    VarnicMacroCustomTimer* kept = TimerOn(QStringLiteral("kept"), {ports->Channel(0)});
    VarnicMacroCustomTimer* dropped = TimerOn(QStringLiteral("dropped"), {ports->Channel(0)});
    ASSERT_NE(kept, nullptr);
    ASSERT_NE(dropped, nullptr);
    auto* keptMeasurement = dynamic_cast<VarnicMeasurement*>(kept->GetMeasurement());

    EXPECT_TRUE(Digital().RemoveCustomTimer(kept, true));
    EXPECT_TRUE(keptMeasurement->IsInternal());
    EXPECT_TRUE(Digital().RestoreCustomTimer(kept));
    EXPECT_FALSE(keptMeasurement->IsInternal());

    EXPECT_TRUE(Digital().RemoveCustomTimer(dropped, false));
    EXPECT_EQ(Digital().GetCustomTimers(), (QList<Kestrom::ICustomTimer*>{kept}));
    EXPECT_EQ(ports->Channel(0)->GetFollowers(), (QList<Kestrom::ICustomTimer*>{kept}))
        << "a port never points to a timer that is gone";
    EXPECT_FALSE(Digital().RemoveCustomTimer(nullptr, false));
    EXPECT_FALSE(Digital().RestoreCustomTimer(nullptr));
}

TEST_F(DigitalInterfaceTest, WithoutTimersTheSavedFormIsAnEmptyChannel)
{
    QDomDocument document;
    QDomElement element = NewElement(document);
    EXPECT_FALSE(Digital().SaveTimers(element));
    EXPECT_EQ(element.attribute(QStringLiteral("Type")), QStringLiteral("15"));
    const QDomElement channel = element.firstChildElement();
    EXPECT_EQ(channel.tagName(), QStringLiteral("Channel"));
    EXPECT_EQ(channel.attribute(QStringLiteral("Index")), QStringLiteral("0"));
    EXPECT_FALSE(channel.hasChildNodes());
    EXPECT_TRUE(channel.nextSibling().isNull());

    SensorRecorder added(Root().SensorAdded);
    EXPECT_TRUE(Digital().LoadTimers(element));
    EXPECT_EQ(Digital().TimerSensor(), nullptr);
    EXPECT_EQ(added.Count(), 0);

    QDomDocument empty;
    EXPECT_FALSE(Digital().LoadTimers(NewElement(empty))) << "no Channel, nothing to restore";
}

TEST_F(DigitalInterfaceTest, TimersRoundTripAndReplaceTheTimersOfAnEarlierLoad)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 4);
    VarnicMacroCustomTimer* timer =
        TimerOn(QStringLiteral("Gate pair"), {ports->Channel(1), ports->Channel(3)});
    ASSERT_NE(timer, nullptr);
    VarnicSensor* saved = Digital().TimerSensor();
    const QUuid savedId = saved->GetUuid();
    const QUuid measurementId = timer->GetMeasurement()->GetUuid();

    QDomDocument document;
    QDomElement element = NewElement(document);
    Digital().SaveTimers(element);
    const QDomElement sensor = element.firstChildElement(QStringLiteral("Channel"))
                                   .firstChildElement(QStringLiteral("Sensor"));
    EXPECT_EQ(sensor.attribute(QStringLiteral("ID")), QStringLiteral("21000"));
    EXPECT_EQ(sensor.attribute(QStringLiteral("EUID")), saved->GetUuid().toString());
    EXPECT_EQ(sensor.attribute(QStringLiteral("Name")), saved->GetName());
    const QDomElement events = sensor.firstChildElement(QStringLiteral("Measurement"))
                                   .firstChildElement(QStringLiteral("EventList"));
    QList<QPair<QString, QString>> saw;
    for (QDomElement event = events.firstChildElement(QStringLiteral("Event")); !event.isNull();
         event = event.nextSiblingElement(QStringLiteral("Event")))
        saw.append({event.attribute(QStringLiteral("EventType")),
                    event.attribute(QStringLiteral("Index"))});
    EXPECT_EQ(saw, (QList<QPair<QString, QString>>{{"1", "1"}, {"2", "3"}}));

    // Loading again replaces the timer sensor in place: the old one is announced gone first.
    QList<Kestrom::ISensor*> removedSensors;
    SensorRecorder removed(Root().SensorRemoved);
    removed.OnRaise([&](Kestrom::IKestrom&, Kestrom::SensorEventArgs& args) {
        removedSensors.append(args.Sensor);
    });
    EXPECT_TRUE(Digital().LoadTimers(element));
    EXPECT_EQ(removedSensors, (QList<Kestrom::ISensor*>{saved}));
    VarnicSensor* restored = Digital().TimerSensor();
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->GetUuid(), savedId);
    const QList<Kestrom::ICustomTimer*> timers = Digital().GetCustomTimers();
    ASSERT_EQ(timers.size(), 1);
    EXPECT_EQ(timers[0]->GetMeasurement()->GetUuid(), measurementId);
    ASSERT_EQ(timers[0]->GetTestCount(), 2);
    Kestrom::IInterfaceChannel* channel = nullptr;
    int type = 0;
    ASSERT_TRUE(timers[0]->GetTest(1, channel, type));
    EXPECT_EQ(channel, ports->Channel(3));
    EXPECT_EQ(type, kUnblocked);
    EXPECT_EQ(ports->Channel(1)->GetFollowers(), (QList<Kestrom::ICustomTimer*>{timers[0]}))
        << "the ports follow the restored timer only";
}

TEST_F(DigitalInterfaceTest, AnEventForAMissingPortIsDroppedAndReported)
{
    PortsInterface* ports = AddPorts(kDigitalKind, 2);
    QDomDocument document;
    ASSERT_TRUE(document.setContent(
        QStringLiteral("<Interface Type=\"15\"><Channel Index=\"0\"><Sensor ID=\"21000\">"
                       "<Measurement Name=\"a\"><EventList><Event EventType=\"1\" Index=\"9\"/>"
                       "<Event EventType=\"2\" Index=\"1\"/></EventList></Measurement>"
                       "<Measurement Name=\"b\"/>"
                       "</Sensor></Channel></Interface>")));
    EXPECT_FALSE(Digital().LoadTimers(document.documentElement()));
    const QList<Kestrom::ICustomTimer*> timers = Digital().GetCustomTimers();
    ASSERT_EQ(timers.size(), 2);
    ASSERT_EQ(timers[0]->GetTestCount(), 1) << "the event after the missing port is still read";
    Kestrom::IInterfaceChannel* channel = nullptr;
    int type = 0;
    ASSERT_TRUE(timers[0]->GetTest(0, channel, type));
    EXPECT_EQ(channel, ports->Channel(1));
    EXPECT_EQ(timers[1]->GetTestCount(), 0);
}

// An interface whose device goes is deleted with its ports; a timer testing them must neither
// touch them again on the next arrival, event or save, nor lose which port it tested.
TEST_F(DigitalInterfaceTest, ATimerOutlivesThePortsOfADeletedInterface)
{
    PortsInterface* kept = AddPorts(kDigitalKind, 2);
    PortsInterface* leaving = AddPorts(kDigitalKind, 4);
    const int goneId = leaving->Channel(3)->GetId();
    VarnicMacroCustomTimer* timer =
        TimerOn(QStringLiteral("t"), {kept->Channel(0), leaving->Channel(3)});
    ASSERT_NE(timer, nullptr);
    auto* measurement = dynamic_cast<VarnicMeasurement*>(timer->GetMeasurement());
    ASSERT_NE(measurement, nullptr);

    MeasurementRecorder disabled(Root().MeasurementDisabled);
    ASSERT_FALSE(leaving->StaysAfterDisconnect());
    Root().OnDriverRemoved(leaving->driver);
    ASSERT_FALSE(Root().GetInterfaceList().contains(leaving)) << "the interface was deleted";

    Digital().UpdateTimerMeasurementsEnabled();
    EXPECT_FALSE(measurement->IsAvailable()) << "its second port is gone";
    EXPECT_EQ(disabled.Raises().back().args.Measurement, measurement);
    EXPECT_FALSE(Digital().IsChannelUsedByTimers(nullptr));

    // The remaining port's events still reach the timer, which cannot complete without the other.
    MacroDigitalEvent blocked;
    blocked.channel = kept->Channel(0);
    blocked.type = kBlocked;
    blocked.time = 1.0;
    EXPECT_TRUE(Digital().DispatchEvent(blocked));
    blocked.channel = nullptr;
    blocked.type = kUnblocked;
    blocked.time = 1.5;
    EXPECT_TRUE(Digital().DispatchEvent(blocked));
    EXPECT_DOUBLE_EQ(timer->timerTest->interval, 0.0) << "a lost port matches no event";

    QDomDocument document;
    QDomElement element = NewElement(document);
    Digital().SaveTimers(element);
    const QDomElement events = element.firstChildElement(QStringLiteral("Channel"))
                                   .firstChildElement(QStringLiteral("Sensor"))
                                   .firstChildElement(QStringLiteral("Measurement"))
                                   .firstChildElement(QStringLiteral("EventList"));
    QStringList indexes;
    for (QDomElement event = events.firstChildElement(QStringLiteral("Event")); !event.isNull();
         event = event.nextSiblingElement(QStringLiteral("Event")))
        indexes.append(event.attribute(QStringLiteral("Index")));
    EXPECT_EQ(indexes, (QStringList{QString::number(kept->Channel(0)->GetId()),
                                    QString::number(goneId)}))
        << "the lost port is saved by its ID";

    // A port given the lost one's place makes the timer whole again.
    PortsInterface* back = AddPorts(kDigitalKind, 4);
    timer->SetTestChannel(goneId, back->Channel(3));
    Digital().UpdateTimerMeasurementsEnabled();
    EXPECT_TRUE(measurement->IsAvailable());
}

// The device of a deleted interface is plugged in again and comes back as a new interface: its
// port with the lost port's ID takes the timer back. A twin that stayed plugged in, and a new
// port of another kind of interface, do not.
TEST_F(DigitalInterfaceTest, ADevicePluggedInAgainTakesItsTimerBack)
{
    constexpr int kOtherDigitalKind = 13;
    constexpr int kProductOfDigitalKind = 14;
    ZInterfaceFactory::Instance().Register(kDigitalKind, [this](int kind, int) {
        return new PortsInterface(kind, 4, VarnicInterfaceChannel::TypeQJDigital, &log);
    });
    PortsInterface* twin = AddPorts(kDigitalKind, 4);
    PortsInterface* leaving = AddPorts(kDigitalKind, 4);
    VarnicMacroCustomTimer* timer =
        TimerOn(QStringLiteral("t"), {twin->Channel(0), leaving->Channel(3)});
    ASSERT_NE(timer, nullptr);
    auto* measurement = dynamic_cast<VarnicMeasurement*>(timer->GetMeasurement());
    ASSERT_NE(measurement, nullptr);

    Root().OnDriverRemoved(leaving->driver);
    ASSERT_FALSE(Root().GetInterfaceList().contains(leaving));
    EXPECT_FALSE(measurement->IsAvailable());
    AddPorts(kOtherDigitalKind, 4);
    Digital().UpdateTimerMeasurementsEnabled();
    EXPECT_FALSE(measurement->IsAvailable()) << "a port of another kind of interface";
    EXPECT_FALSE(twin->Channel(3)->GetFollowers().contains(timer)) << "the twin's port";

    MeasurementRecorder enabled(Root().MeasurementEnabled);
    Root().OnDriverAdded(NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:14"),
                                   kProductOfDigitalKind));
    auto* back = dynamic_cast<PortsInterface*>(Root().Interfaces().last());
    ASSERT_NE(back, nullptr);
    ASSERT_NE(back, twin);
    EXPECT_TRUE(measurement->IsAvailable());
    ASSERT_GE(enabled.Count(), 1);
    EXPECT_EQ(enabled.Raises().back().args.Measurement, measurement);
    Kestrom::IInterfaceChannel* tested = nullptr;
    int type = 0;
    ASSERT_TRUE(timer->GetTest(1, tested, type));
    EXPECT_EQ(tested, back->Channel(3));
    EXPECT_TRUE(back->Channel(3)->GetFollowers().contains(timer));

    // Its events complete the timer again.
    MacroDigitalEvent event;
    event.channel = twin->Channel(0);
    event.type = kBlocked;
    event.time = 1.0;
    Digital().DispatchEvent(event);
    event.channel = back->Channel(3);
    event.type = kUnblocked;
    event.time = 1.25;
    Digital().DispatchEvent(event);
    EXPECT_DOUBLE_EQ(timer->timerTest->interval, 0.25);
}

// Interfaces of one kind carry ports of the same IDs, and every device that went comes back as a
// new interface: a timer's tests that lost their ports with one interface go back together to
// one that comes back, never onto the port of another lost test. Two gates on twin interfaces
// stay two gates, one device back at a time; a blocked-then-unblocked test of one gate comes
// back on that one gate.
TEST_F(DigitalInterfaceTest, TestsGoBackOnlyOntoThePortsTheyLost)
{
    constexpr int kProductOfDigitalKind = 14;
    ZInterfaceFactory::Instance().Register(kDigitalKind, [this](int kind, int) {
        return new PortsInterface(kind, 4, VarnicInterfaceChannel::TypeQJDigital, &log);
    });
    struct Port {
        int device;
        int channel;
    };
    struct Case {
        const char* what;
        QList<Port> tested;
    };
    const Case cases[] = {
        {"two gates on twin interfaces", {{0, 3}, {1, 3}}},
        {"one gate blocked, then unblocked", {{0, 3}, {0, 3}}},
        {"two gates of one interface", {{0, 2}, {0, 3}}},
        {"three gates over twins", {{1, 1}, {0, 1}, {1, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortsInterface* devices[] = {AddPorts(kDigitalKind, 4), AddPorts(kDigitalKind, 4)};
        QList<VarnicInterfaceChannel*> ports;
        QList<int> ids;
        for (const Port& port : c.tested) {
            ports.append(devices[port.device]->Channel(port.channel));
            ids.append(ports.back()->GetId());
        }
        VarnicMacroCustomTimer* timer = TimerOn(QString::fromLatin1(c.what), ports);
        ASSERT_NE(timer, nullptr);
        auto* measurement = dynamic_cast<VarnicMeasurement*>(timer->GetMeasurement());
        ASSERT_NE(measurement, nullptr);
        for (PortsInterface* device : devices)
            Root().OnDriverRemoved(device->driver);
        EXPECT_FALSE(measurement->IsAvailable());

        // The devices come back one at a time, in either order: after each, no port holds
        // tests of two gates, and tests of one gate share their port.
        for (int returned = 1; returned <= 2; ++returned) {
            Root().OnDriverAdded(NewDriver(UsbDriver::DirectTransport,
                                           QStringLiteral("USB:%1").arg(returned),
                                           kProductOfDigitalKind));
            QMap<Kestrom::IInterfaceChannel*, QPair<int, int>> gateOf;
            int bound = 0;
            for (int i = 0; i < c.tested.size(); ++i) {
                Kestrom::IInterfaceChannel* tested = nullptr;
                int type = 0;
                ASSERT_TRUE(timer->GetTest(i, tested, type));
                if (!tested)
                    continue;
                ++bound;
                const QPair<int, int> gate(c.tested[i].device, c.tested[i].channel);
                EXPECT_EQ(tested->GetId(), ids[i]) << "test " << i;
                EXPECT_EQ(gateOf.value(tested, gate), gate) << "test " << i << " shares a port";
                gateOf.insert(tested, gate);
            }
            const bool oneDevice = std::all_of(c.tested.begin(), c.tested.end(), [&](const Port& p) {
                return p.device == c.tested.front().device;
            });
            EXPECT_EQ(bound == c.tested.size(), returned == 2 || oneDevice);
            Digital().UpdateTimerMeasurementsEnabled();
            EXPECT_EQ(measurement->IsAvailable(), bound == c.tested.size());
        }
        // Interfaces of earlier cases stay listed: their ports were made before these losses.
        EXPECT_TRUE(Digital().RemoveCustomTimer(timer, false));
    }
}
