// Sensor and accessory writers: fixed sequences of sensor commands, flash and burst commands,
// accessory frames and YMODEM blocks, each failure one log line.
#include "firmware/sensor_accessory_writer.h"
#include "backends/dalen_device.h"
#include "backends/pelmor_device.h"
#include "firmware/image/firmware_image.h"
#include "firmware/update_steps.h"
#include "firmware/ymodem.h"
#include "foundation/hex_dump.h"
#include "foundation/settings.h"
#include "platform/little_endian.h"
#include "transports/ble/varnic_ble_driver.h"

#include <QDebug>
#include <QtEndian>

#include <algorithm>

namespace {

constexpr int kSensorPiece = 128;
constexpr int kSensorEraseStep = 32;
constexpr quint8 kAs7262Flash = 1;
constexpr int kAs7262Location = 5;
constexpr int kOwnFlashLocation = 1;
constexpr quint8 kPirrowOk = 0xA5;
constexpr int kPirrowFrame = 17;
constexpr int kPirrowFirst = 0xF200;
constexpr int kPirrowEnd = 0x10000;
constexpr int kPirrowBase = 0xF000;

// The blank words that fill a sensor application up to whole rows of eight words.
int SensorRowPadding(int wordCount)
{
    return wordCount % 8 == 0 ? 0 : 8 - wordCount % 8;
}

} // namespace

const char* const SensorAccessoryWriter::PirrowKeySetting = "PirrowProgramKey";

SensorAccessoryWriter::SensorAccessoryWriter() : m_pirrowKey(PirrowKeyFromSettings()) {}

QByteArray SensorAccessoryWriter::PirrowKeyFromSettings()
{
    ZSettings settings;
    const QByteArray text = settings.value(QLatin1String(PirrowKeySetting)).toString().trimmed().toLatin1();
    const QByteArray key = QByteArray::fromHex(text);
    if (text.isEmpty())
        return QByteArray();
    if (key.size() != 4 || key.toHex().compare(text, Qt::CaseInsensitive) != 0) {
        qDebug("PirrowProgramKey setting is not four hex bytes");
        return QByteArray();
    }
    return key;
}

bool SensorAccessoryWriter::SetError(int code)
{
    return UpdateSteps::KeepWriterError(m_lastError, code);
}

void SensorAccessoryWriter::ReportProgress(int percent)
{
    if (m_progress)
        m_progress(percent);
}

void SensorAccessoryWriter::Sleep(int milliseconds)
{
    UpdateSteps::Sleep(m_sleep, milliseconds);
}

// --- Sensor on the sensor bus ------------------------------------------------------------------

bool SensorAccessoryWriter::SendSensorCommand(int port, const quint8* bytes, int length)
{
    if (m_device)
        return m_device->SensorCommandOut(0, quint16(port), bytes, length);
    return m_dalenDevice && m_dalenDevice->WriteSensorBytes(port, bytes, length);
}

bool SensorAccessoryWriter::ReadSensorReply(int port, quint8* buffer, int length)
{
    int actual = 0;
    // A short reply is as good as none.
    if (m_device)
        return m_device->SensorCommandIn(0, quint16(port), buffer, length, &actual) &&
               actual == length;
    return m_dalenDevice && m_dalenDevice->ReadSensorBytes(port, buffer, length);
}

bool SensorAccessoryWriter::GetSensorVersion(int port, int* major, int* minor, char* mode)
{
    const quint8 request = 0xF2;
    if (!SendSensorCommand(port, &request, 1)) {
        qDebug("Failed to request sensor version");
        return SetError(16);
    }
    quint8 reply[3] = {};
    if (!ReadSensorReply(port, reply, 3)) {
        qDebug("Failed to read sensor version");
        return SetError(16);
    }
    qDebug("Sensor version %d.%d(%c)", reply[1], reply[2], reply[0]);
    if (major)
        *major = reply[1];
    if (minor)
        *minor = reply[2];
    if (mode)
        *mode = char(reply[0]);
    return true;
}

