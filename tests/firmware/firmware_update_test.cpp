// The update passes over fake interfaces with recording writers: the decision to update and to
// ask, the passes of each boot-loader family, and what happens when a write cannot be trusted.
#include "tests/firmware/firmware_fixture.h"

#include "tests/support/firmware/image_text.h"
#include "tests/support/log_capture.h"

namespace FirmwareTests {
namespace {

using TestSupport::FakeInterfaceDriver;
using Write = IFirmwareWriters::Write;

// Bytes at the address, in a complete hex file.
QByteArray HexImage(quint16 address, const QByteArray& data)
{
    return TestSupport::HexRecord(0, address, data) + TestSupport::HexEnd();
}

QByteArray CyacdImage(int firstRow, char fill)
{
    return TestSupport::CyacdFile(firstRow, QByteArray(288, fill));
}

class FirmwareUpdateTest : public FirmwareTest {
protected:
    // One step with the device plugged in as given.
    void Step() { Manager().ProcessNext(nullptr); }

    VarnicFirmwareDevice* Only()
    {
        const QList<VarnicFirmwareDevice*> devices = Manager().Devices();
        EXPECT_EQ(devices.size(), 1);
        return devices.isEmpty() ? nullptr : devices.first();
    }

    // A folder that asks the revision-2 spectrometer for 3.2 ("MAIN") and its bridge module for
    // 4.2 ("BRIDGE"), and that spectrometer at 3.1 with its module at 4.2.
    std::unique_ptr<FakeInterfaceDriver> RevisionTwoSpectrometer()
    {
        WriteVersions("Spectrometer2.hex 3.2\nBleBridge.hex 4.2\n");
        EXPECT_TRUE(folder.Write(QStringLiteral("Spectrometer2.hex"), HexImage(0x6000, "MAIN")));
        EXPECT_TRUE(folder.Write(QStringLiteral("BleBridge.hex"), HexImage(0x0000, "BRIDGE")));
        auto usb = std::make_unique<FakeInterfaceDriver>(32, 'F', 3, 1);
        usb->revision = 2;
        usb->secondMajor = 4;
        usb->secondMinor = 2;
        return usb;
    }

    // Unplugs the device and plugs in what comes back after its restart.
    std::unique_ptr<FakeInterfaceDriver> Replug(FakeInterfaceDriver& gone, char mode)
    {
        Manager().RemoveDevice(&gone, nullptr);
        auto back = gone.Restarted(mode);
        EXPECT_TRUE(Manager().AddDevice(back.get(), nullptr));
        return back;
    }
};

TEST_F(FirmwareUpdateTest, ADeclinedDeviceIsNeverAskedAgainAndATunnelledOneCannotBeUpdated)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    WriteSpectrometerImage();
    FirmwareListener listener(Manager());
    listener.accept = false;
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Declined);
    ASSERT_EQ(listener.requests.size(), 1);
    EXPECT_FALSE(listener.requests[0].mandatory);
    EXPECT_EQ(listener.requests[0].kind, 32);
    EXPECT_EQ(listener.requests[0].entries.first().deviceVersion, (FirmwareVersion4{1, 0, 0, 0}));
    EXPECT_EQ(listener.requests[0].entries.first().requiredVersion, (FirmwareVersion4{1, 2, 0, 0}));
    Step();
    Step();
    EXPECT_EQ(listener.requests.size(), 1);
    EXPECT_TRUE(usb.actions.isEmpty());

    // Tunnelled through the Bluetooth LE link of a sensor: accepted, and still declined.
    listener.accept = true;
    FakeInterfaceDriver tunnelled(32, 'F', 1, 0);
    tunnelled.transport = 2;
    bleKinds[BleStandIn(0)] = 1029;
    bleVersions[BleStandIn(0)] = {1, 0};
    ASSERT_TRUE(Manager().AddDevice(&tunnelled, BleStandIn(0)));
    VarnicFirmwareDevice* record = Manager().FindDeviceByUsbDriver(&tunnelled);
    ASSERT_NE(record, nullptr);
    EXPECT_TRUE(record->IsTunnelled());
    Step();
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Declined);
    EXPECT_TRUE(listener.requests.last().tunnelled);
    EXPECT_TRUE(tunnelled.actions.isEmpty());
}

