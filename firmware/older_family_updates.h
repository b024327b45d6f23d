// The update procedures of the older USB interfaces (single-port, older datalogger, powered
// multi-port), the universal interfaces and the handheld datalogger. Each reads every image it
// will write before it touches the device, writes through the interface programmer with its
// progress bound to the record, and reports a failure by finishing the record as failed.
#pragma once

#include "firmware/family_procedures.h"

#include <QByteArray>
#include <QString>

#include <functional>

class DalenDevice;
class FirmwareImage;
class PelmorDevice;
class PelmorProgrammer;
class VarnicFirmwareDevice;

class OlderFamilyUpdates {
public:
    explicit OlderFamilyUpdates(VarnicFirmwareDevice& record);

    // The procedure of the device kind (2, 3, 0x2131, 5, 6, 12, 14): true when the device needs
    // no further step, false when it restarts and is expected back.
    bool Run(int kind);

    // Whether every image the procedure of the kind would write can be read and used, before
    // the update is offered; when not, the reason is logged and kept in the record.
    bool CheckImages(int kind);

    bool UpdateTavrel();
    bool UpdateTrovix();
    bool UpdateGemmat();
    bool UpdateDalen();
    bool UpdateKvt();

    // Copies the datasheet files to the handheld's flash file system after clearing the old
    // set; false when a file could not be opened or written on the handheld. A file larger than
    // LargestSheet, or one that would take the files read past LargestSheets together, is
    // skipped like one that cannot be read.
    bool WriteKvtDatasheets(PelmorDevice& device);
    // A datasheet is a few kilobytes and the sensor lists and language file a few hundred: a
    // file far larger is no datasheet. The files are held together while they are written.
    static constexpr qint64 LargestSheet = 4 * 1024 * 1024;
    static constexpr qint64 LargestSheets = 16 * 1024 * 1024;

    // The four bytes of the handheld's restart command: where it comes back.
    static QByteArray KvtRestartToBootLoader();
    static QByteArray KvtRestartToFirmware();

private:
    bool Needs(int index) const;
    QString Path(const char* name) const;
    // Logs the message and finishes the record as failed; answers true (nothing follows).
    bool Fail(const char* message);
    // Logs the message and keeps it as the reason (unless one is kept); answers false.
    bool Refuse(const char* message) const;
    // Finishes the record as failed with the reason kept; answers true.
    bool Finished();
    // Reads a text image into the window; false when it is missing, damaged or empty, with the
    // reason kept in the record.
    bool ReadImage(const char* name, quint32 base, quint32 size, FirmwareImage& image) const;
    // The images of the older datalogger's and the handheld's boot-loader passes.
    struct KvtImages;
    bool ReadKvtImages(KvtImages& images, bool bootLoader);
    bool ReadTavrelImages(FirmwareImage& loader, FirmwareImage& firmware);
    bool ReadTrovixImages(FirmwareImage& boot, FirmwareImage& firmware);
    bool ReadDalenImage(FirmwareImage& image);
    // Runs one writer of a programmer bound to this device (through the universal interface's
    // device object when one is given) and image.
    bool Write(const FirmwareImage& image, const std::function<bool(PelmorProgrammer&)>& writer,
               DalenDevice* universal = nullptr);
    // Reads and checks a programming file (.jam) with its PROGRAM and VERIFY actions, without
    // playing it; false with the reason kept in the record.
    bool CheckJam(const char* name) const;
    // Whether the older datalogger's logic may have to be written in this update.
    bool TrovixCpldMayRun() const;
    // How a play of a programming file ended: the player's result (0, the file's EXIT value or
    // one of the player's own), its words on a failure, whether the interface failed a JTAG
    // request, and whether anything reached the part.
    struct Played {
        enum End { Ok, Failed, Cancelled } end = Failed;
        int code = 0;
        QString error;
        bool portFailed = false;
        bool touched = false;
    };
    Played PlayJam(const char* name, const char* action);
    // What the user reads of a failed play: the message, why it failed, and what the logic was
    // left with.
    static QString PlayFailure(const char* name, const char* action, const char* message,
                               const Played& played);
    // Plays the file; when that fails, ends the update with the message (as cancelled when the
    // user cancelled it) and answers false.
    bool PlayOrFail(const char* name, const char* action, const char* message);
    bool RestartKvt(const QByteArray& target);
    bool KvtBootLoaderPass();
    void Sleep(int milliseconds);
    // Starts a step: its share of the progress bar, the firmware it writes, progress 0.
    void BeginStep(int progressFrom, int progressTo, int firmware);
    // A cancel between the handheld's steps ends the update as cancelled and restarts the
    // handheld into its application (answered true to the caller).
    bool FinishIfCancelled();
    // Starts one of the handheld's flash steps; true when a cancel ended the update before it
    // wrote anything.
    bool BeginKvtStep(int progressFrom, int progressTo, int firmware);

    VarnicFirmwareDevice& m_record;
};

// The program's family procedures: each call runs on an OlderFamilyUpdates of the record.
class OlderFamilyProcedures : public IFamilyProcedures {
public:
    bool UpdateFamily(VarnicFirmwareDevice& device, int kind) override;
    bool CheckFamilyImages(VarnicFirmwareDevice& device, int kind) override;
    bool HonoursCancel(const VarnicFirmwareDevice& device, int kind) const override;
};
