// A firmware update of the simulated spectrometer through the real main window, offscreen:
// the question answered through the prompt service, the restart into the boot loader, the
// awaited record resumed, the image handed to the writers once, and the progress window.
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "firmware/firmware_table.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/string_ids.h"
#include "foundation/undo/undo_stack.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/firmware_shell_fixture.h"
#include "tests/support/firmware/fake_interface_driver.h"
#include "tests/support/wait.h"

#include <QProgressDialog>

#include <gtest/gtest.h>

namespace ShellTest {
namespace {

// Watches the status events after the main window has answered them.
class ProgressWatch : public ZEventHandlerHost {
public:
    explicit ProgressWatch(MainWindow* window) : m_window(window)
    {
        VarnicFirmwareManager::Instance()->UpgradeStatus.AddDelegate(this,
                                                                     &ProgressWatch::OnStatus);
    }
    void OnStatus(VarnicFirmwareUpgradeStatusEventArgs& status)
    {
        if (status.percent >= 0 && !status.done && m_window->ProgressSteps().Dialog())
            sawDialog = true;
        if (status.done)
            doneSeen = true;
    }

    bool sawDialog = false;
    bool doneSeen = false;

private:
    MainWindow* m_window;
};

class FirmwareEndToEnd : public FirmwareShellFixture {
protected:
    FirmwareEndToEnd() : FirmwareShellFixture("spectrometer", true) { WriteSpectrometerImage(); }
};

TEST_F(FirmwareEndToEnd, AnAcceptedUpdateRestartsIntoTheBootLoaderAndWritesTheImageOnce)
{
    prompts.Queue(1);
    ASSERT_EQ(core.Start(), 0);
    ProgressWatch watch(core.GetMainWindow());
    VarnicFirmwareDevice* record = nullptr;
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return (record = Spectrometer()) != nullptr; }));
    UsbDriver* first = record->GetUsbDriver();

    // Asked once; the device restarts and the same record waits for it.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return record->State() == VarnicFirmwareDevice::Awaited || !writers.writes.isEmpty(); }));
    ASSERT_EQ(prompts.shown.size(), 1);
    const FirmwareVersionEntry entry = record->Versions().first();
    EXPECT_EQ(prompts.shown[0].message,
              StringText(STR_CONFIRM_FIRMWARE_UPGRADE) + " --> " +
                  StringText(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                      .arg(entry.displayName, "1", "0", "1", "2"));
    EXPECT_TRUE(prompts.shown[0].message.endsWith(QStringLiteral("from version 1.0 to 1.2?")));
    const quint32 storedId = record->UniqueId();
    EXPECT_NE(storedId, 0u);

    // Back in its boot loader under a new driver: resumed, not asked again, written once.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return record->State() == VarnicFirmwareDevice::Done; }, 20000));
    EXPECT_EQ(Spectrometer(), record);
    EXPECT_EQ(VarnicFirmwareManager::Instance()->Devices().size(), 1);
    EXPECT_NE(record->GetUsbDriver(), first);
    EXPECT_TRUE(record->BootMode());
    EXPECT_EQ(prompts.shown.size(), 1);
    ASSERT_EQ(writers.writes.size(), 1);
    EXPECT_EQ(writers.writes[0].kind, IFirmwareWriters::Write::FlashRows);
    EXPECT_EQ(writers.writes[0].image, SpectrometerRow());
    EXPECT_EQ(VarnicFirmwareDevice::ReadUniqueId(record->GetUsbDriver()), record->UniqueId());
    EXPECT_TRUE(watch.sawDialog);
    EXPECT_TRUE(watch.doneSeen);
    EXPECT_EQ(core.GetMainWindow()->ProgressSteps().Dialog(), nullptr);
}

TEST_F(FirmwareEndToEnd, ADeclinedUpdateLeavesTheDeviceAlone)
{
    prompts.Queue(-1);
    ASSERT_EQ(core.Start(), 0);
    VarnicFirmwareDevice* record = nullptr;
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        record = Spectrometer();
        return record && record->State() == VarnicFirmwareDevice::Declined;
    }));
    EXPECT_EQ(prompts.shown.size(), 1);
    EXPECT_TRUE(writers.writes.isEmpty());
    EXPECT_FALSE(record->BootMode());
    EXPECT_EQ(record->UniqueId(), 0u);
}

} // namespace
} // namespace ShellTest