TEST_F(FirmwareUpdateTest, WhatMakesAnUpdateNeededAndWhetherItIsAsked)
{
    const struct {
        const char* name;
        QByteArray versions;
        char mode;
        QSet<int> held;
        bool asked;
        bool mandatory;
    } cases[] = {
        {"current", "Spectrometer.cyacd 1.0\n", 'F', {}, false, false},
        {"accepted from", "Spectrometer.cyacd 1.2 -opt-windows:0.9\n", 'F', {}, false, false},
        {"older", "Spectrometer.cyacd 1.2\n", 'F', {}, true, false},
        {"boot loader", "", 'B', {}, true, true},
        {"forced", "", 'F', {Qt::Key_Control, Qt::Key_U}, true, true},
    };
    for (const auto& c : cases) {
        manager.reset();
        table.Reset();
        WriteVersions(c.versions);
        WriteSpectrometerImage();
        keys.held = c.held;
        FirmwareListener listener(Manager());
        listener.accept = false;
        FakeInterfaceDriver usb(32, c.mode, 1, 0);
        ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
        Step();
        ASSERT_EQ(listener.requests.size(), c.asked ? 1 : 0) << c.name;
        if (c.asked) {
            EXPECT_EQ(listener.requests[0].mandatory, c.mandatory) << c.name;
        }
        EXPECT_EQ(Only()->State(),
                  c.asked ? VarnicFirmwareDevice::Declined : VarnicFirmwareDevice::Done)
            << c.name;
    }
}

TEST_F(FirmwareUpdateTest, TheOlderDataloggerAt1xIsUpdatedWithoutAsking)
{
    WriteVersions("Tavrel.hex 1.5\n");
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(2, 'F', 1, 2);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_TRUE(listener.requests.isEmpty());
    EXPECT_EQ(writers.families, QList<int>{2});
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
}

// The spectrometer of revision 1 from its first check to done: unique id and restart, then the
// image written once in the boot loader, without asking again.
TEST_F(FirmwareUpdateTest, FlashRowsPassesOfTheSpectrometer)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"), CyacdImage(0x60, '\x5A')));
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::New);
    Step();
    EXPECT_EQ(usb.actions, (QStringList{"unique id", "restart 0"}));
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Awaited);
    EXPECT_TRUE(writers.writes.isEmpty());

    // Gone: every step only polls for a cancel, which would still give the update up.
    Manager().RemoveDevice(&usb, nullptr);
    Step();
    EXPECT_EQ(listener.statuses.last().percent, -1);
    EXPECT_TRUE(listener.statuses.last().cancellable);

    auto back = usb.Restarted('B');
    ASSERT_TRUE(Manager().AddDevice(back.get(), nullptr));
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Resumed);
    const int away = listener.statuses.size();
    Step();
    // Back in its boot loader it is written to the end: no status of the pass takes a cancel.
    for (int i = away; i < listener.statuses.size(); ++i)
        EXPECT_FALSE(listener.statuses[i].cancellable) << i;
    EXPECT_EQ(listener.requests.size(), 1);
    ASSERT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(writers.writes[0].kind, Write::FlashRows);
    EXPECT_EQ(writers.writes[0].image, QByteArray(288, '\x5A'));
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
    EXPECT_EQ(Only()->FirmwareName(), QStringLiteral("<SpectrometerFirmware>"));
    const VarnicFirmwareUpgradeStatusEventArgs last = listener.statuses.last();
    EXPECT_TRUE(last.done);
    EXPECT_FALSE(last.failed);
    EXPECT_TRUE(listener.Percents().contains(50));
    // Every status that sets the progress window's label names the firmware, the first (which
    // opens the window before the device restarts) as well as the last (which closes it).
    for (const VarnicFirmwareUpgradeStatusEventArgs& status : listener.statuses) {
        if (status.percent >= 0) {
            EXPECT_EQ(status.firmwareName, QStringLiteral("<SpectrometerFirmware>"))
                << status.percent << (status.done ? " done" : "");
        }
    }
    EXPECT_EQ(last.firmwareId, 26);
}

