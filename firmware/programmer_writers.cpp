// Each write runs one writer of a fresh programmer bound to a command object over the device's
// USB driver, or to its wireless driver; a kind the programmer does not write fails with a log
// line.
#include "firmware/programmer_writers.h"

#include "backends/dalen_device.h"
#include "backends/pelmor_device.h"
#include "firmware/image/firmware_image.h"
#include "firmware/pelmor_programmer.h"
#include "firmware/progress_relay.h"

#include <QDebug>

#include <memory>

bool ProgrammerFirmwareWriters::WriteImage(const WriteRequest& request)
{
    using Write = IFirmwareWriters::Write;
    const bool viaUniversal = request.kind == Write::SpiSensor && request.universalInterface;
    PelmorDevice device;
    // The universal interface's device runs a thread of its own: made only when asked for.
    std::unique_ptr<DalenDevice> universal;
    PelmorProgrammer programmer;
    if (request.usbDriver && !viaUniversal) {
        device.SetDriver(request.usbDriver);
        programmer.SetDevice(&device);
    }
    if (request.usbDriver && viaUniversal) {
        universal = std::make_unique<DalenDevice>();
        universal->SetDriver(request.usbDriver);
        programmer.SetDalenDevice(universal.get());
    }
    programmer.SetBleDriver(request.bleDriver);
    if (request.image)
        programmer.SetImage(*request.image);
    programmer.SetRestartMode(quint32(request.restartMode));
    programmer.SetSleep(request.sleep);
    ProgressRelay relay(request.progress);
    programmer.Progress.AddDelegate(&relay, &ProgressRelay::OnProgress);

    switch (request.kind) {
    case Write::InterfaceFlash:
        return programmer.WriteInterfaceFlash();
    case Write::FlashRows:
        return programmer.WriteFlashRows();
    case Write::MarkedFlash:
        return programmer.WriteMarkedFlash(request.keepAlive);
    case Write::Cc26xxModule:
        return programmer.WriteFirmwareToCc26xxModule(request.forceBoot);
    case Write::UsbBridge:
        return programmer.WriteFirmwareToUsbBridge();
    case Write::SpiSensor:
        return programmer.WriteFirmwareToSpiSensor(request.sensorPort);
    case Write::BleModule:
        return programmer.WriteFirmwareToBleModule();
    case Write::PirrowAccessory:
        return programmer.WriteFirmwareToPirrow();
    case Write::Co2Sensor:
        return programmer.WriteFirmwareToCo2Sensor();
    case Write::AS7262:
        return programmer.WriteFirmwareToAS7262();
    }
    qDebug().noquote() << "No firmware programmer for write kind" << int(request.kind);
    return false;
}
