// The named sets of interface kinds, checked kind by kind over the fixed kinds and the edges of
// the wireless range, against the lists the hardware layer is built on.
#include "hardware/model/interface_kinds.h"
#include "hardware/root/varnic_hardware.h"

#include <gtest/gtest.h>

#include <set>

namespace {

std::set<int> WithWireless(std::set<int> kinds)
{
    for (int kind = 1024; kind <= 1279; ++kind)
        kinds.insert(kind);
    return kinds;
}

} // namespace

TEST(InterfaceKinds, EachSetHoldsExactlyItsKinds)
{
    const std::set<int> sensorBus = WithWireless({3, 4, 5, 6, 7, 8, 13, 16, 17, 22, 25, 26});
    const std::set<int> exclusive =
        WithWireless({3, 4, 5, 6, 7, 8, 13, 16, 17, 18, 21, 22, 25, 26});
    const std::set<int> sensorBusBackEnd = WithWireless({3, 4, 5, 7, 8, 16, 17, 21, 25, 26});

    std::set<int> probed;
    for (int kind = -1; kind <= 40; ++kind)
        probed.insert(kind);
    for (int kind : {1022, 1023, 1024, 1025, 1029, 1278, 1279, 1280, 2048})
        probed.insert(kind);

    for (int kind : probed) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(InterfaceKinds::IsWirelessSensor(kind), kind >= 1024 && kind <= 1279);
        EXPECT_EQ(InterfaceKinds::IsSensorBus(kind), sensorBus.count(kind) == 1);
        EXPECT_EQ(InterfaceKinds::IsExclusive(kind), exclusive.count(kind) == 1);
        EXPECT_EQ(VarnicHardware::IsExclusiveKind(kind), exclusive.count(kind) == 1);
        EXPECT_EQ(InterfaceKinds::HasSensorBusBackEnd(kind), sensorBusBackEnd.count(kind) == 1);
    }
}
