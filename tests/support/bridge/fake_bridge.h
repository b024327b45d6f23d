// An in-process stand-in for the bridge program's sockets, on a thread of its own: it listens
// on the event port, connects back to the request port, records every request frame and
// answers each with what the test's answerer returns (nothing, an Ack, or several frames).
#pragma once

#include "platform/process/loopback_peer.h"
#include "tests/support/main/bridge_ports.h"
#include "transports/blebase/win_ble_message.h"

#include <QCoreApplication>
#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>
#include <functional>
#include <vector>

namespace TestSupport {

// Points both sides at fresh ports, held for the lifetime of the object, then puts back the ports
// the program had.
class BridgePortsForTest {
public:
    BridgePortsForTest()
        : eventPort(m_eventHeld.Port()), requestPort(m_requestHeld.Port()),
          m_eventBefore(qgetenv("LUMETRA_BRIDGE_EVENT_PORT")),
          m_requestBefore(qgetenv("LUMETRA_BRIDGE_REQUEST_PORT"))
    {
        qputenv("LUMETRA_BRIDGE_EVENT_PORT", QByteArray::number(eventPort));
        qputenv("LUMETRA_BRIDGE_REQUEST_PORT", QByteArray::number(requestPort));
    }
    ~BridgePortsForTest()
    {
        Restore("LUMETRA_BRIDGE_EVENT_PORT", m_eventBefore);
        Restore("LUMETRA_BRIDGE_REQUEST_PORT", m_requestBefore);
    }

private:
    HeldLoopbackPort m_eventHeld;
    HeldLoopbackPort m_requestHeld;

public:
    quint16 eventPort;
    quint16 requestPort;

private:
    static void Restore(const char* name, const QByteArray& before)
    {
        if (before.isEmpty())
            qunsetenv(name);
        else
            qputenv(name, before);
    }
    QByteArray m_eventBefore;
    QByteArray m_requestBefore;
};

class FakeBridge : public QObject {
public:
    using Answerer = std::function<QByteArray(const QByteArray& request)>;

    explicit FakeBridge(Answerer answerer) : m_answerer(std::move(answerer))
    {
        moveToThread(&m_thread);
        m_thread.start();
        QMetaObject::invokeMethod(this, [this] { Listen(); }, Qt::BlockingQueuedConnection);
    }
    ~FakeBridge() override
    {
        QMetaObject::invokeMethod(this, [this] {
            delete m_server;
            delete m_output;
            delete m_input;
        }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

    // Writes raw bytes on the event connection.
    void Send(const QByteArray& bytes)
    {
        QMetaObject::invokeMethod(this, [this, bytes] {
            if (m_output)
                m_output->write(bytes);
        }, Qt::BlockingQueuedConnection);
    }
    std::vector<QByteArray> Requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }
    bool Connected() const
    {
        QMutexLocker lock(&m_mutex);
        return m_connected;
    }

private:
    void Listen()
    {
        m_server = new QTcpServer;
        m_server->listen(QHostAddress(QHostAddress::LocalHost), WinBLEMessage::EventPort());
        QObject::connect(m_server, &QTcpServer::newConnection, this, [this] {
            QTcpSocket* socket = m_server->nextPendingConnection();
            // Only this process's client is served; another program that reaches the port is
            // not taken for it.
            if (!Platform::ConnectionPeerIsProcess(QCoreApplication::applicationPid(),
                                                   socket->localPort(), socket->peerPort())) {
                socket->abort();
                socket->deleteLater();
                return;
            }
            m_output = socket;
            m_output->setParent(nullptr);
            m_input = new QTcpSocket;
            QObject::connect(m_input, &QTcpSocket::connected, this, [this] {
                QMutexLocker lock(&m_mutex);
                m_connected = true;
            });
            QObject::connect(m_input, &QTcpSocket::readyRead, this, [this] { Read(); });
            m_input->connectToHost(QHostAddress(QHostAddress::LocalHost),
                                   WinBLEMessage::RequestPort());
        });
    }
    void Read()
    {
        m_reader.Feed(m_input->readAll(), [this](const QByteArray& frame) {
            {
                QMutexLocker lock(&m_mutex);
                m_requests.push_back(frame);
            }
            const QByteArray answer = m_answerer ? m_answerer(frame) : QByteArray();
            if (!answer.isEmpty() && m_output)
                m_output->write(answer);
        });
    }

    Answerer m_answerer;
    QThread m_thread;
    QTcpServer* m_server = nullptr;
    QTcpSocket* m_output = nullptr;
    QTcpSocket* m_input = nullptr;
    BridgeFrameReader m_reader;
    mutable QMutex m_mutex;
    std::vector<QByteArray> m_requests;
    bool m_connected = false;
};

} // namespace TestSupport
