// Sensors onto and off an interface's channels: adding by id with its probes, datasheet and
// channel checks, displacing what is there, re-use of unconnected sensors, removal, replacement,
// re-attachment, sensors reported on a port and their factory calibration.
#include "datasheets/sensor_datasheet.h"
#include "hardware/macros/computed_macros.h"
#include "hardware/macros/measurement_macro.h"
#include "hardware/model/polynomial_cal_set.h"
#include "tests/hardware/attachment_fixture.h"
#include "tests/hardware/root_event_log.h"
#include "tests/support/event_recorder.h"
#include "tests/support/log_capture.h"
#include "tests/support/qt_print.h"

#include <QtEndian>

#include <cstring>

using namespace HardwareTest;
using TestSupport::EventRecorder;
using TestSupport::LogCapture;

namespace {

// AddSensor and AttachExistingSensor take a list of the abstract channel type, so the concrete
// pointers are converted here. The order is kept, and the first channel is the one that counts as
// the first input.
QList<Kestrom::IInterfaceChannel*> On(std::initializer_list<VarnicInterfaceChannel*> channels)
{
    return QList<Kestrom::IInterfaceChannel*>(channels.begin(), channels.end());
}

QList<int> IdsOf(const QList<Kestrom::ISensor*>& sensors)
{
    QList<int> ids;
    for (Kestrom::ISensor* sensor : sensors)
        ids.append(sensor->GetId());
    return ids;
}

} // namespace

// Most tests place sensors, subscribe a RootEventLog afterwards, and then compare the occupants of
// the channels, the root's lists and the exact order of events, so a change in announcement order
// shows up here.
class SensorAttachmentTest : public AttachmentFixture {
protected:
    // Who sits on each channel: sensor ids, 0 for none.
    static QList<int> Occupants(const VarnicInterface& interface)
    {
        // A two-input sensor appears once for each channel it holds, so {110, 110, 0} means one
        // sensor on two channels.
        QList<int> ids;
        for (VarnicInterfaceChannel* channel : interface.Channels())
            ids.append(channel->GetSensor() ? channel->GetSensor()->GetId() : 0);
        return ids;
    }
};

TEST_F(SensorAttachmentTest, AProbeIdNamesTheFirstChannelsProbe)
{
    PortsInterface* ports = AddPorts(13, 4);
    EventRecorder<Kestrom::IKestrom&, Kestrom::ProbeEventArgs&> probes(Root().ProbeChanged);
    // A probe id goes through the same entry point as a sensor id but makes no sensor, so the null
    // result does not mean failure. Of the two channels passed, the second keeps probe id 0.
    EXPECT_EQ(
        ports->AddSensor(On({ports->Channel(2), ports->Channel(3)}), Ids::Probe, false, false),
        nullptr);
    EXPECT_EQ(ports->Channel(2)->GetProbeId(), Ids::Probe);
    EXPECT_EQ(ports->Channel(3)->GetProbeId(), 0);
    EXPECT_EQ(probes.Count(), 1);
    EXPECT_EQ(Occupants(*ports), (QList<int>{0, 0, 0, 0}));
}

TEST_F(SensorAttachmentTest, MissingDatasheetsAndUnfitChannelsAddNothing)
{
    PortsInterface* digital = AddPorts(13, 4);
    PortsInterface* sensorBus = AddPorts(4, 4, VarnicInterfaceChannel::TypePelmor);
    QStringList events;
    RootEventLog watcher(Root(), events);

    const struct {
        const char* what;
        PortsInterface* interface;
        int channel;
        int id;
        const char* line;
    } cases[] = {
        {"unknown id", digital, 0, Ids::Unknown,
         "AddSensor: Could not find datasheet for sensor 4242"},
        {"two inputs on the last channel", digital, 3, Ids::Pair, nullptr},
        {"second input not digital", sensorBus, 1, Ids::Pair,
         "AddSensor: channel index 2 is not digital"},
    };
    // The pair needs the channel after the one given. From channel 3 of 4 there is none, which
    // fails without a log line expected; from channel 1 of the sensor bus the next one exists but
    // is not digital, and that is logged with its index.
    for (const auto& c : cases) {
        // A new capture for each case, so a line logged by an earlier case cannot satisfy a later
        // one.
        LogCapture capture;
        EXPECT_EQ(c.interface->AddSensorToChannel(c.interface->Channel(c.channel), c.id, false),
                  nullptr)
            << c.what;
        if (c.line) {
            EXPECT_TRUE(capture.Has(QString::fromUtf8(c.line))) << c.what;
        }
        EXPECT_EQ(Occupants(*c.interface), (QList<int>{0, 0, 0, 0})) << c.what;
    }
    // A refused add must leave no trace for listeners either: the checks have to come before
    // anything is displaced or announced.
    EXPECT_TRUE(events.isEmpty());
    EXPECT_EQ(digital->AddSensor({}, Ids::Thermo, false, false), nullptr);
}