// A cancel that comes when the device is back on the bus, in its boot loader, is too late to
// give the update up: forgotten there, the device would stay in its boot loader. The update is
// written to its end, whether the device came back before the step or during its poll.
TEST_F(FirmwareUpdateTest, ACancelAsTheDeviceComesBackTakesTheUpdateToItsEnd)
{
    for (bool duringPoll : {false, true}) {
        SCOPED_TRACE(duringPoll ? "back during the poll" : "back before the step");
        manager.reset();
        writers.writes.clear();
        WriteVersions("Spectrometer.cyacd 1.2\n");
        ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"), CyacdImage(0x60, '\x5A')));
        FirmwareListener listener(Manager());
        FakeInterfaceDriver usb(32, 'F', 1, 0);
        ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
        Step();
        ASSERT_EQ(Only()->State(), VarnicFirmwareDevice::Awaited);
        Manager().RemoveDevice(&usb, nullptr);
        std::unique_ptr<FakeInterfaceDriver> back;
        const auto comeBack = [&] {
            back = usb.Restarted('B');
            EXPECT_TRUE(Manager().AddDevice(back.get(), nullptr));
        };
        if (duringPoll) {
            listener.onStatus = [&](VarnicFirmwareUpgradeStatusEventArgs& status) {
                if (status.percent < 0 && !back)
                    comeBack();
            };
        } else {
            comeBack();
        }
        // The user has pressed Cancel: every status from now on answers it.
        listener.cancel = true;
        Step();
        ASSERT_EQ(writers.writes.size(), 1);
        EXPECT_EQ(writers.writes[0].kind, Write::FlashRows);
        ASSERT_NE(Only(), nullptr);
        EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
        EXPECT_TRUE(listener.statuses.last().done);
        EXPECT_FALSE(listener.statuses.last().failed);
        EXPECT_FALSE(listener.statuses.last().cancelled);
    }
}

// A device that does not take the restart request would never come back: the update ends as
// failed at once instead of waiting for it.
TEST_F(FirmwareUpdateTest, ARestartTheDeviceRefusesEndsTheUpdateAsFailed)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    WriteSpectrometerImage();
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    usb.refuseRestart = true;
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Failed);
    ASSERT_FALSE(listener.statuses.isEmpty());
    EXPECT_TRUE(listener.statuses.last().done);
    EXPECT_TRUE(listener.statuses.last().failed);
    EXPECT_FALSE(listener.statuses.last().reason.isEmpty());
    // Nothing is awaited: later steps do not poll for it.
    const int statuses = listener.statuses.size();
    Step();
    EXPECT_EQ(listener.statuses.size(), statuses);
}

// The image is read before the device leaves its firmware and kept: a file that goes away
// while the device restarts still gets written, and the device is not left in its boot loader.
TEST_F(FirmwareUpdateTest, TheImageReadBeforeTheRestartIsTheOneWritten)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"), CyacdImage(0x60, '\x33')));
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Awaited);
    ASSERT_TRUE(QFile::remove(folder.FilePath(QStringLiteral("Spectrometer.cyacd"))));
    auto boot = Replug(usb, 'B');
    Step();
    ASSERT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(writers.writes[0].image, QByteArray(288, '\x33'));
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
}

TEST_F(FirmwareUpdateTest, TheRevisionTwoSpectrometerWritesItsBridgeModuleInAThirdPass)
{
    auto usb = RevisionTwoSpectrometer();
    FirmwareListener listener(Manager());
    ASSERT_TRUE(Manager().AddDevice(usb.get(), nullptr));
    Step();
    EXPECT_EQ(usb->actions, (QStringList{"write memory 0x20005ff0", "restart 0"}));
    auto boot = Replug(*usb, 'B');
    Step();
    ASSERT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(writers.writes[0].kind, Write::MarkedFlash);
    EXPECT_EQ(writers.writes[0].restartMode, 2);
    EXPECT_EQ(writers.writes[0].image, QByteArray("MAIN"));
    EXPECT_TRUE(Only()->PendingFollowUp());
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Awaited);
    auto running = Replug(*boot, 'F');
    Step();
    ASSERT_EQ(writers.writes.size(), 2);
    EXPECT_EQ(writers.writes[1].kind, Write::Cc26xxModule);
    EXPECT_EQ(writers.writes[1].image, QByteArray("BRIDGE"));
    EXPECT_EQ(Only()->FirmwareId(), 30);
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
    EXPECT_FALSE(Manager().ModuleFirmwareFollowUp());
}

