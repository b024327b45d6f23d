// Serial ports of the computer through the platform's serial seam.
#include "transports/serial/system_serial_port.h"

#include "platform/allocation_failure.h"
#include "platform/serial/serial_host.h"

#include <QDebug>
#include <QRegularExpression>
#include <algorithm>

namespace {

constexpr int WriteTimeoutMs = 5000;
constexpr int ReceiveChunk = 100;
constexpr int ReceiveTimeoutMs = 100;
constexpr int StopWaitMs = 2000;

// What the system accepts of a line-settings text; false for a text it would refuse.
bool SettingsFromText(const QString& text, Platform::SerialLineSettings& settings)
{
    static const QRegularExpression pattern(
        QStringLiteral("^baud=(\\d+) parity=([NEO]) data=(\\d+) stop=(\\d+)$"));
    const QRegularExpressionMatch match = pattern.match(text);
    if (!match.hasMatch())
        return false;
    settings.baud = match.captured(1).toInt();
    const QChar parity = match.captured(2).at(0);
    settings.parity = parity == QLatin1Char('E')   ? Platform::SerialParity::Even
                      : parity == QLatin1Char('O') ? Platform::SerialParity::Odd
                                                   : Platform::SerialParity::None;
    settings.dataBits = match.captured(3).toInt();
    settings.stopBits = match.captured(4).toInt();
    return settings.baud > 0 && settings.dataBits >= 5 && settings.dataBits <= 8 &&
           (settings.stopBits == 1 || settings.stopBits == 2);
}

} // namespace

SerialPort::SerialPort() = default;

SerialPort::SerialPort(const QString& friendlyName, const QString& portName)
    : m_friendlyName(friendlyName), m_portName(portName)
{
}

SerialPort::~SerialPort()
{
    if (isRunning())
        WaitThread();
    ClosePort();
}

bool SerialPort::Open()
{
    QString name;
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        name = m_portName;
    }
    if (name.isEmpty())
        return false;
    return OpenPort(name);
}

bool SerialPort::OpenPort(const QString& name)
{
    std::unique_ptr<Platform::ISerialLine> line = Platform::SerialHost()->Open(name);
    std::lock_guard<std::mutex> lock(m_portLock);
    m_line = std::move(line);
    m_portName = m_line ? name : QString();
    return m_line != nullptr;
}

bool SerialPort::IsOpen()
{
    std::lock_guard<std::mutex> lock(m_portLock);
    return m_line != nullptr;
}

QString SerialPort::ParamsText(int baud, int parity, int dataBits, int stopBits)
{
    const char parityCode = parity == 1 ? 'E' : parity == 2 ? 'O' : 'N';
    return QString::asprintf("baud=%d parity=%c data=%d stop=%d", baud, parityCode, dataBits,
                             stopBits);
}

bool SerialPort::SetParams(int baud, int parity, int dataBits, int stopBits)
{
    std::lock_guard<std::mutex> lock(m_portLock);
    if (!m_line)
        return false;
    Platform::SerialLineSettings settings;
    if (!SettingsFromText(ParamsText(baud, parity, dataBits, stopBits), settings) ||
        !m_line->Configure(settings)) {
        CloseLocked();
        return false;
    }
    return true;
}

void SerialPort::ClosePort()
{
    std::lock_guard<std::mutex> lock(m_portLock);
    CloseLocked();
}

void SerialPort::CloseLocked()
{
    if (!m_line)
        return;
    m_portName.clear();
    m_line->PurgeRx();
    m_line->PurgeTx();
    m_line.reset();
}

QString SerialPort::PortName()
{
    std::lock_guard<std::mutex> lock(m_portLock);
    return m_portName;
}

void SerialPort::Flush()
{
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_line)
        m_line->Drain();
}

void SerialPort::PurgeRx()
{
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_line)
        m_line->PurgeRx();
}

