// An interface built from its catalogue definition: channels, tags, names, display order,
// outputs, plug readiness, sensor order, kind predicates, connection and teardown.
#include "foundation/label_utils.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

class VarnicInterfaceTest : public HardwareFixture {};

TEST_F(VarnicInterfaceTest, DefinitionOfAnUnknownKindChangesNothing)
{
    ScriptedInterface interface(99, nullptr, false);
    // The load fails and leaves the interface as it was, with no channels and no tag.
    EXPECT_FALSE(interface.LoadDefinition(99));
    EXPECT_TRUE(interface.Channels().isEmpty());
    EXPECT_TRUE(interface.GetNameTag().isEmpty());
}

TEST_F(VarnicInterfaceTest, ChannelsTakeTypeTagNameAndPlugStateFromTheDefinition)
{
    ScriptedInterface interface(9, nullptr);
    EXPECT_EQ(interface.GetNameTag(), QStringLiteral("Brevo"));
    EXPECT_TRUE(interface.IsMutuallyExclusive());
    EXPECT_FALSE(interface.HasSensorDisplayOrder());

    // What one channel must report. Rows are matched by place and not by ID, since the first and
    // the last both have ID 0.
    struct Expected {
        int id;
        int type;
        const char* tag;
        // Tells a channel without a tag from one whose tag is merely empty; the row with ID 7 has
        // none.
        bool hasTag;
        bool fromQualifier;
        // A definition's "%1" stays in the display name as it stands; nothing is filled in here.
        const char* name;
        bool plugDetection;
        // The reverse of plugDetection in all the rows: a channel that cannot detect a plug counts
        // as plugged from the start, while one that can waits for a plug.
        bool plugged;
    };
    const Expected rows[] = {
        {0, 2, "CH1", true, false, "Analog 1", true, false},
        {1, 2, "OM", true, false, "Output Monitor", false, true},
        {2, 1, "DIG1", true, false, "Digital 1", true, false},
        {3, 4, "OUT", true, false, "Signal Output", false, true},
        {4, 0, "X", true, false, "Port %1", false, true},
        {5, 2, "Temperature", true, true, "Port %1", false, true},
        {6, 2, "?Nowhere?", true, true, "Port %1", false, true},
        {7, 2, "", false, false, "Port %1", false, true},
        {0, 3, "Z", true, false, "Port %1", false, true},
    };
    // The sizes must agree before the loop, which uses one index for both lists.
    ASSERT_EQ(interface.Channels().size(), int(std::size(rows)));
    for (int i = 0; i < interface.Channels().size(); ++i) {
        SCOPED_TRACE(i);
        const VarnicInterfaceChannel* channel = interface.Channel(i);
        const Expected& row = rows[i];
        EXPECT_EQ(channel->GetId(), row.id);
        EXPECT_EQ(channel->GetType(), row.type);
        EXPECT_EQ(channel->GetTag(), QString::fromLatin1(row.tag));
        EXPECT_EQ(channel->HasTag(), row.hasTag);
        EXPECT_EQ(channel->IsTagFromQualifier(), row.fromQualifier);
        EXPECT_EQ(channel->GetDisplayName(), QString::fromLatin1(row.name));
        EXPECT_EQ(channel->HasPlugDetection(), row.plugDetection);
        EXPECT_EQ(channel->GetPlugState(), row.plugged);
        // This definition gives no display order, and -1 stands for that.
        EXPECT_EQ(channel->GetDisplayOrder(), -1);
        EXPECT_EQ(channel->GetInterface(), &interface);
    }

    // The output channel gets its output object while the definition loads, and the output takes
    // the channel's name.
    VarnicOutput* output = interface.Channel(3)->GetOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetKind(), 1);
    EXPECT_EQ(output->GetName(), QStringLiteral("Signal Output"));
    EXPECT_EQ(output->GetOwner(), &interface);
    // Channels 0 and 1 have the same type, 2, so the type alone does not tell an analog output
    // channel from an input.
    EXPECT_TRUE(interface.Channel(1)->IsAnalogOutputChannel());
    EXPECT_FALSE(interface.Channel(0)->IsAnalogOutputChannel());
}