int SensorAccessoryWriter::GetSensorFirmwareStart(int port)
{
    const quint8 request[2] = {0xB7, 0x6E};
    if (!SendSensorCommand(port, request, 2)) {
        qDebug("Failed to request sensor firmware start address");
        return -1;
    }
    quint8 reply[2] = {};
    if (!ReadSensorReply(port, reply, 2)) {
        qDebug("Failed to read sensor firmware start address");
        return -1;
    }
    const int start = qFromLittleEndian<quint16>(reply);
    qDebug("Sensor firmware start address = 0x%x", start);
    return start;
}

bool SensorAccessoryWriter::ReadSensorFlash(int port, int address, int words, quint16* buffer)
{
    const quint8 request[5] = {0xB7, 0xA1, quint8(words), quint8(address & 0xFF),
                               quint8(address >> 8)};
    if (words < 1 || words > 255 || !SendSensorCommand(port, request, 5)) {
        qDebug("Failed to request sensor flash read");
        return SetError(16);
    }
    std::vector<quint8> bytes(size_t(2 * words));
    if (!ReadSensorReply(port, bytes.data(), 2 * words)) {
        qDebug("Failed to read sensor flash");
        return SetError(16);
    }
    for (int i = 0; i < words; ++i)
        buffer[i] = qFromLittleEndian<quint16>(bytes.data() + 2 * i);
    return true;
}

bool SensorAccessoryWriter::WriteSensorFlash(int port, int address, int words, const quint16* data)
{
    const quint8 request[5] = {0xB7, 0x75, quint8(words), quint8(address & 0xFF),
                               quint8(address >> 8)};
    if (words < 1 || words > 255 || !SendSensorCommand(port, request, 5)) {
        qDebug("Failed to request sensor flash write");
        return SetError(16);
    }
    std::vector<quint8> bytes;
    for (int i = 0; i < words; ++i) {
        bytes.push_back(quint8(data[i] & 0xFF));
        bytes.push_back(quint8(data[i] >> 8));
    }
    if (!SendSensorCommand(port, bytes.data(), int(bytes.size()))) {
        qDebug("Failed to write sensor flash");
        return SetError(16);
    }
    return true;
}

bool SensorAccessoryWriter::EraseSensorFlash(int port, int address, int words)
{
    const quint8 request[5] = {0xB7, 0x38, quint8(words), quint8(address & 0xFF),
                               quint8(address >> 8)};
    if (words < 1 || words > 255 || !SendSensorCommand(port, request, 5)) {
        qDebug("Failed to erase sensor flash");
        return SetError(16);
    }
    return true;
}

bool SensorAccessoryWriter::RebootSensor(int port)
{
    const quint8 request[2] = {0xB7, 0xF4};
    if (!SendSensorCommand(port, request, 2)) {
        qDebug("Failed to reboot the sensor");
        return SetError(16);
    }
    return true;
}

bool SensorAccessoryWriter::ReadSensorRange(int port, int count, std::vector<quint16>& words,
                                            const char* failure)
{
    words.assign(size_t(count), 0);
    for (int address = 0; address < count; address += kSensorPiece) {
        const int n = std::min(kSensorPiece, count - address);
        if (!ReadSensorFlash(port, address, n, words.data() + address)) {
            qDebug(failure, address);
            return SetError(16);
        }
    }
    return true;
}

bool SensorAccessoryWriter::WriteFirmwareToSpiSensor(int port)
{
    if (!EnterSensorBootMode(port))
        return false;
    const int start = GetSensorFirmwareStart(port);
    if (start < 0) {
        qDebug("Failed to get main firmware start address");
        return SetError(16);
    }
    std::vector<quint16> image(static_cast<size_t>(m_image.size() / 2));
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = qFromLittleEndian<quint16>(m_image.constData() + 2 * i);
    if (!CheckSensorImage(port, start, image) || !EraseSensorApplication(port, start, image) ||
        !WriteSensorApplication(port, start, image))
        return false;
    qDebug("Successfully wrote firmware to SPI sensor");
    RebootSensor(port);
    return SetError(0);
}

