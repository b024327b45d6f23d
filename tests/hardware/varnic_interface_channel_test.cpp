// A channel's probe, long name, analog-port rules, followers and the take-over of another
// channel's content.
#include "datasheets/datasheet_strings.h"
#include "foundation/label_utils.h"
#include "hardware/model/digital_adapter_ports.h"
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

using ProbeRecorder = EventRecorder<Kestrom::IKestrom&, Kestrom::ProbeEventArgs&>;

// A stand-in for the shared digital adapter interface: every port belongs to one adapter.
class AdapterPortsInterface : public ScriptedInterface, public IDigitalAdapterPorts {
public:
    explicit AdapterPortsInterface(VarnicSensor* adapter) : ScriptedInterface(4), m_adapter(adapter)
    {
    }
    // Reports the channel ID as the port, so a test picks a port by picking a channel.
    VarnicSensor* AdapterForChannel(int channelId, int& port) override
    {
        port = channelId;
        return m_adapter;
    }

private:
    // Not owned. The test declares the adapter before the interface, so the adapter outlives it.
    VarnicSensor* m_adapter;
};

} // namespace

class VarnicChannelTest : public HardwareFixture {};

TEST_F(VarnicChannelTest, ProbeChangeIsAnnouncedOnlyWhenTheIdChanges)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicInterfaceChannel* channel = interface->Channel(1);
    ProbeRecorder probes(Root().ProbeChanged);

    // Zero means no probe, which a new channel already has, so nothing is announced.
    channel->SetProbe(0);
    EXPECT_EQ(probes.Count(), 0);
    EXPECT_EQ(interface->sensorsChanged, 0);

    channel->SetProbe(100);
    ASSERT_EQ(probes.Count(), 1);
    // The event carries the ID after the change, and 0 when the probe is removed, as checked
    // further down.
    EXPECT_EQ(probes.Last().args.ProbeId, 100);
    EXPECT_EQ(probes.Last().args.Channel, channel);
    EXPECT_EQ(channel->GetProbeId(), 100);
    // The name joins the probe's name with the channel's label: the channel at index 1 is labelled
    // 2.
    EXPECT_EQ(channel->GetProbeName(),
              FormatLabelWithUnits(QStringLiteral("Probe A"), QStringLiteral("2"), false));
    EXPECT_EQ(interface->sensorsChanged, 1);

    // The same ID again is no change: neither the event nor the interface's notice is repeated.
    channel->SetProbe(100);
    EXPECT_EQ(probes.Count(), 1);
    EXPECT_EQ(interface->sensorsChanged, 1);

    channel->SetProbe(0);
    ASSERT_EQ(probes.Count(), 2);
    EXPECT_EQ(probes.Last().args.ProbeId, 0);
    EXPECT_TRUE(channel->GetProbeName().isEmpty());
    EXPECT_EQ(interface->sensorsChanged, 2);
}

TEST_F(VarnicChannelTest, PhotogatePortsNameTheirProbeThroughThePattern)
{
    Root().SetProbeNamePattern(QStringLiteral("Gate <%1>"));
    VarnicSensor adapter;
    adapter.SetId(266);
    AdapterPortsInterface interface(&adapter);
    const QString plain =
        FormatLabelWithUnits(QStringLiteral("Probe A"), QStringLiteral("1"), false);
    // Port 0 gets its ordinary name wrapped by the pattern, giving "Gate <...>" around the plain
    // label.
    interface.Channel(0)->SetProbe(100);
    EXPECT_EQ(interface.Channel(0)->GetProbeName(), QStringLiteral("Gate <%1>").arg(plain));
    // The same adapter serves this channel too, yet the name stays plain. So the port number
    // decides, not merely the presence of an adapter.
    interface.Channel(2)->SetProbe(100);
    EXPECT_EQ(interface.Channel(2)->GetProbeName(),
              FormatLabelWithUnits(QStringLiteral("Probe A"), QStringLiteral("3"), false));
    // Starts at a value no channel here has, so the 2 read below must have been written by the
    // call.
    int port = -1;
    EXPECT_EQ(interface.Channel(2)->GetDigitalPort(port), &adapter);
    EXPECT_EQ(port, 2);
}

