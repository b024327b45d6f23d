// The client's sockets live on its own thread; callers on any thread queue frames to it through
// SendDataSignal and wait on the answer condition. Acks are paired with requests by order, the
// only pairing the protocol has, so waiting requests are serialised and an Ack that arrives
// after its request gave up is counted and dropped instead of answering the next request.
#include "transports/bridgeclient/win_ble_client.h"

#include "platform/process/loopback_peer.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/blebase/win_ble_message.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <chrono>

namespace {
constexpr int RetryIntervalMs = 100;
}

WinBLEClient::WinBLEClient(qint64 bridgePid, IWinBLEClientEvents* receiver)
    : m_bridgePid(bridgePid), m_receiver(receiver),
      m_reader(std::make_unique<BridgeFrameReader>()), m_thread(std::make_unique<QThread>()),
      m_eventPort(WinBLEMessage::EventPort()), m_requestPort(WinBLEMessage::RequestPort())
{
    connect(m_thread.get(), &QThread::finished, this, &WinBLEClient::CloseSockets,
            Qt::DirectConnection);
    m_server = new QTcpServer(this);
    m_server->setMaxPendingConnections(1);
    connect(m_server, &QTcpServer::newConnection, this, &WinBLEClient::NewConnection);
    m_eventSocket = new QTcpSocket(this);
    m_eventSocket->setReadBufferSize(WinBLEMessage::SocketReadBufferBytes);
    connect(m_eventSocket, &QTcpSocket::readyRead, this, &WinBLEClient::ReadReady);
    connect(m_eventSocket, &QTcpSocket::connected, this, &WinBLEClient::OnEventSocketConnected);
    connect(m_eventSocket, &QAbstractSocket::errorOccurred, this,
            &WinBLEClient::OnEventSocketFailed);
    m_retryTimer = new QTimer(this);
    m_retryTimer->setSingleShot(true);
    m_retryTimer->setInterval(RetryIntervalMs);
    connect(m_retryTimer, &QTimer::timeout, this, &WinBLEClient::ConnectEventSocket);
    connect(this, &WinBLEClient::SendDataSignal, this, &WinBLEClient::SendDataSlot);
    moveToThread(m_thread.get());
    m_thread->start();
    // Listening before the constructor returns: whoever starts the bridge next finds the port
    // open, and nothing can reach it before the peer checks are in place.
    QMetaObject::invokeMethod(this, &WinBLEClient::Start, Qt::BlockingQueuedConnection);
}

WinBLEClient::~WinBLEClient()
{
    {
        std::lock_guard<std::mutex> lock(m_answerMutex);
        m_closing = true;
    }
    m_answered.notify_all();
    // A released waiter may still be on its way out of SendAndWait.
    { std::lock_guard<std::mutex> drain(m_waitOrder); }
    // Timers can only be stopped on their own thread.
    QMetaObject::invokeMethod(this, [this] { m_retryTimer->stop(); }, Qt::BlockingQueuedConnection);
    m_thread->quit();
    m_thread->wait();
}

void WinBLEClient::Start()
{
    // The bridge connects back as soon as it accepts the event connection, so listen first.
    if (!m_server->listen(QHostAddress(QHostAddress::LocalHost), m_requestPort))
        qDebug("WinBLEClient: cannot listen on port %d: %s", m_requestPort,
               qPrintable(m_server->errorString()));
    m_connectDeadline.setRemainingTime(ConnectRetryMs);
    ConnectEventSocket();
}

void WinBLEClient::ConnectEventSocket()
{
    m_eventSocket->abort();
    m_eventSocket->connectToHost(QHostAddress(QHostAddress::LocalHost), m_eventPort,
                                 QIODevice::ReadWrite);
}

void WinBLEClient::OnEventSocketConnected()
{
    if (!Platform::ListenerIsProcess(m_bridgePid, m_eventPort)) {
        qDebug("WinBLEClient: refused the event connection: port %d is not the bridge program's",
               m_eventPort);
        m_eventSocket->abort();
        LoseConnection();
        return;
    }
    m_eventConnected = true;
    connect(m_eventSocket, &QTcpSocket::disconnected, this, &WinBLEClient::OnConnectionClosed);
}

void WinBLEClient::OnEventSocketFailed()
{
    // Once the bridge was reached, a failure means it has gone: the client never reconnects.
    if (m_eventConnected) {
        LoseConnection();
        return;
    }
    if (IsConnectionLost())
        return;
    // Not connected yet: the bridge program may not be listening yet.
    if (!m_connectDeadline.hasExpired() && !m_retryTimer->isActive()) {
        m_retryTimer->start();
        return;
    }
    if (!m_retryTimer->isActive())
        LoseConnection();
}

void WinBLEClient::OnConnectionClosed()
{
    LoseConnection();
}

void WinBLEClient::LoseConnection()
{
    {
        std::lock_guard<std::mutex> lock(m_answerMutex);
        m_lost = true;
    }
    m_answered.notify_all();
}

