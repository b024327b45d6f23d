// The writers that program a part of a sensor-bus interface through its boot loader's requests.
// Every writer checks its binding and the image size before the first erase or write, and
// ends at the first failed step with that step's error code.
#include "firmware/pelmor_programmer.h"

#include "backends/pelmor_device.h"
#include "firmware/image/firmware_image.h"
#include "firmware/sensor_accessory_writer.h"
#include "firmware/update_steps.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

// Storage and flash addresses are 24 bits wide in the service requests.
constexpr qint64 kProgAddressSpace = 0x1000000;

int ProgPercent(qint64 done, qint64 total, int from, int span)
{
    return total > 0 ? from + int(done * span / total) : from;
}

QByteArray ProgHex(const char* data, int length)
{
    return QByteArray(data, length).toHex(' ');
}

// Stores a 32-bit little-endian word of an image header in place. The bound is checked here,
// where the store is: a word that would reach past the image is not written.
void ProgStoreWord(QByteArray& image, int offset, quint32 value)
{
    if (offset < 0 || offset > image.size() - 4)
        return;
    uchar bytes[4];
    qToLittleEndian(value, bytes);
    image.replace(offset, 4, reinterpret_cast<const char*>(bytes), 4);
}

} // namespace

PelmorProgrammer::PelmorProgrammer() : m_sensorWriter(std::make_unique<SensorAccessoryWriter>()) {}

PelmorProgrammer::~PelmorProgrammer() = default;

void PelmorProgrammer::SetImage(const FirmwareImage& image)
{
    SetImageData(image.Data(), image.BankFlags());
}

void PelmorProgrammer::SetImageData(const QByteArray& data, quint32 bankFlags)
{
    m_image = data;
    m_bankFlags = bankFlags;
}

bool PelmorProgrammer::SetError(qint32 code)
{
    return UpdateSteps::KeepWriterError(m_lastError, code);
}

void PelmorProgrammer::ReportProgress(int percent)
{
    Progress.Raise(percent);
}

void PelmorProgrammer::Sleep(int milliseconds)
{
    UpdateSteps::Sleep(m_sleep, milliseconds);
}

void PelmorProgrammer::PadTo(int multiple)
{
    const int remainder = m_image.size() % multiple;
    if (remainder != 0)
        m_image.append(QByteArray(multiple - remainder, char(0xFF)));
}

// Reads a block back into a buffer pre-set to 0xFF (storage, or device memory) and compares.
bool PelmorProgrammer::ReadBack(bool fromMemory, quint32 address, const char* expected,
                                int length)
{
    QByteArray read(length, char(0xFF));
    int got = 0;
    const bool ok = fromMemory ? m_device->ReadMemory(address, read.data(), length, &got)
                               : m_device->ReadStorage4(address, read.data(), length, &got);
    if (!ok)
        return SetError(ReadBackFailed);
    if (std::memcmp(read.constData(), expected, std::size_t(length)) != 0)
        return SetError(VerifyFailed);
    return true;
}

bool PelmorProgrammer::BlankCheckedStorageChunk(quint32 offset, int length)
{
    QByteArray read(length, '\0');
    int got = 0;
    if (!m_device->ReadStorage4(offset, read.data(), length, &got) || got != length)
        return SetError(ReadBackFailed);
    if (read.count(char(0xFF)) != length)
        return SetError(NotBlank);
    if (!m_device->WriteStorage5(offset, m_image.constData() + offset, length))
        return SetError(ProgramFailed);
    return ReadBack(false, offset, m_image.constData() + offset, length);
}

bool PelmorProgrammer::ZeroConfigArea()
{
    const QByteArray zeros(4096, '\0');
    for (quint32 address = 0x1C000; address < 0x20000; address += 0x1000) {
        if (!m_device->WriteConfigEeprom(address, zeros.constData(), zeros.size()))
            return false;
    }
    return true;
}

bool PelmorProgrammer::ClearConfigArea()
{
    if (!m_device)
        return SetError(NoDevice);
    return SetError(ZeroConfigArea() ? NoError : WriteFailed);
}