bool SensorAccessoryWriter::EnterSensorBootMode(int port)
{
    int major = 0;
    int minor = 0;
    char mode = 0;
    if (!GetSensorVersion(port, &major, &minor, &mode))
        return false;
    if (mode == 'F') {
        const quint8 request = 0xF3;
        if (!SendSensorCommand(port, &request, 1)) {
            qDebug("Failed to request boot mode");
            return SetError(16);
        }
        Sleep(500);
        if (!GetSensorVersion(port, &major, &minor, &mode))
            return false;
    }
    if (mode != 'B') {
        qDebug("Failed to go into boot mode");
        return SetError(16);
    }
    return true;
}

bool SensorAccessoryWriter::CheckSensorImage(int port, int start,
                                             const std::vector<quint16>& image)
{
    // The image must be an application for this boot loader, and fit the sensor's 16-bit word
    // addresses with its padding, before anything is erased.
    const int wordCount = int(image.size());
    if (m_image.size() < 2 * start + 16 || wordCount + SensorRowPadding(wordCount) > 0x10000 ||
        image[size_t(start + 2)] != 0x0123 || image[size_t(start + 3)] != 0x0ABC) {
        qDebug("Failed to validate new firmware");
        return SetError(6);
    }
    quint16 header[8] = {};
    if (!ReadSensorFlash(port, start, 8, header)) {
        qDebug("Failed to read bootloader header");
        return SetError(6);
    }
    if (image[size_t(start + 6)] != header[6]) {
        qDebug("Failed because file version %d does not match sensor version %d",
               image[size_t(start + 6)], header[6]);
        return SetError(6);
    }
    return true;
}

bool SensorAccessoryWriter::EraseSensorApplication(int port, int start,
                                                   const std::vector<quint16>& image)
{
    const int wordCount = int(image.size());
    for (int address = start; address < wordCount; address += kSensorEraseStep) {
        if (!EraseSensorFlash(port, address, kSensorEraseStep)) {
            qDebug("Failed to erase flash @ addr 0x%x", address);
            return SetError(16);
        }
    }
    std::vector<quint16> flash;
    if (!ReadSensorRange(port, wordCount, flash, "Failed to read flash for blank check @ addr %x"))
        return false;
    for (int address = start; address < wordCount; ++address) {
        if (flash[size_t(address)] != SensorErasedWord) {
            qDebug("Blank check failed at addr 0x%x", address);
            return SetError(5);
        }
    }
    for (int address = 0; address + 32 < start; ++address) {
        if (address == 2 || address == 3)
            continue;
        if (flash[size_t(address)] != image[size_t(address)]) {
            qDebug("Warning: Bootloader differs at flash addr 0x%x (%04x:%04x)", address,
                   flash[size_t(address)], image[size_t(address)]);
            break;
        }
    }
    return true;
}

bool SensorAccessoryWriter::WriteSensorApplication(int port, int start,
                                                   const std::vector<quint16>& image)
{
    const int wordCount = int(image.size());
    for (int address = start; address < wordCount; address += kSensorPiece) {
        const int n = std::min(kSensorPiece, wordCount - address);
        if (!WriteSensorFlash(port, address, n, image.data() + address)) {
            qDebug("Failed to write flash @ addr %x", address);
            return SetError(16);
        }
    }
    const int padding = SensorRowPadding(wordCount);
    if (padding > 0) {
        const std::vector<quint16> blank(size_t(padding), 0xFFFF);
        if (!WriteSensorFlash(port, wordCount, padding, blank.data())) {
            qDebug("Failed to write final flash @ addr %x", wordCount);
            return SetError(16);
        }
    }
    std::vector<quint16> flash;
    if (!ReadSensorRange(port, wordCount, flash, "Failed to read flash for verification @ addr %x"))
        return false;
    for (int address = start; address < wordCount; ++address) {
        if (flash[size_t(address)] != image[size_t(address)]) {
            qDebug("Verify failed at flash addr 0x%x", address);
            return SetError(6);
        }
    }
    return true;
}

