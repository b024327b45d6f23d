// The programmers that this build does not have: each step logs and fails, which the
// procedures report as a failed update.
#include "firmware/firmware_writers.h"
#include "firmware/varnic_firmware_device.h"

#include <QDebug>

bool UnavailableFirmwareWriters::WriteImage(const WriteRequest& request)
{
    qDebug().noquote() << "No firmware programmer for write kind" << int(request.kind);
    return false;
}

bool UnavailableFirmwareWriters::UpdateModuleFirmware(VarnicFirmwareDevice& device,
                                                      const QString& path)
{
    Q_UNUSED(device);
    qDebug() << "No Bluetooth module programmer for" << path;
    return false;
}

bool UnavailableFirmwareWriters::WriteModuleSettings(VarnicFirmwareDevice& device,
                                                     const QString& nameFormat)
{
    Q_UNUSED(device);
    qDebug() << "No Bluetooth module settings writer for" << nameFormat;
    return false;
}

bool UnavailableFirmwareWriters::UpdateFamily(VarnicFirmwareDevice& device, int kind)
{
    qDebug().noquote() << QStringLiteral("No update procedure for device kind %1").arg(kind);
    device.Finish(true);
    return true;
}
