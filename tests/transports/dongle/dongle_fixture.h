// A dongle scanner of the test's own over a scripted dongle on an in-memory serial port, and a
// receiver that records what a device reports.
#pragma once

#include "tests/support/dongle/scripted_dongle.h"
#include "tests/support/log_capture.h"
#include "tests/support/serial/serial_host_scope.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_device.h"
#include "transports/dongle/bled_device.h"
#include "transports/dongle/bled_scanner.h"

#include <QStringList>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>

namespace DongleTesting {

using TestSupport::DongleAddress;
using TestSupport::ManufacturerStructure;
using TestSupport::NameStructure;
using TestSupport::ScriptedDongle;
using TestSupport::TxPowerStructure;

class DeviceRecorder : public IBLEDeviceEvents {
public:
    void OnData(std::uint32_t id, const std::uint8_t* data, int length) override
    {
        Add(QStringLiteral("data %1 %2")
                .arg(id, 8, 16, QLatin1Char('0'))
                .arg(QString::fromLatin1(
                    QByteArray(reinterpret_cast<const char*>(data), length).toHex())));
    }
    void OnDeviceLost(int code, int detail) override
    {
        Add(QStringLiteral("lost %1 %2").arg(code).arg(detail));
    }
    void OnDisconnected(int reason) override { Add(QStringLiteral("disconnected %1").arg(reason)); }

    QStringList Events()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_events;
    }

private:
    void Add(const QString& event)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_events << event;
    }
    std::mutex m_mutex;
    QStringList m_events;
};

class DongleTest : public ::testing::Test {
protected:
    DongleTest() { dongle->PlugInto(*host); }
    ~DongleTest() override
    {
        scanner.reset();
        dongle.reset();
    }

    void StartScanning()
    {
        ASSERT_TRUE(scanner->StartScan());
        ASSERT_TRUE(dongle->IsDiscovering());
    }

    // Waits until the event thread has handled everything the dongle sent before: an event
    // the scanner does not know is logged in its turn.
    void Settle()
    {
        const QString marker = QStringLiteral("Warning: Event not found:9:%1").arg(++m_settles);
        dongle->SendRaw(Bgapi::Encode(true, 9, quint8(m_settles), QByteArray()));
        ASSERT_TRUE(TestSupport::WaitFor([&] { return log.Has(marker); }));
    }

    void AdvertiseAndSettle(const Bgapi::Address& address, qint8 rssi, const QByteArray& data)
    {
        dongle->Advertise(address, rssi, data);
        Settle();
    }

    QList<DeviceDescription> List()
    {
        QList<DeviceDescription> list;
        scanner->UpdateDeviceList(list);
        return list;
    }

    TestSupport::LogCapture log;
    std::shared_ptr<Platform::SerialPipeHost> host = std::make_shared<Platform::SerialPipeHost>();
    TestSupport::SerialHostScope scope{host};
    std::unique_ptr<ScriptedDongle> dongle = std::make_unique<ScriptedDongle>();
    std::unique_ptr<BLEDScanner> scanner = std::make_unique<BLEDScanner>();

private:
    int m_settles = 0;
};

} // namespace DongleTesting