TEST_F(SensorAttachmentTest, ANewSensorTakesItsChannelsAndIsAnnounced)
{
    PortsInterface* ports = AddPorts(13, 4);
    QStringList events;
    RootEventLog watcher(Root(), events);
    EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementAddedEventArgs&> measurements(
        Root().MeasurementAdded);

    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(1), Ids::Pair, false);
    ASSERT_NE(sensor, nullptr);
    // Channel 1 was given and channel 2 was taken along with it, as inputs 0 and 1. The input
    // index tells the two channels of one sensor apart.
    EXPECT_EQ(Occupants(*ports), (QList<int>{0, Ids::Pair, Ids::Pair, 0}));
    EXPECT_EQ(sensor->GetInterface(), ports);
    EXPECT_EQ(sensor->GetChannels(),
              (QVector<VarnicInterfaceChannel*>{ports->Channel(1), ports->Channel(2)}));
    EXPECT_EQ(ports->Channel(1)->GetInputIndex(), 0);
    EXPECT_EQ(ports->Channel(2)->GetInputIndex(), 1);
    // The sensor is announced as added before its location and channels, so a listener knows it by
    // the time the later events name it.
    EXPECT_EQ(events, (QStringList{"SensorAdded 110", "SensorLocationChanged 110",
                                   "SensorChannelsChanged 110"}));
    EXPECT_EQ(measurements.Count(), 1);
    EXPECT_EQ(sensor->GetPeriod(false), sensor->GetPeriod(true));
    EXPECT_GE(ports->sensorsChanged, 1);

    // Forced, a new sensor is made but not announced.
    events.clear();
    VarnicSensor* quiet = ports->AddSensorToChannel(ports->Channel(3), Ids::Thermo, true);
    ASSERT_NE(quiet, nullptr);
    // The forced add skips SensorAdded and SensorLocationChanged, but the change of channels is
    // still raised. A caller that forces must announce the sensor itself if listeners need it.
    EXPECT_EQ(events, QStringList{"SensorChannelsChanged 120"});
}

TEST_F(SensorAttachmentTest, ATwoInputSensorOnTheAdapterInterfacePairsItsPorts)
{
    RegisterAdapterInterface();
    auto* adapters = static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(true));
    // An odd position takes the port before it, an even one the port after it.
    VarnicSensor* odd = adapters->AddSensorToChannel(adapters->Channel(3), Ids::Pair, false);
    ASSERT_NE(odd, nullptr);
    // Channel 3 was asked for, but the sensor sits on 2 and 3, with the lower port as first input
    // whichever of the two was named.
    EXPECT_EQ(odd->GetChannels(),
              (QVector<VarnicInterfaceChannel*>{adapters->Channel(2), adapters->Channel(3)}));
    VarnicSensor* even = adapters->AddSensorToChannel(adapters->Channel(4), Ids::Pair, false);
    ASSERT_NE(even, nullptr);
    EXPECT_EQ(even->GetChannels(),
              (QVector<VarnicInterfaceChannel*>{adapters->Channel(4), adapters->Channel(5)}));
    // Port 7 is odd and takes port 6, so the last port works here, whereas an ordinary interface
    // refuses a two-input sensor on its last channel.
    VarnicSensor* last = adapters->AddSensorToChannel(adapters->Channel(7), Ids::Pair, false);
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->GetChannels(),
              (QVector<VarnicInterfaceChannel*>{adapters->Channel(6), adapters->Channel(7)}));
}

TEST_F(SensorAttachmentTest, AnUnpluggedDigitalPortMakesTheMeasurementsUnavailable)
{
    PortsInterface* ports = AddPorts(13, 2);
    ports->Channel(0)->SetPlugDetection(true);
    // Detection is turned on and the port reported empty before the sensor is added, since
    // availability is set while the sensor is being attached. Channel 1 keeps its defaults and
    // serves as the comparison.
    ports->Channel(0)->SetPlugState(false);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_NE(sensor, nullptr);
    EXPECT_FALSE(sensor->Measurements().first()->IsAvailable());
    VarnicSensor* plugged = ports->AddSensorToChannel(ports->Channel(1), Ids::Thermo, false);
    EXPECT_TRUE(plugged->Measurements().first()->IsAvailable());
}

TEST_F(SensorAttachmentTest, ADigitalSensorOnAnAnalogPortReadsOneRawByte)
{
    PortsInterface* ports = AddPorts(13, 2, VarnicInterfaceChannel::TypeQJAnalog);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Gate, false);
    ASSERT_NE(sensor, nullptr);
    // On the analog port measurement 0 loses its data size and measurement 4 becomes a raw digital
    // one of size 8 with no inputs, so the single byte is read through measurement 4.
    const VarnicMeasurementMacro* first = sensor->FindMeasurementById(0)->GetMacro();
    const VarnicMeasurementMacro* raw = sensor->FindMeasurementById(4)->GetMacro();
    EXPECT_EQ(first->dataSize, 0);
    EXPECT_EQ(raw->kind, VarnicMeasurementMacro::KindRawDigital);
    EXPECT_EQ(raw->dataSize, 8);
    EXPECT_TRUE(raw->inputIds.isEmpty());

    // The catalogue's own datasheet is left as it was.
    QDomElement shared;
    // QDomElement copies share their data, so a rewrite made on the catalogue's element itself
    // would reach later sensors of this id. The checks below would catch a rewrite done without a
    // deep copy.
    ASSERT_TRUE(catalog->SensorElement(Ids::Gate, shared));
    const QDomElement original = DatasheetXml::FindMeasurementElement(shared, 4);
    EXPECT_EQ(original.attribute(QStringLiteral("Type")), QStringLiteral("RawAnalog"));
    EXPECT_EQ(original.attribute(QStringLiteral("Inputs")), QStringLiteral("0"));

    // On a digital port nothing is rewritten.
    PortsInterface* digital = AddPorts(13, 1);
    // This sensor is made after the rewrite and from the same datasheet, so it also shows that the
    // earlier analog case left nothing behind.
    VarnicSensor* plain = digital->AddSensorToChannel(digital->Channel(0), Ids::Gate, false);
    EXPECT_EQ(plain->FindMeasurementById(4)->GetMacro()->kind,
              VarnicMeasurementMacro::KindRawAnalog);
}