TEST_F(VarnicInterfaceTest, DisplayOrderOnlyWhenTheFlagIsExactlyOne)
{
    // The display order runs against the list order here: the second channel comes first.
    ScriptedInterface ordered(6, nullptr);
    ASSERT_TRUE(ordered.HasSensorDisplayOrder());
    EXPECT_EQ(ordered.Channel(0)->GetDisplayOrder(), 1);
    EXPECT_EQ(ordered.Channel(1)->GetDisplayOrder(), 0);

    ScriptedInterface unordered(7, nullptr);
    EXPECT_FALSE(unordered.HasSensorDisplayOrder());
    // Without the flag the channels report -1, the value for no order.
    EXPECT_EQ(unordered.Channel(0)->GetDisplayOrder(), -1);
}

TEST_F(VarnicInterfaceTest, SensorsInDisplayOrderTakeTheFirstChannelOfEachOrder)
{
    ScriptedInterface* interface = AddListed(6);
    VarnicSensor* onOrderOne = interface->PlaceSensor(0, 100);
    VarnicSensor* onOrderZero = interface->PlaceSensor(1, 101);
    // The pointer is not kept because this sensor must be missing from the result: its channel is
    // not the first of its order.
    interface->PlaceSensor(2, 102);
    QList<VarnicSensor*> sensors;
    interface->GetSensorsOrdered(sensors);
    // Sorted by display order and not by place, so the sensor on channel 1 leads the one on
    // channel 0.
    EXPECT_EQ(sensors, (QList<VarnicSensor*>{onOrderZero, onOrderOne}));
}

TEST_F(VarnicInterfaceTest, TwoInputSensorIsListedOnceAndNeedsBothPlugs)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* single = interface->PlaceSensor(0, 100);
    // The last argument makes the sensor take two channels, so it sits on channels 2 and 3.
    VarnicSensor* dual = interface->PlaceSensor(2, 101, 2);
    // Two channels hold the dual sensor, but collecting the sensors channel by channel must not
    // list it twice.
    EXPECT_EQ(interface->GetSensors(), (QList<Kestrom::ISensor*>{single, dual}));

    VarnicInterfaceChannel* second = interface->Channel(2);
    VarnicInterfaceChannel* third = interface->Channel(3);
    EXPECT_FALSE(interface->CanChannelTakeSensor(second)) << "plug detection, no plug yet";
    second->SetPlugState(true);
    EXPECT_FALSE(interface->IsChannelPlugged(second)) << "its second input is unplugged";
    EXPECT_FALSE(dual->IsConnected());
    // Only now are both inputs plugged, and all three answers turn true together.
    third->SetPlugState(true);
    EXPECT_TRUE(interface->IsChannelPlugged(second));
    EXPECT_TRUE(interface->CanChannelTakeSensor(second));
    EXPECT_TRUE(dual->IsConnected());

    // The plug states are still set, but without a driver no channel counts as plugged.
    interface->driver = nullptr;
    EXPECT_FALSE(interface->IsChannelPlugged(second)) << "no device";
    EXPECT_FALSE(interface->IsChannelPlugged(nullptr));
    // A channel of another interface is refused, even one of the same kind.
    ScriptedInterface other(4, nullptr);
    EXPECT_FALSE(interface->IsChannelPlugged(other.Channel(0)));
}

