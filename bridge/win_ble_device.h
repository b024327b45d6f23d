// One Bluetooth LE peripheral as the bridge drives it through the host: connect (services and
// characteristics), notifications on and off, writes without response, and characteristic
// values and link loss reported to the receiver the request handler installed.
#pragma once

#include "transports/blebase/ble_device.h"

#include "platform/ble/ble_host.h"

#include <QUuid>
#include <memory>
#include <mutex>
#include <vector>

class WinBLEDevice : public IBLEDevice, private Platform::IBleLinkEvents {
public:
    struct CharacteristicEntry {
        std::uint32_t id = 0;
        bool notifying = false;
        QUuid uuid;
    };

    WinBLEDevice(std::shared_ptr<Platform::IBleHost> host, quint64 address);
    ~WinBLEDevice() override;

    quint64 Address() const { return m_address; }

    bool Connect(int timeoutMs) override;
    bool Disconnect() override;
    bool IsConnected() override { return connected; }
    bool SetNotify(std::uint32_t characteristicId, bool on) override;
    bool SendData(std::uint32_t characteristicId, const std::uint8_t* data, int length,
                  bool flag) override;

    // Installs a receiver the device owns from now on. The one it replaces is deleted once no
    // callback can still be using it.
    void InstallOwnedHandler(std::unique_ptr<IBLEDeviceEvents> handler);

private:
    void OnValueChanged(const QUuid& characteristic, const QByteArray& value) override;
    void OnLinkLost() override;
    // Under m_receiveMutex.
    const CharacteristicEntry* EntryLocked(std::uint32_t id) const;
    void DropConnection(int reason);

    std::shared_ptr<Platform::IBleHost> m_host;
    quint64 m_address;
    std::unique_ptr<Platform::IBleLink> m_link;
    // Serialises writes (and the loss they may report).
    std::mutex m_sendMutex;
    // Serialises value and link callbacks and guards the table.
    mutable std::mutex m_receiveMutex;
    std::vector<CharacteristicEntry> m_table;
    std::unique_ptr<IBLEDeviceEvents> m_ownedHandler;
};
