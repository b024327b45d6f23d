// The device record over the simulated sensor-bus interfaces: the mode letter of their status
// and the place each model keeps the unique id in, written and read back as an update does.
#include "tests/firmware/firmware_fixture.h"

#include "firmware/varnic_firmware_device.h"
#include "platform/devices/simulated_pelmor.h"
#include "tests/support/firmware/simulated_device_driver.h"

namespace FirmwareTests {
namespace {

using Platform::SimulatedPelmorInterface;
using Product = SimulatedPelmorInterface::Product;

using SimulatedInterfaceRecordTest = FirmwareTest;

} // namespace

TEST_F(SimulatedInterfaceRecordTest, EachModelAnswersItsModeAndKeepsTheUniqueIdInItsPlace)
{
    const struct {
        const char* name;
        Product product;
        char mode;
        quint8 major;
        bool bootMode;
    } cases[] = {
        {"tavrel", Product::Tavrel, 'F', 2, false},
        {"tavrel in its boot loader", Product::Tavrel, 'B', 2, true},
        {"trovix", Product::Trovix, 'G', 1, false},
        {"gemmat", Product::Gemmat, 'F', 3, false},
        {"kvt", Product::KVT, 'G', 2, false},
        {"tindralink 1.x", Product::TindraLink, 'F', 1, false},
        {"tindralink 2.x", Product::TindraLink, 'F', 2, false},
        {"tindralink air", Product::TindraLinkAir, 'F', 1, false},
    };
    for (const auto& c : cases) {
        auto sim = std::make_shared<SimulatedPelmorInterface>(c.product, false);
        if (c.mode == 'B')
            sim->SetMode('B');
        sim->SetFirmwareVersion(c.major, 4);
        EXPECT_EQ(sim->Mode(), c.mode) << c.name;
        TestSupport::SimulatedDeviceDriver usb(sim);
        auto record = Record(&usb);
        ASSERT_TRUE(record->ReadVersions()) << c.name;
        EXPECT_EQ(record->BootMode(), c.bootMode) << c.name;
        ASSERT_FALSE(record->Versions().isEmpty()) << c.name;
        EXPECT_EQ(record->Versions().first().deviceVersion[0], c.major) << c.name;
        ASSERT_TRUE(record->WriteUniqueId()) << c.name;
        EXPECT_NE(record->UniqueId(), 0u) << c.name;
        EXPECT_EQ(VarnicFirmwareDevice::ReadUniqueId(&usb), record->UniqueId()) << c.name;
    }
}

} // namespace FirmwareTests
