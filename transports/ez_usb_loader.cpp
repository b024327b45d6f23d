// The EZ-USB RAM load: reset on, the image in chunks, reset off.
#include "transports/ez_usb_loader.h"

#include "transports/usb_driver.h"

#include <QMutex>
#include <QMutexLocker>

namespace EzUsb {
namespace {

constexpr int AddressableBytes = 0x10000;

QMutex g_imageMutex;

QByteArray& Image()
{
    static QByteArray image;
    return image;
}

} // namespace

bool SetRamImage(const QByteArray& image)
{
    if (image.size() > AddressableBytes)
        return false;
    QMutexLocker lock(&g_imageMutex);
    Image() = image;
    return true;
}

QByteArray RamImage()
{
    QMutexLocker lock(&g_imageMutex);
    return Image();
}

bool HasRamImage()
{
    QMutexLocker lock(&g_imageMutex);
    return !Image().isEmpty();
}

bool LoadRamImage(UsbDriver& driver, const QByteArray& image)
{
    if (image.isEmpty() || image.size() > AddressableBytes)
        return false;
    const unsigned char holdInReset = 1;
    if (!driver.VendorRequestOut(FirmwareLoadRequest, CpuControlRegister, 0, &holdInReset, 1))
        return false;
    for (int offset = 0; offset < image.size(); offset += ChunkSize) {
        const int length = qMin(ChunkSize, image.size() - offset);
        if (!driver.VendorRequestOut(FirmwareLoadRequest, quint16(offset), 0,
                                     image.constData() + offset, length))
            return false;
    }
    const unsigned char run = 0;
    driver.VendorRequestOut(FirmwareLoadRequest, CpuControlRegister, 0, &run, 1);
    return true;
}

} // namespace EzUsb

bool UsbDriver::LoadRamImage()
{
    return EzUsb::LoadRamImage(*this, EzUsb::RamImage());
}