// --- Wireless sensor's own firmware --------------------------------------------------------------

QByteArray SensorAccessoryWriter::ModuleImageHeader(const QByteArray& paddedImage)
{
    QByteArray header;
    for (const quint32 word :
         {0xA965E24Du, 0u, quint32(paddedImage.size()), ComplementedWordSum(paddedImage)})
        LittleEndian::Append<quint32>(header, word);
    return header;
}

bool SensorAccessoryWriter::WriteFirmwareToBleModule()
{
    ReportProgress(0);
    if (!m_ble) {
        qDebug("WriteFirmwareToBleModule: No driver specified");
        return SetError(2);
    }
    if (m_image.isEmpty()) {
        qDebug("WriteFirmwareToBleModule: No firmware specified");
        return SetError(3);
    }
    QByteArray image = m_image;
    image.append(QByteArray((4 - image.size() % 4) % 4, '\xFF'));
    const QByteArray transfer = ModuleImageHeader(image) + image;
    const int total = transfer.size();
    const int sectors = (total + 4095) / 4096;
    for (int k = 0; k < sectors; ++k) {
        if (!m_ble->EraseFlash(quint32(k) * 4096, 4096, 0)) {
            qDebug("WriteFirmwareToBleModule: Erase failed at addr 0x%08x", k * 4096);
            m_ble->SetEventHandler(nullptr);
            return SetError(7);
        }
        ReportProgress(k * 10 / sectors);
    }
    const int burst = std::max(1, m_ble->BurstSize(false));
    for (int offset = 0; offset < total;) {
        const int length = std::min(burst, total - offset);
        if (!m_ble->WriteBurst(reinterpret_cast<const std::uint8_t*>(transfer.constData()) + offset,
                               length)) {
            qDebug("Failed to send burst of %d bytes of data to RAM", length);
            m_ble->SetEventHandler(nullptr);
            return false;
        }
        int result = 0;
        if (!m_ble->XferBurstRam(false, kOwnFlashLocation, quint32(offset), length, result)) {
            qDebug("Failed to copy burst of %d bytes of data to flash addr 0x%06d", length, offset);
            m_ble->SetEventHandler(nullptr);
            return false;
        }
        offset += length;
        ReportProgress(10 + int(qint64(offset) * 80 / total));
    }
    // An upgrade command that never reached the device installs nothing: not a success.
    if (!m_ble->DoFirmwareUpgrade(0)) {
        qDebug("WriteFirmwareToBleModule: Failed to start the firmware upgrade");
        return false;
    }
    for (int p = 91; p <= 100; ++p) {
        Sleep(1000);
        ReportProgress(p);
    }
    return true;
}

// --- Pirrow fan accessory -----------------------------------------------------------------------

bool SensorAccessoryWriter::PirrowCommand(quint8* frame, int length)
{
    return m_ble->SendAccessoryCommand(frame, length);
}

bool SensorAccessoryWriter::PirrowSetAddress(int address, const char* failure)
{
    quint8 frame[kPirrowFrame] = {0xC0, quint8(address & 0xFF), quint8(address >> 8)};
    const bool ok = PirrowCommand(frame, kPirrowFrame) && frame[16] == kPirrowOk;
    if (!ok)
        qDebug(failure, frame[16]);
    return ok;
}

