// Any local process can reach the loopback ports, so the server accepts the event connection
// only from a process of its own user, and only one at a time, and connects its requests only
// to a listener of its own user; peers are told apart through the kernel's socket table.
#include "bridge/win_ble_server.h"

#include "bridge/win_ble_device.h"
#include "bridge/win_ble_scanner.h"
#include "datasheets/datasheet_strings.h"
#include "foundation/locale_settings.h"
#include "platform/ble/ble_host.h"
#include "platform/process/loopback_peer.h"
#include "transports/blebase/win_ble_message.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimerEvent>

// Turns the events of one connected device into frames for the main program.
class WinBLEServer::WinBLEServerDriver : public IBLEDeviceEvents {
public:
    WinBLEServerDriver(const QString& key, WinBLEServer* server) : m_key(key), m_server(server) {}
    ~WinBLEServerDriver() override { m_server = nullptr; }

    void OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length) override
    {
        const QByteArray bytes(reinterpret_cast<const char*>(data), qMax(0, length));
        Forward(WinBLEMessage::EncodeData(m_key, std::int32_t(characteristicId), bytes,
                                          bytes.size()));
    }
    void OnDeviceLost(int code, int) override
    {
        Forward(WinBLEMessage::EncodeDeviceLost(m_key, code));
    }
    void OnError(int code, int detail) override
    {
        Forward(WinBLEMessage::EncodeError(m_key, code, detail));
    }
    void OnDisconnected(int reason) override
    {
        Forward(WinBLEMessage::EncodeDisconnected(m_key, reason));
    }

private:
    // Only a device still listed reports. The lookup takes no share: a share dropped here,
    // inside the device's own callback, could be its last.
    void Forward(const QByteArray& frame)
    {
        if (m_server && m_server->m_scanner->Lists(m_key))
            emit m_server->SendDataSignal(frame);
    }

    QString m_key;
    WinBLEServer* m_server;
};

WinBLEServer::WinBLEServer(std::shared_ptr<Platform::IBleHost> host)
    : m_thread(std::make_unique<QThread>()), m_reader(std::make_unique<BridgeFrameReader>()),
      m_scanner(std::make_unique<WinBLEScanner>(std::move(host)))
{
    connect(m_thread.get(), &QThread::finished, this, &WinBLEServer::CloseSockets,
            Qt::DirectConnection);
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(1);
    connect(m_server, &QTcpServer::newConnection, this, &WinBLEServer::NewConnection);
    m_input = new QTcpSocket(this);
    m_input->setReadBufferSize(WinBLEMessage::SocketReadBufferBytes);
    connect(m_input, &QTcpSocket::connected, this, &WinBLEServer::OnInputConnected);
    connect(this, &WinBLEServer::SendDataSignal, this, &WinBLEServer::SendDataSlot);
    moveToThread(m_thread.get());
    m_thread->start();
    QMetaObject::invokeMethod(this, &WinBLEServer::Start, Qt::BlockingQueuedConnection);
}

WinBLEServer::~WinBLEServer()
{
    QMetaObject::invokeMethod(this, [this] {
        if (m_scanTimerId != -1)
            killTimer(m_scanTimerId);
        m_scanTimerId = -1;
    }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
    // Devices go before the sockets' owner: their receivers send through this server, and look
    // the scanner up while they do, so the devices leave while the scanner is still there.
    m_scanner->RemoveDevices(nullptr);
    m_scanner.reset();
}

void WinBLEServer::Start()
{
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), WinBLEMessage::EventPort()))
        qDebug("WinBLEServer: cannot listen on port %d: %s", WinBLEMessage::EventPort(),
               qPrintable(m_server->errorString()));
}

void WinBLEServer::NewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const bool busy = m_output && m_output->state() == QAbstractSocket::ConnectedState;
        const bool ours = Platform::ConnectionPeerIsOurUser(socket->localPort(), socket->peerPort());
        if (busy || !ours) {
            qDebug("WinBLEServer: refused a connection on port %d from port %d: %s",
                   WinBLEMessage::EventPort(), socket->peerPort(),
                   busy ? "the main program is already connected" : "another user's process");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        if (m_output)
            m_output->deleteLater();
        m_output = socket;
        // Nothing is ever sent to the bridge on this connection: whatever a peer writes into it
        // is dropped as it comes, so it costs no memory, and the socket keeps reading, so it
        // still sees the main program close it.
        m_output->setReadBufferSize(WinBLEMessage::SocketReadBufferBytes);
        connect(m_output, &QTcpSocket::readyRead, this, &WinBLEServer::DropEventInput);
        connect(m_output, &QTcpSocket::bytesWritten, this, &WinBLEServer::OnEventsWritten);
        m_holdingRequests = false;
        m_input->abort();
        m_reader = std::make_unique<BridgeFrameReader>();
        m_input->connectToHost(QHostAddress(QHostAddress::LocalHost), WinBLEMessage::RequestPort(),
                               QIODevice::ReadWrite);
    }
}

void WinBLEServer::OnInputConnected()
{
    if (!Platform::ListenerIsOurUser(WinBLEMessage::RequestPort())) {
        qDebug("WinBLEServer: refused the request connection: port %d is another user's",
               WinBLEMessage::RequestPort());
        m_input->abort();
        return;
    }
    connect(m_input, &QTcpSocket::readyRead, this, &WinBLEServer::ReadReady, Qt::UniqueConnection);
}

