// A Cancel in the firmware window once the update can no longer be given up, through the real
// main window offscreen: with the simulated spectrometer back in its boot loader the window stays
// and says the update can no longer be cancelled, and the update's true outcome follows: the
// completed update is reported as such, a failed one as failed with its reason, never as
// cancelled. A cancel taken while the device was away that came back before it was answered is
// refused the same way; a cancel that ends the update reads as cancelled.
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/string_ids.h"
#include "tests/app/shell/firmware_shell_fixture.h"
#include "tests/support/wait.h"

#include <QCoreApplication>
#include <QProgressDialog>
#include <QPushButton>

#include <gtest/gtest.h>

namespace FirmwareCancelTests {

using ShellTest::StringText;

// Presses the window's Cancel at the first progress of the image being written (the instrument
// is back in its boot loader then), after the window has handled that status, and notes what the
// window shows from then on.
class CancelOnceBack : public ZEventHandlerHost {
public:
    explicit CancelOnceBack(MainWindow* window) : m_window(window)
    {
        VarnicFirmwareManager::Instance()->UpgradeStatus.AddDelegate(this,
                                                                     &CancelOnceBack::OnStatus);
    }
    void OnStatus(VarnicFirmwareUpgradeStatusEventArgs& status)
    {
        if (status.done) {
            done.append(status);
            return;
        }
        QProgressDialog* dialog = m_window->ProgressSteps().Dialog();
        if (!dialog || status.percent < 0)
            return;
        if (!pressed && Resumed()) {
            QPushButton* cancel = dialog->findChild<QPushButton*>();
            if (!cancel)
                return;
            cancel->click();
            pressed = true;
        }
        if (pressed) {
            visible.append(dialog->isVisible());
            labels.append(dialog->labelText());
            cancels.append(status.cancel);
        }
    }

    bool pressed = false;
    QList<bool> visible;
    QStringList labels;
    QList<bool> cancels;
    QList<VarnicFirmwareUpgradeStatusEventArgs> done;

private:
    static bool Resumed()
    {
        for (VarnicFirmwareDevice* device : VarnicFirmwareManager::Instance()->Devices())
            if (device->Kind() == 32 && device->State() == VarnicFirmwareDevice::Resumed)
                return true;
        return false;
    }

    MainWindow* m_window;
};

class FirmwareCancelEndToEnd : public ShellTest::FirmwareShellFixture {
protected:
    FirmwareCancelEndToEnd() : FirmwareShellFixture("spectrometer", true) {}

    QStringList Shown() const
    {
        QStringList messages;
        for (const PromptRequest& prompt : prompts.shown)
            messages.append(prompt.message);
        return messages;
    }

    // Accepts the update, presses Cancel once the instrument is back, and checks the window and
    // the outcome the update then has.
    void CancelOnceBackAndSeeTheOutcome(bool writes)
    {
        WriteSpectrometerImage();
        writers.succeed = writes;
        prompts.Queue(1); // the question
        prompts.Queue(1); // the outcome
        ASSERT_EQ(core.Start(), 0);
        MainWindow* window = core.GetMainWindow();
        CancelOnceBack watch(window);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !watch.done.isEmpty(); }, 20000));
        ASSERT_TRUE(watch.pressed);
        ASSERT_EQ(writers.writes.size(), 1);

        // The window stayed after the Cancel, said the update could no longer be cancelled,
        // and answered no cancel to the manager.
        ASSERT_FALSE(watch.visible.isEmpty());
        for (int i = 0; i < watch.visible.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_TRUE(watch.visible[i]);
            EXPECT_TRUE(
                watch.labels[i].contains(StringText(STR_FIRMWARE_UPGRADE_CANNOT_BE_CANCELLED)))
                << qPrintable(watch.labels[i]);
            EXPECT_FALSE(watch.cancels[i]);
        }
        const VarnicFirmwareUpgradeStatusEventArgs ended = watch.done.last();
        EXPECT_EQ(ended.failed, !writes);
        EXPECT_FALSE(ended.cancelled);
        // The closing status names the firmware, as every status before it.
        ASSERT_NE(Spectrometer(), nullptr);
        EXPECT_EQ(ended.firmwareName, Spectrometer()->Versions().first().displayName);

        // The outcome as it is: written, or failed with the reason; never "cancelled".
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return prompts.shown.size() == 2; }));
        const QString outcome = Shown().last();
        if (writes) {
            EXPECT_EQ(outcome, StringText(STR_TXT_FW_UPDATE_HAS_COMPLETED));
            EXPECT_EQ(Spectrometer()->State(), VarnicFirmwareDevice::Done);
        } else {
            EXPECT_FALSE(ended.reason.isEmpty());
            EXPECT_EQ(outcome, StringText(STR_CONFIRM_FIRMWARE_UPGRADE_FAILED) +
                                   QLatin1Char('\n') + ended.reason);
            EXPECT_EQ(Spectrometer()->State(), VarnicFirmwareDevice::Failed);
        }
        EXPECT_FALSE(Shown().contains(StringText(STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED)));
        EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
    }
};

