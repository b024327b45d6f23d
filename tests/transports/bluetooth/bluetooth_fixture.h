// A fake Bluetooth host installed for one test, the classic scanner torn down after it, and
// the settings kept in a temporary folder.
#pragma once

#include "platform/bluetooth/fake_bluetooth.h"
#include "tests/support/settings_folders.h"
#include "tests/support/temp_folder.h"
#include "transports/bluetooth/win_bt_scanner.h"

#include <gtest/gtest.h>

namespace BluetoothTesting {

using Platform::FakeBluetoothHost;

inline FakeBluetoothHost::Device Link(const QString& name, const QString& address,
                                      bool paired = true)
{
    FakeBluetoothHost::Device device;
    device.info.name = name;
    device.info.address = address;
    device.info.paired = paired;
    return device;
}

class BluetoothTest : public ::testing::Test {
protected:
    BluetoothTest() : m_previous(Platform::SetBluetoothHost(host)) {}
    ~BluetoothTest() override
    {
        WinBTScanner::Destroy();
        Platform::SetBluetoothHost(m_previous);
    }

    std::shared_ptr<FakeBluetoothHost> host = std::make_shared<FakeBluetoothHost>();
    TestSupport::TempFolder temp;
    TestSupport::SettingsFolders settings{temp.FilePath(QStringLiteral("settings"))};

private:
    std::shared_ptr<Platform::IBluetoothHost> m_previous;
};

} // namespace BluetoothTesting
