// The player's JTAG operations over the sensor-bus interface's requests.
#include "firmware/cjam.h"
#include "backends/pelmor_device.h"
#include "firmware/varnic_firmware_device.h"
#include "firmware/update_steps.h"

CJam::CJam()
{
    // The player starts in bulk-scan mode, so that whole scans reach JtagScan.
    SetBulkScanMode(true);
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