bool SensorAccessoryWriter::PirrowPass()
{
    if (!PirrowSetAddress(kPirrowFirst, "WriteFirmwareToPirrow: Failed to set address for erase operation, result=0x%x"))
        return false;
    for (int address = kPirrowFirst; address < kPirrowEnd; address += 512) {
        quint8 frame[kPirrowFrame] = {0xC1};
        const bool ok = PirrowCommand(frame, kPirrowFrame) && frame[16] == kPirrowOk;
        Sleep(100);
        if (!ok) {
            qDebug("WriteFirmwareToPirrow: Failed to erase block at addr 0x%x, result=0x%d", address,
                   frame[16]);
            return false;
        }
    }
    if (!PirrowSetAddress(kPirrowFirst, "WriteFirmwareToPirrow: Failed to set address for blank check operation, result=0x%x"))
        return false;
    for (int address = kPirrowFirst; address < kPirrowEnd; address += 16) {
        quint8 frame[kPirrowFrame] = {0xC3};
        if (!PirrowCommand(frame, kPirrowFrame)) {
            qDebug("WriteFirmwareToPirrow: Failed to read firmware data for blank check at addr 0x%x",
                   address);
            return false;
        }
        if (std::any_of(frame + 1, frame + 17, [](quint8 b) { return b != 0xFF; })) {
            qDebug("WriteFirmwareToPirrow: Failed due to blank check failure at addr 0x%x", address);
            HexDump(frame + 1, 16);
            return false;
        }
    }
    if (!PirrowSetAddress(kPirrowFirst, "WriteFirmwareToPirrow: Failed to set address for program operation, result=0x%x"))
        return false;
    for (int address = kPirrowFirst; address < kPirrowEnd; address += 16) {
        quint8 frame[kPirrowFrame] = {0xC2};
        std::copy_n(reinterpret_cast<const quint8*>(m_image.constData()) + (address - kPirrowBase), 16,
                    frame + 1);
        const bool ok = PirrowCommand(frame, kPirrowFrame) && frame[16] == kPirrowOk;
        if (!ok) {
            qDebug("WriteFirmwareToPirrow: Failed to write firmware data to addr 0x%x, result=0x%d",
                   address, frame[16]);
            return false;
        }
    }
    if (!PirrowSetAddress(kPirrowFirst, "WriteFirmwareToPirrow: Failed to set address for verify operation, result=0x%x"))
        return false;
    for (int address = kPirrowFirst; address < kPirrowEnd; address += 16) {
        quint8 frame[kPirrowFrame] = {0xC3};
        if (!PirrowCommand(frame, kPirrowFrame)) {
            qDebug("WriteFirmwareToPirrow: Failed to read firmware data at addr 0x%x", address);
            return false;
        }
        const quint8* expected = reinterpret_cast<const quint8*>(m_image.constData()) + (address - kPirrowBase);
        if (!std::equal(frame + 1, frame + 17, expected)) {
            qDebug("WriteFirmwareToPirrow: Failed due to validation failure at addr 0x%x", address);
            HexDump(frame + 1, 16);
            HexDump(expected, 16);
            return false;
        }
    }
    return true;
}

bool SensorAccessoryWriter::WriteFirmwareToPirrow()
{
    if (!m_ble) {
        qDebug("WriteFirmwareToPirrow: No driver specified");
        return SetError(2);
    }
    if (m_image.size() != PirrowImageBytes) {
        qDebug("WriteFirmwareToPirrow: Invalid firmware size 0x%x/0x%x", int(m_image.size()),
               PirrowImageBytes);
        return SetError(3);
    }
    // Without the accessory's key the boot loader cannot be entered at all.
    quint8 enter[5] = {0xA7};
    if (m_pirrowKey.size() != 4) {
        qDebug("WriteFirmwareToPirrow: no program-mode key in the setting %s", PirrowKeySetting);
        qDebug("WriteFirmwareToPirrow: Failed to tell device to go into program mode");
        return false;
    }
    std::copy_n(reinterpret_cast<const quint8*>(m_pirrowKey.constData()), 4, enter + 1);
    if (!PirrowCommand(enter, 5)) {
        qDebug("WriteFirmwareToPirrow: Failed to tell device to go into program mode");
        return false;
    }
    quint8 info[kPirrowFrame] = {0xC5};
    if (!PirrowCommand(info, kPirrowFrame) || info[16] != kPirrowOk) {
        qDebug("WriteFirmwareToPirrow: Failed to get boot info, result=0x%x", info[16]);
        return false;
    }
    qDebug("Accessory found: ID=%d, bootloader version=%d.%d", info[1], info[2], info[3]);
    bool written = false;
    for (int pass = 0; pass < 5 && !written; ++pass) {
        qDebug("WriteFirmwareToPirrow: Updating firmware - Pass %d", pass);
        written = PirrowPass();
    }
    if (!written) {
        qDebug("WriteFirmwareToPirrow: Failed to upgrade firmware");
        return false;
    }
    quint8 run[kPirrowFrame] = {0xC4};
    PirrowCommand(run, kPirrowFrame);
    Sleep(500);
    return true;
}