bool PelmorProgrammer::WriteProgramStorage()
{
    if (!m_device)
        return SetError(NoDevice);
    const qint64 size = m_image.size();
    if (size < 1 || size > kProgAddressSpace)
        return SetError(BadImageSize);

    ReportProgress(5);
    m_device->ShowText(0, "Erasing");
    if (!m_device->EraseStorage())
        return SetError(EraseFailed);
    bool erased = false;
    for (int round = 0; round < 40 && !erased; ++round) {
        m_device->ShowText(16, QByteArray::number(round * 100 / 14) + "%  ");
        quint8 first = 0;
        quint8 second = 0;
        int got = 0;
        const bool readFirst = m_device->ReadStorage4(0, &first, 1, &got);
        const bool readSecond = m_device->ReadStorage4(0, &second, 1, &got);
        erased = readFirst && readSecond && first == 0xFF && second == 0xFF;
        if (!erased) {
            Sleep(500);
            ReportProgress(5 + round);
        }
    }
    if (!erased)
        return SetError(TimedOut);
    if (!ZeroConfigArea())
        return SetError(ConfigClearFailed);

    ReportProgress(25);
    m_device->ShowText(0, "Program");
    for (qint64 offset = 0; offset < size;) {
        // Eight banks carry flags; what lies beyond them is never written.
        const qint64 bank = offset / 16384;
        if (bank >= 8 || !(m_bankFlags & (1u << bank))) {
            offset += 16384;
            continue;
        }
        m_device->ShowText(16, QByteArray::number(offset * 100 / size) + "%  ");
        const int chunk = int(std::min<qint64>(4096, size - offset));
        if (!BlankCheckedStorageChunk(quint32(offset), chunk))
            return false;
        ReportProgress(ProgPercent(offset, size, 25, 75));
        offset += chunk;
    }
    ReportProgress(100);
    m_device->ShowText(0, "Success!");
    m_device->ShowText(16, "     ");
    return SetError(NoError);
}

bool PelmorProgrammer::WriteInterfaceFlash()
{
    constexpr quint32 base = 0x3000;
    if (!m_device)
        return SetError(NoDevice);
    const qint64 size = m_image.size();
    if (size <= 256 || base + size > kProgAddressSpace)
        return SetError(BadImageSize);

    // The header holds the size and the complement of the byte sum taken with its sum field 0.
    ProgStoreWord(m_image, 64, 0);
    ProgStoreWord(m_image, 68, quint32(size));
    quint32 sum = 0;
    for (int i = 0; i < int(size); ++i)
        sum += quint8(m_image[i]);
    ProgStoreWord(m_image, 64, ~sum);

    ReportProgress(0);
    const qint64 rounded = (size + 4095) / 4096 * 4096;
    for (qint64 address = base; address < base + rounded; address += 4096) {
        if (!m_device->EraseStorageAt(quint32(address)))
            return SetError(EraseFailed);
        ReportProgress(ProgPercent(address - base, rounded, 0, 25));
    }

    PadTo(256);
    const qint64 padded = m_image.size();
    for (qint64 address = base; address < base + padded; address += 256) {
        const char* block = m_image.constData() + (address - base);
        if (!m_device->WriteStorage5(quint32(address), block, 256))
            return SetError(ProgramFailed);
        if (!ReadBack(false, quint32(address), block, 256))
            return false;
        ReportProgress(ProgPercent(address - base, padded, 25, 75));
    }
    m_device->RunAt(0);
    ReportProgress(100);
    return SetError(NoError);
}

void PelmorProgrammer::KeepAlive(bool keepAlive)
{
    if (keepAlive)
        m_device->VendorRequestOut(0, 0, 0, nullptr, 0);
}

