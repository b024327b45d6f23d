// The root's sensors: built from datasheets, kept without a channel, taken off and put back,
// deleted, and kept usable while their interface goes away.
#include "tests/hardware/attachment_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

#include <QDomDocument>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

// Converts concrete channels to the interface pointers AttachSensor takes. A QList of derived
// pointers does not convert to a QList of base pointers, so the list is built element by element
// from the range, in the given order.
QList<Kestrom::IInterfaceChannel*> ChannelsOf(std::initializer_list<VarnicInterfaceChannel*> channels)
{
    return QList<Kestrom::IInterfaceChannel*>(channels.begin(), channels.end());
}

// Who sits on each channel: sensor ids, 0 for none.
QList<int> Occupants(const VarnicInterface* interface)
{
    QList<int> ids;
    // A sensor that spans several channels appears once for each of them, so a pair on two
    // channels gives its id twice.
    for (VarnicInterfaceChannel* channel : interface->Channels())
        ids.append(channel->GetSensor() ? channel->GetSensor()->GetId() : 0);
    return ids;
}

} // namespace

class SensorRegistryTest : public AttachmentFixture {};

TEST_F(SensorRegistryTest, SensorsMadeByIdWaitUnconnectedAndAreAnnounced)
{
    // The log starts before the refused calls, because an unknown id must give null from both ways
    // of making a sensor and raise no event at all.
    QStringList events;
    RootEventLog watcher(Root(), events);
    EXPECT_EQ(Root().AddSensorById(Ids::Unknown), nullptr);
    EXPECT_EQ(Root().CreateUnconnectedSensor(Ids::Unknown), nullptr);
    EXPECT_TRUE(events.isEmpty());

    Kestrom::ISensor* sensor = Root().CreateUnconnectedSensor(Ids::Thermo);
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{sensor});
    // The location event comes before SensorAdded, and comparing the full list also shows that
    // each is raised exactly once.
    EXPECT_EQ(events, (QStringList{"SensorLocationChanged 120", "SensorAdded 120"}));

    // The special sensor is remembered by the root.
    Kestrom::ISensor* special = Root().AddSensorById(Ids::Special);
    EXPECT_EQ(Root().GetSpecialSensor(), special);
    EXPECT_EQ(Root().GetSensorById(Ids::Special), special);
}

TEST_F(SensorRegistryTest, ADigitalAdapterMadeByIdJoinsTheAdapterRegistry)
{
    // The shared interface has to be registered first, since making the adapter hands it straight
    // to that interface.
    RegisterAdapterInterface();
    Kestrom::ISensor* adapter = Root().AddSensorById(Ids::SwitchAdapter);
    ASSERT_NE(adapter, nullptr);
    auto* adapters =
        static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(false));
    EXPECT_EQ(adapters->calls, QStringList{"AddAdapter 1129 -1"});
    // The interface was fetched with false, which does not list it, so its place in the root's
    // list comes from making the adapter.
    EXPECT_TRUE(Root().Interfaces().contains(adapters));
}

TEST_F(SensorRegistryTest, SavedSensorsAreMadeFromTheirIdAttribute)
{
    QDomDocument document;
    // The attribute is read as a decimal number. "120" makes a sensor, while "0x78", the same
    // value in hexadecimal, is refused like an empty text. 4242 is a well-formed number that still
    // makes nothing.
    const struct {
        const char* id;
        bool made;
    } cases[] = {{"120", true}, {"0x78", false}, {"", false}, {"4242", false}};
    for (const auto& c : cases) {
        QDomElement saved = document.createElement(QStringLiteral("Sensor"));
        saved.setAttribute(QStringLiteral("ID"), QString::fromUtf8(c.id));
        Kestrom::ISensor* sensor = Root().CreateSensorFromXml(saved);
        EXPECT_EQ(sensor != nullptr, c.made) << c.id;
        if (sensor) {
            EXPECT_EQ(sensor->GetId(), Ids::Thermo);
            EXPECT_TRUE(Root().GetUnconnectedSensors().contains(sensor));
        }
    }
}

