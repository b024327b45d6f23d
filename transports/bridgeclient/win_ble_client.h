// The main program's end of the two loopback connections to the bridge program: it listens for
// the bridge's request connection, connects to the bridge's event connection, sends request
// frames, lets a caller wait for the Ack of its request, and hands event frames on.
#pragma once

#include <QByteArray>
#include <QDeadlineTimer>
#include <QObject>
#include <QString>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

class QTcpServer;
class QTcpSocket;
class QThread;
class QTimer;
struct DeviceDescription;
class BridgeFrameReader;

// The receiver of the bridge's events; called on the client's thread.
class IWinBLEClientEvents {
public:
    virtual void OnDeviceFound(const DeviceDescription& device) = 0;
    virtual void OnDisconnected(const QString& name, std::int32_t reason) = 0;
    virtual void OnData(const QString& name, std::int32_t characteristicId, const QByteArray& data,
                        std::int32_t length) = 0;
    virtual void OnError(const QString& name, std::int32_t code, std::int32_t detail) = 0;
    virtual void OnDeviceLost(const QString& name, std::int32_t status) = 0;

protected:
    ~IWinBLEClientEvents() = default;
};

class WinBLEClient : public QObject {
    Q_OBJECT
public:
    // The bridge may still be starting when the client is made: the event connection is retried
    // for this long.
    static constexpr int ConnectRetryMs = 10000;

    // Only the process bridgePid may hold the far end of either connection (the bridge the
    // caller started). The receiver outlives the client.
    WinBLEClient(qint64 bridgePid, IWinBLEClientEvents* receiver);
    ~WinBLEClient() override;

    // Sends one request frame. With wait, blocks until the Ack that answers this very request
    // arrives (its result) or the time-out passes, the bridge connection closes or the client
    // is destroyed (false). Without wait, true once the frame is queued. False at once without
    // a request connection.
    bool SendAndWait(const QByteArray& frame, bool wait, int timeoutMs);

    bool HasRequestSocket() const;
    // Waits until the bridge has connected back (true) or the connection failed, the client
    // is being destroyed or the time is up (false).
    bool WaitUntilConnected(int timeoutMs);
    // Takes bytes of the event connection and handles every whole frame in them, on the calling
    // thread (the client's own, or a fuzz target's while no bridge is connected). False once a
    // length prefix broke the stream.
    bool TakeEventBytes(const QByteArray& bytes);
    // Acks taken as answers so far: never more than the requests that expected one.
    std::uint64_t AcksTaken() const;
    // The bridge's connection closed or was refused: no request can be answered any more.
    bool IsConnectionLost() const;

signals:
    void SendDataSignal(const QByteArray& frame);

public slots:
    void NewConnection();
    void ReadReady();
    void SendDataSlot(const QByteArray& frame);
    void CloseSockets();

private slots:
    void Start();
    void ConnectEventSocket();
    void OnEventSocketConnected();
    void OnEventSocketFailed();
    void OnConnectionClosed();

private:
    void HandleFrame(const QByteArray& frame);
    void HandleAck(bool result);
    void LoseConnection();

    qint64 m_bridgePid;
    IWinBLEClientEvents* m_receiver;
    std::unique_ptr<BridgeFrameReader> m_reader;
    std::unique_ptr<QThread> m_thread;
    QTcpServer* m_server = nullptr;
    QTcpSocket* m_eventSocket = nullptr;
    QTcpSocket* m_requestSocket = nullptr;
    QTimer* m_retryTimer = nullptr;
    QDeadlineTimer m_connectDeadline;
    // Client thread only.
    bool m_eventConnected = false;
    std::uint16_t m_eventPort;
    std::uint16_t m_requestPort;

    // Requests that wait are answered one at a time, in the order the bridge answers them.
    std::mutex m_waitOrder;
    mutable std::mutex m_answerMutex;
    std::condition_variable m_answered;
    bool m_hasRequestSocket = false;
    bool m_lost = false;
    bool m_closing = false;
    // Acks pair with requests by order: the n-th Ack answers the n-th request that expects one.
    std::uint64_t m_acksExpected = 0;
    std::uint64_t m_acksReceived = 0;
    std::uint64_t m_waitingTicket = 0;
    bool m_waitAnswered = false;
    bool m_waitResult = false;
};
