// Names shared by every part of the hardware contract: the contract's interfaces, the map of
// sensors to the channels they occupy, and the record of one entry of the device chooser.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

class UsbDriver;
class VarnicBLEDriver;
class ISerialPort;
class VarnicDigitalInterface;
class IDerivativeSettings;

namespace Kestrom {

class IKestrom;
class IInterface;
class IInterfaceChannel;
class ISensor;
class IMeasurement;
class ICalibrationInfo;
class ICalibration;
class IOutput;
class ICustomTimer;
class IFrameMode;
class IDataStreamProvider;
class ISpectrometerSettings;

// Sensors with the channels each of them occupied, in the order the caller gives them.
using SensorChannelMap = QMap<ISensor*, QList<IInterfaceChannel*>>;

} // namespace Kestrom

// One entry of the list of devices the user can pick from.
struct AvailableDevice {
    QString name;
    qint64 handle = 0;
    qint32 kind = 0;
    qint32 subKind = 0;
    qint32 rssi = 0;
    double distance = 0.0;
    bool wireless = false;
    bool connected = false;
    bool claimed = false;
};

namespace Kestrom {

// One firmware component of a device as the firmware checks found it.
struct FirmwareVersionEntry {
    QString name;
    QString installedVersion;
    QString availableVersion;
    int state = 0;
};

// What an interface reports of its device's firmware.
struct FirmwareInfo {
    QList<FirmwareVersionEntry> versions;
    bool flag = false;
};

} // namespace Kestrom
