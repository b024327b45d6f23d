// The RFCOMM port.
#include "transports/bluetooth/bt_socket.h"

#include "foundation/settings.h"
#include "platform/bluetooth/bluetooth_host.h"
#include "transports/bluetooth/win_bt_scanner.h"

#include <QDebug>

const char* const BTSocket::PasskeySetting = "BluetoothPasskey";
const char* const BTSocket::DefaultPasskey = "9783";

BTSocket::BTSocket() = default;

BTSocket::~BTSocket()
{
    ClosePort();
}

QString BTSocket::Passkey()
{
    return ZSettings()
        .value(QLatin1String(PasskeySetting), QLatin1String(DefaultPasskey))
        .toString();
}

bool BTSocket::OpenPort(const QString& name)
{
    ClosePort();
    BTDeviceRecord record;
    bool found = false;
    {
        const WinBTScanner::DeviceListView view = WinBTScanner::Get()->DeviceList();
        for (const BTDeviceRecord& candidate : view.Records()) {
            if (candidate.name == name) {
                record = candidate;
                found = true;
                break;
            }
        }
    }
    if (!found) {
        qDebug().noquote() << "BTSocket::OpenPort: Could not find device " + name;
        return false;
    }
    const std::shared_ptr<Platform::IBluetoothHost> host = Platform::BluetoothHost();
    if (!record.info.paired) {
        const int result = host->Pair(record.adapter, record.info.address, Passkey());
        qDebug().noquote()
            << QStringLiteral("Authenticating Bluetooth device: %1 (err=%2)").arg(name).arg(result);
        if (result != 0)
            return false;
    }
    int error = 0;
    std::unique_ptr<Platform::IRfcommStream> stream =
        host->ConnectSerial(record.adapter, record.info.address, &error);
    if (!stream) {
        qDebug("Error 0x%08x connecting to bluetooth socket", unsigned(error));
        return false;
    }
    std::lock_guard<std::mutex> lock(m_mutex);
    m_stream = std::move(stream);
    m_portName = name;
    return true;
}

bool BTSocket::IsOpen()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stream != nullptr;
}

void BTSocket::ClosePort()
{
    std::shared_ptr<Platform::IRfcommStream> stream;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        stream.swap(m_stream);
        m_portName.clear();
    }
    // A read blocked on another thread holds its own reference and wakes with a failure.
    if (stream)
        stream->Close();
}

QString BTSocket::PortName()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_portName;
}

std::shared_ptr<Platform::IRfcommStream> BTSocket::Stream()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_stream;
}

bool BTSocket::ReadData(char* buffer, int size, int* actual, int timeoutMs)
{
    Q_UNUSED(timeoutMs);
    if (actual)
        *actual = 0;
    const std::shared_ptr<Platform::IRfcommStream> stream = Stream();
    if (!stream)
        return false;
    const int count = stream->Read(buffer, size);
    if (count < 0)
        return false;
    if (actual)
        *actual = count;
    return true;
}

bool BTSocket::WriteData(const char* data, int length)
{
    const std::shared_ptr<Platform::IRfcommStream> stream = Stream();
    if (!stream)
        return false;
    return stream->Write(data, length) == length;
}