void WinBLEClient::NewConnection()
{
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const bool fromBridge =
            Platform::ConnectionPeerIsProcess(m_bridgePid, socket->localPort(), socket->peerPort());
        if (m_requestSocket || !fromBridge) {
            qDebug("WinBLEClient: refused a connection on port %d from port %d: %s", m_requestPort,
                   socket->peerPort(),
                   m_requestSocket ? "the bridge is already connected" : "not the bridge program");
            socket->abort();
            socket->deleteLater();
            continue;
        }
        m_requestSocket = socket;
        connect(socket, &QTcpSocket::disconnected, this, &WinBLEClient::OnConnectionClosed);
        {
            std::lock_guard<std::mutex> lock(m_answerMutex);
            m_hasRequestSocket = true;
        }
        m_answered.notify_all();
    }
}

bool WinBLEClient::TakeEventBytes(const QByteArray& bytes)
{
    return m_reader->Feed(bytes, [this](const QByteArray& frame) { HandleFrame(frame); });
}

std::uint64_t WinBLEClient::AcksTaken() const
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    return m_acksReceived;
}

void WinBLEClient::ReadReady()
{
    const QByteArray bytes = m_eventSocket->readAll();
    if (m_reader->IsBroken())
        return;
    if (!TakeEventBytes(bytes)) {
        qDebug("WinBLEClient: closed the bridge connection: frame length %u is out of range",
               m_reader->BadLength());
        m_eventSocket->abort();
        LoseConnection();
    }
}

void WinBLEClient::SendDataSlot(const QByteArray& frame)
{
    if (m_requestSocket)
        m_requestSocket->write(frame);
}

void WinBLEClient::CloseSockets()
{
    if (m_server)
        m_server->close();
    if (m_eventSocket)
        m_eventSocket->abort();
    if (m_requestSocket)
        m_requestSocket->abort();
}

bool WinBLEClient::HasRequestSocket() const
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    return m_hasRequestSocket;
}

bool WinBLEClient::WaitUntilConnected(int timeoutMs)
{
    std::unique_lock<std::mutex> lock(m_answerMutex);
    m_answered.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                        [this] { return m_hasRequestSocket || m_lost || m_closing; });
    return m_hasRequestSocket && !m_lost && !m_closing;
}

bool WinBLEClient::IsConnectionLost() const
{
    std::lock_guard<std::mutex> lock(m_answerMutex);
    return m_lost;
}

bool WinBLEClient::SendAndWait(const QByteArray& frame, bool wait, int timeoutMs)
{
    std::unique_lock<std::mutex> order(m_waitOrder, std::defer_lock);
    if (wait)
        order.lock();
    std::unique_lock<std::mutex> lock(m_answerMutex);
    if (!m_hasRequestSocket || m_lost || m_closing)
        return false;
    const std::uint64_t ticket = WinBLEMessage::ExpectsAck(frame) ? ++m_acksExpected : 0;
    if (wait) {
        m_waitingTicket = ticket;
        m_waitAnswered = false;
        m_waitResult = false;
    }
    // Under the answer lock, so frames leave in the order of their tickets.
    emit SendDataSignal(frame);
    if (!wait)
        return true;
    m_answered.wait_for(lock, std::chrono::milliseconds(qMax(0, timeoutMs)),
                        [this] { return m_waitAnswered || m_lost || m_closing; });
    const bool answered = m_waitAnswered;
    const bool result = m_waitResult;
    m_waitingTicket = 0;
    m_waitAnswered = false;
    lock.unlock();
    if (answered)
        return result;
    qDebug("Failed to recevie Ack from BLE process");
    return false;
}

void WinBLEClient::HandleAck(bool result)
{
    {
        std::lock_guard<std::mutex> lock(m_answerMutex);
        // More Acks than requests: nothing asked for this one.
        if (m_acksReceived >= m_acksExpected)
            return;
        ++m_acksReceived;
        if (m_waitingTicket == 0 || m_acksReceived != m_waitingTicket)
            return;
        m_waitAnswered = true;
        m_waitResult = result;
    }
    m_answered.notify_all();
}

void WinBLEClient::HandleFrame(const QByteArray& frame)
{
    QString name;
    std::int32_t a = 0;
    std::int32_t b = 0;
    QByteArray data;
    switch (WinBLEMessage::FrameId(frame)) {
    case WinBLEMessage::Ack:
        HandleAck(WinBLEMessage::DecodeAck(frame));
        break;
    case WinBLEMessage::DeviceFound: {
        DeviceDescription device;
        WinBLEMessage::DecodeDeviceFound(frame, device);
        if (m_receiver)
            m_receiver->OnDeviceFound(device);
        break;
    }
    case WinBLEMessage::Disconnected:
        WinBLEMessage::DecodeDisconnected(frame, name, a);
        if (m_receiver)
            m_receiver->OnDisconnected(name, a);
        break;
    case WinBLEMessage::Data:
        WinBLEMessage::DecodeData(frame, name, a, data, b);
        if (m_receiver)
            m_receiver->OnData(name, a, data, b);
        break;
    case WinBLEMessage::Error:
        WinBLEMessage::DecodeError(frame, name, a, b);
        if (m_receiver)
            m_receiver->OnError(name, a, b);
        break;
    case WinBLEMessage::DeviceLost:
        WinBLEMessage::DecodeDeviceLost(frame, name, a);
        if (m_receiver)
            m_receiver->OnDeviceLost(name, a);
        break;
    default:
        break;
    }
}