bool PelmorProgrammer::WriteMarkedFlash(bool keepAlive)
{
    constexpr quint32 base = 0x6000;
    constexpr int markerWord = 256;
    if (!m_device)
        return SetError(NoDevice);
    if (m_image.size() <= 256 || base + qint64(m_image.size()) > kProgAddressSpace)
        return SetError(BadImageSize);

    // The marker words lie at 1024..1035: a shorter image grows to hold them.
    PadTo(4);
    if (m_image.size() < 4 * (markerWord + 3))
        m_image.append(QByteArray(4 * (markerWord + 3) - m_image.size(), char(0xFF)));
    ProgStoreWord(m_image, 4 * markerWord, 0xF00DFACE);
    ProgStoreWord(m_image, 4 * (markerWord + 1), quint32(m_image.size()));
    ProgStoreWord(m_image, 4 * (markerWord + 2), 0);
    // ComplementedWordSum is ~sum, so its increment is the negated sum.
    ProgStoreWord(m_image, 4 * (markerWord + 2), ComplementedWordSum(m_image) + 1);

    ReportProgress(0);
    // The transfer goes in whole kilobytes; the padding lies beyond the marked size, so the
    // image itself stays as marked and a second run writes the same bytes.
    QByteArray transfer = m_image;
    if (transfer.size() % 1024)
        transfer.append(QByteArray(1024 - transfer.size() % 1024, char(0xFF)));
    m_device->Restart(int(m_restartMode));

    const qint64 padded = transfer.size();
    bool ok = true;
    for (qint64 address = base; ok && address < base + padded; address += 1024) {
        const char* block = transfer.constData() + (address - base);
        KeepAlive(keepAlive);
        if (!m_device->WriteMemory(quint32(address), block, 1024)) {
            ok = SetError(ProgramFailed);
            break;
        }
        KeepAlive(keepAlive);
        ok = ReadBack(true, quint32(address), block, 1024);
        if (ok)
            ReportProgress(ProgPercent(address - base, padded, 25, 75));
    }
    m_device->VendorRequestOut(0, 0, 0, nullptr, 0);
    m_device->Restart(0);
    if (!ok)
        return false;
    m_device->RunAt(0);
    ReportProgress(100);
    return SetError(NoError);
}

bool PelmorProgrammer::WriteFirmwareToUsbBridge()
{
    constexpr quint32 base = 0x2000;
    if (!m_device) {
        qDebug().noquote() << "WriteFirmwareToUsbBridge: No driver specified";
        return SetError(NoDevice);
    }
    if (m_image.isEmpty()) {
        qDebug().noquote() << "WriteFirmwareToUsbBridge: No firmware specified";
        return SetError(BadImageSize);
    }
    if (base + qint64(m_image.size()) > kProgAddressSpace)
        return SetError(BadImageSize);

    PadTo(256);
    const qint64 padded = m_image.size();
    ProgStoreWord(m_image, 192, 0);
    ProgStoreWord(m_image, 196, quint32(padded));
    ProgStoreWord(m_image, 192, ComplementedWordSum(m_image));

    ReportProgress(0);
    const qint64 rounded = (padded + 4095) / 4096 * 4096;
    for (qint64 address = base; address < base + rounded; address += 4096) {
        if (!m_device->EraseStorageAt(quint32(address))) {
            qDebug().noquote() << QString::asprintf(
                "WriteFirmwareToUsbBridge: Erase failed at addr=%08x", unsigned(address));
            return SetError(EraseFailed);
        }
        ReportProgress(ProgPercent(address - base, rounded, 0, 25));
    }
    for (qint64 address = base; address < base + padded; address += 256) {
        const char* block = m_image.constData() + (address - base);
        if (!m_device->WriteStorage5(quint32(address), block, 256)) {
            qDebug().noquote() << QString::asprintf(
                "WriteFirmwareToUsbBridge: Program failed at addr=%08x", unsigned(address));
            return SetError(ProgramFailed);
        }
        QByteArray read(256, char(0xFF));
        int got = 0;
        if (!m_device->ReadMemory(quint32(address), read.data(), 256, &got)) {
            qDebug().noquote() << QString::asprintf(
                "WriteFirmwareToUsbBridge: Read failed at addr=%08x", unsigned(address));
            return SetError(ReadBackFailed);
        }
        if (std::memcmp(read.constData(), block, 256) != 0) {
            qDebug().noquote() << QString::asprintf(
                "WriteFirmwareToUsbBridge: Verify failed at addr=%08x", unsigned(address));
            qDebug().noquote() << ProgHex(block, 256);
            qDebug().noquote() << ProgHex(read.constData(), 256);
            return SetError(VerifyFailed);
        }
        ReportProgress(ProgPercent(address - base, padded, 25, 75));
    }
    m_device->RunAt(0);
    ReportProgress(100);
    return SetError(NoError);
}