TEST_F(FirmwareCancelEndToEnd, ACancelOnceTheInstrumentIsBackThenTheUpdateCompletes)
{
    CancelOnceBackAndSeeTheOutcome(true);
}

TEST_F(FirmwareCancelEndToEnd, ACancelOnceTheInstrumentIsBackThenTheWriteFails)
{
    CancelOnceBackAndSeeTheOutcome(false);
}

// The window's answers to statuses raised as the manager raises them: a cancel taken while the
// device is away, then the device back before the cancel was answered.
class FirmwareWindowStatuses : public ShellTest::FirmwareShellFixture {
protected:
    FirmwareWindowStatuses() : FirmwareShellFixture("spectrometer", true) {}

    VarnicFirmwareUpgradeStatusEventArgs Raise(int percent, bool cancellable, bool done = false,
                                               bool failed = false, bool cancelled = false,
                                               bool cancelAfterWrite = false)
    {
        VarnicFirmwareUpgradeStatusEventArgs status;
        status.kind = 32;
        status.percent = percent;
        status.firmwareName = QStringLiteral("Spectrometer Firmware");
        status.cancellable = cancellable;
        status.cancelAfterWrite = cancelAfterWrite;
        status.done = done;
        status.failed = failed;
        status.cancelled = cancelled;
        if (failed && !cancelled)
            status.reason = QStringLiteral("Writing \"Spectrometer.cyacd\" to the Spectrometer failed.");
        VarnicFirmwareManager::Instance()->UpgradeStatus.Raise(status);
        return status;
    }
    QProgressDialog* Dialog() const { return core.GetMainWindow()->ProgressSteps().Dialog(); }
    void PressCancel() const
    {
        QPushButton* cancel = Dialog()->findChild<QPushButton*>();
        ASSERT_NE(cancel, nullptr);
        cancel->click();
    }
};