TEST_F(SensorAttachmentTest, IdZeroSetsAKeptSensorAsideAndEmptiesItsChannel)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_NE(sensor, nullptr);
    QStringList events;
    RootEventLog watcher(Root(), events);

    // Id 0 means "no sensor": the channel is emptied and the null result is the normal outcome.
    // What becomes of the old sensor depends on whether it may be discarded.
    EXPECT_EQ(ports->AddSensorToChannel(ports->Channel(0), 0, false), nullptr);
    // Owned by the unconnected list alone: the channel lets go, so nothing is deleted twice.
    EXPECT_EQ(ports->Channel(0)->GetSensor(), nullptr);
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{sensor});
    EXPECT_EQ(sensor->GetInterface(), nullptr);
    EXPECT_TRUE(sensor->GetChannels().isEmpty());
    // A sensor set aside is reported as disconnected and not as removed, because it stays in the
    // root's lists.
    EXPECT_EQ(events, (QStringList{"SensorLocationChanged 120", "SensorDisconnected 120"}));

    // A sensor that may be discarded is removed and recorded instead.
    AllowDiscarding(true);
    VarnicSensor* spare = ports->AddSensorToChannel(ports->Channel(1), Ids::OtherThermo, false);
    events.clear();
    EXPECT_EQ(ports->AddSensorToChannel(ports->Channel(1), 0, false), nullptr);
    EXPECT_EQ(ports->Channel(1)->GetSensor(), nullptr);
    // The sensor goes into the removed record and not straight to deletion, so its pointer can
    // still be compared here.
    EXPECT_TRUE(Root().RemovedSensors().contains(spare));
    EXPECT_EQ(events, (QStringList{"SensorRemoved 121", "SensorLocationChanged 121"}));
}

TEST_F(SensorAttachmentTest, TheTimingSensorOnASensorBusIsRemovedEvenWhenKept)
{
    PortsInterface* ports = AddPorts(4, 2);
    // Sensor 221 is the special case on kind 4. Discarding has not been allowed in this test, so
    // an ordinary sensor would have been set aside here.
    VarnicSensor* timing = ports->PlaceSensor(0, 221);
    EXPECT_NE(ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false), nullptr);
    EXPECT_TRUE(Root().RemovedSensors().contains(timing));
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());
}

TEST_F(SensorAttachmentTest, AOneInputSensorOverATwoInputOneFreesBothChannels)
{
    PortsInterface* ports = AddPorts(13, 3);
    VarnicSensor* pair = ports->AddSensorToChannel(ports->Channel(0), Ids::Pair, false);
    ASSERT_NE(pair, nullptr);
    VarnicSensor* single = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_NE(single, nullptr);
    // The new sensor needs channel 0 alone, but channel 1 must be emptied too; otherwise it would
    // still point to a sensor that waits in the unconnected list.
    EXPECT_EQ(Occupants(*ports), (QList<int>{Ids::Thermo, 0, 0}));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{pair});
}

TEST_F(SensorAttachmentTest, AnUnconnectedSensorOfTheIdOrFamilyIsUsedAgain)
{
    PortsInterface* ports = AddPorts(13, 3);
    auto* old = static_cast<VarnicSensor*>(Root().AddSensorById(Ids::OldFamily));
    ASSERT_NE(old, nullptr);
    old->SetSuspended(true);
    QStringList events;
    RootEventLog watcher(Root(), events);

    // The new family id was asked for and the waiting sensor of the old id is returned. It keeps
    // its own id, as the events show with 21005, so callers must not expect the id they passed.
    EXPECT_EQ(ports->AddSensorToChannel(ports->Channel(0), Ids::NewFamily, false), old);
    EXPECT_EQ(ports->Channel(0)->GetSensor(), old);
    EXPECT_FALSE(old->IsSuspended());
    EXPECT_TRUE(Root().GetUnconnectedSensors().isEmpty());
    EXPECT_EQ(events, (QStringList{"SensorAdded 21005", "SensorLocationChanged 21005",
                                   "SensorConnected 21005"}));

    // Forced, a new one is made and the unconnected one stays.
    auto* waiting = static_cast<VarnicSensor*>(Root().AddSensorById(Ids::Thermo));
    // The forced add does not look among the unconnected sensors, even for an exact match of the
    // id.
    VarnicSensor* made = ports->AddSensorToChannel(ports->Channel(1), Ids::Thermo, true);
    EXPECT_NE(made, waiting);
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{waiting});
}

