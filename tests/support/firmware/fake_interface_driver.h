// A sensor-bus interface behind a USB driver, answering the vendor requests of a firmware check
// and update: status with its mode letter, hardware revision, memory, program storage and
// configuration EEPROM words, the unique-id command, the CPLD and component versions, and the
// restart into a mode. What it is asked to do is recorded; unknown requests fail.
#pragma once

#include "firmware/family_procedures.h"
#include "firmware/firmware_writers.h"
#include "transports/usb_driver.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <map>
#include <memory>

namespace TestSupport {

// What survives a restart of the interface: its stored bytes.
struct FakeInterfaceMemory {
    std::map<quint32, quint8> memory;
    std::map<quint32, quint8> storage;
    std::map<quint32, quint8> eeprom;
};

class FakeInterfaceDriver : public UsbDriver {
public:
    FakeInterfaceDriver(int productId, char mode, int major, int minor,
                        std::shared_ptr<FakeInterfaceMemory> memory = nullptr);

    int VendorId() const override { return vendorId; }
    int ProductId() const override { return productId; }
    QString DeviceName() const override { return name; }
    int TransportKind() const override { return transport; }
    bool VendorRequestIn(quint8 request, quint16 value, quint16 index, void* buffer, int length,
                         int* actual) override;
    bool VendorRequestOut(quint8 request, quint16 value, quint16 index, const void* buffer,
                          int length) override;

    // The same device back after a restart, in the given mode.
    std::unique_ptr<FakeInterfaceDriver> Restarted(char newMode) const;

    static void PutWord(std::map<quint32, quint8>& bytes, quint32 address, quint32 value);
    static quint32 Word(const std::map<quint32, quint8>& bytes, quint32 address);

    int vendorId = 0x0945;
    int productId;
    int transport = 1;
    QString name = QStringLiteral("fake-interface");
    char mode;
    int major;
    int minor;
    QByteArray buildText = "Jan 12 2024 10:00:00";
    // 0 leaves the revision request unanswered.
    int revision = 1;
    // The second processor's status (revision 2 spectrometer).
    int secondMajor = 0;
    int secondMinor = 0;
    quint16 cpldVersion = 0;
    quint32 components[3] = {0, 0, 0};
    bool statusFails = false;
    // The restart request fails.
    bool refuseRestart = false;
    std::shared_ptr<FakeInterfaceMemory> stored;
    // "restart <mode>", "unique id", "write memory <address>", ...
    QStringList actions;
    // The restart mode asked for; -1 while none was.
    int restartedInMode = -1;
};

// Writers that record what they were given and answer as the test says.
class RecordingFirmwareWriters : public IFirmwareWriters, public IFamilyProcedures {
public:
    struct Call {
        Write kind;
        QByteArray image;
        int restartMode;
        bool forceBoot;
    };

    bool WriteImage(const WriteRequest& request) override;
    bool UpdateModuleFirmware(const ModuleRequest& request, const QString& path) override;
    bool WriteModuleSettings(const ModuleRequest& request, const QString& nameFormat) override;
    bool UpdateFamily(VarnicFirmwareDevice& device, int kind) override;

    QList<Call> writes;
    QStringList moduleSteps;
    QList<int> families;
    bool succeed = true;
    // Progress each write reports, in percent of the write.
    QList<int> progressSteps{50, 100};
};

} // namespace TestSupport
