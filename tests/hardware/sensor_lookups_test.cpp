// The root's sensor lookups: taking unconnected sensors by id and family, finding a sensor left
// on another interface's channel, photogate spacing of a two-port adapter, releasing adapters.
#include "tests/hardware/hardware_fixture.h"
#include "tests/support/event_recorder.h"
#include "tests/support/qt_print.h"

#include <memory>

using namespace HardwareTest;
using TestSupport::EventRecorder;

namespace {

// The returned sensor is a raw pointer that each test has to place: it goes either to the root's
// unconnected list or into a unique_ptr.
VarnicSensor* NewSensor(int id)
{
    auto* sensor = new VarnicSensor;
    sensor->SetId(id);
    return sensor;
}

} // namespace

class SensorLookupsTest : public HardwareFixture {
protected:
    // Reduces the root's unconnected list to ids in list order, so one comparison covers which
    // sensors remain, how often and in what order.
    QList<int> UnconnectedIds()
    {
        QList<int> ids;
        for (Kestrom::ISensor* sensor : Root().GetUnconnectedSensors())
            ids.append(sensor->GetId());
        return ids;
    }
};

TEST_F(SensorLookupsTest, TakingAnUnconnectedSensorByIdOrFamily)
{
    // Each row gives the unconnected list in insertion order, the id asked for and the id handed
    // out, with 0 for none. Asked for 22128, {21005, 22128} gives 21005, so a related sensor
    // earlier in the list wins over the exact one behind it. The relation has a direction: {22128}
    // asked for 21005 gives nothing. {21036, 21011, 21035} asked for 22128 skips two sensors and
    // gives 21035.
    const struct {
        QList<int> listed;
        int asked;
        int taken;
    } cases[] = {
        {{21005, 22128}, 22128, 21005}, {{22128}, 21005, 0},
        {{21036, 21011}, 21011, 21011}, {{21036, 21011, 21035}, 22128, 21035},
        {{21000, 21030}, 22128, 21030}, {{21010, 21001}, 22128, 21010},
        {{100, 100}, 100, 100},
    };
    for (const auto& c : cases) {
        for (int id : c.listed)
            Root().AddUnconnectedSensor(NewSensor(id));
        // Made after the list is filled, so it counts only what the take itself raises, which has
        // to be nothing.
        EventRecorder<Kestrom::IKestrom&, Kestrom::SensorEventArgs&> moved(
            Root().SensorLocationChanged);
        // The root lets go of the taken sensor, so the unique_ptr owns it and deletes it at the
        // end of the row.
        std::unique_ptr<VarnicSensor> taken(Root().TakeUnconnectedSensor(c.asked));
        EXPECT_EQ(taken ? taken->GetId() : 0, c.taken) << c.asked;
        EXPECT_EQ(moved.Count(), 0);
        // removeOne drops a single entry, so {100, 100} expects one 100 to remain. When nothing
        // was taken, the 0 matches no id and the whole list is expected back.
        QList<int> rest = c.listed;
        rest.removeOne(c.taken);
        EXPECT_EQ(UnconnectedIds(), rest) << c.asked;
        // All rows share one root, so what is left must go before the next row. Each sensor leaves
        // the list before it is deleted, or the root would keep a pointer to freed memory.
        for (Kestrom::ISensor* sensor : Root().GetUnconnectedSensors()) {
            Root().RemoveFromUnconnected(static_cast<VarnicSensor*>(sensor));
            delete sensor;
        }
    }
}

TEST_F(SensorLookupsTest, ClaimingTheTimingSensorTakesAnyUnconnectedSensor)
{
    Root().AddUnconnectedSensor(NewSensor(100));
    Root().AddUnconnectedSensor(NewSensor(230));
    Root().AddUnconnectedSensor(NewSensor(266));
    std::unique_ptr<VarnicSensor> exact(Root().ClaimUnconnectedSensor(266));
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(exact->GetId(), 266);
    // An id that is not in the list gives null and takes nothing: 100 and 230 are still there for
    // the next claim.
    EXPECT_EQ(Root().ClaimUnconnectedSensor(999), nullptr);
    // 221 belongs to catalogue group 6, so the first sensor of the list is taken, whatever it is.
    std::unique_ptr<VarnicSensor> any(Root().ClaimUnconnectedSensor(221));
    ASSERT_NE(any, nullptr);
    EXPECT_EQ(any->GetId(), 100);
    EXPECT_EQ(UnconnectedIds(), QList<int>{230});
}

TEST_F(SensorLookupsTest, FindingASensorLeftUnconnectedOnAChannel)
{
    // The three interfaces take positions 0, 1 and 2 in the root's list. FindSensorById reports
    // that position, not the number passed to AddListed, so the sensor on the interface made with
    // 4 is expected at interface index 2.
    ScriptedInterface* wired = AddListed(7);
    wired->PlaceSensor(0, 221);
    ScriptedInterface* legacy = AddListed(10, 0, false);
    legacy->PlaceSensor(1, 230);
    ScriptedInterface* sensorBus = AddListed(4);
    VarnicSensor* unplugged = sensorBus->PlaceSensor(2, 231);

    const struct {
        int id;
        int interfaceIndex;
        int channelIndex;
    } cases[] = {
        // The connected 221 is passed over; a group-6 sensor counts only on a sensor-bus kind.
        {221, 2, 2},
        {230, 1, 1},
        {231, 2, 2},
        {999, -7, -7},
    };
    for (const auto& c : cases) {
        // The start value -7 shows that a failed search leaves both output arguments alone: for id
        // 999 they must still hold it afterwards.
        int interfaceIndex = -7;
        int channelIndex = -7;
        VarnicSensor* found = Root().FindSensorById(c.id, interfaceIndex, channelIndex);
        // A negative expected index doubles as the mark of a row that finds nothing.
        EXPECT_EQ(found != nullptr, c.interfaceIndex >= 0) << c.id;
        EXPECT_EQ(interfaceIndex, c.interfaceIndex) << c.id;
        EXPECT_EQ(channelIndex, c.channelIndex) << c.id;
    }

    EventRecorder<Kestrom::IKestrom&, Kestrom::SensorClearedEventArgs&> cleared(
        Root().SensorCleared);
    // Only the first call names the occupied channel. Interface index 5 lies beyond the three
    // listed ones, and both it and channel 9 have to be ignored without harm.
    Root().ClearChannelSensor(2, 2);
    Root().ClearChannelSensor(2, 9);
    Root().ClearChannelSensor(5, 0);
    EXPECT_EQ(sensorBus->Channel(2)->GetSensor(), nullptr);
    EXPECT_EQ(cleared.Count(), 0);
    // ClearChannelSensor detaches the sensor without deleting it and without raising
    // SensorCleared, so the test has to free it.
    delete unplugged;
}

