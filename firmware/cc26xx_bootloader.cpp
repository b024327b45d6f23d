// The CC26xx ROM boot loader's packets over the interface's relay.
#include "firmware/cc26xx_bootloader.h"

#include "backends/pelmor_device.h"

#include <QDebug>

#include <algorithm>
#include <cstring>

namespace {

constexpr quint8 kCcPing = 0x20;
constexpr quint8 kCcDownload = 0x21;
constexpr quint8 kCcGetStatus = 0x23;
constexpr quint8 kCcSendData = 0x24;
constexpr quint8 kCcMemoryRead = 0x2A;
constexpr quint8 kCcBankErase = 0x2C;

void CcLog(const QString& line)
{
    qDebug().noquote() << line;
}

} // namespace

CC26xxBootloader::CC26xxBootloader()
    : m_buffer(new quint8[BufferSize]()), m_device(std::make_unique<PelmorDevice>())
{
}

CC26xxBootloader::~CC26xxBootloader() = default;

void CC26xxBootloader::SetDriver(UsbDriver* driver)
{
    m_driver = driver;
    m_device->SetDriver(driver);
}

quint8 CC26xxBootloader::Checksum(const quint8* bytes, int length)
{
    quint8 sum = 0;
    for (int i = 0; i < length; ++i)
        sum = quint8(sum + bytes[i]);
    return sum;
}

bool CC26xxBootloader::DoCmd(int length, bool expectResponse)
{
    if (!m_driver) {
        CcLog(QStringLiteral("CC26xxBootloader::DoCmd: No driver specified"));
        return false;
    }
    if (length < 0 || length > BufferSize)
        return false;
    if (length > 2)
        m_buffer[1] = Checksum(m_buffer.get() + 2, length - 2);
    if (!m_device->RelayModulePacket(m_buffer.get(), length, expectResponse)) {
        CcLog(QStringLiteral("CC26xxBootloader::DoCmd: Failed to send request"));
        return false;
    }
    m_responseLength = 0;
    if (!expectResponse)
        return true;
    int got = 0;
    if (!m_device->ReadModuleReply(m_buffer.get(), BufferSize, &got)) {
        CcLog(QStringLiteral("CC26xxBootloader::DoCmd: Failed to read response"));
        return false;
    }
    m_responseLength = std::max(0, std::min(got, BufferSize));
    if (m_responseLength >= 3) {
        const quint8 computed = Checksum(m_buffer.get() + 2, m_responseLength - 2);
        if (computed != m_buffer[1]) {
            CcLog(QString::asprintf("CC26xxBootloader::DoCmd: Checksum failed: %04x/%04x",
                                    unsigned(computed), unsigned(m_buffer[1])));
            return false;
        }
    }
    return true;
}

int CC26xxBootloader::PutCommand(quint8 command, int dataBytes)
{
    const int size = 3 + dataBytes;
    m_buffer[0] = quint8(size);
    m_buffer[1] = 0;
    m_buffer[2] = command;
    return size;
}

void CC26xxBootloader::PutBigEndian(int offset, quint32 value)
{
    for (int i = 0; i < 4; ++i)
        m_buffer[offset + i] = quint8(value >> (24 - 8 * i));
}

bool CC26xxBootloader::Sync()
{
    m_buffer[0] = 0x55;
    m_buffer[1] = 0x55;
    return DoCmd(2, false);
}

bool CC26xxBootloader::Ping()
{
    return DoCmd(PutCommand(kCcPing, 0), false);
}

bool CC26xxBootloader::Download(quint32 address, quint32 size)
{
    const int length = PutCommand(kCcDownload, 8);
    PutBigEndian(3, address);
    PutBigEndian(7, size);
    return DoCmd(length, false);
}

bool CC26xxBootloader::SendData(const quint8* data, int n)
{
    if (n < 0 || n > MostDataBytes || (n > 0 && !data))
        return false;
    const int length = PutCommand(kCcSendData, n);
    if (n > 0)
        std::memcpy(m_buffer.get() + 3, data, std::size_t(n));
    return DoCmd(length, false);
}

bool CC26xxBootloader::BankErase()
{
    return DoCmd(PutCommand(kCcBankErase, 0), false);
}

int CC26xxBootloader::GetStatus()
{
    if (!DoCmd(PutCommand(kCcGetStatus, 0), true) || m_responseLength <= 2)
        return -1;
    return m_buffer[2];
}

bool CC26xxBootloader::MemoryRead(quint32 address, int n, quint8* buffer)
{
    if (n < 1 || n > MostDataBytes || !buffer)
        return false;
    const int length = PutCommand(kCcMemoryRead, 6);
    PutBigEndian(3, address);
    m_buffer[7] = 0x00;
    m_buffer[8] = quint8(n);
    if (!DoCmd(length, true) || m_responseLength < n + 2)
        return false;
    std::memcpy(buffer, m_buffer.get() + 2, std::size_t(n));
    return true;
}