TEST_F(FirmwareWindowStatuses, ACancelTheUpdateCanNoLongerHonourIsRefusedAndTheFailureReadsFailed)
{
    ASSERT_EQ(core.Start(), 0);
    const QString note = StringText(STR_FIRMWARE_UPGRADE_CANNOT_BE_CANCELLED);
    Raise(0, true);
    ASSERT_NE(Dialog(), nullptr);
    Raise(-1, true); // away restarting: a cancel would be honoured
    PressCancel();
    EXPECT_FALSE(Dialog()->isVisible()) << "a cancel the update takes closes the window";

    // Back before the cancel was answered: no cancel goes to the manager, the window returns.
    EXPECT_FALSE(Raise(-1, false).cancel);
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_TRUE(Dialog()->labelText().contains(note));
    EXPECT_FALSE(Raise(50, false).cancel);
    EXPECT_EQ(Dialog()->value(), 50);
    EXPECT_EQ(Dialog()->labelText(), QStringLiteral("Upgrading: Spectrometer Firmware\n") + note +
                                         QLatin1Char('\n') +
                                         StringText(STR_FIRMWARE_DO_NOT_POWER_OFF_MSG));

    // Pressed now, and the window closed from its title bar: it stays all the same.
    PressCancel();
    EXPECT_TRUE(Dialog()->isVisible());
    Dialog()->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(Dialog()->isVisible());
    EXPECT_FALSE(Raise(75, false).cancel);

    prompts.Queue(1);
    Raise(100, false, true, true);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message,
              StringText(STR_CONFIRM_FIRMWARE_UPGRADE_FAILED) +
                  QStringLiteral("\nWriting \"Spectrometer.cyacd\" to the Spectrometer failed."));
    EXPECT_EQ(Dialog(), nullptr);
}

TEST_F(FirmwareWindowStatuses, ACancelTheUpdateHonoursEndsItAsCancelled)
{
    ASSERT_EQ(core.Start(), 0);
    Raise(0, true);
    Raise(-1, true);
    PressCancel();
    EXPECT_TRUE(Raise(-1, true).cancel);
    prompts.Queue(1);
    Raise(0, false, true, true, true);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED));
    EXPECT_EQ(Dialog(), nullptr);
}

// A step that writes from begin to end but looks for a cancel once its write is done (the
// handheld's flash steps): a Cancel pressed while the write runs, or pressed as the step began
// and reaching the window only with the write's first status, is kept, not refused. The window
// stays while the firmware is written and says the update stops once this part is written;
// the cancel goes to the manager with the first status after the write that takes one, and the
// update reads as cancelled.
TEST_F(FirmwareWindowStatuses, ACancelDuringAWriteIsKeptForItsEnd)
{
    ASSERT_EQ(core.Start(), 0);
    const QString kept = QStringLiteral("Upgrading: Spectrometer Firmware\n") +
                         StringText(STR_FIRMWARE_UPGRADE_STOPS_AFTER_THIS_WRITE) + QLatin1Char('\n') +
                         StringText(STR_FIRMWARE_DO_NOT_POWER_OFF_MSG);
    for (bool pressedAsTheStepBegan : {false, true}) {
        SCOPED_TRACE(pressedAsTheStepBegan ? "pressed as the step began" : "pressed as it writes");
        prompts.shown.clear();
        EXPECT_FALSE(Raise(0, true).cancel); // the step's first status
        ASSERT_NE(Dialog(), nullptr);
        if (pressedAsTheStepBegan) {
            PressCancel();
            EXPECT_FALSE(Dialog()->isVisible());
        }
        EXPECT_FALSE(Raise(10, false, false, false, false, true).cancel);
        if (!pressedAsTheStepBegan)
            PressCancel();
        EXPECT_TRUE(Dialog()->isVisible());
        EXPECT_EQ(Dialog()->labelText(), kept);
        // Pressed again, and closed from its title bar: it stays all the same.
        PressCancel();
        Dialog()->close();
        QCoreApplication::processEvents();
        EXPECT_TRUE(Dialog()->isVisible());
        EXPECT_FALSE(Raise(60, false, false, false, false, true).cancel);
        EXPECT_EQ(Dialog()->labelText(), kept);
        EXPECT_FALSE(Raise(100, false, false, false, false, true).cancel);

        // The write is done: the cancel is answered, and the update ends as cancelled.
        EXPECT_TRUE(Raise(-1, true).cancel);
        EXPECT_FALSE(Dialog()->isVisible());
        prompts.Queue(1);
        Raise(100, false, true, true, true);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].message, StringText(STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED));
        EXPECT_EQ(Dialog(), nullptr);
    }
}

} // namespace FirmwareCancelTests