TEST_F(SensorLookupsTest, DuplicateIdsNeedTwoDisplayedSensors)
{
    ScriptedInterface* interface = AddListed(4);
    interface->PlaceSensor(0, 100);
    Root().AddUnconnectedSensor(NewSensor(266));
    // One sensor with the id is no duplicate. A second one on another channel makes it one, even
    // on the same interface.
    EXPECT_FALSE(Root().HasDuplicateSensorId(100));
    interface->PlaceSensor(1, 100);
    EXPECT_TRUE(Root().HasDuplicateSensorId(100));
    // Unconnected sensors are not displayed.
    interface->PlaceSensor(2, 266);
    EXPECT_FALSE(Root().HasDuplicateSensorId(266));
}

TEST_F(SensorLookupsTest, PhotogateSpacingComesFromTheTwoPortAdapter)
{
    // Must come before the downcast on the next line, which relies on the root's shared interface
    // being a ScriptedAdapterInterface.
    RegisterAdapterInterface();
    auto* adapters = static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(true));
    std::unique_ptr<VarnicSensor> adapter(NewSensor(266));
    std::unique_ptr<VarnicSensor> otherAdapter(NewSensor(1128));
    // The position in this list decides an adapter's channels. With four ports each, the first
    // adapter has channels 0 to 3 and the second starts at 4, which is why the row for the other
    // adapter uses ports[4] and ports[5].
    adapters->adapters = {adapter.get(), otherAdapter.get()};
    const QList<Kestrom::IInterfaceChannel*> ports = adapters->GetChannels();
    const QList<Kestrom::IInterfaceChannel*> gates{ports[0], ports[1]};

    // keepsOwn is the expected return value: true means no spacing was found and the caller's 9.0
    // stays. Only measurement 2 of sensor 266 on ports 0 and 1, in that order, is resolved. A
    // factory value of 0.02 then comes back as 0.015, while 0.0162 is passed through unchanged.
    const struct {
        const char* what;
        QList<Kestrom::IInterfaceChannel*> channels;
        int sensorId;
        int measurementId;
        double factory;
        bool keepsOwn;
        double spacing;
    } cases[] = {
        {"default spacing", gates, 266, 2, 0.02, false, 0.015},
        {"factory spacing", gates, 266, 2, 0.0162, false, 0.0162},
        {"no spacing measurement", gates, 266, 1, 0.0162, true, 9.0},
        {"unknown measurement", gates, 266, 3, 0.0162, true, 9.0},
        {"ports swapped", {ports[1], ports[0]}, 266, 2, 0.0162, true, 9.0},
        {"one channel", {ports[0]}, 266, 2, 0.0162, true, 9.0},
        {"other adapter", {ports[4], ports[5]}, 266, 2, 0.0162, true, 9.0},
        {"no datasheet", gates, 4711, 2, 0.0162, true, 9.0},
    };
    for (const auto& c : cases) {
        adapters->factorySpacing = c.factory;
        double spacing = 9.0;
        EXPECT_EQ(Root().ResolvePhotogateSpacing(c.channels, c.sensorId, c.measurementId, spacing),
                  c.keepsOwn)
            << c.what;
        EXPECT_DOUBLE_EQ(spacing, c.spacing) << c.what;
    }
}

TEST_F(SensorLookupsTest, ReleasingAnAdapterNeedsTheListedSharedInterfaceToHoldIt)
{
    RegisterAdapterInterface();
    std::unique_ptr<VarnicSensor> adapter(NewSensor(266));
    std::unique_ptr<VarnicSensor> stranger(NewSensor(1129));
    auto* adapters =
        static_cast<ScriptedAdapterInterface*>(Root().GetPelmorDigitalInterface(false));
    adapters->adapters = {adapter.get()};
    // Not listed yet: nothing is released.
    EXPECT_FALSE(Root().ReleaseDigitalAdapter(adapter.get()));

    // Asking with true puts the same shared interface on the root's list, so the pointer fetched
    // with false above stays valid for the checks below.
    Root().GetPelmorDigitalInterface(true);
    EXPECT_FALSE(Root().ReleaseDigitalAdapter(stranger.get()));
    EXPECT_FALSE(Root().ReleaseDigitalAdapter(nullptr));
    // Neither an adapter the interface does not hold nor null may get as far as ClearAdapter, so
    // the call log is still empty here.
    EXPECT_TRUE(adapters->calls.isEmpty());
    EXPECT_TRUE(Root().ReleaseDigitalAdapter(adapter.get()));
    EXPECT_EQ(adapters->calls, QStringList{"ClearAdapter 266"});
    EXPECT_EQ(adapters->IndexOfAdapter(adapter.get()), -1);
}