TEST_F(SensorRegistryTest, AnAnnouncedRemovalIsUndoneByAttachingTheSensorAgain)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    QStringList events;
    RootEventLog watcher(Root(), events);

    EXPECT_TRUE(Root().RemoveSensorAnnounced(sensor, true, nullptr));
    // Moving to the unconnected list raises SensorLocationChanged twice, once before and once
    // after SensorRemoved.
    EXPECT_EQ(events, (QStringList{"SensorDisconnected 120", "SensorLocationChanged 120",
                                   "SensorRemoved 120", "SensorLocationChanged 120"}));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{sensor});
    EXPECT_TRUE(Root().IsMarkedDisconnected(sensor));

    // Emptied so that the next comparison covers only the attachment.
    events.clear();
    EXPECT_TRUE(Root().AttachSensor(sensor, ports, ChannelsOf({ports->Channel(0)})));
    EXPECT_EQ(ports->Channel(0)->GetSensor(), sensor);
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());
    // The sensor still carried its disconnected mark. This attachment clears the mark and ends
    // with SensorConnected, an event that the restore after a quiet removal does not raise.
    EXPECT_EQ(events, (QStringList{"SensorLocationChanged 120", "SensorAttached 120",
                                   "SensorConnected 120"}));
    EXPECT_FALSE(Root().IsMarkedDisconnected(sensor));
}

TEST_F(SensorRegistryTest, AttachingWithoutChannelsKeepsTheSensorListedOnce)
{
    PortsInterface* ports = AddPorts(13, 2);
    Kestrom::ISensor* waiting = Root().AddSensorById(Ids::Thermo);
    EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&> changed(
        Root().MeasurementChanged);
    // An empty channel list and a missing interface both make the call fail, yet the two calls
    // together still raise MeasurementChanged twice. The null sensor is tried after that count has
    // been read.
    EXPECT_FALSE(Root().AttachSensor(waiting, ports, {}));
    EXPECT_FALSE(Root().AttachSensor(waiting, nullptr, ChannelsOf({ports->Channel(0)})));
    // Comparing the whole list also catches a second entry for the same sensor, which a failed
    // attachment could leave when it puts the sensor back.
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{waiting});
    EXPECT_EQ(changed.Count(), 2);
    EXPECT_FALSE(Root().AttachSensor(nullptr, ports, ChannelsOf({ports->Channel(0)})));

    // A sensor whose interface was cleared cannot be taken by another one: it stays listed.
    EXPECT_FALSE(Root().AttachSensor(waiting, ports, ChannelsOf({ports->Channel(0)})));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{waiting});
}

TEST_F(SensorRegistryTest, AConnectedSelfReportingSensorCannotBeAttachedElsewhere)
{
    PortsInterface* ports = AddPorts(4, 2);
    VarnicSensor* reporting =
        ports->AddSensorToChannel(ports->Channel(0), Ids::SelfReporting, false);
    ASSERT_NE(reporting, nullptr);
    // Guards the premise. The refusal below is about a connected group 3 sensor, so if the setup
    // stops producing one, the test fails here instead of passing for some other reason.
    ASSERT_TRUE(reporting->IsConnectedGroup3Sensor());
    EXPECT_FALSE(Root().AttachSensor(reporting, ports, ChannelsOf({ports->Channel(1)})));
    EXPECT_EQ(ports->Channel(1)->GetSensor(), nullptr);
}

TEST_F(SensorRegistryTest, AQuietRemovalIsRestoredOntoItsChannels)
{
    // Three channels are needed because Ids::Pair spans two neighbours: added on channel 1, it
    // also takes channel 2.
    PortsInterface* ports = AddPorts(13, 3);
    VarnicSensor* pair = ports->AddSensorToChannel(ports->Channel(1), Ids::Pair, false);
    EXPECT_TRUE(Root().RemoveSensorQuietly(pair, true, nullptr));
    EXPECT_EQ(ports->Channel(1)->GetSensor(), nullptr);
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());
    // A quiet removal files the sensor under RemovedSensors together with its channels, not in the
    // unconnected list. RestoreSensor works from that entry and erases it, so a second restore of
    // the same sensor has nothing to go by.
    ASSERT_TRUE(Root().RemovedSensors().contains(pair));

    QStringList events;
    RootEventLog watcher(Root(), events);
    EXPECT_TRUE(Root().RestoreSensor(pair));
    EXPECT_EQ(ports->Channel(1)->GetSensor(), pair);
    EXPECT_EQ(ports->Channel(2)->GetSensor(), pair);
    // Each channel carries the input of the sensor it stands for.
    EXPECT_EQ(ports->Channel(1)->GetInputIndex(), 0);
    EXPECT_EQ(ports->Channel(2)->GetInputIndex(), 1);
    EXPECT_FALSE(Root().RemovedSensors().contains(pair));
    // Two channels are filled, but the sensor is announced only once.
    EXPECT_EQ(events, (QStringList{"SensorLocationChanged 110", "SensorAttached 110"}));
    // Nothing recorded, nothing to restore.
    EXPECT_FALSE(Root().RestoreSensor(pair));
    EXPECT_FALSE(Root().RestoreSensor(nullptr));
}