TEST_F(SensorAttachmentTest, RemovingKeepsParksOrDeletesTheSensor)
{
    PortsInterface* ports = AddPorts(13, 3);
    VarnicSensor* follower = ports->PlaceSensor(2, Ids::OtherThermo);
    // The follower is linked to the interface and sits on a channel of its own. It must be told
    // when another sensor leaves, which is the SensorChannelsChanged 121 below.
    ports->linked = {follower};
    VarnicSensor* pair = ports->AddSensorToChannel(ports->Channel(0), Ids::Pair, false);
    ports->Channel(1)->SetProbe(Ids::Probe);
    QStringList events;
    RootEventLog watcher(Root(), events);
    EventRecorder<Kestrom::IKestrom&, Kestrom::ProbeEventArgs&> probes(Root().ProbeChanged);

    // The two flags choose the fate of the sensor: true, false records it as removed, false, true
    // parks it, and false, false deletes it. The last argument names a channel whose probe is
    // cleared as well.
    EXPECT_TRUE(ports->RemoveSensor(ports->Channel(0), true, false, ports->Channel(1)));
    EXPECT_EQ(Occupants(*ports), (QList<int>{0, 0, Ids::OtherThermo}));
    EXPECT_EQ(ports->Channel(1)->GetProbeId(), 0);
    // The probe goes without a ProbeChanged event here, so a caller that passes the channel must
    // not count on listeners hearing of it.
    EXPECT_EQ(probes.Count(), 0);
    EXPECT_EQ(ports->Channel(0)->GetInputIndex(), 0);
    ASSERT_TRUE(Root().RemovedSensors().contains(pair));
    // The record keeps the channels in input order, although the sensor itself has left them by
    // now.
    EXPECT_EQ(Root().RemovedSensors().value(pair),
              (QList<VarnicInterfaceChannel*>{ports->Channel(0), ports->Channel(1)}));
    EXPECT_EQ(events, (QStringList{"SensorRemoved 110", "SensorLocationChanged 110",
                                   "SensorChannelsChanged 121"}));
    // The channel is already empty, so the call reports false and changes nothing.
    EXPECT_FALSE(ports->RemoveSensor(ports->Channel(0), true, false, nullptr));

    // Parked, it waits among the unconnected sensors.
    VarnicSensor* parked = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    EXPECT_TRUE(ports->RemoveSensor(ports->Channel(0), false, true, nullptr));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{parked});

    // Neither kept nor parked, it is deleted (once: the sanitizer watches).
    ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, true);
    // This Thermo was added by force; otherwise the parked one would have been used again and then
    // deleted while the test still counts on it.
    EXPECT_TRUE(ports->RemoveSensor(ports->Channel(0), false, false, nullptr));
    // What is left is the parked sensor, listed first because it is unconnected, and the follower
    // on channel 2.
    EXPECT_EQ(IdsOf(Root().GetAllSensors()), (QList<int>{Ids::Thermo, Ids::OtherThermo}));
}

TEST_F(SensorAttachmentTest, RemovingWithTheProbeEmptiesEveryChannelOfTheSensor)
{
    PortsInterface* ports = AddPorts(13, 2);
    ports->AddSensorToChannel(ports->Channel(0), Ids::Pair, false);
    ports->Channel(0)->SetProbe(Ids::Probe);
    ports->Channel(1)->SetProbe(Ids::Probe);
    // The second channel of the pair is named, yet the probe on the first one must go as well: the
    // call works from the sensor to all its channels, not from the channel given.
    EXPECT_TRUE(ports->RemoveSensorAndProbe(ports->Channel(1), false));
    EXPECT_EQ(ports->Channel(0)->GetProbeId(), 0);
    EXPECT_EQ(ports->Channel(1)->GetProbeId(), 0);
    EXPECT_TRUE(ports->Channel(0)->GetProbeName().isEmpty());
    EXPECT_EQ(Occupants(*ports), (QList<int>{0, 0}));
}

TEST_F(SensorAttachmentTest, ReplacingPutsTheNewSensorOnEveryChannelOfTheOld)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* pair = ports->AddSensorToChannel(ports->Channel(0), Ids::Pair, false);
    auto* replacement = new VarnicSensor;
    replacement->SetId(777);
    QStringList events;
    RootEventLog watcher(Root(), events);
    // Again the second channel is named, and the replacement lands on both. It stands there as a
    // single input, so the index of channel 1 goes back from 1 to 0.
    EXPECT_TRUE(ports->ReplaceSensor(ports->Channel(1), replacement, true));
    EXPECT_EQ(Occupants(*ports), (QList<int>{777, 777}));
    EXPECT_EQ(ports->Channel(1)->GetInputIndex(), 0);
    EXPECT_TRUE(Root().RemovedSensors().contains(pair));
    // Only the departure of the old sensor is announced; these events say nothing of sensor 777.
    EXPECT_EQ(events, (QStringList{"SensorRemoved 110", "SensorLocationChanged 110"}));
    EXPECT_FALSE(ports->ReplaceSensor(nullptr, replacement, true));
}

