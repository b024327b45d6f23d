// The programmer's writers for parts that sit behind another device: the microcontroller of a
// sensor on the sensor bus (through the interface's sensor-command request), and through a
// wireless sensor's protocol driver its own firmware, the Pirrow fan accessory, a Winsen CO2
// module over YMODEM and an AS7262 spectral sensor. Each writer answers bool and keeps the
// programmer's error code; waits go through a settable sleep.
#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

class DalenDevice;
class PelmorDevice;
class VarnicBLEDriver;

class SensorAccessoryWriter {
public:
    // The setting holding the fan accessory's program-mode key, four bytes in hex.
    static const char* const PirrowKeySetting;
    static constexpr int PirrowImageBytes = 4096;
    static constexpr int As7262ImageBytes = 0x80000;
    static constexpr int SensorErasedWord = 0x3FFF;

    SensorAccessoryWriter();

    void SetImageData(const QByteArray& data) { m_image = data; }
    const QByteArray& Image() const { return m_image; }
    // Not owned; null unbinds.
    void SetDevice(PelmorDevice* device) { m_device = device; }
    // The universal interface, used for the sensor commands when no sensor-bus device is bound.
    void SetDalenDevice(DalenDevice* device) { m_dalenDevice = device; }
    void SetBleDriver(VarnicBLEDriver* driver) { m_ble = driver; }
    void SetProgressHandler(std::function<void(int)> progress) { m_progress = std::move(progress); }
    // By default a real sleep.
    void SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }
    // The key read from the settings at construction; empty: none configured.
    void SetPirrowProgramKey(const QByteArray& key) { m_pirrowKey = key; }
    QByteArray PirrowProgramKey() const { return m_pirrowKey; }
    // The key the settings hold: four bytes, or empty when unset or not four hex bytes.
    static QByteArray PirrowKeyFromSettings();

    int LastError() const { return m_lastError; }
    bool SetError(int code);
    // Takes over an earlier code without logging it.
    void RestoreError(int code) { m_lastError = code; }
    void ReportProgress(int percent);

    // Sensor on the sensor bus.
    bool WriteFirmwareToSpiSensor(int port);
    bool GetSensorVersion(int port, int* major, int* minor, char* mode);
    int GetSensorFirmwareStart(int port);
    bool ReadSensorFlash(int port, int address, int words, quint16* buffer);
    bool WriteSensorFlash(int port, int address, int words, const quint16* data);
    bool EraseSensorFlash(int port, int address, int words);
    bool RebootSensor(int port);
    bool SendSensorCommand(int port, const quint8* bytes, int length);
    bool ReadSensorReply(int port, quint8* buffer, int length);

    // Through the wireless sensor's driver.
    bool WriteFirmwareToBleModule();
    bool WriteFirmwareToPirrow();
    bool WriteFirmwareToCo2Sensor();
    bool WriteFirmwareToAS7262();
    bool DoesAS7262HaveFirmware();

    // The 16-byte header in front of a module image padded to a multiple of four bytes.
    static QByteArray ModuleImageHeader(const QByteArray& paddedImage);

private:
    void Sleep(int milliseconds);
    // The steps of WriteFirmwareToSpiSensor: into the boot loader, the image's words checked
    // against it, the application area erased and blank-checked, the image written with its
    // padding and verified.
    bool EnterSensorBootMode(int port);
    bool CheckSensorImage(int port, int start, const std::vector<quint16>& image);
    bool EraseSensorApplication(int port, int start, const std::vector<quint16>& image);
    bool WriteSensorApplication(int port, int start, const std::vector<quint16>& image);
    // Reads words [0, count) in pieces of at most 128; failure logs the message with the address.
    bool ReadSensorRange(int port, int count, std::vector<quint16>& words, const char* failure);
    bool PirrowCommand(quint8* frame, int length);
    bool PirrowSetAddress(int address, const char* failure);
    bool PirrowPass();
    bool SendYmodemBlock(int block, const QByteArray& data);
    bool As7262Fail();

    QByteArray m_image;
    PelmorDevice* m_device = nullptr;
    DalenDevice* m_dalenDevice = nullptr;
    VarnicBLEDriver* m_ble = nullptr;
    std::function<void(int)> m_progress;
    std::function<void(int)> m_sleep;
    QByteArray m_pirrowKey;
    int m_lastError = 0;
};
