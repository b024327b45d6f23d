// Names shared by every part of the hardware contract: the contract's interfaces, the map of
// sensors to the channels they occupy, and the record of one entry of the device chooser.
#pragma once

#include <QList>
#include <QMap>
#include <QString>

#include <array>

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

// One firmware component of a device: what the device reports and what the program requires.
// Versions are major, minor, 0, 0.
struct FirmwareVersionEntry {
    // Translated name of the component's firmware table row.
    QString displayName;
    // Image file of the row in the firmware folder.
    QString imageFile;
    // Build date or version text the device reported; may be empty.
    QString versionText;
    int firmwareId = 0;
    std::array<int, 4> deviceVersion{};
    // 0.0: none.
    std::array<int, 4> acceptFromVersion{};
    std::array<int, 4> requiredVersion{};
    // The interface's hardware revision (1 when it does not answer); 0 read over Bluetooth LE.
    int hardwareRevision = 0;
};

// What an interface reports of its device's firmware.
struct FirmwareInfo {
    QList<FirmwareVersionEntry> versions;
    // The device is reached through a tunnelled USB driver.
    bool flag = false;
};

} // namespace Kestrom
