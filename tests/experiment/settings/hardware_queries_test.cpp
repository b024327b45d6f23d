// The sensor questions the contract answers only in parts.
#include "experiment/settings/hardware_queries.h"
#include "hardware/model/interface_kinds.h"
#include "tests/experiment/control/control_hardware_fakes.h"

#include <gtest/gtest.h>

namespace ControlTest {
namespace {

using namespace HardwareQueries;

// Five sensors go through QueryCapability: "Voltage" passes, "Force" fails once it has a second,
// unplugged channel, and the sensor that is only listed by an interface fails too. Being loose
// does not settle it alone: id 100 without an interface is refused, while id 21000 is ready
// without one.
TEST(HardwareQueries, ASensorIsReadyOnlyWhenEveryChannelOfItIs)
{
    TestRoot root;
    TestSensor& plugged = root.AddSensor(100, "Voltage");
    TestSensor& twoChannels = root.AddSensor(101, "Force");
    // Must directly follow the AddSensor call for "Force", because back() is whichever interface
    // was added last.
    TestInterface& interface = *root.ownedInterfaces.back();
    interface.channels.push_back(std::make_unique<TestChannel>());
    interface.channels.back()->interface = &interface;
    interface.channels.back()->sensor = &twoChannels;
    // The single difference from a ready sensor: one unplugged channel outweighs the one that
    // AddSensor made.
    interface.channels.back()->plugged = false;
    TestSensor& loose = root.AddLooseSensor(100, "Parked");
    TestSensor& computer = root.AddLooseSensor(21000, "Clock");
    TestSensor& withoutChannel = root.AddLooseSensor(102, "Listed");
    root.AddInterfaceOfKind(7).sensors.append(&withoutChannel);

    EXPECT_TRUE(QueryCapability(root, plugged));
    EXPECT_FALSE(QueryCapability(root, twoChannels));
    EXPECT_FALSE(QueryCapability(root, loose));
    EXPECT_TRUE(QueryCapability(root, computer));
    EXPECT_FALSE(QueryCapability(root, withoutChannel));
}

TEST(HardwareQueries, KindsAndSamplingOfSensors)
{
    TestRoot root;
    // The first four ids are special and not regularly sampled, and 100 is the opposite on both
    // counts.
    for (const int id : {266, 1128, 1129, 2055, 100}) {
        TestSensor& sensor = root.AddLooseSensor(id, QString::number(id));
        EXPECT_EQ(IsSpecialKind(sensor), id != 100) << id;
        EXPECT_EQ(IsRegularlySampled(sensor), id == 100) << id;
    }
    TestSensor& photogate = root.AddLooseSensor(200, "Photogate");
    photogate.photogate = true;
    EXPECT_FALSE(IsRegularlySampled(photogate));

    const QList<Kestrom::ISensor*> digital = GetDigitalSensors(root);
    // Six loose sensors exist by now. Two remain, with 100 in front, which fits the four special
    // ids being left out and the photogate being counted. The size is asserted because front()
    // needs a non-empty list.
    ASSERT_EQ(digital.size(), 2);
    EXPECT_EQ(digital.front()->GetId(), 100);

    // Each flag is cleared while the other is set, which shows that both are required.
    photogate.enabled = false;
    EXPECT_FALSE(IsOnAndEnabled(photogate));
    photogate.enabled = true;
    photogate.turnedOn = false;
    EXPECT_FALSE(IsOnAndEnabled(photogate));
    photogate.turnedOn = true;
    EXPECT_TRUE(IsOnAndEnabled(photogate));
}

TEST(HardwareQueries, TheDigitalInterfaceIsTheDigitalAdaptersOne)
{
    TestRoot root;
    root.AddSensor(100, "Voltage");
    // A plugged ordinary sensor brings no digital interface, so the answer is null until an
    // adapter interface is added.
    EXPECT_EQ(GetDigitalInterface(root), nullptr);
    TestInterface& adapters = root.AddInterfaceOfKind(InterfaceKinds::DigitalAdapter);
    EXPECT_EQ(GetDigitalInterface(root), &adapters);
    EXPECT_TRUE(GetSecondarySensors(root).isEmpty());
}

} // namespace
} // namespace ControlTest