TEST_F(SensorAttachmentTest, ReattachingChecksTheInterfaceAndTheDevicesOwnSensors)
{
    PortsInterface* ports = AddPorts(4, 3);
    VarnicSensor* sensor = ports->AddSensorToChannel(ports->Channel(2), Ids::Thermo, false);
    // Removed with the first flag true, so the sensor stays alive in the removed record.
    // Re-attaching below depends on that.
    ASSERT_TRUE(ports->RemoveSensor(ports->Channel(2), true, false, nullptr));
    PortsInterface* other = AddPorts(13, 1);
    // A removed sensor can go back only to the interface it came from, even when the other one has
    // a free channel.
    EXPECT_FALSE(other->AttachExistingSensor(sensor, On({other->Channel(0)})));

    // On a connected exclusive kind a channel that carries the same id refuses it silently.
    ports->PlaceSensor(0, Ids::Thermo);
    QStringList events;
    RootEventLog watcher(Root(), events);
    // One clashing channel is enough to refuse the whole list: channel 1 is free, but channel 0
    // already holds a sensor with the same id.
    EXPECT_FALSE(ports->AttachExistingSensor(sensor, On({ports->Channel(0), ports->Channel(1)})));
    EXPECT_TRUE(events.isEmpty());

    EventRecorder<Kestrom::IKestrom&, Kestrom::MeasurementEventArgs&> changed(
        Root().MeasurementChanged);
    // The other sensor with this id is still on channel 0. The attempt now succeeds because the
    // clash is checked on the channels passed in. The target need not be the old place either: the
    // sensor came from channel 2.
    EXPECT_TRUE(ports->AttachExistingSensor(sensor, On({ports->Channel(1)})));
    EXPECT_EQ(ports->Channel(1)->GetSensor(), sensor);
    EXPECT_EQ(sensor->GetChannels(), QVector<VarnicInterfaceChannel*>{ports->Channel(1)});
    EXPECT_EQ(changed.Count(), 1);
    // Once attached, the sensor must leave the removed record; otherwise it would be held there
    // and by a channel at the same time.
    EXPECT_FALSE(Root().RemovedSensors().contains(sensor));
    EXPECT_EQ(events.last(), QStringLiteral("SensorLocationChanged 120"));
}

TEST_F(SensorAttachmentTest, AReportedSensorIsTheSameAgainMovedClaimedOrNew)
{
    PortsInterface* ports = AddPorts(4, 3);
    QStringList events;
    RootEventLog watcher(Root(), events);
    bool asked = false;

    // New: built from the catalogue and announced.
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    // The pointer is kept through the following steps, where the same object has to be recognised,
    // and later set aside, rather than built again.
    VarnicSensor* sensor = ports->Channel(0)->GetSensor();
    ASSERT_NE(sensor, nullptr);
    EXPECT_EQ(sensor->GetChannels(), QVector<VarnicInterfaceChannel*>{ports->Channel(0)});
    EXPECT_EQ(events, QStringList{"SensorAdded 120"});

    // The same one again: only announced as connected.
    events.clear();
    // The same id on the same port keeps the object, and with it the measurements and their data;
    // no second SensorAdded is raised.
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    EXPECT_EQ(ports->Channel(0)->GetSensor(), sensor);
    EXPECT_EQ(events, QStringList{"SensorConnected 120"});

    // Moved from an interface that lost its device, which then goes.
    PortsInterface* gone = AddPorts(7, 2, VarnicInterfaceChannel::TypeQJDigital, false);
    VarnicSensor* moving = gone->PlaceSensor(1, Ids::OtherThermo);
    // The sensor is marked suspended, as the one on the lost interface, so that the move has
    // something to clear.
    moving->SetSuspended(true);
    events.clear();
    // The interface without its device is searched before a new sensor is built, so the object
    // moves over and keeps its identity. Listeners see it removed from the old place and then
    // added to the new one.
    ports->SensorConnected(1, Ids::OtherThermo, asked, false);
    EXPECT_EQ(ports->Channel(1)->GetSensor(), moving);
    EXPECT_FALSE(moving->IsSuspended());
    EXPECT_EQ(moving->GetInterface(), ports);
    // (The remaining interface loses its letter on the way, which moves its sensors too.)
    EXPECT_EQ(events.mid(0, 4), (QStringList{"SensorRemoved 121", "SensorAdded 121",
                                             "SensorConnected 121", "SensorLocationChanged 121"}));
    EXPECT_EQ(events.last(), QStringLiteral("InterfaceRemoved 7"));
    // The interface has already been removed, so gone serves as an address to compare and must not
    // be used in any other way.
    EXPECT_FALSE(Root().Interfaces().contains(gone));

    // Another sensor on the port: it is set aside, and an unconnected one of the id is claimed.
    auto* waiting = static_cast<VarnicSensor*>(Root().AddSensorById(Ids::Pair));
    events.clear();
    ports->SensorConnected(0, Ids::Pair, asked, false);
    EXPECT_EQ(ports->Channel(0)->GetSensor(), waiting);
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{sensor});
    // The sensor that was there, 120, is wholly set aside before 110 is announced as connected, so
    // listeners do not see two sensors on one port.
    EXPECT_EQ(events, (QStringList{"SensorLocationChanged 120", "SensorDisconnected 120",
                                   "SensorLocationChanged 120", "SensorConnected 110",
                                   "SensorLocationChanged 110"}));
    // The application is not asked on any of these paths, because detection after opening a
    // document is not switched on.
    EXPECT_FALSE(asked);
}