void SerialPort::PurgeTx()
{
    std::lock_guard<std::mutex> lock(m_portLock);
    if (m_line)
        m_line->PurgeTx();
}

bool SerialPort::ReadData(char* buffer, int size, int* actual, int timeoutMs)
{
    int count = 0;
    bool ok = false;
    {
        std::lock_guard<std::mutex> lock(m_portLock);
        if (m_line) {
            count = m_line->Read(buffer, size, std::max(timeoutMs, 0));
            ok = count >= 0;
            if (!ok) {
                m_lastError = m_line->LastError();
                count = 0;
            }
        }
    }
    // A poll that found nothing gives the device a moment before the caller asks again.
    if (ok && count == 0)
        QThread::msleep(1);
    if (actual)
        *actual = count;
    return ok;
}

bool SerialPort::WriteData(const char* data, int length)
{
    std::lock_guard<std::mutex> lock(m_portLock);
    if (!m_line)
        return false;
    const int written = m_line->Write(data, length, WriteTimeoutMs);
    if (written < 0)
        m_lastError = m_line->LastError();
    return written == length;
}

bool SerialPort::StartThread(ISerialPortEvents* receiver)
{
    m_receiver = receiver;
    m_stop = false;
    start(QThread::InheritPriority);
    return true;
}

bool SerialPort::WaitThread()
{
    m_stop = true;
    wait(StopWaitMs);
    m_receiver = nullptr;
    return true;
}

void SerialPort::run()
{
    Platform::RunReportingAllocationFailure("a serial port's readings", [this] { Receive(); });
}

void SerialPort::Receive()
{
    qDebug().noquote() << "Start Recv Thread on " + PortName();
    char buffer[ReceiveChunk];
    while (!m_stop) {
        int count = 0;
        if (!ReadData(buffer, ReceiveChunk, &count, ReceiveTimeoutMs)) {
            qDebug("Serial thread recv failed: err=%d", m_lastError.load());
            ClosePort();
            if (ISerialPortEvents* receiver = m_receiver.load())
                receiver->OnPortFailed(1);
            return;
        }
        if (count > 0) {
            if (ISerialPortEvents* receiver = m_receiver.load())
                receiver->OnData(buffer, count);
        }
    }
}

QStringList SerialPort::ListComPorts()
{
    QStringList names;
    for (const Platform::SerialPortInfo& port : Platform::SerialHost()->Ports())
        names << port.name;
    std::sort(names.begin(), names.end());
    return names;
}

QString SerialPort::FindDonglePort()
{
    for (const Platform::SerialPortInfo& port : Platform::SerialHost()->Ports()) {
        if (port.hasUsbIds && port.vendorId == DongleVendorId && port.productId == DongleProductId)
            return port.name;
    }
    return QString();
}

QString SerialPort::IdentificationOf(const Platform::SerialPortInfo& info)
{
    constexpr quint16 FtdiVendorId = 0x0403;
    if (info.hasUsbIds && info.vendorId == FtdiVendorId)
        return QString::asprintf("FTDIBUS\\COMPORT&VID_%04X&PID_%04X", info.vendorId,
                                 info.productId);
    if (info.hasUsbIds)
        return QString::asprintf("USB\\VID_%04X&PID_%04X", info.vendorId, info.productId);
    return info.description;
}

std::vector<SerialPortListing> SystemSerialPortSource::ListPorts()
{
    std::vector<SerialPortListing> listings;
    for (const Platform::SerialPortInfo& port : Platform::SerialHost()->Ports())
        listings.push_back({port.name, SerialPort::IdentificationOf(port)});
    return listings;
}

ISerialPort* SystemSerialPortSource::Create(const SerialPortListing& listing)
{
    if (listing.name.isEmpty())
        return nullptr;
    return new SerialPort(listing.identification, listing.name);
}

void SystemSerialPortSource::Destroy(ISerialPort* port)
{
    delete port;
}