void WinBLEServer::ReadReady()
{
    while (m_input->bytesAvailable() > 0) {
        // The socket reads no more than its buffer holds, so held requests stay with the peer.
        if (UnsentBytes() > MostUnsentReplyBytes) {
            if (!m_holdingRequests)
                qDebug("WinBLEServer: %lld bytes wait for the main program to read them; "
                       "requests wait until it does",
                       static_cast<long long>(UnsentBytes()));
            m_holdingRequests = true;
            return;
        }
        const QByteArray bytes = m_input->readAll();
        if (m_reader->IsBroken())
            return;
        if (!m_reader->Feed(bytes, [this](const QByteArray& frame) { HandleMessage(frame); })) {
            qDebug("WinBLEServer: closed the request connection: frame length %u is out of range",
                   m_reader->BadLength());
            m_input->abort();
            return;
        }
    }
}

void WinBLEServer::DropEventInput()
{
    auto* socket = qobject_cast<QTcpSocket*>(sender());
    if (socket)
        socket->skip(socket->bytesAvailable());
}

void WinBLEServer::OnEventsWritten()
{
    if (!m_holdingRequests || UnsentBytes() > MostUnsentReplyBytes / 2)
        return;
    m_holdingRequests = false;
    ReadReady();
}

void WinBLEServer::SendDataSlot(const QByteArray& frame)
{
    Write(frame);
}

qint64 WinBLEServer::UnsentBytes() const
{
    return m_output ? m_output->bytesToWrite() : 0;
}

void WinBLEServer::Write(const QByteArray& frame)
{
    if (!m_output || m_output->state() != QAbstractSocket::ConnectedState)
        return;
    if (UnsentBytes() + frame.size() > MostUnsentBytes) {
        qDebug("WinBLEServer: closed both connections: the main program left %lld bytes unread",
               static_cast<long long>(UnsentBytes()));
        m_output->abort();
        m_input->abort();
        m_holdingRequests = false;
        return;
    }
    m_output->write(frame);
}

void WinBLEServer::CloseSockets()
{
    m_server->close();
    m_input->abort();
    if (m_output)
        m_output->abort();
}

void WinBLEServer::HandleMessage(const QByteArray& frame)
{
    bool reply = true;
    bool result = false;
    QString key;
    switch (WinBLEMessage::FrameId(frame)) {
    case WinBLEMessage::StartScan:
        // A second start must not leave the first tick running unseen.
        if (m_scanTimerId != -1)
            killTimer(m_scanTimerId);
        m_scanTimerId = startTimer(ScanTickMs, Qt::CoarseTimer);
        result = m_scanner->StartScan();
        break;
    case WinBLEMessage::StopScan:
        if (m_scanTimerId != -1) {
            killTimer(m_scanTimerId);
            m_scanTimerId = -1;
        }
        result = m_scanner->StopScan();
        break;
    case WinBLEMessage::Connect: {
        key = WinBLEMessage::DecodeConnect(frame);
        const BleDeviceRef found = m_scanner->FindDevice(key);
        auto* device = static_cast<WinBLEDevice*>(found.get());
        if (!device)
            break;
        if (device->IsConnected()) {
            result = true;
            break;
        }
        result = device->Connect(ConnectTimeoutMs);
        if (result)
            device->InstallOwnedHandler(std::make_unique<WinBLEServerDriver>(key, this));
        break;
    }
    case WinBLEMessage::Disconnect: {
        key = WinBLEMessage::DecodeDisconnect(frame);
        if (const BleDeviceRef device = m_scanner->FindDevice(key))
            result = device->Disconnect();
        break;
    }
    case WinBLEMessage::SetNotify: {
        std::int32_t id = 0;
        bool on = false;
        WinBLEMessage::DecodeSetNotify(frame, key, id, on);
        if (const BleDeviceRef device = m_scanner->FindDevice(key))
            device->SetNotify(std::uint32_t(id), on);
        result = true;
        break;
    }
    case WinBLEMessage::Write: {
        std::int32_t id = 0;
        std::int32_t size = 0;
        QByteArray data;
        WinBLEMessage::DecodeWrite(frame, key, id, data, size, reply);
        // The size field may claim more than the bytes that came: write at most those.
        const int length = qBound(0, size, data.size());
        if (const BleDeviceRef device = m_scanner->FindDevice(key))
            result = device->SendData(std::uint32_t(id),
                                      reinterpret_cast<const std::uint8_t*>(data.constData()),
                                      length, reply);
        break;
    }
    case WinBLEMessage::SetLanguage: {
        QString unused;
        QString language;
        WinBLEMessage::DecodeSetLanguage(frame, unused, language);
        ZLocaleSettings::Instance().FindLanguageFiles(language, true);
        ZDatasheetStrings::Instance().Reload();
        break;
    }
    default:
        break;
    }
    if (reply)
        Write(WinBLEMessage::EncodeAck(result));
}

void WinBLEServer::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_scanTimerId || m_scanTimerId == -1)
        return;
    QList<DeviceDescription> devices;
    m_scanner->UpdateDeviceList(devices);
    for (const DeviceDescription& device : devices)
        Write(WinBLEMessage::EncodeDeviceFound(device));
}