// --- Winsen CO2 module over YMODEM ----------------------------------------------------------------

bool SensorAccessoryWriter::SendYmodemBlock(int block, const QByteArray& data)
{
    const QByteArray header = Ymodem::BlockHeader(block, data.size());
    const quint16 crc = Ymodem::Crc16(data);
    const QByteArray crcBytes = Ymodem::CrcBytes(crc);
    qDebug("Writing ymodem block #%d, crc = 0x%04x", block, quint16((crc >> 8) | (crc << 8)));
    const auto bytes = [](const QByteArray& a) {
        return reinterpret_cast<const std::uint8_t*>(a.constData());
    };
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!m_ble->WriteAccessoryData(bytes(header), header.size())) {
            qDebug("Failed to send ymodem header");
            return false;
        }
        if (!m_ble->WriteAccessoryData(bytes(data), data.size())) {
            qDebug("Failed to send ymodem data");
            return false;
        }
        m_ble->AccessoryClearInput();
        if (!m_ble->WriteAccessoryData(bytes(crcBytes), crcBytes.size())) {
            qDebug("Failed to send ymodem crc");
            return false;
        }
        for (int poll = 0; poll < 20; ++poll) {
            std::uint8_t reply = 0;
            int count = 0;
            const bool read = m_ble->ReadAccessoryReply(&reply, 1, count);
            if (read && count == 1 && reply == quint8(Ymodem::Ack))
                return true;
            if (read && count == 1)
                qDebug("ymodem response 0x%02x (%s)", reply, reply == quint8(Ymodem::Nak) ? "Nak" : "???");
            if (!read || count != 1 || reply == 'C')
                Sleep(100);
        }
    }
    return false;
}

bool SensorAccessoryWriter::WriteFirmwareToCo2Sensor()
{
    if (!m_ble) {
        qDebug("WriteFirmwareToCo2Sensor: No driver specified");
        return SetError(2);
    }
    m_ble->AccessoryClearInput();
    m_ble->SetAccessoryBaud(115200);
    m_ble->AccessorySerialOp5();
    Sleep(1000);
    m_ble->AccessorySerialOp6();
    Sleep(1000);

    int ready = 0;
    for (int poll = 0; poll < 200 && ready < 3; ++poll) {
        std::uint8_t reply[16] = {};
        int count = 0;
        if (m_ble->ReadAccessoryReply(reply, 16, count) && count == 1 && reply[0] == 'C')
            ++ready;
        if (ready < 3)
            Sleep(50);
    }
    if (ready < 3) {
        qDebug("Failed to detect bootloader");
        return false;
    }
    if (!SendYmodemBlock(0, Ymodem::FileBlock("WinsenCO2.bin", m_image.size()))) {
        qDebug("Failed to write ymodem header packet");
        return false;
    }
    QByteArray image = m_image;
    image.append(QByteArray((1024 - image.size() % 1024) % 1024, '\xFF'));
    for (int block = 1; (block - 1) * 1024 < image.size(); ++block) {
        if (!SendYmodemBlock(block, image.mid((block - 1) * 1024, 1024))) {
            qDebug("Failed to write ymodem packet #%d", block);
            return false;
        }
    }
    const std::uint8_t eot[2] = {quint8(Ymodem::Eot), quint8(Ymodem::Eot)};
    if (!m_ble->WriteAccessoryData(eot, 2)) {
        qDebug("Failed to write ymodem eot");
        return false;
    }
    m_ble->SetAccessoryBaud(9600);
    m_ble->AccessorySerialOp5();
    Sleep(1000);
    m_ble->AccessorySerialOp6();
    return true;
}