TEST_F(SensorAttachmentTest, AMovedSensorTakesAPortWhoseFormerSensorLetGoOfIt)
{
    PortsInterface* ports = AddPorts(4, 2);
    VarnicSensor* present = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    PortsInterface* gone = AddPorts(7, 2, VarnicInterfaceChannel::TypeQJDigital, false);
    VarnicSensor* moving = gone->PlaceSensor(1, Ids::OtherThermo);
    QStringList events;
    RootEventLog watcher(Root(), events);

    bool asked = false;
    // Two things meet on channel 0: the sensor present has to be set aside, and the one from the
    // lost interface has to take its place. The order matters, since clearing the former occupant
    // late would empty the port again.
    ports->SensorConnected(0, Ids::OtherThermo, asked, false);
    EXPECT_EQ(ports->Channel(0)->GetSensor(), moving);
    EXPECT_EQ(moving->GetChannels(), QVector<VarnicInterfaceChannel*>{ports->Channel(0)});
    // The sensor that sat there waits unconnected, with no channel of its own left.
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{present});
    // Its channel list must be empty as well as the channel's pointer. A leftover entry would let
    // the waiting sensor act on a port that now belongs to another.
    EXPECT_TRUE(present->GetChannels().isEmpty());
    EXPECT_EQ(present->GetInterface(), nullptr);
    EXPECT_FALSE(present->IsConnected());
    EXPECT_TRUE(events.contains(QStringLiteral("SensorDisconnected 120")));
}

TEST_F(SensorAttachmentTest, AReportedSensorWithoutCatalogueDatasheetIsReadFromItsMemory)
{
    PortsInterface* ports = AddPorts(4, 3);
    LogCapture capture;
    bool asked = false;
    ports->SensorConnected(1, Ids::Unknown, asked, false);
    // Neither the catalogue nor the sensor's memory has a datasheet at this point, so the port
    // stays empty, and the log line names both channel and id.
    EXPECT_EQ(ports->Channel(1)->GetSensor(), nullptr);
    EXPECT_TRUE(capture.Has(
        QStringLiteral("Failed to read datasheet from the sensor (channel=1, id=4242)")));

    ports->memoryDatasheet = QStringLiteral(
        "<Sensor ID=\"4242\" Name=\"Smart\"><Measurement ID=\"0\" Type=\"RawDigital\" "
        "DataSize=\"1\"/></Sensor>");
    // The same report succeeds once the memory holds a datasheet; the earlier failure has not
    // barred the port. The sensor is built with the one measurement described there.
    ports->SensorConnected(1, Ids::Unknown, asked, false);
    ASSERT_NE(ports->Channel(1)->GetSensor(), nullptr);
    EXPECT_EQ(ports->Channel(1)->GetSensor()->GetId(), Ids::Unknown);
    EXPECT_EQ(ports->Channel(1)->GetSensor()->Measurements().size(), 1);

    // Nothing happens for bad indexes, ids or a back-end that refuses.
    for (int index : {-1, 3}) {
        // With three channels the valid indexes are 0 to 2, so -1 and 3 lie just outside at either
        // end and must be turned away before any channel is looked up.
        ports->SensorConnected(index, Ids::Thermo, asked, false);
    }
    ports->SensorConnected(0, 0, asked, false);
    ports->refuseSensors = true;
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    // One check at the end covers the id 0 and the refusal: channel 0 has stayed empty through all
    // these calls.
    EXPECT_EQ(ports->Channel(0)->GetSensor(), nullptr);
}

TEST_F(SensorAttachmentTest, AfterOpeningADocumentTheApplicationMayDeclineADetectedSensor)
{
    PortsInterface* ports = AddPorts(4, 2);
    bool answer = false;
    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs&> claims(
        Root().SensorClaimQuery);
    // The handler reads answer by reference, so changing the variable later changes the reply
    // without subscribing again.
    claims.OnRaise(
        [&](Kestrom::IKestrom&, Kestrom::SensorQueryEventArgs& args) { args.Answer = answer; });
    Root().SetPostLoadDetection(true);
    bool asked = false;
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    // The flag passed by reference tells the caller that the application was asked. It comes back
    // true although the sensor was declined, so it does not stand for acceptance.
    EXPECT_TRUE(asked);
    EXPECT_EQ(claims.Count(), 1);
    EXPECT_EQ(ports->Channel(0)->GetSensor(), nullptr);

    answer = true;
    // This report goes in with asked already true from the first one, and the sensor is taken.
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    EXPECT_NE(ports->Channel(0)->GetSensor(), nullptr);
    Root().SetPostLoadDetection(false);
}