bool PelmorProgrammer::WriteConfigEepromImage()
{
    constexpr qint64 firmwareStart = 0x18000;
    if (!m_device)
        return SetError(NoDevice);
    const qint64 size = m_image.size();
    // The firmware is the part from 0x18000 on: an image that ends before it holds none.
    if (size <= firmwareStart || size > 0x2FFFF)
        return SetError(BadImageSize);

    ReportProgress(0);
    for (qint64 offset = firmwareStart; offset < size;) {
        const int chunk = int(std::min<qint64>(4096, size - offset));
        const char* block = m_image.constData() + offset;
        if (!m_device->WriteConfigEeprom(quint32(offset), block, chunk))
            return SetError(ProgramFailed);
        QByteArray read(chunk, char(0xFF));
        int got = 0;
        if (!m_device->ReadConfigEeprom(quint32(offset), read.data(), chunk, &got))
            return SetError(ReadBackFailed);
        if (std::memcmp(read.constData(), block, std::size_t(chunk)) != 0)
            return SetError(VerifyFailed);
        ReportProgress(ProgPercent(offset - firmwareStart, size - firmwareStart, 0, 95));
        offset += chunk;
    }
    if (!m_device->CopyImage(0x100000, 0x18000, 0x18000))
        return SetError(EraseFailed);
    ReportProgress(100);
    return SetError(NoError);
}

bool PelmorProgrammer::LoadUsbRam()
{
    if (!m_device)
        return SetError(NoDevice);
    if (m_image.isEmpty() || m_image.size() > 8192)
        return SetError(BadImageSize);
    if (!m_device->SetCpuReset(true))
        return SetError(WriteFailed);
    for (int offset = 0; offset < m_image.size(); offset += 1008) {
        const int chunk = std::min(1008, m_image.size() - offset);
        if (!m_device->WriteMemory(quint32(offset), m_image.constData() + offset, chunk))
            return SetError(WriteFailed);
    }
    m_device->SetCpuReset(false);
    return SetError(NoError);
}

bool PelmorProgrammer::WriteUsbBootEeprom()
{
    if (!m_device)
        return SetError(NoDevice);
    if (m_image.isEmpty() || m_image.size() > 0xFFFF)
        return SetError(BadImageSize);
    SetError(NoError);

    // Header (its first byte becomes the load marker last), records of at most 512 bytes, and
    // the end record that writes 0 to the CPU control register, releasing the 8051.
    QByteArray buffer(7, '\0');
    for (int offset = 0; offset < m_image.size(); offset += 512) {
        const int length = std::min(512, m_image.size() - offset);
        buffer.append(char(length >> 8)).append(char(length & 0xFF));
        buffer.append(char(offset >> 8)).append(char(offset & 0xFF));
        buffer.append(m_image.mid(offset, length));
    }
    buffer.append(char(0x80)).append(char(0x01)).append(char(0x7F)).append(char(0x92));
    buffer.append(QByteArray(8, '\0'));
    // The final check reads 32 bytes: a shorter load is followed by zeros the loader never
    // reaches.
    if (buffer.size() < 32)
        buffer.append(QByteArray(32 - buffer.size(), '\0'));
    // EEPROM offsets are 16 bits: a load beyond them would wrap onto its own header.
    if (buffer.size() > 0x10000)
        return SetError(BadImageSize);

    for (int offset = 0; offset < buffer.size(); offset += 32) {
        const int length = std::min(32, buffer.size() - offset);
        if (!m_device->WriteBootEeprom(quint16(offset), buffer.constData() + offset, length))
            return SetError(WriteFailed);
    }
    Sleep(100);
    for (int offset = 0; offset < buffer.size(); offset += 32) {
        const int length = std::min(32, buffer.size() - offset);
        QByteArray read(length, '\0');
        int got = 0;
        if (!m_device->ReadBootEeprom(quint16(offset), read.data(), length, &got) ||
            got != length || read != buffer.mid(offset, length))
            return SetError(VerifyFailed);
    }
    Sleep(100);
    const char marker = char(0xB2);
    if (!m_device->WriteBootEeprom(0, &marker, 1))
        return SetError(VerifyFailed);
    buffer[0] = marker;
    Sleep(100);
    QByteArray head(32, '\0');
    int got = 0;
    if (!m_device->ReadBootEeprom(0, head.data(), 32, &got) || got != 32 ||
        head != buffer.left(32))
        return SetError(VerifyFailed);
    return true;
}

