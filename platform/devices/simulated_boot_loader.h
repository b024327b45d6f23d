// The boot loaders of the maker's interfaces as a firmware update meets them, byte for byte:
// program storage in 4096-byte sectors (erased bytes read 0xFF, a write only clears bits),
// device memory, the configuration EEPROM, the EZ-USB controller's RAM and boot EEPROM, PSoC
// flash rows framed on the image pipe, and a CC26xx ROM serial boot loader in the Bluetooth LE
// module behind the relay request. The owning device model passes its requests here while it
// runs a boot loader and decides what a run request does.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QtGlobal>

#include <map>
#include <utility>

namespace Platform {

// The module's ROM boot loader: sync, ping, download, send data, get status, memory read and
// bank erase over its packets (size, checksum, command, big-endian data).
class SimulatedCc26xxRomLoader {
public:
    static constexpr quint32 FlashSize = 0xB0000;
    enum Status : quint8 {
        Success = 0x40,
        UnknownCommand = 0x41,
        InvalidCommand = 0x42,
        InvalidAddress = 0x43,
        FlashFailure = 0x44,
    };

    // A packet from the host; false is a NAK (the relay request fails).
    bool Receive(const QByteArray& packet);
    // The pending response packet; false when none waits.
    bool TakeResponse(QByteArray& response);
    // The module restarted into its ROM boot loader (it waits for the sync bytes) or runs its
    // application (it answers nothing).
    void EnterBootLoader();
    void RunApplication();
    // The interface resets the module: one the host has spoken to starts its application; one
    // still waiting for its sync stays in the boot loader the interface selected.
    void Reset();
    bool InBootLoader() const { return m_inBootLoader; }

    // Flash bytes, 0xFF where nothing was written since the last erase.
    QByteArray Flash(quint32 address, int length) const;
    int BankErases() const { return m_bankErases; }

    // Faults: the next syncs fail; every packet is NAKed; the next response's checksum is
    // wrong; downloads are answered with this status instead of success (0: none).
    void FailNextSyncs(int count) { m_failSyncs = count; }
    void SetDeaf(bool deaf) { m_deaf = deaf; }
    void CorruptNextResponse() { m_corruptResponse = true; }
    void SetDownloadStatus(quint8 status) { m_downloadStatus = status; }
    // The bank erase is answered with this status and erases nothing (0: none).
    void SetEraseStatus(quint8 status) { m_eraseStatus = status; }
    // Data written from this address on does not take (the status says so).
    void SetBadFlashFrom(qint64 address) { m_badFlashFrom = address; }

private:
    bool Answer(quint8 status);

    bool m_inBootLoader = false;
    bool m_synced = false;
    quint8 m_status = Success;
    quint32 m_downloadAddress = 0;
    quint32 m_downloadLeft = 0;
    std::map<quint32, quint8> m_flash;
    QByteArray m_response;
    bool m_hasResponse = false;
    int m_bankErases = 0;
    int m_failSyncs = 0;
    bool m_deaf = false;
    bool m_corruptResponse = false;
    quint8 m_downloadStatus = 0;
    quint8 m_eraseStatus = 0;
    qint64 m_badFlashFrom = -1;
};

class SimulatedBootLoader {
public:
    static constexpr int SectorSize = 4096;
    static constexpr quint8 ImagePipe = 0x03;

    SimulatedBootLoader();

    // Bytes put in place before the host comes (a stored id, old firmware).
    void PutStorage(quint32 address, const QByteArray& bytes);
    void PutMemory(quint32 address, const QByteArray& bytes);
    void PutConfigEeprom(quint32 address, const QByteArray& bytes);

    // Device memory reads answer program storage (the USB bridge's flash is both).
    void SetMemoryIsStorage(bool same) { m_memoryIsStorage = same; }
    // The program storage before any erase holds this byte everywhere (old firmware).
    void SetStorageFill(quint8 fill) { m_storageFill = fill; }

    // The requests of a boot loader; false stalls the request. Sub-commands of the service
    // request the owner answers itself (restart, unique id) are not handled here.
    bool VendorIn(quint8 request, quint16 value, quint16 index, int length, QByteArray& reply);
    bool VendorOut(quint8 request, quint16 value, quint16 index, const QByteArray& data);
    bool BulkOut(quint8 endpoint, const QByteArray& data);
    // Whether the request is one this model answers.
    static bool Handles(quint8 request, quint16 index);

