// The JTAG port of the STAPL player on the sensor-bus interface: every JTAG operation the
// player asks for becomes a vendor request of the interface, and the count of scans drives the
// progress of the device being updated.
#pragma once

#include "platform/stapl/stapl_player.h"

#include <functional>

class PelmorDevice;
class VarnicFirmwareDevice;

// The port record the player's operations work on.
class CJamCommon {
public:
    // The record whose progress is set; not owned.
    VarnicFirmwareDevice* deviceRecord = nullptr;
    // The interface that performs the JTAG requests; not owned.
    PelmorDevice* device = nullptr;
    int scanCount = 0;
    int expectedScans = 820;
    int lastPercent = 0;
    // Cleared by the first failed request; from then on no JTAG operation does anything.
    bool ok = true;
};

class CJam : public CJamCommon, public CJAM {
public:
    CJam();

    void SetDeviceRecord(VarnicFirmwareDevice* record) { deviceRecord = record; }
    void SetDevice(PelmorDevice* pelmor) { device = pelmor; }
    void SetExpectedScans(int scans) { expectedScans = scans; }
    void ResetScanCount() { scanCount = 0; }
    bool IsOk() const { return ok; }
    // The pause after each operation; by default a real sleep.
    void SetSleep(std::function<void(int)> sleep) { m_sleep = std::move(sleep); }

    int JtagIo(int tms, int tdi, int readTdo) override;
    void JtagScan(int count, const unsigned char* tmsBits, const unsigned char* tdiBits,
                  unsigned char* tdoBits) override;
    // Each operation is one or more vendor requests, each taking at least a USB frame (1 ms),
    // and the 1 ms pause after it: what the run's time bound counts.
    qint64 JtagIoMicroseconds() const override;
    qint64 JtagScanMicroseconds(int count, bool readTdo) const override;

    // How often the record's progress is raised and its cancel looked at while the file keeps
    // the port busy, in microseconds of the run's time.
    static constexpr qint64 TickMicroseconds = 100000;

private:
    void Pause();
    // A file's WAIT: slept in pieces on the update's sleep, the device record's progress raised
    // between them, so that the window that shows it stays responsive; a cancel ends it early.
    void Wait(qint64 microseconds);
    // Raises the record's progress as it stands; false when the user has cancelled.
    bool Tick();

    std::function<void(int)> m_sleep;
};
