// A fake classic Bluetooth host for tests and machines without a radio: adapters and devices
// the test describes, pairing that answers as told, and RFCOMM streams that are socket pairs
// whose far end the test plays.
#pragma once

#include "platform/bluetooth/bluetooth_host.h"

#include <QByteArray>
#include <QStringList>
#include <map>
#include <mutex>

namespace Platform {

// The device's end of a connected stream.
class FakeRfcommPeer {
public:
    explicit FakeRfcommPeer(int fd);
    ~FakeRfcommPeer();
    FakeRfcommPeer(const FakeRfcommPeer&) = delete;
    FakeRfcommPeer& operator=(const FakeRfcommPeer&) = delete;

    void Send(const QByteArray& bytes);
    // Waits up to timeoutMs for count bytes the host sent; returns what came.
    QByteArray Receive(int count, int timeoutMs);
    // The device ends the connection.
    void Close();

private:
    int m_fd;
};

class FakeBluetoothHost : public IBluetoothHost {
public:
    struct Device {
        BluetoothDeviceInfo info;
        // Found only by an inquiry (not remembered by the adapter).
        bool inquiryOnly = false;
        // What Pair answers (0 pairs it).
        int pairResult = 0;
        // What a connection answers: 0 connects.
        int connectResult = 0;
    };

    void AddAdapter(const QString& id);
    void AddDevice(const QString& adapter, const Device& device);
    // Every stream takes at most this many bytes of a write (-1: all).
    void LimitWrites(int bytes);

    // The device's end of the newest stream to the address; null when none was opened.
    std::shared_ptr<FakeRfcommPeer> Peer(const QString& address);
    // Passkeys of the pairings asked for, as "address passkey".
    QStringList Pairings() const;
    int InquiryCount() const;

    std::vector<BluetoothAdapterInfo> Adapters() override;
    std::vector<BluetoothDeviceInfo> Devices(const QString& adapter, bool inquiry) override;
    int Pair(const QString& adapter, const QString& address, const QString& passkey) override;
    std::unique_ptr<IRfcommStream> ConnectSerial(const QString& adapter, const QString& address,
                                                 int* error) override;

private:
    Device* Find(const QString& adapter, const QString& address);

    mutable std::mutex m_mutex;
    QStringList m_adapters;
    std::multimap<QString, Device> m_devices;
    std::map<QString, std::shared_ptr<FakeRfcommPeer>> m_peers;
    QStringList m_pairings;
    int m_inquiries = 0;
    int m_writeLimit = -1;
};

} // namespace Platform