TEST_F(VarnicInterfaceTest, KindPredicatesAndProductIds)
{
    struct Case {
        int kind;
        bool pelmor;
        bool wireless;
    };
    // The two properties are independent: 3 and 13 have only the first, 18, 20 and 21 only the
    // second. Kinds 1024 and 1279 both have the two, while 1280 lies just past the end and has
    // neither.
    const Case cases[] = {{3, true, false},     {13, true, false},  {16, true, true},
                          {17, true, true},     {18, false, true},  {19, false, false},
                          {20, false, true},    {21, false, true},  {22, true, true},
                          {24, false, false},   {1024, true, true}, {1279, true, true},
                          {1280, false, false}, {9, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        ScriptedInterface interface(c.kind, nullptr, false);
        EXPECT_EQ(interface.IsPelmorKind(), c.pelmor);
        EXPECT_EQ(interface.IsWireless(), c.wireless);
    }
    // Product IDs and kinds are separate numberings that overlap: product 257 is kind 9, while
    // kind 7 has product ID 9. Zero means that there is no match, as for 1030 in both directions.
    EXPECT_EQ(VarnicInterface::ProductIdToKind(257), 9);
    EXPECT_EQ(VarnicInterface::ProductIdToKind(12), 13);
    EXPECT_EQ(VarnicInterface::ProductIdToKind(1030), 0);
    EXPECT_EQ(VarnicInterface::KindToProductId(7), 9);
    EXPECT_EQ(VarnicInterface::KindToProductId(1030), 0);
}

TEST_F(VarnicInterfaceTest, IdentityNeedsANameAndASubtype)
{
    ScriptedInterface interface(1029, nullptr);
    EXPECT_FALSE(interface.IsIdentified());
    // A name alone is not enough; the subtype has to be set as well.
    interface.SetName(QStringLiteral("Red"));
    EXPECT_FALSE(interface.IsIdentified());
    interface.SetSubType(1);
    EXPECT_TRUE(interface.IsIdentified());
}

TEST_F(VarnicInterfaceTest, ConnectionKindAndNameFollowTheDriver)
{
    // The two texts come from the root, so the names checked below are these strings and not fixed
    // ones.
    Root().SetDirectUsbText(QStringLiteral("USB"));
    Root().SetUnconnectedText(QStringLiteral("Not connected"));
    // This interface has no driver yet, which gives kind 0 and the unconnected text.
    ScriptedInterface interface(4, nullptr);
    EXPECT_EQ(interface.GetConnectionKind(), 0);
    EXPECT_EQ(interface.GetConnectionName(), QStringLiteral("Not connected"));
    EXPECT_FALSE(interface.IsConnected());
    // A direct connection is shown by the common text, so the device's own name "USB:7" does not
    // appear. A tunnelled one shows its device name.
    interface.driver = NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:7"));
    EXPECT_EQ(interface.GetConnectionKind(), 1);
    EXPECT_EQ(interface.GetConnectionName(), QStringLiteral("USB"));
    interface.driver = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("Link-3"));
    EXPECT_EQ(interface.GetConnectionKind(), 2);
    EXPECT_EQ(interface.GetConnectionName(), QStringLiteral("Link-3"));
    EXPECT_FALSE(interface.IsOverBluetooth());
    // A transport that is neither direct nor tunnelled gives kind 0, although a driver is present.
    interface.driver = NewDriver(5, QStringLiteral("odd"));
    EXPECT_EQ(interface.GetConnectionKind(), 0);
}

TEST_F(VarnicInterfaceTest, ConnectingToNoDeviceDropsTheDriver)
{
    ScriptedInterface* direct = AddListed(4);
    // An empty name asks for no device. That is a success and not a failed search.
    EXPECT_TRUE(direct->ConnectToDevice(QString()));
    EXPECT_EQ(direct->driver, nullptr);
    EXPECT_TRUE(CountingUsbManager::released.isEmpty()) << "a direct driver is let go, not closed";

    ScriptedInterface* linked = AddListed(16);
    FakeUsbDriver* link = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("Link-1"));
    linked->driver = link;
    EXPECT_TRUE(linked->ConnectToDevice(QString()));
    // Unlike the direct driver, a tunnelled one is handed back to the manager.
    EXPECT_EQ(CountingUsbManager::released, QList<UsbDriver*>{link});
    ASSERT_TRUE(Root().Interfaces().contains(linked)) << "letting its own device go keeps it";
    EXPECT_EQ(linked->driver, nullptr);
    // The fixture's log records deletions by kind; none may appear for the interface that only let
    // its device go.
    EXPECT_FALSE(log.contains(QStringLiteral("delete 16")));
}

