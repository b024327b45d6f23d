#include "backends/legacy_interfaces.h"

#include "backends/brevo_driver.h"
#include "backends/brevo_interface.h"
#include "backends/corvi_driver.h"
#include "backends/corvi_interface.h"
#include "datasheets/datasheet_strings.h"
#include "hardware/services/hardware_services.h"
#include "hardware/root/serial_probes.h"

void RegisterLegacyInterfaces()
{
    RegisterBrevoInterface();
    RegisterCorviInterface();
    // Each probe talks through a driver of its own that is gone before the port is handed on.
    ZSerialProbes::Instance().Register(BrevoInterface::Kind, [](ISerialPort* port) {
        BrevoSerialDriver driver(port);
        return driver.Open();
    });
    ZSerialProbes::Instance().Register(CorviInterface::Kind, [](ISerialPort* port) {
        CorviDriver driver(port);
        driver.SetFirmwareFolder(HardwareStrings().FirmwareFolder());
        return driver.Connect();
    });
}