TEST_F(SensorAttachmentTest, ASensorGoneFromItsPortIsDeletedOnlyWhenItMayBe)
{
    PortsInterface* ports = AddPorts(13, 3);
    ports->AddSensorToChannel(ports->Channel(0), Ids::Pair, false);
    QStringList events;
    RootEventLog watcher(Root(), events);

    ports->SensorDisconnected(0);
    EXPECT_EQ(events, QStringList{"SensorDisconnected 110"});
    // Without permission to discard, a lost connection changes no channel: the sensor stays in
    // place and listeners are merely told.
    EXPECT_EQ(Occupants(*ports), (QList<int>{Ids::Pair, Ids::Pair, 0}));

    AllowDiscarding(true);
    events.clear();
    // The loss is reported on the second input this time, and both channels have to be cleared all
    // the same, since the sensor is deleted and either pointer would dangle.
    ports->SensorDisconnected(1);
    // Both inputs let go before the one delete.
    EXPECT_EQ(Occupants(*ports), (QList<int>{0, 0, 0}));
    EXPECT_EQ(events, QStringList{"SensorRemoved 110"});
    // An empty channel and an index beyond the last one are accepted quietly.
    ports->SensorDisconnected(2);
    ports->SensorDisconnected(7);
}

TEST_F(SensorAttachmentTest, FactoryCalibrationIsReadOnlyForCalibratedSensors)
{
    PortsInterface* ports = AddPorts(13, 2);
    ports->calibration = {0.0, 1.0, 2.0, 3.0};
    VarnicSensor* plain = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    ASSERT_NE(plain, nullptr);
    // A sensor without factory calibrated measurements counts as success without touching the
    // device, hence no reads. An empty channel and an index out of range give false instead.
    EXPECT_TRUE(ports->ReadFactoryCalibration(0));
    EXPECT_EQ(ports->calibrationReads, 0);
    EXPECT_FALSE(ports->ReadFactoryCalibration(1));
    EXPECT_FALSE(ports->ReadFactoryCalibration(5));

    VarnicSensor* calibrated = ports->AddSensorToChannel(ports->Channel(1), Ids::Calibrated, false);
    ASSERT_NE(calibrated, nullptr);
    ASSERT_EQ(calibrated->CountFactoryCalibrated(), 1);
    const struct {
        const char* what;
        bool readable;
        QList<double> numbers;
        bool result;
        const char* line;
    } cases[] = {
        {"whole record", true, {0.0, 1.0, 10.0, 20.0}, true, nullptr},
        {"failed read",
         false,
         {},
         false,
         "Failed to read factory calibration data from the sensor"},
        {"short record",
         true,
         {0.0, 1.0, 10.0},
         false,
         "Failed to apply 1 factory calibrations data to sensor 140"},
    };
    // The good record comes first and the two failing ones after it, all on one sensor, so the
    // values checked at the end must also have survived both failures.
    for (const auto& c : cases) {
        ports->calibrationReadable = c.readable;
        ports->calibration = c.numbers;
        LogCapture capture;
        // Four numbers are needed for the one calibrated measurement; with three the record is
        // refused as a whole and not applied in part.
        EXPECT_EQ(ports->ReadFactoryCalibration(1), c.result) << c.what;
        if (c.line) {
            EXPECT_TRUE(capture.Has(QString::fromUtf8(c.line))) << c.what;
        }
    }
    const auto* cal =
        dynamic_cast<const VarnicMacroSimpleCal*>(calibrated->FindMeasurementById(1)->GetMacro());
    ASSERT_NE(cal, nullptr);
    // The last two of the four numbers, 10 and 20, end up in params 2 and 3. The short record also
    // held a 10 but no 20, and it was not applied.
    EXPECT_EQ(cal->params[2], 10.0);
    EXPECT_EQ(cal->params[3], 20.0);
}

TEST_F(SensorAttachmentTest, TheSameSensorReportedAgainIsAnnouncedAfterItsCalibrationRead)
{
    PortsInterface* ports = AddPorts(4, 1);
    bool asked = false;
    ports->SensorConnected(0, Ids::Calibrated, asked, false);
    // The watcher writes into the fixture's own log, the one the interface writes to, so calls to
    // the interface and events of the root appear in one list and their order can be compared.
    RootEventLog watcher(Root(), log);
    log.clear();
    ports->SensorConnected(0, Ids::Calibrated, asked, false);
    // Listeners that react to SensorConnected may use the calibration at once, so the read has to
    // be finished before the event.
    EXPECT_EQ(log, (QStringList{"ReadFactoryCalibrationData 0 1", "SensorConnected 140"}));
}

