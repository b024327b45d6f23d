// A firmware manager of the test's own: a local firmware table and folder, recording writers,
// a fake clock and held keys, and Bluetooth LE driver facts the test sets.
#pragma once

#include "firmware/firmware_table.h"
#include "firmware/varnic_firmware_manager.h"
#include "platform/key_state.h"
#include "tests/support/event_recorder.h"
#include "tests/support/fake_clock.h"
#include "tests/support/firmware/fake_interface_driver.h"
#include "tests/support/firmware/image_text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <QSet>

#include <functional>
#include <memory>

namespace FirmwareTests {

// Replaces what a firmware manager would reach outside the test and keeps it in members that a
// test can set or read. FirmwareTest points the services at its own table, writers and maps, and
// Manager() builds the manager from them on first use, so versions.txt has to be written before
// that. FirmwareListener subscribes to that manager and puts its answers into the event arguments.
// HeldKeys makes itself the key source while it lives and clears it on destruction.
class HeldKeys : public Platform::IKeyStateProvider {
public:
    HeldKeys() { Platform::SetKeyStateProvider(this); }
    ~HeldKeys() override { Platform::SetKeyStateProvider(nullptr); }
    bool IsKeyHeld(Qt::Key key) const override { return held.contains(int(key)); }
    QSet<int> held;
};

// Stand-ins for Bluetooth LE protocol drivers: compared, never called.
inline VarnicBLEDriver* BleStandIn(int n)
{
    // Static, so each n from 0 to 3 has an address of its own that stays the same; a larger n
    // would lie outside the array.
    static int links[4];
    return reinterpret_cast<VarnicBLEDriver*>(&links[n]);
}

// Subscribes to both events, answers the request as told and records what came.
class FirmwareListener : public ZEventHandlerHost {
public:
    explicit FirmwareListener(VarnicFirmwareManager& manager) : m_manager(manager)
    {
        manager.UpgradeRequest.AddDelegate(this, &FirmwareListener::OnRequest);
        manager.UpgradeStatus.AddDelegate(this, &FirmwareListener::OnStatus);
    }

    void OnRequest(VarnicFirmwareUpgradeRequestEventArgs& args)
    {
        // Copied before the answer is set, so the recorded request shows what the manager sent.
        // The hook runs last and may change the answer or call back into the manager.
        requests.append(args);
        args.accepted = accept;
        if (onRequest)
            onRequest(args);
    }
    void OnStatus(VarnicFirmwareUpgradeStatusEventArgs& args)
    {
        statuses.append(args);
        args.cancel = cancel;
        if (onStatus)
            onStatus(args);
    }

    QList<int> Percents() const
    {
        QList<int> percents;
        for (const auto& status : statuses)
            percents.append(status.percent);
        return percents;
    }

    bool accept = true;
    bool cancel = false;
    std::function<void(VarnicFirmwareUpgradeRequestEventArgs&)> onRequest;
    std::function<void(VarnicFirmwareUpgradeStatusEventArgs&)> onStatus;
    QList<VarnicFirmwareUpgradeRequestEventArgs> requests;
    QList<VarnicFirmwareUpgradeStatusEventArgs> statuses;

private:
    VarnicFirmwareManager& m_manager;
};

class FirmwareTest : public ::testing::Test {
protected:
    FirmwareTest()
    {
        services.table = &table;
        services.writers = &writers;
        services.procedures = &writers;
        services.firmwareFolder = folder.Path() + QStringLiteral("/");
        services.translate = [](const QString& key) {
            if (key == QStringLiteral("FWVersionFormat"))
                return QStringLiteral("%1 %2.%3 (%4)");
            if (key == QStringLiteral("FWVersionFormatNoDate"))
                return QStringLiteral("%1 %2.%3");
            return QStringLiteral("<") + key + QStringLiteral(">");
        };
        // Recorded, not waited for, so the manager's delays cost the tests no time.
        services.sleep = [this](int ms) { sleeps.append(ms); };
        services.bleName = [this](VarnicBLEDriver* driver) { return bleNames.value(driver); };
        services.bleKind = [this](VarnicBLEDriver* driver) { return bleKinds.value(driver); };
        services.bleFirmwareVersion = [this](VarnicBLEDriver* driver, int& major, int& minor,
                                             QString& text) {
            // Checked first because operator[] on the map would add a missing driver; one that is
            // absent counts as not answering.
            if (!bleVersions.contains(driver))
                return false;
            major = bleVersions[driver].first;
            minor = bleVersions[driver].second;
            text = QStringLiteral("Mar 3 2023");
            return true;
        };
        // Only noted: the fakes belong to the tests, which go on using them.
        services.closeDriver = [this](UsbDriverEventHandler*, UsbDriver* driver) {
            closed.append(driver);
        };
    }

    // The manager, after the test wrote its versions.txt.
    VarnicFirmwareManager& Manager()
    {
        if (!manager)
            manager = std::make_unique<VarnicFirmwareManager>(services);
        return *manager;
    }

    void WriteVersions(const QByteArray& text)
    {
        // A failed assertion leaves only this helper; the calling test goes on.
        ASSERT_TRUE(folder.Write(QStringLiteral("versions.txt"), text));
    }

    // A usable image of the revision-1 spectrometer: one row from row 96 on.
    void WriteSpectrometerImage()
    {
        ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"),
                                 TestSupport::CyacdFile(0x60, QByteArray(288, '\x01'))));
    }

    // A record read from a fake device, outside any manager list.
    std::unique_ptr<VarnicFirmwareDevice> Record(UsbDriver* usb, VarnicBLEDriver* ble = nullptr)
    {
        // The caller owns the record. Manager() is built here if the test has not used it yet.
        auto record = std::make_unique<VarnicFirmwareDevice>(&Manager());
        record->SetUsbDriver(usb);
        record->SetBleDriver(ble);
        return record;
    }

    TestSupport::TempFolder folder;
    // The unique id test counts on this 5000 as the time part of a new id.
    TestSupport::FakeClock clock{5000};
    HeldKeys keys;
    FirmwareTable table;
    TestSupport::RecordingFirmwareWriters writers;
    FirmwareServices services;
    QList<int> sleeps;
    QList<UsbDriver*> closed;
    QMap<VarnicBLEDriver*, QString> bleNames;
    QMap<VarnicBLEDriver*, int> bleKinds;
    QMap<VarnicBLEDriver*, QPair<int, int>> bleVersions;
    // Declared last so that it is destroyed first, while the table, writers and maps that its
    // services refer to still exist.
    std::unique_ptr<VarnicFirmwareManager> manager;
};

} // namespace FirmwareTests