TEST_F(SensorRegistryTest, ASensorIsAttachedToAllItsChannelsOrToNone)
{
    // On a connected exclusive interface a channel that already carries the id refuses the
    // sensor; here it comes after a free channel that would take it.
    PortsInterface* ports = AddPorts(4, 3);
    // The sensor is attached and then removed, not just made by id, because a sensor without an
    // interface of its own would be refused for that reason alone and the channel conflict would
    // never be tested.
    VarnicSensor* parked = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_TRUE(Root().RemoveSensorAnnounced(parked, true, nullptr));
    ASSERT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{parked});
    ports->PlaceSensor(1, Ids::Thermo);
    EXPECT_FALSE(Root().AttachSensor(parked, ports, ChannelsOf({ports->Channel(0), ports->Channel(1)})));
    // Channel 0 is free and would accept the sensor, so its 0 shows that nothing of a partial
    // attachment remains once channel 1 refuses. Channel 1 still holds the sensor placed there
    // before.
    EXPECT_EQ(Occupants(ports), (QList<int>{0, Ids::Thermo, 0}));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{parked});

    // The undo of a removal whose channels refuse the sensor keeps it among the unconnected.
    PortsInterface* other = AddPorts(13, 2);
    VarnicSensor* pair = other->AddSensorToChannel(other->Channel(0), Ids::Pair, false);
    ASSERT_TRUE(Root().RemoveSensorQuietly(pair, true, nullptr));
    // Takes one of the two channels recorded for the removed pair, so its old places can no longer
    // both accept it.
    other->PlaceSensor(1, Ids::Pair);
    QStringList events;
    RootEventLog watcher(Root(), events);
    // True means that a removal entry was found and used up, not that the sensor is back on a
    // channel. The pair ends up in the unconnected list behind the parked sensor, and
    // SensorAttached is still the last event.
    EXPECT_TRUE(Root().RestoreSensor(pair));
    EXPECT_EQ(Occupants(other), (QList<int>{0, Ids::Pair}));
    EXPECT_FALSE(Root().RemovedSensors().contains(pair));
    EXPECT_EQ(Root().GetUnconnectedSensors(), (QList<Kestrom::ISensor*>{parked, pair}));
    EXPECT_EQ(events.last(), QStringLiteral("SensorAttached 110"));
}

TEST_F(SensorRegistryTest, ARemovalIsRestoredOntoAParkedInterfaceThatBringsItBack)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* thermo = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_TRUE(Root().RemoveSensorQuietly(thermo, true, nullptr));
    // With the last argument true the interface is parked, not given up, so the channel recorded
    // for the removed sensor still exists and can be filled while the interface is off the root's
    // list.
    Root().RemoveInterface(ports, true, true);
    ASSERT_TRUE(Root().ParkedInterfaces().contains(ports));

    EXPECT_TRUE(Root().RestoreSensor(thermo));
    EXPECT_EQ(ports->Channel(0)->GetSensor(), thermo);
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());

    // The map is empty because the sensor already sits on its channel. It returns to the display
    // order together with the interface.
    Root().AddInterface(ports, {});
    EXPECT_TRUE(Root().ParkedInterfaces().isEmpty());
    EXPECT_TRUE(Root().GetSensorsInDisplayOrder().contains(thermo));
}

TEST_F(SensorRegistryTest, ARemovedUnconnectedSensorIsKeptWithoutChannelsOrDeleted)
{
    Kestrom::ISensor* kept = Root().AddSensorById(Ids::Thermo);
    Kestrom::ISensor* dropped = Root().AddSensorById(Ids::OtherThermo);
    QStringList events;
    RootEventLog watcher(Root(), events);

    EXPECT_TRUE(Root().RemoveSensorQuietly(kept, true, nullptr));
    // The entry of a sensor that sat on no channel is an empty channel list. value() gives the
    // same for a missing entry, so it is the successful RestoreSensor further down that shows the
    // entry exists.
    EXPECT_TRUE(Root().RemovedSensors().value(static_cast<VarnicSensor*>(kept)).isEmpty());
    // With false no entry is kept and the sensor is deleted, so dropped must not be used after
    // this call.
    EXPECT_TRUE(Root().RemoveSensorQuietly(dropped, false, nullptr));
    EXPECT_EQ(events, (QStringList{"SensorRemoved 120", "SensorRemoved 121"}));
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());

    // Restored without channels, it is unconnected again.
    EXPECT_TRUE(Root().RestoreSensor(kept));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{kept});
}

