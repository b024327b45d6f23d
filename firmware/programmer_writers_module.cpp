// The Bluetooth module steps of the update procedures: the module's firmware from a .dfu file and
// its settings under a name made from its address, through the interface the request names.
#include "firmware/bluetooth_module_dfu.h"
#include "firmware/bluetooth_module_settings.h"
#include "firmware/programmer_writers.h"
#include "firmware/progress_relay.h"

#include "backends/pelmor_device.h"

#include <QDebug>

namespace {

// The name format's one number: the last two address bytes, the second-to-last one high.
QByteArray ModuleNameFor(const QString& nameFormat, const quint8* address)
{
    const int number = address[4] << 8 | address[5];
    const QByteArray format = nameFormat.toLatin1();
    return QString::asprintf(format.constData(), number).toLatin1();
}

} // namespace

bool ProgrammerFirmwareWriters::UpdateModuleFirmware(const ModuleRequest& request,
                                                     const QString& path)
{
    PelmorDevice pelmor;
    pelmor.SetDriver(request.usbDriver);
    BluetoothModuleDfu dfu(&pelmor);
    dfu.SetSleep(request.sleep);
    if (!request.usbDriver || !dfu.OpenImage(path)) {
        qDebug().noquote() << QString::asprintf("Could not open Bluetooth firmware file '%s'\r\n",
                                                path.toLocal8Bit().constData());
        return false;
    }
    ProgressRelay relay(request.progress);
    dfu.AddDelegate(&relay, &ProgressRelay::OnProgress);
    const bool ok = dfu.Run();
    dfu.RemoveDelegate(&relay, &ProgressRelay::OnProgress);
    if (!ok) {
        qDebug().noquote() << "Could not upgrade Bluetooth firmware\r\n";
        return false;
    }
    return true;
}

bool ProgrammerFirmwareWriters::WriteModuleSettings(const ModuleRequest& request,
                                                    const QString& nameFormat)
{
    PelmorDevice pelmor;
    pelmor.SetDriver(request.usbDriver);
    BluetoothModuleSettings settings(&pelmor);
    settings.SetSleep(request.sleep);
    if (!settings.ReadInfo()) {
        qDebug().noquote() << "Could not read bluetooth module settings\r\n";
        return false;
    }
    settings.SetName(ModuleNameFor(nameFormat, settings.Address()));
    if (!settings.WriteSettings()) {
        qDebug().noquote() << "Could not save bluetooth module settings\r\n";
        return false;
    }
    const QByteArray name = settings.Name();
    if (settings.ReadInfo()) {
        const int* version = settings.Version();
        const quint8* address = settings.Address();
        qDebug().noquote() << QString::asprintf("BT Name: '%s'\r\n", settings.Name().constData());
        qDebug().noquote() << QString::asprintf("BT Version: %d.%d.%d.%d\r\n", version[0],
                                                version[1], version[2], version[3]);
        qDebug().noquote() << QString::asprintf(
            "BT MAC Addr: %02x:%02x:%02x:%02x:%02x:%02x\r\n", address[0], address[1], address[2],
            address[3], address[4], address[5]);
    } else {
        qDebug().noquote() << QString::asprintf("FAILED to get BT info %s\r\n", name.constData());
    }
    return true;
}
