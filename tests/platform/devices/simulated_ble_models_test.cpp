// The Bluetooth LE models under their names: both hosts accept the names, the Bluetooth LE host
// presents them, and the USB host warns only of names that neither host knows.
#include "platform/ble/ble_host.h"
#include "platform/ble/simulated_ble_peripheral.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "platform/devices/simulated_ble_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

TEST(SimulatedBleModelsTest, BleNamesDrawNoUsbWarningAndBecomePeripherals)
{
    // The models are registered first, so that their names are known when the hosts below look
    // them up.
    Platform::RegisterSimulatedBleSensor();
    Platform::RegisterSimulatedBleSpectrometer();
    // Capturing must begin before the USB host is created, since that is when the warning is
    // logged.
    TestSupport::LogCapture log;
    const auto usb = Platform::CreateSimulatedUsbHost(
        {QStringLiteral("ble-sensor"), QStringLiteral("ble-spectrometer"), QStringLiteral("nothing-known")});
    // Names of Bluetooth LE models are accepted silently but never become USB devices.
    EXPECT_TRUE(usb->Devices().empty());
    EXPECT_FALSE(log.HasFragment(QStringLiteral("ble-sensor")));
    EXPECT_FALSE(log.HasFragment(QStringLiteral("ble-spectrometer")));
    EXPECT_TRUE(log.Has(QStringLiteral("Unknown simulated USB device model: nothing-known")));

    const auto peripherals = Platform::CreateSimulatedBlePeripherals(
        {QStringLiteral("ble-sensor"), QStringLiteral("ble-spectrometer")});
    // The peripherals come in the order of the names, which is why index 1 is the spectrometer;
    // the ASSERT guards that index.
    ASSERT_EQ(peripherals.size(), 2);
    EXPECT_TRUE(peripherals[1]->Name().contains(QStringLiteral("Spectrometer")));
}

TEST(SimulatedBleModelsTest, TheEnvironmentSelectsTheSimulatedBleHost)
{
    Platform::RegisterSimulatedBleSensor();
    qputenv("LUMETRA_SIMULATED_DEVICES", "ble-sensor");
    const auto host = Platform::CreateSystemBleHost();
    // The variable is needed only while the host is created. Clearing it before the first ASSERT
    // keeps a failure from leaking it into later tests.
    qunsetenv("LUMETRA_SIMULATED_DEVICES");
    ASSERT_NE(std::dynamic_pointer_cast<Platform::SimulatedBleHost>(host), nullptr);
    QString name;
    // Starts as true so that the false expected below must come from QueryDevice.
    bool connected = true;
    ASSERT_TRUE(host->QueryDevice(Platform::BleAddressFromText(QStringLiteral("4A:5C:00:00:01:25")),
                                  name, connected));
    EXPECT_EQ(name, QStringLiteral("Sensor 012-345>1"));
    EXPECT_FALSE(connected);
}

} // namespace