// A cancel while the revision-2 spectrometer restarts between its flash and its bridge module
// ends the update, and says that the flash was written already.
TEST_F(FirmwareUpdateTest, ACancelWhileTheDeviceIsAwayNamesWhatAnEarlierPassWrote)
{
    auto usb = RevisionTwoSpectrometer();
    FirmwareListener listener(Manager());
    ASSERT_TRUE(Manager().AddDevice(usb.get(), nullptr));
    Step();
    auto boot = Replug(*usb, 'B');
    Step();
    ASSERT_EQ(writers.writes.size(), 1);
    ASSERT_EQ(Only()->State(), VarnicFirmwareDevice::Awaited);
    Manager().RemoveDevice(boot.get(), nullptr);
    listener.cancel = true;
    Step();
    EXPECT_TRUE(Manager().Devices().isEmpty());
    const VarnicFirmwareUpgradeStatusEventArgs ended = listener.statuses.last();
    EXPECT_TRUE(ended.done);
    EXPECT_TRUE(ended.cancelled);
    EXPECT_EQ(ended.written, QStringList{QStringLiteral("<Spectrometer2Firmware>")});
    EXPECT_TRUE(ended.partlyWritten.isEmpty());
}

// The bridge step belongs to the revision-2 spectrometer's update alone: a spectrometer of
// revision 1 updated afterwards writes its rows and ends done, without a module step.
TEST_F(FirmwareUpdateTest, AFollowUpStepNeverPassesToTheNextDevice)
{
    WriteVersions("Spectrometer2.hex 3.2\nBleBridge.hex 4.2\nSpectrometer.cyacd 1.2\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer2.hex"), HexImage(0x6000, "MAIN")));
    ASSERT_TRUE(folder.Write(QStringLiteral("BleBridge.hex"), HexImage(0x0000, "BRIDGE")));
    WriteSpectrometerImage();
    FirmwareListener listener(Manager());
    FakeInterfaceDriver second(32, 'F', 3, 1);
    second.revision = 2;
    ASSERT_TRUE(Manager().AddDevice(&second, nullptr));
    Step();
    auto boot = Replug(second, 'B');
    Step();
    auto running = Replug(*boot, 'F');
    Step();
    ASSERT_EQ(writers.writes.size(), 2);
    Manager().RemoveDevice(running.get(), nullptr);

    FakeInterfaceDriver first(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&first, nullptr));
    Step();
    auto firstBoot = Replug(first, 'B');
    Step();
    ASSERT_EQ(writers.writes.size(), 3);
    EXPECT_EQ(writers.writes[2].kind, Write::FlashRows);
    VarnicFirmwareDevice* record = Manager().FindDeviceByUsbDriver(firstBoot.get());
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Done);
    EXPECT_FALSE(record->PendingFollowUp());
    EXPECT_TRUE(writers.moduleSteps.isEmpty());
    EXPECT_FALSE(listener.statuses.last().failed);
}

TEST_F(FirmwareUpdateTest, AWirelessSensorOnUsbWithACurrentModuleGetsOnlyItsBridge)
{
    WriteVersions("Rolvex.hex 1.4\nUsbBridge.hex 2.0\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("UsbBridge.hex"), HexImage(0x2000, "USB")));
    bleKinds[BleStandIn(0)] = 1029;
    bleVersions[BleStandIn(0)] = {1, 4};
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(1029, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, BleStandIn(0)));
    Step();
    EXPECT_EQ(usb.actions, (QStringList{"write memory 0x100001fc", "restart 0"}));
    Manager().RemoveDevice(&usb, nullptr);
    auto boot = usb.Restarted('B');
    ASSERT_TRUE(Manager().AddDevice(boot.get(), BleStandIn(0)));
    Step();
    ASSERT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(writers.writes[0].kind, Write::UsbBridge);
    EXPECT_EQ(writers.writes[0].image, QByteArray("USB"));
    EXPECT_TRUE(Only()->BridgeStepDone());
    // Bridge progress runs in 0..10 of the whole.
    EXPECT_TRUE(listener.Percents().contains(5));
    Manager().RemoveDevice(boot.get(), nullptr);
    auto running = boot->Restarted('F');
    ASSERT_TRUE(Manager().AddDevice(running.get(), BleStandIn(0)));
    Step();
    EXPECT_EQ(writers.writes.size(), 1);
    EXPECT_TRUE(closed.isEmpty());
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
    EXPECT_FALSE(Only()->BridgeStepDone());
}