TEST_F(VarnicChannelTest, LongNameJoinsTheInterfaceNameWhenThereIsOne)
{
    ScriptedInterface* first = AddListed(4);
    EXPECT_EQ(first->Channel(2)->GetLongName(), QStringLiteral("3")) << "one interface, no letter";
    // A second interface in the list makes the bare label ambiguous, so the first one's letter is
    // put in front.
    AddListed(16);
    EXPECT_EQ(first->Channel(2)->GetLongName(), QStringLiteral("A: 3"));
    // The name holds text that looks like QString placeholders. It must come out unchanged, which
    // chained arg calls would not ensure: the second would fill the %1 that came in with the name.
    first->SetName(QStringLiteral("50%2 %1"));
    EXPECT_EQ(first->Channel(2)->GetLongName(), QStringLiteral("50%2 %1: 3"));
    // With this subtype the interface name is left out again, although two interfaces are still
    // listed.
    first->SetSubType(1);
    EXPECT_EQ(first->Channel(2)->GetLongName(), QStringLiteral("3"));
    // A channel without an interface has nothing to put in front and answers with its tag alone.
    VarnicInterfaceChannel loose;
    loose.SetTag(QStringLiteral("T"));
    EXPECT_EQ(loose.GetLongName(), QStringLiteral("T"));
}

TEST_F(VarnicChannelTest, AnalogPortRulesDependOnTheInterfaceKind)
{
    struct Case {
        int kind;
        int index;
        bool analogPort;
    };
    // The index is a place in the definition's channel list, not a channel ID.
    const Case cases[] = {
        {9, 0, true},                                  // analog input of the legacy interface
        {9, 1, false},                                 // its output monitor
        {9, 2, false},                                 // digital input
        {10, 0, true},  {10, 1, false}, {13, 0, true}, // ID 4, whatever its name
        {13, 1, false},                                // ID 8
        {22, 0, true},  {22, 1, false}, {16, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("kind %1 index %2").arg(c.kind).arg(c.index).toStdString());
        ScriptedInterface interface(c.kind, nullptr);
        EXPECT_EQ(interface.Channel(c.index)->IsQJAnalogPort(), c.analogPort);
    }
    // Without an interface there is no kind to judge by, so the answer is false.
    EXPECT_FALSE(VarnicInterfaceChannel().IsQJAnalogPort());
}

TEST_F(VarnicChannelTest, ExtraChannelsOfTheUniversalInterface)
{
    ScriptedInterface interface(13, nullptr);
    struct Case {
        int index;
        bool analog;
        bool digital;
        bool is41To44;
    };
    // At most one answer is true for a channel. Indexes 2 and 3 fall in the 41 to 44 group and
    // still do not count as extra channels, while 1 is the extra analog channel and 4 the extra
    // digital one.
    const Case cases[] = {{0, false, false, false}, {1, true, false, false},
                          {2, false, false, true},  {3, false, false, true},
                          {4, false, true, false},  {5, false, false, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const VarnicInterfaceChannel* channel = interface.Channel(c.index);
        EXPECT_EQ(channel->IsDalenExtraAnalogChannel(), c.analog);
        EXPECT_EQ(channel->IsDalenExtraDigitalChannel(), c.digital);
        // The general question is simply either of the two specific ones.
        EXPECT_EQ(channel->IsDalenExtraChannel(), c.analog || c.digital);
        EXPECT_EQ(channel->IsChannel41To44(), c.is41To44);
    }
    // The extra channels belong to kind 13; another kind answers false.
    ScriptedInterface other(22, nullptr);
    EXPECT_FALSE(other.Channel(0)->IsDalenExtraChannel());
}

TEST_F(VarnicChannelTest, FollowersAreListedOnce)
{
    VarnicInterfaceChannel channel;
    RecordingTimer first;
    RecordingTimer second;
    // Removing a timer that is not listed answers false and does no harm.
    EXPECT_FALSE(channel.RemoveFollower(&first));
    EXPECT_TRUE(channel.AddFollower(&first));
    // Adding the same timer again still answers true but does not list it twice, so a single
    // removal is enough below.
    EXPECT_TRUE(channel.AddFollower(&first));
    EXPECT_TRUE(channel.AddFollower(&second));
    // The followers keep the order in which they were added.
    EXPECT_EQ(channel.GetFollowers(), (QList<Kestrom::ICustomTimer*>{&first, &second}));
    EXPECT_TRUE(channel.RemoveFollower(&first));
    EXPECT_FALSE(channel.RemoveFollower(&first));
    EXPECT_TRUE(channel.HasFollowers());
    channel.ClearFollowers();
    EXPECT_FALSE(channel.HasFollowers());
}

TEST_F(VarnicChannelTest, TakingOverMovesProbeAndFollowersAndAnnouncesEachSwap)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicInterfaceChannel* from = interface->Channel(0);
    VarnicInterfaceChannel* to = interface->Channel(3);
    RecordingTimer first;
    RecordingTimer second;
    // Followers and probe are set before the recorders exist, so the counts below cover the
    // take-over alone.
    from->AddFollower(&first);
    from->AddFollower(&second);
    from->SetProbe(100);

    ProbeRecorder probes(Root().ProbeChanged);
    EventRecorder<Kestrom::IKestrom&, Kestrom::ChannelSwappedEventArgs&> swaps(
        Root().ChannelSwapped);
    // The content moves one way: the target ends with probe 100 and both timers, the source with
    // probe 0 and none.
    to->TakeOverChannel(from);

    EXPECT_EQ(to->GetProbeId(), 100);
    EXPECT_EQ(from->GetProbeId(), 0);
    ASSERT_EQ(probes.Count(), 2);
    // The target is announced first and then the emptied source, so a listener meets probe 100 in
    // its new place before it sees the old one cleared.
    EXPECT_EQ(probes.Raises()[0].args.Channel, to);
    EXPECT_EQ(probes.Raises()[1].args.Channel, from);
    EXPECT_FALSE(from->HasFollowers());
    EXPECT_EQ(to->GetFollowers(), (QList<Kestrom::ICustomTimer*>{&first, &second}));
    // Each timer hears of the move once, with the ID of the channel it left (0) and the channel it
    // now follows. This is what lets a custom timer move its items.
    for (RecordingTimer* timer : {&first, &second}) {
        ASSERT_EQ(timer->moves.size(), 1);
        EXPECT_EQ(timer->moves.first().first, 0);
        EXPECT_EQ(timer->moves.first().second, to);
    }
    // One swap event per follower, hence two for a single take-over.
    ASSERT_EQ(swaps.Count(), 2);
    EXPECT_EQ(swaps.Last().args.Channel, from);
    EXPECT_EQ(swaps.Last().args.OtherChannel, to);
    EXPECT_EQ(Root().GetChannelsOfCustomTimer(&first), QList<Kestrom::IInterfaceChannel*>{to});
}