TEST_F(SensorAttachmentTest, DetachingParksOrRecordsTheSensor)
{
    PortsInterface* ports = AddPorts(13, 2);
    VarnicSensor* kept = ports->AddSensorToChannel(ports->Channel(0), Ids::Thermo, false);
    // The test empties the channel itself before detaching, so afterwards the sensor is held by
    // the unconnected list alone.
    ports->Channel(0)->SetSensor(nullptr);
    QStringList events;
    RootEventLog watcher(Root(), events);
    ports->DetachSensor(kept, true);
    EXPECT_EQ(kept->GetInterface(), nullptr);
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{kept});
    EXPECT_EQ(events, (QStringList{"SensorLocationChanged 120", "SensorDisconnected 120",
                                   "SensorLocationChanged 120"}));

    AllowDiscarding(true);
    VarnicSensor* discarded = ports->AddSensorToChannel(ports->Channel(1), Ids::OtherThermo, false);
    events.clear();
    // With discarding allowed, detaching announces the removal alone, without the location and
    // disconnect events seen for the kept sensor.
    ports->DetachSensor(discarded, true);
    EXPECT_EQ(events, QStringList{"SensorRemoved 121"});
    // The record holds the channel the sensor had when it was detached, so its former place is
    // still known.
    EXPECT_EQ(Root().RemovedSensors().value(discarded),
              QList<VarnicInterfaceChannel*>{ports->Channel(1)});
    // The sensor now belongs to the removed record, so the channel must not go on pointing to it.
    ports->Channel(1)->SetSensor(nullptr);
}

TEST_F(SensorAttachmentTest, ASensorReportedOnOneInputOfATwoInputSensorFreesBothInputs)
{
    PortsInterface* ports = AddPorts(4, 3);
    // Only channel 0 is passed, yet the pair takes channel 1 as its second input, as the next
    // check shows. This is the state the report below has to undo.
    VarnicSensor* pair = ports->AddSensor(On({ports->Channel(0)}), Ids::Pair, false, false);
    ASSERT_NE(pair, nullptr);
    ASSERT_EQ(Occupants(*ports), (QList<int>{Ids::Pair, Ids::Pair, 0}));

    // The device reports another sensor on the first input: the pair waits unconnected, and no
    // channel keeps it, so it is owned once.
    bool asked = false;
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    EXPECT_EQ(Occupants(*ports), (QList<int>{Ids::Thermo, 0, 0}));
    EXPECT_EQ(Root().GetUnconnectedSensors(), QList<Kestrom::ISensor*>{pair});
    EXPECT_TRUE(pair->GetChannels().isEmpty());
    EXPECT_EQ(pair->GetInterface(), nullptr);
}

TEST_F(SensorAttachmentTest, AReportedSensorReloadsTheCalibrationsItStores)
{
    // The sensor's block: slot 2 holds c0 = 0.5, and the two calibration points follow.
    QByteArray stored(488, '\0');
    // The layout used here is 8 bytes of header, then slots of 112 bytes. Slot 2 starts at 8 + 2 *
    // 112 = 232, its 16-bit field is at 236 and c0 at 240.
    auto* bytes = reinterpret_cast<uchar*>(stored.data());
    qToLittleEndian<quint16>(0x74C5, bytes);
    qToLittleEndian<quint16>(1, bytes + 8 + 2 * 112 + 4);
    // Values and offsets are matched by index: 0.5 goes to byte 240, and 1 to 4 go to 456 through
    // 480 in steps of 8. The last one ends at 488, exactly the size of the block.
    const double values[] = {0.5, 1.0, 2.0, 3.0, 4.0};
    const int offsets[] = {8 + 2 * 112 + 8, 456, 464, 472, 480};
    for (int i = 0; i < 5; ++i)
        std::memcpy(bytes + offsets[i], &values[i], sizeof(double));

    PortsInterface* ports = AddPorts(4, 3);
    ports->storedCalibration = stored;
    bool asked = false;
    ports->SensorConnected(1, Ids::StoredCal, asked, false);
    VarnicSensor* sensor = ports->Channel(1)->GetSensor();
    ASSERT_NE(sensor, nullptr);
    // The list holds the channel index of each read, so {1} says that the sensor on channel 1 was
    // read once.
    EXPECT_EQ(ports->storedCalibrationReads, QList<int>{1});
    const PolynomialCalSet* set = sensor->FindMeasurementById(0)->GetMacro()->polyCal.get();
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->Find(2), nullptr);
    // The slot number in the block is the number Find takes, and the slot comes back with exactly
    // one coefficient.
    EXPECT_EQ(set->Find(2)->coefficients, QList<double>{0.5});
    const auto& params = sensor->FindMeasurementById(4)->GetMacro()->params;
    EXPECT_EQ((QList<double>{params[0], params[1], params[2], params[3]}),
              (QList<double>{1.0, 2.0, 3.0, 4.0}));

    // A sensor without a polynomial set is not asked; a failed read changes nothing else.
    ports->SensorConnected(0, Ids::Thermo, asked, false);
    // The list is unchanged after the report on channel 0, so that sensor caused no read.
    EXPECT_EQ(ports->storedCalibrationReads, QList<int>{1});
    ports->storedCalibration.clear();
    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> connected(Root().SensorConnected);
    ports->SensorConnected(1, Ids::StoredCal, asked, false);
    // A repeated report tries the read again even though the first had succeeded.
    EXPECT_EQ(ports->storedCalibrationReads, (QList<int>{1, 1}));
    EXPECT_EQ(connected.Count(), 1);
    // The failed read leaves the coefficient loaded earlier. The set pointer is still good because
    // the repeated report keeps the same sensor and does not build it anew.
    EXPECT_EQ(set->Find(2)->coefficients, QList<double>{0.5});
}
