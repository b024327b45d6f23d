// The bridge program's server: on a worker thread of its own it accepts the main program's
// event connection, connects back for requests, cuts requests into frames and handles them
// against the scanner, sends device records on a 1500 ms scan tick, and relays the events of
// connected devices.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <memory>

class QTcpServer;
class QTcpSocket;
class QThread;
class BridgeFrameReader;
class WinBLEScanner;

namespace Platform {
class IBleHost;
}

class WinBLEServer : public QObject {
    Q_OBJECT
public:
    static constexpr int ScanTickMs = 1500;
    static constexpr int ConnectTimeoutMs = 5000;
    // Frames wait in the event connection while the main program does not read them. Every
    // request is answered there, so past this many waiting bytes no request is read until the
    // main program has taken them down to half; a peer that sends without reading then holds
    // its own requests.
    static constexpr qint64 MostUnsentReplyBytes = 1024 * 1024;
    // Device events and scan records are not held back: a main program that has left this many
    // bytes unread is no longer listening, and both its connections are closed.
    static constexpr qint64 MostUnsentBytes = 16 * 1024 * 1024;

    explicit WinBLEServer(std::shared_ptr<Platform::IBleHost> host);
    ~WinBLEServer() override;

    WinBLEScanner& Scanner() const { return *m_scanner; }
    // Handles one request frame (length prefix included); on the worker thread.
    void HandleMessage(const QByteArray& frame);

    class WinBLEServerDriver;

signals:
    void SendDataSignal(const QByteArray& frame);

public slots:
    void NewConnection();
    void ReadReady();
    void SendDataSlot(const QByteArray& frame);
    void CloseSockets();

protected:
    void timerEvent(QTimerEvent* event) override;

private slots:
    void Start();
    void OnInputConnected();
    void DropEventInput();
    // The event connection wrote some of its waiting bytes: held requests may go on.
    void OnEventsWritten();

private:
    void Write(const QByteArray& frame);
    qint64 UnsentBytes() const;

    std::unique_ptr<QThread> m_thread;
    std::unique_ptr<BridgeFrameReader> m_reader;
    int m_scanTimerId = -1;
    // Requests wait unread until the main program reads its replies.
    bool m_holdingRequests = false;
    QTcpSocket* m_output = nullptr;
    QTcpSocket* m_input = nullptr;
    QTcpServer* m_server = nullptr;
    std::unique_ptr<WinBLEScanner> m_scanner;
};
