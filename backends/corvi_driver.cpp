#include "backends/corvi_driver.h"

#include "firmware/image/firmware_image.h"
#include "platform/clock.h"
#include "transports/serial/serial_port.h"
#include "transports/serial/usb_to_serial_driver.h"

#include <QDebug>

#include <algorithm>

namespace {

constexpr quint32 kCorviLoadAddress = 0x200;
constexpr int kCorviChunk = 240;
constexpr int kCorviRamSize = 16384;
constexpr int kCorviDivisorByte = 35;

const unsigned char kCorviPatch[118] = {
    0x13, 0xFC, 0x00, 0x4C, 0x00, 0xFF, 0xF1, 0x19, 0x13, 0xFC, 0x00, 0x10, 0x00, 0xFF, 0xF1, 0x05,
    0x13, 0xFC, 0x00, 0xE0, 0x00, 0xFF, 0xF1, 0x09, 0x13, 0xFC, 0x00, 0x00, 0x00, 0xFF, 0xF1, 0x0D,
    0x13, 0xFC, 0x00, 0x19, 0x00, 0xFF, 0xF1, 0x0F, 0x13, 0xFC, 0x00, 0x02, 0x00, 0xFF, 0xF1, 0x0B,
    0x13, 0xFC, 0x00, 0x13, 0x00, 0xFF, 0xF1, 0x01, 0x13, 0xFC, 0x00, 0x17, 0x00, 0xFF, 0xF1, 0x01,
    0x13, 0xFC, 0x00, 0xDD, 0x00, 0xFF, 0xF1, 0x03, 0x13, 0xFC, 0x00, 0x20, 0x00, 0xFF, 0xF1, 0x05,
    0x13, 0xFC, 0x00, 0x30, 0x00, 0xFF, 0xF1, 0x05, 0x13, 0xFC, 0x00, 0x01, 0x00, 0xFF, 0xF1, 0x05,
    0x13, 0xFC, 0x00, 0x04, 0x00, 0xFF, 0xF1, 0x05, 0x26, 0x7C, 0x00, 0x00, 0x00, 0x00, 0x20, 0x7C,
    0x00, 0x08, 0x09, 0xCA, 0x4E, 0xD0};

void CorviLog(const QString& text)
{
    qDebug().noquote() << text;
}

} // namespace

CorviDriver::CorviDriver(ISerialPort* port) : m_port(port), m_sleep(Platform::SleepMs) {}

QByteArray CorviDriver::PatchProgram(bool onAdapter)
{
    QByteArray patch(reinterpret_cast<const char*>(kCorviPatch), sizeof(kCorviPatch));
    patch[kCorviDivisorByte] = static_cast<char>(onAdapter ? 3 : 25);
    return patch;
}

bool CorviDriver::OnAdapter() const
{
    if (m_onAdapter >= 0)
        return m_onAdapter == 1;
    return dynamic_cast<USBToSerialDriver*>(m_port) != nullptr;
}

bool CorviDriver::WriteBytes(const QByteArray& bytes)
{
    return m_port && m_port->WriteData(bytes.constData(), bytes.size());
}

bool CorviDriver::Detect(bool* runsFromRam)
{
    if (runsFromRam)
        *runsFromRam = false;
    if (!m_port)
        return false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        m_port->PurgeRx();
        const char identify = 0x01;
        if (!m_port->WriteData(&identify, 1))
            continue;
        char reply[31] = {};
        int count = 0;
        const bool read = m_port->ReadData(reply, sizeof(reply), &count, 500);
        count = std::max(0, std::min(count, static_cast<int>(sizeof(reply))));
        if (!read && count < 12)
            continue;
        const QByteArray text(reply, count);
        const QString model = QString::fromLatin1(text.left(8)).trimmed();
        const QString memory = QString::fromLatin1(text.mid(12)).trimmed();
        if (model == QLatin1String("Corvii")) {
            if (runsFromRam)
                *runsFromRam = memory == QLatin1String("RAM");
            return true;
        }
    }
    return false;
}

bool CorviDriver::Download(quint32 address, const unsigned char* data, int length)
{
    if (!m_port || (!data && length > 0) || length < 0)
        return false;
    m_port->PurgeRx();
    for (int offset = 0; offset < length;) {
        const int n = std::min(kCorviChunk, length - offset);
        QByteArray header(5, 0);
        header[0] = 0x02;
        header[1] = static_cast<char>(n + 4);
        header[2] = static_cast<char>((address >> 16) & 0xFF);
        header[3] = static_cast<char>((address >> 8) & 0xFF);
        header[4] = static_cast<char>(address & 0xFF);
        unsigned sum = 0;
        for (int i = 1; i < 5; ++i)
            sum += static_cast<unsigned char>(header[i]);
        for (int i = 0; i < n; ++i)
            sum += data[offset + i];
        const char checksum = static_cast<char>(~sum & 0xFF);
        if (!WriteBytes(header) ||
            !m_port->WriteData(reinterpret_cast<const char*>(data + offset), n) ||
            !m_port->WriteData(&checksum, 1))
            return false;
        char echo = 0;
        int count = 0;
        if (!m_port->ReadData(&echo, 1, &count, 500) || count != 1 || echo != checksum)
            return false;
        address += static_cast<quint32>(n);
        offset += n;
    }
    return true;
}