TEST_F(SensorRegistryTest, RemovedSensorsAreDeletedByUuidOrOnRequest)
{
    PortsInterface* ports = AddPorts(13, 3);
    VarnicSensor* first = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    VarnicSensor* second = ports->AddSensorToChannel(ports->Channel(1), Ids::OtherThermo, false);
    VarnicSensor* shown = ports->AddSensorToChannel(ports->Channel(2), Ids::Thermo, true);
    Root().RemoveSensorQuietly(first, true, nullptr);
    Root().RemoveSensorQuietly(second, true, nullptr);

    // Copied first because RemoveSensorByUuid deletes the sensor, after which first can no longer
    // be asked. The second call with the same uuid finds no entry and returns false.
    const QUuid uuid = first->GetUuid();
    EXPECT_TRUE(Root().RemoveSensorByUuid(uuid));
    EXPECT_FALSE(Root().RemoveSensorByUuid(uuid));

    // Keep asks for nothing to be deleted: a sensor that is not shown stays.
    EXPECT_FALSE(Root().DeleteSensor(second, true));
    EXPECT_TRUE(Root().RemovedSensors().contains(second));
    // Without the keep flag the recorded sensor is deleted as well. The first one already went by
    // its uuid, so this empties the record.
    EXPECT_TRUE(Root().DeleteSensor(second, false));
    EXPECT_TRUE(Root().RemovedSensors().isEmpty());

    // A shown sensor leaves its channel with its probe.
    ports->Channel(2)->SetProbe(Ids::Probe);
    EXPECT_TRUE(Root().DeleteSensor(shown, true));
    EXPECT_EQ(ports->Channel(2)->GetSensor(), nullptr);
    EXPECT_EQ(ports->Channel(2)->GetProbeId(), 0);
    // On a sensor that sits on a channel the same keep flag does act: the sensor leaves the
    // channel but is recorded instead of deleted, so shown is still a valid pointer here.
    EXPECT_TRUE(Root().RemovedSensors().contains(shown));
}

TEST_F(SensorRegistryTest, RemovingADisplayedAdapterRemembersItsPortForTheUndo)
{
    RegisterAdapterInterface();
    auto* adapters = static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(true));
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* adapter = ports->AddSensorToChannel(ports->Channel(0), Ids::SwitchAdapter, false);
    ASSERT_NE(adapter, nullptr);
    // Adding the adapter to an ordinary channel also enters it in the shared interface, at
    // position 0. This is the position the undo has to bring back.
    ASSERT_EQ(adapters->IndexOfAdapter(adapter), 0);
    // Drops the calls made while adding, so the comparison below holds only the removal and the
    // return.
    adapters->calls.clear();

    EXPECT_TRUE(Root().RemoveSensorQuietly(adapter, true, nullptr));
    EXPECT_EQ(adapters->IndexOfAdapter(adapter), -1);
    // Attaching the adapter directly, without RestoreSensor, also brings back its old position:
    // the call log shows SetAdapterAt with 0. That uses up the note in DigitalPorts, which is
    // empty afterwards.
    EXPECT_TRUE(Root().AttachSensor(adapter, ports, ChannelsOf({ports->Channel(0)})));
    EXPECT_EQ(adapters->calls, (QStringList{"ClearAdapter 1129", "SetAdapterAt 1129 0"}));
    EXPECT_EQ(adapters->IndexOfAdapter(adapter), 0);
    EXPECT_TRUE(Root().DigitalPorts().isEmpty());

    // Deleted for good, the adapter leaves no note of its port behind.
    EXPECT_TRUE(Root().DeleteSensor(adapter, true));
    // The adapter was deleted with the keep flag, so its position is noted once more. The default
    // of -1 tells a missing note apart from the valid position 0.
    EXPECT_EQ(Root().DigitalPorts().value(adapter, -1), 0);
    // DigitalPorts is keyed by the sensor pointer, so the note has to go when the recorded adapter
    // is finally deleted. Otherwise its key would point at freed memory.
    EXPECT_TRUE(Root().RemoveSensorByUuid(adapter->GetUuid()));
    EXPECT_TRUE(Root().DigitalPorts().isEmpty());
    VarnicSensor* second = ports->AddSensorToChannel(ports->Channel(1), Ids::SwitchAdapter, false);
    ASSERT_NE(second, nullptr);
    // An adapter deleted straight from its channel, without a stay among the removed sensors, must
    // leave no note either.
    EXPECT_TRUE(Root().DeleteSensor(second, false));
    EXPECT_TRUE(Root().DigitalPorts().isEmpty());
}