// The function generator's generic boot loader: the image comes from the window at 0x3000.
TEST_F(FirmwareUpdateTest, TheGenericBootLoaderPasses)
{
    WriteVersions("ZUR.hex 2.0\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("ZUR.hex"), HexImage(0x3000, "GEN")));
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(10, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_EQ(usb.actions, (QStringList{"write memory 0x7fd00000", "restart 0"}));
    EXPECT_EQ(FakeInterfaceDriver::Word(usb.stored->memory, 0x7FD00000), Only()->UniqueId());
    auto boot = Replug(usb, 'B');
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Resumed);
    Step();
    ASSERT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(writers.writes[0].kind, Write::InterfaceFlash);
    EXPECT_EQ(writers.writes[0].image, QByteArray("GEN"));
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done);
    EXPECT_EQ(listener.requests.size(), 1);
}

// The link's firmware 1.x goes through the generic boot loader, 2.x through flash rows; each
// stores its unique id where that firmware keeps it before the restart.
TEST_F(FirmwareUpdateTest, TheLinkPicksItsProcedureByItsFirmware)
{
    ASSERT_TRUE(folder.Write(QStringLiteral("TindraLink.hex"), HexImage(0x3000, "LINK")));
    ASSERT_TRUE(folder.Write(QStringLiteral("TindraLink2.cyacd"), CyacdImage(0x60, '\x02')));
    const struct {
        int major;
        int id;
        const char* store;
    } cases[] = {{1, 11, "write memory 0x7fd00000"}, {2, 25, "unique id"}};
    for (const auto& c : cases) {
        manager.reset();
        keys.held = {Qt::Key_Control, Qt::Key_F6};
        FirmwareListener listener(Manager());
        FakeInterfaceDriver usb(9, 'F', c.major, 0);
        ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
        Step();
        EXPECT_EQ(Only()->Versions().first().firmwareId, c.id);
        EXPECT_EQ(usb.actions, (QStringList{QLatin1String(c.store), "restart 0"})) << c.major;
        EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Awaited);
    }
}

// An image that cannot be used is found before anything is asked or sent: the update is not
// offered, the device is left as it is, and the log and the failure say which file, where, and
// what is wrong with it.
TEST_F(FirmwareUpdateTest, ImagesThatCannotBeTrustedAreNeverOffered)
{
    const struct {
        const char* name;
        QByteArray image;
        const char* log;
        const char* reason;
    } cases[] = {
        {"missing", QByteArray(), "Failed to find firmware ", "was not found in the folder"},
        {"cut short", CyacdImage(0x60, '\x01').left(300), "Firmware image damaged ",
         "is damaged: line 2 is not a valid record"},
        {"outside the window", CyacdImage(0x10, '\x01'),
         "Firmware image holds nothing for this device ", "holds no image for this device"},
    };
    for (const auto& c : cases) {
        manager.reset();
        table.Reset();
        writers.writes.clear();
        WriteVersions("Spectrometer.cyacd 1.2\n");
        folder.Write(QStringLiteral("Spectrometer.cyacd"), c.image);
        if (c.image.isEmpty())
            QFile::remove(folder.FilePath(QStringLiteral("Spectrometer.cyacd")));
        TestSupport::LogCapture log;
        for (char mode : {'B', 'F'}) {
            manager.reset();
            FirmwareListener listener(Manager());
            FakeInterfaceDriver usb(32, mode, 1, 0);
            ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
            Step();
            EXPECT_TRUE(listener.requests.isEmpty()) << c.name;
            EXPECT_TRUE(writers.writes.isEmpty()) << c.name;
            EXPECT_TRUE(usb.actions.isEmpty()) << c.name;
            EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Failed) << c.name;
            // The log line names the file and the folder it was looked for in.
            EXPECT_TRUE(log.HasFragment(QLatin1String(c.log) + QStringLiteral(" \"Spectrometer.cyacd\" in \"") +
                                        folder.Path()))
                << c.name << " " << qPrintable(log.Texts().join(QLatin1Char('\n')));
            ASSERT_FALSE(listener.statuses.isEmpty()) << c.name;
            const VarnicFirmwareUpgradeStatusEventArgs last = listener.statuses.last();
            EXPECT_TRUE(last.done && last.failed) << c.name;
            EXPECT_TRUE(last.reason.contains(QStringLiteral("\"Spectrometer.cyacd\""))) << c.name;
            EXPECT_TRUE(last.reason.contains(folder.Path())) << c.name;
            EXPECT_TRUE(last.reason.contains(QLatin1String(c.reason)))
                << c.name << " " << qPrintable(last.reason);
        }
    }
}

