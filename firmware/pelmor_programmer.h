// Writes one firmware image into one programmable part of a device: each writer is a fixed
// sequence of the interface's requests with its own addresses, block sizes, verification and
// progress split, answering true on success and keeping an error code otherwise.
#pragma once

#include "foundation/events.h"

#include <QByteArray>
#include <QtGlobal>

#include <functional>
#include <memory>

class CC26xxBootloader;
class DalenDevice;
class FirmwareImage;
class PelmorDevice;
class SensorAccessoryWriter;
class VarnicBLEDriver;

class PelmorProgrammer {
public:
    // Codes kept in LastError().
    enum ErrorCode : qint32 {
        NoError = 0,
        NoDevice = 2,
        BadImageSize = 3,
        WriteFailed = 4,
        NotBlank = 5,
        VerifyFailed = 6,
        EraseFailed = 7,
        TimedOut = 8,
        ConfigClearFailed = 9,
        ReadBackFailed = 10,
        ProgramFailed = 11,
        StagedReadFailed = 13,
        StagedWriteFailed = 14,
        NoDestination = 15,
        SensorCommandFailed = 16,
    };

    PelmorProgrammer();
    virtual ~PelmorProgrammer();
    PelmorProgrammer(const PelmorProgrammer&) = delete;
    PelmorProgrammer& operator=(const PelmorProgrammer&) = delete;

    // Percent 0-100 of the running writer.
    ZEvent<int, ZNullTypelist> Progress;

    void SetImage(const FirmwareImage& image);
    void SetImageData(const QByteArray& data, quint32 bankFlags = 0);
    const QByteArray& Image() const { return m_image; }
    void SetDevice(PelmorDevice* device) { m_device = device; }
    void SetDalenDevice(DalenDevice* device) { m_dalenDevice = device; }
    void SetBleDriver(VarnicBLEDriver* driver) { m_bleDriver = driver; }
    void SetRestartMode(quint32 mode) { m_restartMode = mode; }
    // Every wait of a writer; empty: a real sleep.
    void SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }

    // Keeps the code, logs any failure, and answers whether it is success.
    bool SetError(qint32 code);
    qint32 LastError() const { return m_lastError; }
    void ReportProgress(int percent);

    // The Trovix datalogger's banked program storage, with text on its display.
    bool WriteProgramStorage();
    // Flash from 0x3000 of an interface with the flash boot loader.
    bool WriteInterfaceFlash();
    // Memory from 0x6000 of the revision-2 spectrometer, carrying the image marker.
    bool WriteMarkedFlash(bool keepAlive);
    // Flash from 0x2000 of a wireless sensor's USB bridge.
    bool WriteFirmwareToUsbBridge();
    // The Gemmat interface: the image staged in its configuration EEPROM, then copied.
    bool WriteConfigEepromImage();
    // The EZ-USB controller's 8 KB of RAM.
    bool LoadUsbRam();
    // The EZ-USB boot EEPROM in the controller's B2 load format.
    bool WriteUsbBootEeprom();
    // 288-byte flash rows of a PSoC-based interface, from rows 96 on.
    bool WriteFlashRows();
    // Zeroes the configuration area 0x1C000-0x1FFFF.
    bool ClearConfigArea();
    // A CC26xx module through its ROM boot loader behind the interface; reports through its
    // result only.
    bool WriteFirmwareToCc26xxModule(bool forceBoot);

    // Targets that do their flash work themselves: the image goes into device RAM and the device
    // is asked to copy or program it, then polled until it is done. The handheld's extended
    // boot loader run from RAM; its main firmware (copied to 0x10000000), FPGA configuration and
    // power-manager firmware, staged at 0x20040000; and the universal interface's firmware,
    // which it stores in its configuration EEPROM.
    bool RunFromRam();
    bool WriteMainFirmwareViaRam(bool verify);
    bool WriteFpgaConfigViaRam();
    bool WritePowerManagerViaRam();
    bool WriteFirmwareToDalen();

    // Parts behind another device, written by the sensor and accessory writer bound to this
    // programmer's image, devices, progress and sleep; its error code becomes this one's.
    // A sensor on the sensor bus, through the interface's sensor commands (the sensor-bus
    // device when bound, else the universal interface).
    bool WriteFirmwareToSpiSensor(int port);
    bool GetSensorVersion(int port, int* major, int* minor, char* mode);
    int GetSensorFirmwareStart(int port);
    // Through the wireless sensor's driver.
    bool WriteFirmwareToBleModule();
    bool WriteFirmwareToPirrow();
    bool WriteFirmwareToCo2Sensor();
    bool WriteFirmwareToAS7262();
    // The writer the operations above run on (its fan key comes from the settings).
    SensorAccessoryWriter& SensorWriter() { return *m_sensorWriter; }

private:
    // Binds the sensor and accessory writer to this programmer's state.
    SensorAccessoryWriter& BoundSensorWriter();
    template <typename Result>
    Result KeepSensorError(Result result);
    void Sleep(int milliseconds);
    bool BlankCheckedStorageChunk(quint32 offset, int length);
    bool ReadBack(bool fromMemory, quint32 address, const char* expected, int length);
    void PadTo(int multiple);
    bool ZeroConfigArea();
    void KeepAlive(bool keepAlive);
    // The RAM-staged writers' steps: the image into the staging area, its read-back, waiting
    // for a service step to start and to end (answering the error code, NoError when done).
    struct StagedShares;
    bool StageImage(int progressSpan);
    bool VerifyStaged(quint32 address, int progressFrom, int progressSpan);
    qint32 WaitForServiceStart(int rounds, int progressFrom, int progressSpan, int roundsSpan);
    qint32 WaitForServiceEnd(int rounds, int progressFrom, int progressSpan, bool timeoutIsDone);
    bool ProgramViaRam(bool powerManager);
    // The CC26xx writer's steps: the module restarted into its ROM boot loader, synchronised
    // and its flash erased; one region downloaded, its status checked.
    bool StartCc26xxLoader(CC26xxBootloader& loader, bool forceBoot);
    bool WriteCc26xxRegion(CC26xxBootloader& loader, quint32 address, int length,
                           bool reportsProgress);

    qint32 m_lastError = 0;
    QByteArray m_image;
    quint32 m_bankFlags = 0;
    quint32 m_restartMode = 0;
    PelmorDevice* m_device = nullptr;
    DalenDevice* m_dalenDevice = nullptr;
    VarnicBLEDriver* m_bleDriver = nullptr;
    std::function<void(int)> m_sleep;
    std::unique_ptr<SensorAccessoryWriter> m_sensorWriter;
};