    // What a run request asked for since the last call: -1 none, else the address.
    qint64 TakeRunRequest();
    // The rows framed without fault since the last run.
    bool RowsReady() const;
    QByteArray Row(int array, int row) const;
    int RowCount() const { return int(m_rows.size()); }
    // Every row written, in the order of their arrays and numbers, one after the other.
    QByteArray WrittenRows() const;
    // Memory bytes (0xFF where never written).
    QByteArray Memory(quint32 address, int length) const;
    QByteArray Storage(quint32 address, int length) const;
    QByteArray ConfigEeprom(quint32 address, int length) const;
    QByteArray BootEeprom(int offset, int length) const;
    QByteArray UsbRam(int offset, int length) const;
    bool UsbCpuHeld() const { return m_cpuHeld; }
    // Image marker at 0x6000 + 1024: 0xF00DFACE, the size, and words summing to 0.
    bool MarkedImageValid(quint32 base) const;
    // The copy request's three words, and the last restart mode.
    QList<quint32> CopyRequest() const { return m_copy; }
    // The handheld's parts its service steps program: the FPGA configuration and the power
    // manager's firmware, as the program command's length took them from RAM.
    QByteArray FpgaConfig() const { return m_fpgaConfig; }
    QByteArray PowerManagerFirmware() const { return m_powerManagerFirmware; }
    QList<quint32> ProgramRequest() const { return m_program; }
    // Service results read since the last copy or program command.
    int ServiceResultReads() const { return m_serviceReads; }
    int RestartMode() const { return m_restartMode; }
    QStringList DisplayTexts() const { return m_texts; }
    SimulatedCc26xxRomLoader& Module() { return m_module; }
    const SimulatedCc26xxRomLoader& Module() const { return m_module; }

    // The device was taken off the bus and plugged in again: it answers once more, its boot
    // loader starting afresh (what it had written stays).
    void PowerCycle();

    // Faults. After this many more writes (storage, memory, EEPROM, rows) the device stops
    // answering: unplugged mid-write; -1 never.
    void UnplugAfterWrites(int writes) { m_writesLeft = writes; }
    bool Unplugged() const { return m_unplugged; }
    // Erase requests are refused.
    void RefuseErase(bool refuse) { m_refuseErase = refuse; }
    // A storage cell that keeps this value through every erase (a worn cell).
    void SetStuckCell(quint32 address, quint8 value) { m_stuckCells[address] = value; }
    // Reads of storage, memory and the EEPROMs fail.
    void FailReads(bool fail) { m_failReads = fail; }
    // The next read-back answers one byte wrong.
    void CorruptNextRead() { m_corruptRead = true; }
    // The whole-storage erase never finishes (reads keep answering 0).
    void SetEraseStuck(bool stuck) { m_eraseStuck = stuck; }
    // The copy request is refused.
    void RefuseCopy(bool refuse) { m_refuseCopy = refuse; }
    // The row check answers false whatever came.
    void RejectRows(bool reject) { m_rejectRows = reject; }
    // The running service step answers this negative result once it started (at its first
    // result) or from its end wait on; 0: none.
    void FailServiceStep(qint32 result, bool atStart)
    {
        m_serviceFailure = result;
        m_serviceFailsAtStart = atStart;
    }
    // The running service step never reports its end.
    void SetServiceStepStuck(bool stuck) { m_serviceStuck = stuck; }
    // The service step is already done when it is first asked about.
    void SetServiceStepInstant(bool instant) { m_serviceInstant = instant; }

private:
    bool CountWrite();
    // Starts a copy or program step that takes `length` bytes from RAM at `source`.
    void StartServiceStep(quint8 sub, const QList<quint32>& words);
    QByteArray ServiceResult();
    void FinishServiceStep();
    bool ServiceIn(quint8 sub, quint32 address, quint16 value, int length, QByteArray& reply);
    bool ServiceOut(quint8 sub, quint32 address, quint16 value, const QByteArray& data);
    void MaybeCorrupt(QByteArray& reply);
    quint8 StorageByte(quint32 address) const;

    bool m_memoryIsStorage = false;
    quint8 m_storageFill = 0x00;
    std::map<quint32, quint8> m_storage;
    std::map<quint32, bool> m_erasedSectors;
    std::map<quint32, quint8> m_memory;
    std::map<quint32, quint8> m_eeprom;
    QByteArray m_bootEeprom;
    QByteArray m_usbRam;
    bool m_cpuHeld = false;
    std::map<std::pair<int, int>, QByteArray> m_rows;
    QByteArray m_frame;
    bool m_rowFault = false;
    qint64 m_runRequest = -1;
    QList<quint32> m_copy;
    QList<quint32> m_program;
    QByteArray m_fpgaConfig;
    QByteArray m_powerManagerFirmware;
    // The running step: its sub-command, and bytes left (-1: not started yet, none running
    // when no step is pending).
    quint8 m_serviceSub = 0;
    QList<quint32> m_serviceWords;
    qint64 m_serviceLeft = 0;
    bool m_serviceRunning = false;
    bool m_serviceCounted = false;
    int m_serviceReads = 0;
    qint32 m_serviceFailure = 0;
    bool m_serviceFailsAtStart = false;
    bool m_serviceStuck = false;
    bool m_serviceInstant = false;
    int m_restartMode = -1;
    QStringList m_texts;
    SimulatedCc26xxRomLoader m_module;
    int m_writesLeft = -1;
    bool m_unplugged = false;
    bool m_refuseErase = false;
    bool m_corruptRead = false;
    bool m_failReads = false;
    std::map<quint32, quint8> m_stuckCells;
    bool m_eraseStuck = false;
    bool m_refuseCopy = false;
    bool m_rejectRows = false;
};

} // namespace Platform
