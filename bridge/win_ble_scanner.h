// The bridge program's scanner: turns the host's advertisements into the list of devices the
// main program is told about, ages them, and hands them out by key.
#pragma once

#include "transports/blebase/ble_scanner.h"

#include <memory>

namespace Platform {
class IBleHost;
struct BleAdvertisement;
} // namespace Platform

class WinBLEDevice;

class WinBLEScanner : public ZBLEScanner {
public:
    static constexpr std::uint64_t DeviceStaleMs = 15000;
    // The company identifier under which some heart-rate belts advertise without a name.
    static constexpr quint16 NamelessBeltCompanyId = 107;

    explicit WinBLEScanner(std::shared_ptr<Platform::IBleHost> host);
    ~WinBLEScanner() override;

    bool StartScan() override;
    bool StopScan() override;
    bool Advertise(const QString&) override { return true; }
    void UpdateDeviceList(QList<DeviceDescription>& list) override;
    // Devices leave the list under the lock and are deleted outside it, as everywhere here.
    void RemoveDevices(IBLEDevice* device) override;

    void OnAdvertisementReceived(const Platform::BleAdvertisement& advertisement);

private:
    std::shared_ptr<Platform::IBleHost> m_host;
};
