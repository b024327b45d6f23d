// The Qt Bluetooth host where the machine has no adapter (as in CI): it says so, a scan does not
// start, and a connect fails within the host's call limit instead of hanging.
#include "platform/ble/ble_host.h"

#include <QtBluetooth/QBluetoothLocalDevice>
#include <gtest/gtest.h>

namespace {

class NoLinkEvents : public Platform::IBleLinkEvents {
public:
    void OnValueChanged(const QUuid&, const QByteArray&) override {}
    void OnLinkLost() override {}
};

TEST(QtBleHostTest, WithoutAnAdapterNothingStartsAndNothingConnects)
{
    if (!QBluetoothLocalDevice::allDevices().isEmpty())
        GTEST_SKIP() << "this machine has a Bluetooth adapter";
    const std::shared_ptr<Platform::IBleHost> host = Platform::CreateQtBleHost();
    EXPECT_FALSE(host->HasAdapter());
    EXPECT_FALSE(host->StartScan([](const Platform::BleAdvertisement&) {}));
    host->StopScan();
    QString name;
    bool connected = true;
    EXPECT_FALSE(host->QueryDevice(0x112233445566ull, name, connected));
    NoLinkEvents events;
    EXPECT_EQ(host->Connect(0x112233445566ull, &events), nullptr);
}

} // namespace