// --- AS7262 spectral sensor ------------------------------------------------------------------------

bool SensorAccessoryWriter::As7262Fail()
{
    m_ble->SetControl(10, 0);
    m_ble->SetEventHandler(nullptr);
    return false;
}

bool SensorAccessoryWriter::WriteFirmwareToAS7262()
{
    ReportProgress(0);
    if (!m_ble) {
        qDebug("WriteFirmwareToAS7262: No driver specified");
        return SetError(2);
    }
    const int size = m_image.size();
    if (size != As7262ImageBytes) {
        qDebug("WriteFirmwareToAS7262: Invalid firmware size: 0x%x", size);
        return SetError(3);
    }
    if (!m_ble->SetControl(10, 1)) {
        qDebug("WriteFirmwareToAS7262: failed to disable the AS7262");
        return SetError(4);
    }
    Sleep(1000);
    int result = 0;
    m_ble->XferBurstRam(true, kAs7262Location, 0, 256, result);
    for (int i = 0; i < 128; ++i) {
        if (!m_ble->EraseFlash(quint32(i) * 4096, 4096, kAs7262Flash)) {
            qDebug("WriteFirmwareToAS7262: Erase failed at addr 0x%08x", i * 4096);
            As7262Fail();
            return SetError(7);
        }
        ReportProgress(i * 25 / 128);
    }
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(m_image.constData());
    for (int offset = size - 256; offset >= 0; offset -= 256) {
        if (std::all_of(bytes + offset, bytes + offset + 256, [](std::uint8_t b) { return b == 0xFF; }))
            continue;
        if (!m_ble->WriteBurst(bytes + offset, 256)) {
            qDebug("Failed to send burst of %d bytes of data to RAM for flash addr 0x%05x", 256, offset);
            return As7262Fail();
        }
        if (!m_ble->XferBurstRam(false, kAs7262Location, quint32(offset), 256, result)) {
            qDebug("Failed to copy burst of %d bytes of data to flash addr 0x%05x", 256, offset);
            return As7262Fail();
        }
        ReportProgress(25 + int(qint64(size - offset) * 65 / size));
    }
    m_ble->SetControl(10, 0);
    return true;
}

bool SensorAccessoryWriter::DoesAS7262HaveFirmware()
{
    if (!m_ble) {
        qDebug("DoesAS7262HaveFirmware: No driver specified");
        return false;
    }
    if (!m_ble->SetControl(10, 1)) {
        qDebug("DoesAS7262HaveFirmware: Failed to disable the AS7262");
        return false;
    }
    Sleep(1000);
    int result = 0;
    m_ble->XferBurstRam(true, kAs7262Location, 0, 256, result);
    if (!m_ble->XferBurstRam(true, kAs7262Location, 0, 5, result)) {
        qDebug("DoesAS7262HaveFirmware: Failed to read first few bytes of the AS7262 flash");
        m_ble->SetControl(10, 0);
        return false;
    }
    std::uint8_t first[5] = {' ', ' ', ' ', ' ', 0};
    if (!m_ble->ReadBurst(first, 5)) {
        qDebug("DoesAS7262HaveFirmware: Failed to retrieve the block transfer RAM");
        m_ble->SetControl(10, 0);
        return false;
    }
    m_ble->SetControl(10, 0);
    if (first[0] == 'a' && first[1] == 'm' && first[2] == 's')
        return true;
    qDebug("DoesAS7262HaveFirmware: Firmware not detected in flash");
    HexDump(first, 5);
    return false;
}
