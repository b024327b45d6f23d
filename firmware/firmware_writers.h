// What the update procedures need of the device programmers: the image writes and the
// Bluetooth module steps, behind one interface that the programmers fill
// (ProgrammerFirmwareWriters) and tests replace. A write the writers cannot carry out answers
// false, and the procedure fails the device.
#pragma once

#include <QString>

#include <functional>

class FirmwareImage;
class UsbDriver;
class VarnicBLEDriver;

class IFirmwareWriters {
public:
    // The ways an image is written to a device.
    enum class Write {
        // A generic boot loader's flash over the interface.
        InterfaceFlash,
        // Flash rows of a PSoC boot loader.
        FlashRows,
        // Marked flash of the revision-2 spectrometer.
        MarkedFlash,
        // A CC26xx module through its ROM boot loader.
        Cc26xxModule,
        // A wireless sensor's module over Bluetooth LE.
        BleModule,
        // A wireless sensor's USB bridge.
        UsbBridge,
        // The microcontroller of a sensor on the sensor bus, through its boot loader.
        SpiSensor,
        // The Pirrow fan accessory of a wireless sensor.
        PirrowAccessory,
        // A wireless sensor's Winsen CO2 module, over YMODEM.
        Co2Sensor,
        // A wireless sensor's AS7262 spectral sensor.
        AS7262,
    };

    struct WriteRequest {
        Write kind = Write::InterfaceFlash;
        UsbDriver* usbDriver = nullptr;
        VarnicBLEDriver* bleDriver = nullptr;
        const FirmwareImage* image = nullptr;
        // The mode the device restarts in after a marked-flash write.
        int restartMode = 0;
        bool keepAlive = false;
        // A CC26xx module is forced into its boot loader first.
        bool forceBoot = false;
        // The sensor-bus port of a sensor write.
        int sensorPort = 0;
        // A sensor write goes through the universal interface instead of the sensor-bus device.
        bool universalInterface = false;
        // Percent of this write, 0..100.
        std::function<void(int)> progress;
        // Every wait of the write; empty: a real sleep.
        std::function<void(int)> sleep;
    };

    // What a Bluetooth module step needs of the device: the interface that relays to its
    // module, and where the step's progress and waits go.
    struct ModuleRequest {
        UsbDriver* usbDriver = nullptr;
        // Percent of the step, 0..100.
        std::function<void(int)> progress;
        // Every wait of the step; empty: a real sleep.
        std::function<void(int)> sleep;
    };

    virtual ~IFirmwareWriters() = default;

    virtual bool WriteImage(const WriteRequest& request) = 0;
    // The Bluetooth module's firmware from a .dfu file (a path in the firmware folder).
    virtual bool UpdateModuleFirmware(const ModuleRequest& request, const QString& path) = 0;
    // The Bluetooth module's settings, named by the printf-style format.
    virtual bool WriteModuleSettings(const ModuleRequest& request, const QString& nameFormat) = 0;
};
