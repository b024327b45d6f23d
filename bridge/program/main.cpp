// The bridge program's entry point: no window and no options. The simulated Bluetooth LE models
// are registered first, so LUMETRA_SIMULATED_DEVICES can name them; the program serves the main
// program until the main program ends it.
#include "bridge/win_ble_server_application.h"
#include "foundation/settings.h"
#include "platform/devices/simulated_ble_balance.h"
#include "platform/devices/simulated_ble_firmware_sensor.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "platform/devices/simulated_ble_spectrometer.h"
#include "platform/devices/simulated_heart_rate.h"
#include "platform/devices/simulated_wireless_sensor.h"

int main(int argc, char** argv)
{
    SetSettingsApplicationName(QStringLiteral("Keystep"));
    Platform::RegisterSimulatedBleSensor();
    Platform::RegisterSimulatedWirelessSensors();
    Platform::RegisterSimulatedBleFirmwareSensor();
    Platform::RegisterSimulatedBleSpectrometer();
    Platform::RegisterSimulatedHeartRateBelt();
    Platform::RegisterSimulatedBleBalance();
    WinBLEServerApplication app(argc, argv);
    return app.exec();
}
