// Every simulated model the program offers by name is known to the host that presents it: the USB
// host warns of a name only when no host and no on-board source takes it, and the on-board
// sources come with their name wherever it stands in the list, spaces around it as elsewhere.
#include "platform/devices/simulated_balance.h"
#include "platform/devices/simulated_ble_balance.h"
#include "platform/devices/simulated_ble_firmware_sensor.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "platform/devices/simulated_ble_spectrometer.h"
#include "platform/devices/simulated_brevo.h"
#include "platform/devices/simulated_dalen.h"
#include "platform/devices/simulated_function_generator.h"
#include "platform/devices/simulated_heart_rate.h"
#include "platform/devices/simulated_legacy_serial.h"
#include "platform/devices/simulated_onboard.h"
#include "platform/devices/simulated_pelmor.h"
#include "platform/devices/simulated_solution_bench.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/devices/simulated_wireless_sensor.h"
#include "platform/onboard_sources.h"
#include "platform/usb/simulated_usb.h"
#include "tests/support/log_capture.h"

#include <QStringList>

#include <gtest/gtest.h>

namespace {

void RegisterEveryModel()
{
    Platform::RegisterSimulatedSpectrometers();
    Platform::RegisterSimulatedSolutionBench();
    Platform::RegisterSimulatedBleSensor();
    Platform::RegisterSimulatedWirelessSensors();
    Platform::RegisterSimulatedBleFirmwareSensor();
    Platform::RegisterSimulatedBleSpectrometer();
    Platform::RegisterSimulatedHeartRateBelt();
    Platform::RegisterSimulatedBleBalance();
    Platform::RegisterSimulatedPelmorInterfaces();
    Platform::RegisterSimulatedFunctionGenerator();
    Platform::RegisterSimulatedBalances();
    Platform::RegisterSimulatedBrevo();
    Platform::RegisterSimulatedDalen();
    Platform::RegisterSimulatedLegacySerial();
}

// The names the user guide gives for LUMETRA_SIMULATED_DEVICES.
const char* const kOfferedNames[] = {
    "spectrometer", "spectrometer-rev2", "USB650", "USB2000", "HR4000", "USB2000+", "USB4000",
    "Amadeus", "Varnic", "Brolight", "solution-bench", "ble-sensor", "ble-firmware-sensor",
    "ble-spectrometer", "wireless-temperature", "wireless-ph", "wireless-cart",
    "wireless-weather", "wireless-adapter", "tavrel", "gemmat", "trovix", "kvt", "tindralink",
    "tindralink-air", "tindra-mivo", "wisplet2", "polarimeter", "tindra-pemba", "tindra-pemba-2",
    "adapter-266", "adapter-2055", "adapter-1128", "adapter-1129", "function-generator",
    "brevo-usb", "brevo", "corvi", "corvi-ram", "dalen", "enmor", "balance", "balance-6001",
    "balance-ble", "heart-rate", "onboard",
};

TEST(SimulatedModelNames, EveryOfferedNameIsTakenWithoutAWarning)
{
    RegisterEveryModel();
    for (const char* offered : kOfferedNames) {
        // Alone and after another name, with a space as a user may write it.
        for (const QString& list : {QString::fromLatin1(offered),
                                    QStringLiteral("spectrometer, %1").arg(QLatin1String(offered))}) {
            SCOPED_TRACE(list.toStdString());
            qputenv("LUMETRA_SIMULATED_DEVICES", list.toUtf8());
            TestSupport::LogCapture log;
            Platform::CreateSimulatedUsbHostFromEnvironment();
            EXPECT_FALSE(log.HasFragment(QStringLiteral("Unknown simulated USB device model")));
        }
    }
    qputenv("LUMETRA_SIMULATED_DEVICES", "spectrometer, onbord");
    TestSupport::LogCapture log;
    Platform::CreateSimulatedUsbHostFromEnvironment();
    qunsetenv("LUMETRA_SIMULATED_DEVICES");
    EXPECT_TRUE(log.Has(QStringLiteral("Unknown simulated USB device model: onbord")));
}

TEST(SimulatedModelNames, TheOnBoardSourcesComeWithTheirNameAnywhereInTheList)
{
    const struct {
        const char* list;
        bool sources;
    } cases[] = {
        {"onboard", true},
        {"spectrometer,onboard", true},
        {"spectrometer, onboard", true},
        {" onboard ,ble-sensor", true},
        {"spectrometer", false},
        {"onboard2", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        Platform::SetOnBoardSourceFactory(nullptr);
        qputenv("LUMETRA_SIMULATED_DEVICES", c.list);
        EXPECT_EQ(Platform::InstallSimulatedOnBoardSourcesFromEnvironment(), c.sources);
        EXPECT_EQ(Platform::CreateOnBoardSource(0) != nullptr, c.sources);
    }
    qunsetenv("LUMETRA_SIMULATED_DEVICES");
    Platform::SetOnBoardSourceFactory(nullptr);
}

} // namespace