TEST_F(VarnicInterfaceTest, ConnectingByNameTakesTheDeviceFromTheInterfaceHoldingIt)
{
    ScriptedInterface* connecting = AddListed(16);
    FakeUsbDriver* ownLink = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("Link-1"), 13);
    connecting->driver = ownLink;
    ScriptedInterface* holder = AddListed(16);
    FakeUsbDriver* wanted = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("Link-2"), 13);
    holder->driver = wanted;
    // The devices the manager can find. Only the wanted one is offered, although another interface
    // is still using it.
    CountingUsbManager::drivers = {wanted};
    // Drops what the setup logged, so the count of deletions below starts from zero.
    log.clear();

    EXPECT_TRUE(connecting->ConnectToDevice(QStringLiteral("Link-2")));
    EXPECT_EQ(connecting->driver, wanted);
    // The order matters: the holder gives up the wanted device first, then the connecting
    // interface lets its old link go, and only then can Link-2 be opened for it.
    EXPECT_EQ(CountingUsbManager::released, (QList<UsbDriver*>{wanted, ownLink}));
    EXPECT_EQ(CountingUsbManager::opened, QStringList{"Link-2"});
    EXPECT_EQ(Root().Interfaces(), QList<VarnicInterface*>{connecting})
        << "the former holder went with its device";
    // The holder is deleted exactly once, although losing its device and leaving the list happen
    // in the same call.
    EXPECT_EQ(log.count(QStringLiteral("delete 16")), 1);
    EXPECT_EQ(Root().GetPreferredInterface(), nullptr);

    // The search fails after the present device has been let go, so the interface ends with no
    // driver but stays listed.
    EXPECT_FALSE(connecting->ConnectToDevice(QStringLiteral("Link-7"))) << "no such device";
    EXPECT_EQ(connecting->driver, nullptr);
    EXPECT_TRUE(Root().Interfaces().contains(connecting));
}

TEST_F(VarnicInterfaceTest, ConnectingByTheDirectUsbTextOpensTheFreeDevicesOfTheKind)
{
    Root().SetDirectUsbText(QStringLiteral("USB"));
    ScriptedInterface* connecting = AddListed(4);
    // The connecting interface starts on a tunnelled link, so success means a change of transport
    // as well as of device.
    connecting->driver = NewDriver(UsbDriver::TunnelledTransport, QStringLiteral("Link-9"), 5);
    ScriptedInterface* other = AddListed(4);
    FakeUsbDriver* held = NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:3"), 5);
    other->driver = held;
    FakeUsbDriver* free = NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:4"), 5);
    // A free direct device whose last number differs from that of the others, so it does not fit
    // the connecting interface.
    FakeUsbDriver* otherKind = NewDriver(UsbDriver::DirectTransport, QStringLiteral("USB:5"), 2);
    CountingUsbManager::drivers = {held, free, otherKind};

    // The name is the general USB text, not a device name, so the interface must choose for
    // itself. USB:3 is in use by the other interface and USB:5 is of another kind, which leaves
    // USB:4.
    EXPECT_TRUE(connecting->ConnectToDevice(QStringLiteral("USB")));
    EXPECT_EQ(connecting->driver, free);
    EXPECT_EQ(CountingUsbManager::opened, QStringList{"USB:4"});
    // A device in use is left with its interface here, whereas asking for a device by its own name
    // takes it away.
    EXPECT_EQ(other->driver, held);
    EXPECT_EQ(Root().Interfaces(), (QList<VarnicInterface*>{connecting, other}));
}