bool CorviDriver::Execute()
{
    return WriteBytes(QByteArray(1, 0x03));
}

bool CorviDriver::Connect()
{
    CorviLog(QStringLiteral("Connecting to Corvi..."));
    if (!m_port)
        return false;
    const bool onAdapter = OnAdapter();
    bool inRam = false;
    if (onAdapter) {
        m_port->SetParams(125000, 0, 8, 1);
        if (Detect(&inRam))
            return true;
    }
    m_port->SetParams(19200, 0, 8, 1);
    if (!Detect(&inRam))
        return false;
    if (inRam)
        return true;

    const QByteArray patch = PatchProgram(onAdapter);
    if (!Download(kCorviLoadAddress, reinterpret_cast<const unsigned char*>(patch.constData()),
                  patch.size())) {
        CorviLog(QStringLiteral("Failed to download Corvi patch code"));
        return false;
    }
    if (!Execute()) {
        CorviLog(QStringLiteral("Failed to execute Corvi patch code"));
        return false;
    }
    if (m_sleep)
        m_sleep(100);
    m_port->SetParams(onAdapter ? 125000 : 19200, 0, 8, 1);
    if (!Detect(&inRam)) {
        CorviLog(QStringLiteral("Failed to detect Corvi after patch code was loaded"));
        return false;
    }

    const QString path = m_firmwareFolder + QStringLiteral("CorviRam.S28");
    FirmwareImage reader;
    QByteArray image(kCorviRamSize, static_cast<char>(0xFF));
    if (!reader.ReadTextImage(path, image, kCorviLoadAddress, kCorviRamSize)) {
        CorviLog(QString::asprintf("Failed to read Corvi firmware at %s: err=%d",
                                   path.toLocal8Bit().constData(), static_cast<int>(reader.Error())));
        return false;
    }
    if (image.isEmpty()) {
        CorviLog(QStringLiteral("Failed: Corvi firmware contains no data"));
        return false;
    }
    if (!Download(kCorviLoadAddress, reinterpret_cast<const unsigned char*>(image.constData()),
                  image.size())) {
        CorviLog(QStringLiteral("Failed to download Corvi firmware"));
        return false;
    }
    if (!Execute()) {
        CorviLog(QStringLiteral("Failed to execute Corvi firmware"));
        return false;
    }
    if (m_sleep)
        m_sleep(1000);
    if (Detect(&inRam) && inRam) {
        CorviLog(QStringLiteral("Corvi successfully connected."));
        return true;
    }
    CorviLog(QStringLiteral("Failed to detect Corvi after loading main firmware"));
    return false;
}

bool CorviDriver::StartSampling()
{
    if (!m_port)
        return false;
    m_port->PurgeRx();
    return WriteBytes(QByteArray(1, 0x21));
}

bool CorviDriver::StopSampling()
{
    return WriteBytes(QByteArray(1, 0x22));
}

bool CorviDriver::SetChannels(int channelGainBits, int digitalModeBits)
{
    QByteArray bytes(3, 0x11);
    bytes[1] = static_cast<char>(channelGainBits & 0xFF);
    bytes[2] = static_cast<char>(digitalModeBits & 0xFF);
    return WriteBytes(bytes);
}

bool CorviDriver::SetTiming(quint32 first, quint32 second, quint16 third, quint8 fourth)
{
    QByteArray bytes(1, 0x12);
    for (quint32 field : {first, second})
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes.append(static_cast<char>((field >> shift) & 0xFF));
    bytes.append(static_cast<char>(third >> 8));
    bytes.append(static_cast<char>(third & 0xFF));
    bytes.append(static_cast<char>(fourth));
    return WriteBytes(bytes);
}

bool CorviDriver::SetTrigger(int channel, int edge, int level)
{
    QByteArray bytes(5, 0x13);
    bytes[1] = static_cast<char>(channel & 0xFF);
    bytes[2] = static_cast<char>(edge & 0xFF);
    bytes[3] = static_cast<char>((level >> 8) & 0xFF);
    bytes[4] = static_cast<char>(level & 0xFF);
    return WriteBytes(bytes);
}

bool CorviDriver::SetRotaryMode(int mode)
{
    QByteArray bytes(2, 0x14);
    bytes[1] = static_cast<char>(mode & 0xFF);
    return WriteBytes(bytes);
}

bool CorviDriver::RequestSample()
{
    return WriteBytes(QByteArray(1, 0x27));
}

bool CorviDriver::ReadData(unsigned char* buffer, int maxLength, int* received, int timeoutMs)
{
    if (received)
        *received = 0;
    if (!m_port)
        return false;
    return m_port->ReadData(reinterpret_cast<char*>(buffer), maxLength, received, timeoutMs);
}
