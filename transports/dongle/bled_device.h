// A Bluetooth LE peripheral heard through the BLED112 dongle: connects with a direct connection,
// discovers the primary services and their characteristics once, maps characteristic ids to
// attribute handles, and passes attribute values to its receiver.
#pragma once

#include "transports/blebase/ble_device.h"
#include "transports/dongle/bgapi.h"

#include <QList>
#include <condition_variable>
#include <mutex>

class BLEDScanner;

class BLEDDevice : public IBLEDevice {
public:
    static constexpr int ReplyWaitMs = 3000;

    struct Service {
        std::uint32_t id = 0;
        std::uint32_t startHandle = 0;
        std::uint32_t endHandle = 0;
    };
    struct Characteristic {
        std::uint32_t id = 0;
        std::uint32_t handle = 0;
    };

    BLEDDevice(BLEDScanner& scanner, const Bgapi::Address& address, quint8 addressType);
    ~BLEDDevice() override;

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override;
    bool SetNotify(std::uint32_t characteristicId, bool on) override;
    bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                  bool flag) override;
    bool RecvDataReq(std::uint32_t characteristicId, int size) override;
    bool OnData(std::uint32_t characteristicId, const std::uint8_t* data, int length) override;

    const Bgapi::Address& Address() const { return m_address; }
    bool PublicAddress() const { return m_publicAddress; }
    int Connection() const { return m_connection; }
    QList<Service> Services() const;
    QList<Characteristic> Characteristics() const;

    // The scanner's event thread routes these here.
    void OnConnectionStatus(const Bgapi::ConnectionStatus& status);
    void OnProcedureCompleted(const Bgapi::ProcedureCompleted& completed);
    void OnGroupFound(const Bgapi::GroupFound& group);
    void OnInformationFound(const Bgapi::InformationFound& information);
    void OnAttributeValue(const Bgapi::AttributeValue& value);
    // A read or write of an attribute that the dongle refused.
    void OnAttributeRefused(quint16 result);
    // The link is gone (a disconnection event, or the dongle's port failed).
    void MarkDisconnected();

private:
    // Sends a command and waits for the event that answers it.
    bool SendAndWait(const QByteArray& command);
    void ResumeScan(bool wasScanning);
    bool HandleOf(std::uint32_t characteristicId, std::uint32_t& handle) const;

    BLEDScanner& m_scanner;
    const Bgapi::Address m_address;
    const bool m_publicAddress;
    const quint8 m_addressType;
    std::atomic<int> m_connection{-1};
    mutable std::mutex m_tableMutex;
    QList<Service> m_services;
    QList<Characteristic> m_characteristics;
    std::mutex m_replyMutex;
    std::condition_variable m_replyArrived;
    bool m_replied = false;
};