TEST_F(VarnicInterfaceTest, TurningOneSensorOnTurnsTheOthersOffOnAnExclusiveInterface)
{
    // Kind 9 is mutually exclusive and kind 4 serves as the contrast.
    ScriptedInterface* exclusive = AddListed(9);
    VarnicSensor* first = exclusive->PlaceSensor(0, 100);
    VarnicSensor* second = exclusive->PlaceSensor(1, 101);
    ScriptedInterface* shared = AddListed(4);
    VarnicSensor* elsewhere = shared->PlaceSensor(0, 102);
    // Puts the three sensors in a known state, so that those found on later were turned on below.
    for (VarnicSensor* sensor : {first, second, elsewhere})
        sensor->SetUserTurnedOn(false);

    first->SetUserTurnedOn(true);
    elsewhere->SetUserTurnedOn(true);
    // Turning the second on switches off the first, which shares its interface. The sensor on the
    // other interface was turned on in between and keeps its state.
    second->SetUserTurnedOn(true);
    EXPECT_FALSE(first->IsUserTurnedOn());
    EXPECT_TRUE(second->IsUserTurnedOn());
    EXPECT_TRUE(elsewhere->IsUserTurnedOn());
}

TEST_F(VarnicInterfaceTest, PreferredColourReachesExternalMeasurements)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* sensor = interface->PlaceSensor(0, 100);
    auto* external = new VarnicMeasurement;
    auto* internal = new VarnicMeasurement;
    // Internal measurements are passed over when the interface's colour is handed on.
    internal->SetInternal(true);
    sensor->AddMeasurement(external);
    sensor->AddMeasurement(internal);
    // Listens to the external measurement only, so the count at the end leaves the internal one
    // out.
    EventRecorder<Kestrom::IMeasurement&, Kestrom::MeasurementPreferredColorChangedEventArgs&>
        changes(external->preferredColorChanged);

    // Starts at a value other than 0 to show that the call writes 0 even when it answers false.
    quint32 colour = 1;
    EXPECT_FALSE(interface->GetPreferredColor(colour));
    EXPECT_EQ(colour, 0u);
    interface->SetPreferredColor(0xFF00FF00u);
    EXPECT_TRUE(interface->GetPreferredColor(colour));
    EXPECT_EQ(colour, 0xFF00FF00u);
    EXPECT_EQ(external->GetPreferredColor(), 0xFF00FF00u);
    EXPECT_TRUE(external->UsesPreferredColor());
    EXPECT_EQ(internal->GetPreferredColor(), 0xFFFFFFFFu) << "no colour";
    EXPECT_FALSE(internal->UsesPreferredColor());
    // One call to SetPreferredColor raises the event twice for this measurement, so a listener
    // must cope with a repeat.
    EXPECT_EQ(changes.Count(), 2);
}

TEST_F(VarnicInterfaceTest, OutputsAttachAndLeaveWithTheirEvents)
{
    ScriptedInterface* interface = AddListed(4);
    // The 7 is the kind of the new output, not a channel ID. The channel goes to the end of the
    // list.
    ASSERT_TRUE(interface->AddOutputChannel(interface, 7));
    VarnicInterfaceChannel* channel = interface->Channels().last();
    // The new ID follows on from the four channels the interface already has, 0 to 3.
    EXPECT_EQ(channel->GetId(), 4);
    EXPECT_TRUE(channel->GetPlugState());
    VarnicOutput* output = channel->GetOutput();
    ASSERT_NE(output, nullptr);
    EXPECT_EQ(output->GetKind(), 7);

    // The recorders start after the output was added, so its first attachment is not counted.
    EventRecorder<Kestrom::IOutput&, Kestrom::OutputChangedEventArgs&> removed(
        Root().OutputRemoved);
    EventRecorder<Kestrom::IOutput&, Kestrom::OutputChangedEventArgs&> attached(
        Root().OutputAttached);
    // The answer is false although the output is detached. The object itself lives on among the
    // removed outputs, so the pointer can still be used and given back.
    EXPECT_FALSE(Root().RemoveOutput(output, true));
    EXPECT_EQ(channel->GetOutput(), nullptr);
    ASSERT_EQ(removed.Count(), 1);
    EXPECT_EQ(removed.Last().sender, output);
    // Removal also switches the output off, and restoring it switches it on again.
    EXPECT_FALSE(output->IsEnabled());

    // The output finds its way back to its former channel without being told which one it was.
    EXPECT_FALSE(Root().RestoreOutput(output));
    EXPECT_EQ(channel->GetOutput(), output);
    ASSERT_EQ(attached.Count(), 1);
    EXPECT_TRUE(output->IsEnabled());
    EXPECT_EQ(Root().FindChannelOfOutput(output), channel);
    // The answer was false on the successful restore too, so it does not show whether anything was
    // restored.
    EXPECT_FALSE(Root().RestoreOutput(output)) << "no longer among the removed outputs";
}

