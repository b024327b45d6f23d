// The programmer's writer of a CC26xx module: it erases the module's flash and downloads an
// image into it through the chip's ROM boot loader. The boot loader is asked for its status
// after the bank erase, after each download set-up and after each region's last data packet,
// so an erase or write the chip refused fails the update instead of passing unnoticed.
#include "firmware/pelmor_programmer.h"

#include "backends/pelmor_device.h"
#include "firmware/cc26xx_bootloader.h"

#include <QDebug>

#include <algorithm>
#include <vector>

namespace {

// Images up to this size go as one region; larger ones also carry the last flash page.
constexpr int kCcSingleRegionLimit = 0x21000;
constexpr quint32 kCcConfigPage = 0xAF000;
constexpr int kCcPageSize = 0x1000;
constexpr int kCcPieceBytes = 128;

struct CcRegion {
    quint32 address;
    int length;
};

// The regions the image is written in, decided before the module is touched: an image the
// chip cannot take leaves it running what it has (false, logged).
bool CcRegionsOf(const QByteArray& image, std::vector<CcRegion>& regions)
{
    const int size = image.size();
    if (size < 1) {
        qDebug().noquote() << "No firmware for the BLE module";
        return false;
    }
    if (size <= kCcSingleRegionLimit) {
        regions.push_back({0, size});
        return true;
    }
    if (size < int(kCcConfigPage) + kCcPageSize) {
        qDebug().noquote() << QString::asprintf(
            "BLE module image of 0x%x bytes does not cover its last flash page", unsigned(size));
        return false;
    }
    int last = int(kCcConfigPage) - 1;
    while (last >= 0 && quint8(image[last]) == 0xFF)
        --last;
    const int length = (last + 1 + kCcPageSize - 1) / kCcPageSize * kCcPageSize;
    if (length > 0)
        regions.push_back({0, length});
    regions.push_back({kCcConfigPage, kCcPageSize});
    return true;
}

} // namespace

bool PelmorProgrammer::WriteFirmwareToCc26xxModule(bool forceBoot)
{
    if (!m_device || !m_device->Driver()) {
        qDebug().noquote() << "CC26xxBootloader::DoCmd: No driver specified";
        return false;
    }
    std::vector<CcRegion> regions;
    if (!CcRegionsOf(m_image, regions))
        return false;

    CC26xxBootloader loader;
    loader.SetDriver(m_device->Driver());
    ReportProgress(0);
    if (!StartCc26xxLoader(loader, forceBoot))
        return false;
    for (std::size_t r = 0; r < regions.size(); ++r) {
        if (!WriteCc26xxRegion(loader, regions[r].address, regions[r].length, r == 0))
            return false;
    }
    if (!m_device->ResetModule()) {
        qDebug().noquote() << "Failed to reset the BLE module";
        return false;
    }
    Sleep(200);
    ReportProgress(100);
    return true;
}

bool PelmorProgrammer::StartCc26xxLoader(CC26xxBootloader& loader, bool forceBoot)
{
    if (!m_device->RestartInMode(forceBoot ? 1 : 2)) {
        qDebug().noquote() << "Failed to reset BLE module";
        return false;
    }
    Sleep(500);
    if (!loader.Sync()) {
        qDebug().noquote() << "Warning: could not auto-set baud rate after blank device reset";
        if (!m_device->ResetModule()) {
            qDebug().noquote() << "Failed to reset BLE module";
            return false;
        }
        Sleep(500);
        if (!loader.Sync()) {
            qDebug().noquote() << "Failed to auto-set baud rate";
            return false;
        }
    }
    if (!loader.Ping()) {
        qDebug().noquote() << "Warning: Failed to ping device after force boot mode";
        return false;
    }
    if (!loader.BankErase()) {
        qDebug().noquote() << "Failed to erase device flash";
        return false;
    }
    const int status = loader.GetStatus();
    if (status != CC26xxBootloader::StatusSuccess) {
        qDebug().noquote() << QString::asprintf("Status 0x%02x from bank erase",
                                                unsigned(status & 0xFF));
        return false;
    }
    return true;
}

bool PelmorProgrammer::WriteCc26xxRegion(CC26xxBootloader& loader, quint32 address, int length,
                                         bool reportsProgress)
{
    qDebug().noquote() << QString::asprintf("Writing 0x%x bytes of firmware to addr 0x%05x",
                                            unsigned(length), unsigned(address));
    if (!loader.Download(address, quint32(length))) {
        qDebug().noquote() << "Failed to prep for download";
        return false;
    }
    int status = loader.GetStatus();
    if (status != CC26xxBootloader::StatusSuccess) {
        qDebug().noquote() << QString::asprintf("Status 0x%02x from prep for download",
                                                unsigned(status & 0xFF));
        return false;
    }
    for (int offset = 0; offset < length; offset += kCcPieceBytes) {
        const int piece = std::min(kCcPieceBytes, length - offset);
        const quint32 at = address + quint32(offset);
        const quint8* data = reinterpret_cast<const quint8*>(m_image.constData()) + at;
        if (!loader.SendData(data, piece)) {
            qDebug().noquote() << QString::asprintf(
                "Failed to send %d bytes of data to addr 0x%08x", piece, unsigned(at));
            return false;
        }
        if (reportsProgress)
            ReportProgress(int(qint64(offset) * 100 / length));
    }
    status = loader.GetStatus();
    if (status != CC26xxBootloader::StatusSuccess) {
        qDebug().noquote() << QString::asprintf("Status 0x%02x from writing to addr 0x%05x",
                                                unsigned(status & 0xFF), unsigned(address));
        return false;
    }
    return true;
}