bool PelmorProgrammer::WriteFlashRows()
{
    constexpr int rowBytes = 288;
    constexpr int firstRow = 96;
    if (!m_device)
        return SetError(NoDevice);
    const qint64 size = m_image.size();
    if (size <= 256)
        return SetError(BadImageSize);

    ReportProgress(0);
    const int rows = int(size / rowBytes);
    for (int i = firstRow; i < firstRow + rows; ++i) {
        const char* row = m_image.constData() + qint64(i - firstRow) * rowBytes;
        if (!m_device->WriteImageStream(quint16(i / 256), quint16(i % 256), row, rowBytes))
            return SetError(ProgramFailed);
        ReportProgress(25 + int(qint64(i - firstRow) * 21600 / size));
    }
    if (!m_device->IsImageReady())
        return SetError(VerifyFailed);
    m_device->RunAt(0);
    ReportProgress(100);
    return SetError(NoError);
}

// --- Parts behind another device ---------------------------------------------------------------

SensorAccessoryWriter& PelmorProgrammer::BoundSensorWriter()
{
    SensorAccessoryWriter& writer = *m_sensorWriter;
    writer.SetImageData(m_image);
    writer.SetDevice(m_device);
    writer.SetDalenDevice(m_dalenDevice);
    writer.SetBleDriver(m_bleDriver);
    writer.SetProgressHandler([this](int percent) { ReportProgress(percent); });
    writer.SetSleep([this](int milliseconds) { Sleep(milliseconds); });
    // Writers that fail without a code leave the last one as it was.
    writer.RestoreError(m_lastError);
    return writer;
}

template <typename Result>
Result PelmorProgrammer::KeepSensorError(Result result)
{
    m_lastError = m_sensorWriter->LastError();
    return result;
}

bool PelmorProgrammer::WriteFirmwareToSpiSensor(int port)
{
    return KeepSensorError(BoundSensorWriter().WriteFirmwareToSpiSensor(port));
}

bool PelmorProgrammer::GetSensorVersion(int port, int* major, int* minor, char* mode)
{
    return KeepSensorError(BoundSensorWriter().GetSensorVersion(port, major, minor, mode));
}

int PelmorProgrammer::GetSensorFirmwareStart(int port)
{
    return KeepSensorError(BoundSensorWriter().GetSensorFirmwareStart(port));
}

bool PelmorProgrammer::WriteFirmwareToBleModule()
{
    return KeepSensorError(BoundSensorWriter().WriteFirmwareToBleModule());
}

bool PelmorProgrammer::WriteFirmwareToPirrow()
{
    return KeepSensorError(BoundSensorWriter().WriteFirmwareToPirrow());
}

bool PelmorProgrammer::WriteFirmwareToCo2Sensor()
{
    return KeepSensorError(BoundSensorWriter().WriteFirmwareToCo2Sensor());
}

bool PelmorProgrammer::WriteFirmwareToAS7262()
{
    return KeepSensorError(BoundSensorWriter().WriteFirmwareToAS7262());
}