TEST_F(VarnicChannelTest, TakingOverAnEmptyChannelChangesNothing)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicInterfaceChannel* to = interface->Channel(3);
    to->SetProbe(100);
    ProbeRecorder probes(Root().ProbeChanged);
    EventRecorder<Kestrom::IKestrom&, Kestrom::ChannelSwappedEventArgs&> swaps(
        Root().ChannelSwapped);
    // The source has neither probe nor followers. The target must keep its own probe 100 instead
    // of having it overwritten by the empty 0.
    to->TakeOverChannel(interface->Channel(0));
    EXPECT_EQ(to->GetProbeId(), 100);
    EXPECT_EQ(probes.Count(), 0);
    EXPECT_EQ(swaps.Count(), 0);
}

TEST_F(VarnicChannelTest, ClearingTheSensorIsAnnouncedAndForwardingNeedsAnInterface)
{
    ScriptedInterface* interface = AddListed(4);
    VarnicSensor* sensor = interface->PlaceSensor(0, 100);
    EXPECT_EQ(sensor->GetInterface(), interface);
    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorClearedEventArgs&> cleared(
        Root().SensorCleared);
    // Clears the channel's side only; the sensor still lists the channel until the next call.
    interface->Channel(0)->SetSensor(nullptr);
    EXPECT_EQ(cleared.Count(), 1);
    // The sensor lets go of the channel before it is deleted. The channel no longer holds it, so
    // deleting it falls to the test.
    sensor->RemoveChannel(interface->Channel(0));
    delete sensor;

    // A channel on its own has no interface to pass these calls on to. Each must come back with
    // its empty answer: false, null or -1 for the sensor ID.
    VarnicInterfaceChannel loose;
    QList<int> ids;
    QStringList names;
    EXPECT_FALSE(loose.IsPlugged());
    EXPECT_FALSE(loose.GetSupportedSensors(ids, names, false));
    EXPECT_EQ(loose.AddSensor(100), nullptr);
    EXPECT_EQ(loose.ReadSensorId(), -1);
    EXPECT_FALSE(loose.WriteValue(1.0));
    EXPECT_FALSE(loose.IsSmartChannel());
}
