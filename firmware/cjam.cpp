// The player's JTAG operations over the sensor-bus interface's requests.
#include "firmware/cjam.h"
#include "backends/pelmor_device.h"
#include "firmware/varnic_firmware_device.h"
#include "firmware/update_steps.h"

#include <algorithm>

namespace {

// The longest the window goes without an update while a file waits.
constexpr qint64 kWaitPieceMs = 100;

// A USB frame, the least a vendor request takes, and the pause after each operation.
constexpr qint64 kJamRequestMicroseconds = 1000;
constexpr qint64 kJamPauseMicroseconds = 1000;
// Cycles of one shift request.
constexpr int kJamShiftPiece = 128;

} // namespace

CJam::CJam()
{
    // The player starts in bulk-scan mode, so that whole scans reach JtagScan.
    SetBulkScanMode(true);
    SetSleeper([this](qint64 microseconds) { Wait(microseconds); });
    SetTicker(TickMicroseconds, [this] { return Tick(); });
}

qint64 CJam::JtagIoMicroseconds() const
{
    return kJamRequestMicroseconds + kJamPauseMicroseconds;
}

qint64 CJam::JtagScanMicroseconds(int count, bool readTdo) const
{
    const qint64 pieces = (qint64(std::max(count, 1)) + kJamShiftPiece - 1) / kJamShiftPiece;
    return pieces * (readTdo ? 2 : 1) * kJamRequestMicroseconds + kJamPauseMicroseconds;
}

bool CJam::Tick()
{
    if (!deviceRecord)
        return true;
    deviceRecord->RaiseProgress(scanCount == 0 ? 0 : lastPercent);
    return !deviceRecord->CancelRequested();
}

void CJam::Wait(qint64 microseconds)
{
    qint64 left = (microseconds + 999) / 1000;
    while (left > 0) {
        const qint64 piece = std::min(left, kWaitPieceMs);
        UpdateSteps::Sleep(m_sleep, int(piece));
        left -= piece;
        // A cancel cuts the wait short; the player's tick after it ends the run.
        if (left > 0 && !Tick())
            return;
    }
}

void CJam::Pause()
{
    UpdateSteps::Sleep(m_sleep, 1);
}

int CJam::JtagIo(int tms, int tdi, int readTdo)
{
    // The TDO bit is always returned, whether the player asked to read it or not.
    Q_UNUSED(readTdo);
    int tdoBit = 0;
    if (ok && device) {
        quint8 reply = 0;
        ok = device->JtagClock(tms != 0, tdi != 0, reply);
        tdoBit = ok && reply != 0 ? 1 : 0;
    }
    Pause();
    return tdoBit;
}

void CJam::JtagScan(int count, const unsigned char* tmsBits, const unsigned char* tdiBits,
                    unsigned char* tdoBits)
{
    if (ok && device) {
        // A scan without cycles or without its TMS and TDI bits is a failed request.
        ok = count > 0 && tmsBits && tdiBits &&
             device->JtagShift(count, tmsBits, tdiBits, tdoBits);
    }
    // A long scan comes in pieces, the run's tick between them; it is one scan of the file.
    if (ScanPieceFollows()) {
        Pause();
        return;
    }
    if (scanCount == 0)
        lastPercent = 0;
    ++scanCount;
    const int percent = expectedScans > 0 ? scanCount * 100 / expectedScans : 0;
    if (percent > lastPercent + 5) {
        if (deviceRecord)
            deviceRecord->RaiseProgress(percent);
        lastPercent = percent;
    }
    Pause();
}
