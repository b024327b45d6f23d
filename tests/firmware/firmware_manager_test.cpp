// The manager over fake interfaces: arrival with held keys, reuse of an awaited record,
// removal, the step's re-entrance guard, cancel, and subscribers that remove devices while
// their step runs.
#include "tests/firmware/firmware_fixture.h"

#include "tests/support/log_capture.h"

namespace FirmwareTests {
namespace {

using TestSupport::FakeInterfaceDriver;

using FirmwareManagerTest = FirmwareTest;

// Takes a firmware manager through arrivals, steps and removals and checks its record list after
// them. AddDevice() creates a record or binds the driver to a waiting one, ProcessNext() runs a
// step that raises events to a FirmwareListener, and RemoveDevice() unbinds or deletes the record
// depending on its state. Tests mostly set that state by hand instead of running a whole update.
// The manager owns the records, so a pointer taken from Devices() holds only as long as its record
// is kept.
TEST_F(FirmwareManagerTest, TypeNamesByKind)
{
    // A kind without a name falls back to its number in hex, padded to four digits: 7 becomes
    // 0x0007.
    const struct {
        int kind;
        const char* name;
    } cases[] = {{2, "Tavrel"},          {6, "Trovix KVT"},    {10, "Function Generator"},
                 {32, "Spectrometer"},   {256, "Usb To Serial"}, {1029, "Rolvex"},
                 {1026, "Wireless pH"},  {7, "Interface 0x0007"}, {0x2131, "Interface 0x2131"}};
    for (const auto& c : cases)
        EXPECT_EQ(VarnicFirmwareManager::TypeNameOf(c.kind), QLatin1String(c.name));
}

TEST_F(FirmwareManagerTest, HeldKeysForceAnUpdateOnlyAsCtrlWithF6OrU)
{
    const struct {
        QSet<int> held;
        bool forced;
    } cases[] = {{{}, false},
                 {{Qt::Key_Control}, false},
                 {{Qt::Key_F6}, false},
                 {{Qt::Key_U}, false},
                 {{Qt::Key_Control, Qt::Key_U}, true},
                 {{Qt::Key_Control, Qt::Key_F6}, true}};
    for (const auto& c : cases) {
        // Held before the arrival, since ForceUpdate() is checked right after AddDevice(), with no
        // step run in between.
        keys.held = c.held;
        FakeInterfaceDriver usb(32, 'F', 1, 0);
        ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
        VarnicFirmwareDevice* record = Manager().FindDeviceByUsbDriver(&usb);
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(record->ForceUpdate(), c.forced);
        // One manager serves all the rows; an idle record is deleted on removal, so the next row
        // starts with none.
        Manager().RemoveDevice(&usb, nullptr);
        EXPECT_EQ(Manager().FindDeviceByUsbDriver(&usb), nullptr);
    }
}

TEST_F(FirmwareManagerTest, ArrivalRefusesNothingToReachAndTunnelledUsbAlone)
{
    FakeInterfaceDriver tunnelled(32, 'F', 1, 0);
    tunnelled.transport = 2;
    EXPECT_FALSE(Manager().AddDevice(nullptr, nullptr));
    // Refused with no Bluetooth LE driver beside it, just like an arrival with no driver at all.
    EXPECT_FALSE(Manager().AddDevice(&tunnelled, nullptr));
    FakeInterfaceDriver mute(32, 'F', 1, 0);
    mute.statusFails = true;
    // Accepted, but not tracked: its versions cannot be read.
    EXPECT_TRUE(Manager().AddDevice(&mute, nullptr));
    EXPECT_TRUE(Manager().Devices().isEmpty());
    // Without a subscriber a record stays idle and is only offered the status poll.
    FakeInterfaceDriver usb(32, 'B', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    ASSERT_EQ(Manager().Devices().size(), 1);
    EXPECT_EQ(Manager().Devices().first()->State(), VarnicFirmwareDevice::Idle);
    EXPECT_EQ(Manager().Devices().first()->TypeName(), QStringLiteral("Spectrometer"));
    FirmwareListener listener(Manager());
    Manager().ProcessNext(nullptr);
    // The -1 marks a poll rather than progress. The listener would accept a request, but none
    // comes: no versions.txt was written, so no version is required of this device.
    EXPECT_EQ(listener.Percents(), QList<int>{-1});
    EXPECT_TRUE(listener.requests.isEmpty());
    EXPECT_TRUE(writers.writes.isEmpty());
    EXPECT_EQ(Manager().Devices().first()->State(), VarnicFirmwareDevice::Idle);
}

TEST_F(FirmwareManagerTest, AnAwaitedDeviceResumesItsRecordByUniqueId)
{
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    VarnicFirmwareDevice* record = Manager().Devices().first();
    // The id is what ties the returning device to this record, so it must be written before the
    // device goes.
    ASSERT_TRUE(record->WriteUniqueId());
    record->SetState(VarnicFirmwareDevice::Awaited);

    // Removal of an awaited device keeps its record, unbound.
    Manager().RemoveDevice(&usb, nullptr);
    ASSERT_EQ(Manager().Devices().size(), 1);
    EXPECT_EQ(record->GetUsbDriver(), nullptr);

    auto back = usb.Restarted('B');
    // Asked before AddDevice(): no record is bound to the new driver yet, so it has to be
    // recognised by its id.
    EXPECT_TRUE(Manager().IsDeviceInUpdate(back.get()));
    ASSERT_TRUE(Manager().AddDevice(back.get(), nullptr));
    ASSERT_EQ(Manager().Devices().size(), 1);
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Resumed);
    EXPECT_EQ(record->GetUsbDriver(), back.get());
    EXPECT_TRUE(record->BootMode());
    EXPECT_EQ(record->IdentifierText(), back->DeviceName());
    EXPECT_EQ(Manager().FindByUsbDriver(back.get()), record);

    // A resumed record also survives removal; a done one is deleted.
    Manager().RemoveDevice(back.get(), nullptr);
    ASSERT_EQ(Manager().Devices().size(), 1);
    auto third = usb.Restarted('F');
    ASSERT_TRUE(Manager().AddDevice(third.get(), nullptr));
    // The first record is Resumed by now, no longer Awaited, so the same device gets a second
    // record, placed last in the list.
    ASSERT_EQ(Manager().Devices().size(), 2) << "the id no longer matches a waiting record";
    Manager().Devices().last()->SetState(VarnicFirmwareDevice::Done);
    Manager().RemoveDevice(third.get(), nullptr);
    EXPECT_EQ(Manager().Devices().size(), 1);
}

TEST_F(FirmwareManagerTest, TheOlderDataloggerReturnsAsItsBareControllerWhateverItsState)
{
    FakeInterfaceDriver bare(0x2131, 'F', 0, 0);
    bare.vendorId = 0x0547;
    ASSERT_TRUE(Manager().AddDevice(&bare, nullptr));
    VarnicFirmwareDevice* record = Manager().Devices().first();
    record->SetState(VarnicFirmwareDevice::Done);
    // The first driver is not removed and no unique id was written, yet this arrival reuses the
    // record even from Done. BootMode() then reads true although the fake's mode is 'F'.
    FakeInterfaceDriver again(0x2131, 'F', 0, 0);
    again.vendorId = 0x0547;
    ASSERT_TRUE(Manager().AddDevice(&again, nullptr));
    EXPECT_EQ(Manager().Devices().size(), 1);
    EXPECT_EQ(record->State(), VarnicFirmwareDevice::Resumed);
    EXPECT_TRUE(record->BootMode());
}

TEST_F(FirmwareManagerTest, ANestedStepReturnsAtOnce)
{
    // Both files are written before the manager exists: the required 1.2 against the device's 1.0
    // gives the step a reason to ask, and the image gives it something to offer.
    WriteVersions("Spectrometer.cyacd 1.2\n");
    WriteSpectrometerImage();
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    int nested = 0;
    listener.onRequest = [&](VarnicFirmwareUpgradeRequestEventArgs&) {
        ++nested;
        // Called from inside the running step; without the guard it could raise the request again
        // and re-enter this handler without end.
        Manager().ProcessNext(nullptr);
    };
    Manager().ProcessNext(nullptr);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(listener.requests.size(), 1);
    // The first pass wrote the id and asked for the restart, once.
    EXPECT_EQ(usb.actions.count(QStringLiteral("restart 0")), 1);
    EXPECT_EQ(Manager().Devices().first()->State(), VarnicFirmwareDevice::Awaited);
}

TEST_F(FirmwareManagerTest, ACancelWhileAwaitedEndsTheUpdateAsFailedAndForgetsIt)
{
    FirmwareListener listener(Manager());
    FakeInterfaceDriver usb(32, 'F', 1, 0);
    ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
    Manager().Devices().first()->SetState(VarnicFirmwareDevice::Awaited);
    Manager().RemoveDevice(&usb, nullptr);
    listener.cancel = true;
    Manager().ProcessNext(nullptr);
    // One step raises both events: the poll, which the listener answers with a cancel, and the
    // closing one.
    ASSERT_EQ(listener.statuses.size(), 2);
    EXPECT_EQ(listener.statuses[0].percent, -1);
    EXPECT_TRUE(listener.statuses[0].cancellable);
    EXPECT_TRUE(listener.statuses[1].done);
    EXPECT_TRUE(listener.statuses[1].failed);
    EXPECT_TRUE(listener.statuses[1].cancelled);
    EXPECT_TRUE(Manager().Devices().isEmpty());
}

// A subscriber that removes the device while its step runs (the main window's nested event loop
// reaching the hardware root): the record lives until the step returns.
TEST_F(FirmwareManagerTest, ADeviceRemovedByASubscriberDuringItsStepIsDeletedAfterIt)
{
    WriteVersions("Spectrometer.cyacd 1.2\n");
    WriteSpectrometerImage();
    for (int round = 0; round < 3; ++round) {
        // Each round starts from a new manager with no devices. The previous round's listener is
        // already gone, as it lives inside the loop body.
        manager.reset();
        FirmwareListener listener(Manager());
        FakeInterfaceDriver usb(32, 'F', 1, 0);
        ASSERT_TRUE(Manager().AddDevice(&usb, nullptr));
        if (round == 0)
            listener.onRequest = [&](VarnicFirmwareUpgradeRequestEventArgs&) {
                // The step that raised this request is still using the record, so deleting it at
                // once would leave the step with a dangling pointer.
                Manager().RemoveDevice(&usb, nullptr);
            };
        else if (round == 1)
            listener.onStatus = [&](VarnicFirmwareUpgradeStatusEventArgs&) {
                Manager().RemoveDevice(&usb, nullptr);
            };
        else
            Manager().Devices().first()->SetState(VarnicFirmwareDevice::Done);
        if (round == 2) {
            // Removed during the poll of a done record.
            Manager().Devices().first()->SetState(VarnicFirmwareDevice::Idle);
            listener.onStatus = [&](VarnicFirmwareUpgradeStatusEventArgs&) {
                Manager().RemoveDevice(&usb, nullptr);
            };
        }
        Manager().ProcessNext(nullptr);
        EXPECT_TRUE(Manager().Devices().isEmpty()) << round;
        // A further step would reach the deleted record if the manager still held a pointer to it.
        Manager().ProcessNext(nullptr);
    }
}

} // namespace
} // namespace FirmwareTests