TEST_F(FirmwareUpdateTest, ADeviceThatNoLongerAnswersAsRecordedIsLeftUntouched)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"), CyacdImage(0x60, '\x01')));
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'B', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    // It left its boot loader between the check and the write.
    listener.onStatus = [&](VarnicFirmwareUpgradeStatusEventArgs& status) {
        if (status.percent == 0)
            usb.mode = 'F';
    };
    Step();
    EXPECT_TRUE(writers.writes.isEmpty());
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Failed);
}

TEST_F(FirmwareUpdateTest, AFailedWriteLeavesTheDeviceInItsBootLoaderToBeOfferedAgain)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"), CyacdImage(0x60, '\x01')));
    writers.succeed = false;
    TestSupport::LogCapture log;
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'B', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Failed);
    EXPECT_TRUE(log.HasFragment(QStringLiteral("stays in its boot loader")));
    EXPECT_TRUE(log.HasFragment(QStringLiteral("Failed to write firmware ")));
    EXPECT_EQ(usb.restartedInMode, -1);

    // Plugged in again, it is still in its boot loader: offered as a mandatory update.
    Manager().RemoveDevice(&usb, nullptr);
    auto again = usb.Restarted('B');
    ASSERT_TRUE(Manager().AddDevice(again.get(), nullptr));
    Step();
    ASSERT_EQ(listener.requests.size(), 2);
    EXPECT_TRUE(listener.requests.last().mandatory);
}

TEST_F(FirmwareUpdateTest, TheFamiliesOfTheOlderInterfacesReachTheirProcedures)
{
    const struct {
        int product;
        char mode;
        int major;
    } cases[] = {{3, 'F', 1}, {5, 'F', 1}, {6, 'B', 1}, {12, 'F', 1}, {14, 'F', 1}};
    for (const auto& c : cases) {
        manager.reset();
        writers.families.clear();
        keys.held = {Qt::Key_Control, Qt::Key_U};
        FirmwareListener listener(Manager());
        FakeInterfaceDriver usb(c.product, c.mode, c.major, 0);
        ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
        Step();
        EXPECT_EQ(writers.families, QList<int>{c.product});
        EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Done) << c.product;
    }
}

// Without writers of its own the manager writes through the interface programmer; the fake
// interface takes no flash rows, so the row write fails the device.
TEST_F(FirmwareUpdateTest, WithoutInjectedWritersTheProgrammerWritesAndARefusedRowFailsTheDevice)
{
    services.writers = nullptr;
    WriteVersions("Spectrometer.cyacd 1.2\n");
    ASSERT_TRUE(folder.Write(QStringLiteral("Spectrometer.cyacd"), CyacdImage(0x60, '\x01')));
    TestSupport::LogCapture log;
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'B', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Step();
    EXPECT_EQ(Only()->State(), VarnicFirmwareDevice::Failed);
    EXPECT_TRUE(log.Has(QStringLiteral("PelmorProgrammer error #11")));
    EXPECT_FALSE(log.HasFragment(QStringLiteral("No firmware programmer")));
}

} // namespace
} // namespace FirmwareTests