TEST_F(SensorRegistryTest, AnInterfaceThatGoesLeavesItsSensorsUsable)
{
    PortsInterface* ports = AddPorts(4, 3);
    VarnicSensor* plain = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    VarnicSensor* reporting =
        ports->AddSensorToChannel(ports->Channel(1), Ids::SelfReporting, false);
    // Stays out of the kept map below, so no list takes it over and it is the one sensor that goes
    // with the interface.
    VarnicSensor* unlisted = ports->AddSensorToChannel(ports->Channel(2), Ids::OtherThermo, false);
    Q_UNUSED(unlisted);
    QStringList events;
    RootEventLog watcher(Root(), events);

    // The map is keyed by sensor. Having an entry is what saves a sensor here; the empty channel
    // lists send it to the unconnected list.
    Kestrom::SensorChannelMap kept;
    kept.insert(plain, {});
    kept.insert(reporting, {});
    Root().RemoveInterfaceKeepSensors(ports, kept, true);

    const QList<Kestrom::ISensor*> waiting = Root().GetUnconnectedSensors();
    EXPECT_EQ(waiting.size(), 2);
    EXPECT_TRUE(waiting.contains(plain) && waiting.contains(reporting));
    EXPECT_EQ(Root().ParkedInterfaces(), QList<VarnicInterface*>{ports});
    EXPECT_EQ(Occupants(ports), (QList<int>{0, 0, 0}));

    // The map is walked in key order, which is no order a test can rely on: the sensor the
    // interface detaches itself is announced as disconnected, the other is only listed.
    const int removal = events.indexOf(QStringLiteral("InterfaceRemoved 4"));
    // The log is split at this event. Without it indexOf gives -1 and both halves below would be
    // cut in the wrong place, so the test stops here.
    ASSERT_GE(removal, 0);
    QStringList before = events.mid(0, removal);
    // Sorting removes the dependence on the map's order but keeps repeats: 310 changes its
    // location twice and 120 once.
    before.sort();
    EXPECT_EQ(before, (QStringList{"SensorDisconnected 310", "SensorLocationChanged 120",
                                   "SensorLocationChanged 310", "SensorLocationChanged 310"}));
    // Then every occupied channel lets go; a sensor no list took goes, announced.
    EXPECT_EQ(events.mid(removal + 1),
              (QStringList{"SensorDisconnected 120", "SensorDisconnected 310",
                           "SensorDisconnected 121", "SensorRemoved 121"}));
}

TEST_F(SensorRegistryTest, SensorsThatOutliveTheirInterfaceLetGoOfIt)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* removed = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    VarnicSensor* parked = ports->AddSensorToChannel(ports->Channel(1), Ids::OtherThermo, false);
    Root().RemoveSensorQuietly(removed, true, nullptr);
    ports->RemoveSensor(ports->Channel(1), false, true, nullptr);
    // The premise of the test: a sensor that has left its channel still points at its interface.
    // That pointer would dangle after the delete below if nothing reset it.
    ASSERT_EQ(parked->GetInterface(), ports);

    // With the last argument false the interface is not parked, so the test is left with it and
    // deletes it.
    Root().RemoveInterface(ports, true, false);
    delete ports;
    EXPECT_EQ(removed->GetInterface(), nullptr);
    EXPECT_EQ(parked->GetInterface(), nullptr);
    EXPECT_FALSE(parked->IsConnected());
    // The undo of the removal now finds no interface: the sensor waits unconnected.
    EXPECT_TRUE(Root().RestoreSensor(removed));
    EXPECT_TRUE(Root().GetUnconnectedSensors().contains(removed));
}

TEST_F(SensorRegistryTest, AnAddedInterfaceIsAnnouncedBeforeTheSensorsItTakesBack)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    Root().RemoveSensorQuietly(sensor, true, nullptr);
    Root().RemoveInterface(ports, true, true);
    QStringList events;
    RootEventLog watcher(Root(), events);

    Kestrom::SensorChannelMap sensors;
    // The map names channel 1 although the sensor was removed from channel 0, so finding it on
    // channel 1 shows that the map decides and not the removal entry.
    sensors.insert(sensor, {ports->Channel(1)});
    EXPECT_EQ(Root().AddInterface(ports, sensors), ports);
    EXPECT_EQ(ports->Channel(1)->GetSensor(), sensor);
    EXPECT_EQ(events, (QStringList{"InterfaceAdded 13", "SensorLocationChanged 120",
                                   "SensorAttached 120"}));
}