TEST_F(VarnicInterfaceTest, AutomaticOutputsFollowSamplingUnlessRestarting)
{
    ScriptedInterface* interface = AddListed(9);
    VarnicOutput* output = interface->Channel(3)->GetOutput();
    output->SetMode(VarnicOutput::ModeAutomatic);
    // Makes the output start from zero, so the amplitude set next must not survive being enabled.
    output->SetZeroOnEnable(true);
    output->SetAmplitude(2.5);
    // Choosing the automatic mode switched the output off through the interface.
    const int appliedBefore = interface->outputsApplied;

    // During a trigger restart sampling stops and starts at once. The outputs must not react, or
    // they would be switched and set to zero in the middle.
    Root().TriggerState().SetRestartInProgress(true);
    interface->SetOutputsEnabled(0, 8, true);
    EXPECT_FALSE(output->IsEnabled());
    Root().TriggerState().SetRestartInProgress(false);

    // The range 0 to 8 covers channel 3, where the output sits. With the flag down the same call
    // now takes effect.
    interface->SetOutputsEnabled(0, 8, true);
    EXPECT_TRUE(output->IsEnabled());
    // The 2.5 was reset on enabling.
    EXPECT_EQ(output->GetAmplitude(), 0.0);
    EXPECT_EQ(interface->outputsApplied, appliedBefore + 1);
    // The range ends before channel 3, so the request to switch off does not reach the output.
    interface->SetOutputsEnabled(0, 2, false);
    EXPECT_TRUE(output->IsEnabled()) << "outside the range";
}

TEST_F(VarnicInterfaceTest, TeardownAnnouncesEachSensorOnceAndSilencesOutputs)
{
    // Created with new so that its destruction happens inside the test, while the recorder is
    // listening.
    auto* interface = new ScriptedInterface(9, nullptr);
    // The sensor takes two channels. Teardown goes over the channels, so it could announce the
    // sensor twice if it did not check.
    interface->PlaceSensor(0, 100, 2);
    interface->Channel(3)->GetOutput()->SetAmplitude(1.5);
    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> removed(Root().SensorRemoved);
    delete interface;
    EXPECT_EQ(removed.Count(), 1);
}

TEST_F(VarnicInterfaceTest, ASensorReportsWhenItsInterfaceBeganLogging)
{
    ScriptedInterface interface(9, nullptr);
    VarnicSensor* sensor = interface.PlaceSensor(0, 500);
    EXPECT_EQ(sensor->GetLogStartTime(), 0) << "nothing logged";
    // The time is handed on unchanged, in milliseconds.
    interface.logStartMs = 1773480413000;
    EXPECT_EQ(sensor->GetLogStartTime(), 1773480413000);
    // Without an interface to ask, the sensor gives the same 0 as for nothing logged.
    VarnicSensor unattached;
    EXPECT_EQ(unattached.GetLogStartTime(), 0);
}
