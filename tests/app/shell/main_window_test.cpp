// The main window on its own: recording locks and frees the controls, the overlay covers the
// window while it is resized, the experiment reset brackets, the page restored after a load,
// the spectrometer of another kind, and the firmware manager's question and progress.
#include "app/pages/calibration_done_widget.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/pages/page_manager.h"
#include "app/pages/reference_spectra_tool.h"
#include "app/pages/run_item_picker.h"
#include "app/pages/tab_page.h"
#include "app/pages/tabbed_page.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/dialogs/connection_dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/toolbars/main_tools.h"
#include "datasheets/datasheet_strings.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "widgets/gesture_recognizers.h"
#include "widgets/tool_button.h"

#include <QButtonGroup>
#include <QDomDocument>
#include <QProgressDialog>
#include <QPushButton>
#include <QTabWidget>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

// These tests drive a MainWindow that is built directly, with no application core around it. Input
// comes in through button clicks, signals emitted by hand on the window's controller, direct calls
// on the window, and events raised on the firmware manager singleton; the results are read back
// from the widgets and from the fixture's record of prompts. A prompt needs its answer prepared
// before the step that shows it, either as a standing answer from the constructor or queued for
// one use. The firmware tests run on the same fixture under a second name.
class MainWindowTest : public ShellFixture {
protected:
    MainWindowTest() : window(std::make_unique<MainWindow>())
    {
        // Without a spectrometer the window's connection check warns once it comes round.
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        // Concentration and Time without an analysed solution send the user to Analyze
        // Solution; the tests stay where they are.
        prompts.AnswerAlways(PromptRequest::PageWarning, -1);
    }
    // A test may already have destroyed the window itself; resetting an empty pointer does
    // nothing, so both ways of ending work.
    ~MainWindowTest() override { window.reset(); }

    // Returns null when the widget at that index is not a tabbed page. Callers use the result
    // unchecked, so they must pass the index of a tabbed page.
    SpectrometerTabbedPage* Page(int index) const
    {
        return dynamic_cast<SpectrometerTabbedPage*>(window->PageManager()->widget(index));
    }
    // False can mean either that the tab is not recording or that it is not a SpectrometerTabPage
    // at all. A false result therefore only tells something after the same tab has returned true.
    bool TabRecording(int page, int tab) const
    {
        auto* shown = dynamic_cast<SpectrometerTabPage*>(Page(page)->GetTab(tab));
        return shown && shown->View()->IsRecording();
    }
    SpectrometerDisplayTools& Tools() const { return *window->DisplayTools(); }

    std::unique_ptr<MainWindow> window;
};

TEST_F(MainWindowTest, RecordingLocksThePageButtonsTabsPickerAndComparisonUntilItStops)
{
    window->MainTools()->PageButton(2)->click();
    // The lock expectations below are all relative to page 2, so the test stops here if the click
    // was not followed.
    ASSERT_EQ(window->PageManager()->currentIndex(), 2);
    EXPECT_FALSE(Tools().RunPicker()->isHidden());
    QTabWidget* tabs = Page(2)->TabWidget();
    // The middle tab is chosen so that a locked neighbour can be checked on both sides of it.
    tabs->setCurrentIndex(1);

    // The test emits the signal itself, so the locking is exercised without a spectrometer or a
    // real recording.
    emit window->Controller()->SignalRecordingStarted(7);
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(window->MainTools()->PageButton(page)->isEnabled(), page == 2) << page;
    EXPECT_FALSE(Tools().RunPicker()->isEnabled());
    EXPECT_FALSE(Tools().ComparisonButton()->isEnabled());
    EXPECT_FALSE(tabs->isTabEnabled(0));
    EXPECT_TRUE(tabs->isTabEnabled(1));
    EXPECT_FALSE(tabs->isTabEnabled(2));
    // Besides the locks, the view of the open tab has to enter its recording state. This also
    // shows that the cast in TabRecording works for this tab, which the closing check relies on.
    EXPECT_TRUE(TabRecording(2, 1));

    emit window->Controller()->SignalRecordingStopped(7);
    for (int page = 0; page < 4; ++page)
        EXPECT_TRUE(window->MainTools()->PageButton(page)->isEnabled()) << page;
    EXPECT_TRUE(Tools().RunPicker()->isEnabled());
    EXPECT_TRUE(Tools().ComparisonButton()->isEnabled());
    // Tabs 0 and 2 must come back, and tab 1 must not have been disabled by the unlocking.
    for (int tab = 0; tab < 3; ++tab)
        EXPECT_TRUE(tabs->isTabEnabled(tab));
    EXPECT_FALSE(TabRecording(2, 1));
}

TEST_F(MainWindowTest, AHiddenRunPickerIsNotTouchedByRecording)
{
    window->MainTools()->PageButton(0)->click();
    ASSERT_TRUE(Tools().RunPicker()->isHidden());
    // Disabled by hand so that an unlock would be noticeable: on page 0 the picker is hidden, and
    // the stop signal must leave its state as it was. No start signal is needed for this.
    Tools().RunPicker()->setEnabled(false);
    emit window->Controller()->SignalRecordingStopped(3);
    EXPECT_FALSE(Tools().RunPicker()->isEnabled());
}

TEST_F(MainWindowTest, TheWindowRegistersSwipeThenTapAndReleaseThenPan)
{
    // The swipe recogniser makes Qt's own swipe gestures, so it serves that type; the other two
    // get custom types in the order of registration.
    EXPECT_EQ(window->SwipeGestureType(), Qt::SwipeGesture);
    // Kept as a copy because the static value is overwritten when the second window registers its
    // recognisers.
    const Qt::GestureType tap = ZGestureTypes::tapAndRelease;
    EXPECT_GT(tap, Qt::CustomGesture);
    EXPECT_EQ(ZGestureTypes::pan, Qt::GestureType(tap + 1));

    // A second window registers its own.
    MainWindow second;
    // Each window takes two custom types and swipe takes none. If the first window got 257 for tap
    // and 258 for pan, the second gets 259 and 260; a swipe type of its own would have pushed
    // these one further.
    EXPECT_EQ(ZGestureTypes::tapAndRelease, Qt::GestureType(tap + 2));
    EXPECT_EQ(ZGestureTypes::pan, Qt::GestureType(tap + 3));
}

TEST_F(MainWindowTest, TheOverlayCoversTheWindowWhileShownAndFollowsResizing)
{
    // A child widget only counts as visible when its window is shown, so the isVisible checks
    // below depend on this.
    window->show();
    window->ShowModalOverlay();
    EXPECT_TRUE(window->ModalOverlay()->isVisible());
    EXPECT_EQ(window->ModalOverlay()->geometry(), window->rect());
    window->resize(1300, 900);
    EXPECT_EQ(window->ModalOverlay()->geometry(), QRect(0, 0, 1300, 900));
    window->HideModalOverlay();
    // Resizing with the overlay hidden leaves its geometry at the old 1300 x 900. It is fitted
    // again the next time it is shown, which the busy overlay check below confirms with 1100 x
    // 800.
    window->resize(1100, 800);
    EXPECT_TRUE(window->ModalOverlay()->isHidden());
    EXPECT_EQ(window->ModalOverlay()->geometry(), QRect(0, 0, 1300, 900));

    // The widgets reach the same overlay through the window's widget workspace.
    ASSERT_EQ(GetWidgetWorkspace(), window.get());
    GetWidgetWorkspace()->ShowBusyOverlay();
    EXPECT_TRUE(window->ModalOverlay()->isVisible());
    EXPECT_EQ(window->ModalOverlay()->geometry(), QRect(0, 0, 1100, 800));
    GetWidgetWorkspace()->HideBusyOverlay();
    EXPECT_TRUE(window->ModalOverlay()->isHidden());
    // Destroying the window must also withdraw it as the widget workspace, or widgets would be
    // left with a dangling pointer.
    window.reset();
    EXPECT_EQ(GetWidgetWorkspace(), nullptr);
}

TEST_F(MainWindowTest, AnExperimentResetClearsTheToolBarsAndHidesThePagesUntilItEnds)
{
    window->show();
    // The tool bar is first moved away from its reset state, with another spectrum selected and
    // both check marks shown, so that the reset has something to undo.
    Tools().ReferenceSpectra()->SetCurrentIndex(4);
    Tools().ReferenceSpectra()->UpdateLabel();
    Tools().DarkCheckMark()->show();
    Tools().ReferenceCheckMark()->show();
    QList<int> spectra;
    // Connected after index 4 was selected, so the list holds only what the reset reports: a
    // single change to 0.
    QObject::connect(&Tools(), &SpectrometerDisplayTools::SignalReferenceSpectrumChanged,
                     [&](int spectrum) { spectra << spectrum; });

    window->BeginExperimentReset();
    EXPECT_TRUE(window->centralWidget()->isHidden());
    EXPECT_EQ(Tools().ReferenceSpectra()->CurrentIndex(), 0);
    EXPECT_EQ(spectra, QList<int>{0});
    EXPECT_TRUE(Tools().DarkCheckMark()->isHidden());
    EXPECT_TRUE(Tools().ReferenceCheckMark()->isHidden());
    EXPECT_EQ(Tools().RunPicker()->SelectedRun(), 0u);
    // Between begin and end no page is active, so code running during a reset has to cope with a
    // null ActivePage.
    EXPECT_EQ(window->PageManager()->ActivePage(), nullptr);

    // The end call is what brings the central widget back; a begin without it would leave the
    // pages hidden.
    window->EndExperimentReset();
    EXPECT_TRUE(window->centralWidget()->isVisible());
    EXPECT_FALSE(window->Controller()->IsCalibrated(false));
}

TEST_F(MainWindowTest, ALoadShowsTheSavedPageAQuarterSecondLaterAsUnmodified)
{
    window->Controller()->SetCurrentPage(3, false);
    window->Controller()->SetCurrentTab(2);
    // Set to modified so that the unmodified state at the end can only come from the load and its
    // delayed page restore.
    window->Controller()->SetExperimentModified(true);

    QDomDocument dom;
    QDomElement workspace = dom.createElement(QStringLiteral("Workspace"));
    window->Save(workspace);
    window->Load(workspace);
    // Load returns before the page is restored. Page, tab and modified flag are therefore checked
    // only after the pending restore has finished.
    EXPECT_TRUE(window->IsPageRestorePending());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !window->IsPageRestorePending(); }));
    EXPECT_EQ(window->PageManager()->currentIndex(), 3);
    EXPECT_EQ(Page(3)->TabWidget()->currentIndex(), 2);
    EXPECT_EQ(window->MainTools()->PageGroup()->checkedId(), 3);
    EXPECT_FALSE(window->Controller()->IsExperimentModified());
}

TEST_F(MainWindowTest, ProgressStagesOfTheDocumentRunThroughTheWindowsDisplay)
{
    window->show();
    QProgressDialog* dialog = window->BeginProgressDialog(true, QString(), QString());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->labelText(), StringText(STR_FILE_PROGRESS_SAVING));
    EXPECT_EQ(dialog->findChild<QPushButton*>(), nullptr) << "document work cannot be cancelled";
    EXPECT_TRUE(window->ModalOverlay()->isVisible());
    // Two steps make up the whole range, so the first one moves the bar to 1 / 2, or 50 percent.
    ProgressCounter counter(2);
    WorkspaceProgressBegin(counter);
    WorkspaceProgressStep(counter);
    EXPECT_EQ(dialog->value(), 50);
    WorkspaceProgressStep(counter);
    WorkspaceProgressEnd(counter);
    // Ending the progress releases the dialog and the overlay together, so the dialog pointer from
    // above is not used from here on.
    EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
    EXPECT_TRUE(window->ModalOverlay()->isHidden());
}

using FirmwareRequestTest = MainWindowTest;

TEST_F(FirmwareRequestTest, OnlyTheSpectrometersUpdatesAreOfferedWithTheirVersions)
{
    // The request carries the question out and the answer back: the handler sets accepted on this
    // same object, and the test reads it as soon as Raise returns.
    VarnicFirmwareUpgradeRequestEventArgs request;
    request.kind = 32;
    const auto entry = [](const char* name, int major, int minor, int requiredMajor,
                          int requiredMinor) {
        FirmwareVersionEntry made;
        made.displayName = QLatin1String(name);
        made.deviceVersion = {major, minor, 0, 0};
        made.requiredVersion = {requiredMajor, requiredMinor, 0, 0};
        return made;
    };
    // One entry for each case: Main is behind (1.2 against 1.3), Radio is ahead (2.0 against 1.9),
    // and Boot has a required version of 0.0. In a voluntary update only Main is worth offering.
    request.entries = {entry("Main", 1, 2, 1, 3), entry("Radio", 2, 0, 1, 9),
                       entry("Boot", 1, 0, 0, 0)};
    prompts.Queue(1);
    VarnicFirmwareManager::Instance()->UpgradeRequest.Raise(request);
    EXPECT_TRUE(request.accepted);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_CONFIRM_FIRMWARE_UPGRADE) + " --> " +
                                            StringText(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                                                .arg("Main", "1", "2", "1", "3"));
    EXPECT_EQ(prompts.shown[0].buttons.size(), 2);
    // The question says what it asks: not an "Experiment Warning".
    EXPECT_EQ(prompts.shown[0].title, StringText(STR_CONFIRM_FIRMWARE_UPGRADE_TITLE));

    // A forced update lists every entry; Cancel declines it.
    request.accepted = false;
    // Forced, the versions no longer filter the list: Radio is named although it would go from 2.0
    // back to 1.9, and Boot gets the shorter text that gives only the required 0 and 0.
    request.mandatory = true;
    prompts.Queue(-1);
    VarnicFirmwareManager::Instance()->UpgradeRequest.Raise(request);
    EXPECT_FALSE(request.accepted);
    EXPECT_EQ(prompts.shown[1].message,
              StringText(STR_CONFIRM_FIRMWARE_UPGRADE) + " --> " +
                  StringText(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                      .arg("Main", "1", "2", "1", "3") +
                  StringText(STR_UPGRADE_FIRMWARE_VERSION_FROM_TO_FORMAT)
                      .arg("Radio", "2", "0", "1", "9") +
                  StringText(STR_UPGRADE_FIRMWARE_VERSION_TO_FORMAT).arg("Boot", "0", "0"));

    // Other devices and empty lists are never asked about.
    for (int kind : {31, 33, 0}) {
        // The request is still mandatory here, so even a forced update raises no question for
        // these kinds.
        request.kind = kind;
        VarnicFirmwareManager::Instance()->UpgradeRequest.Raise(request);
        EXPECT_FALSE(request.accepted);
    }
    request.kind = 32;
    request.entries.clear();
    VarnicFirmwareManager::Instance()->UpgradeRequest.Raise(request);
    EXPECT_FALSE(request.accepted);
    // Still the two prompts from above: none of the last four requests, three by kind and one by
    // its empty list, added another.
    EXPECT_EQ(prompts.shown.size(), 2);
}

TEST_F(FirmwareRequestTest, ProgressOpensAtTheFirstPercentageAndAFailureIsReported)
{
    window->show();
    VarnicFirmwareManager& firmware = *VarnicFirmwareManager::Instance();
    VarnicFirmwareUpgradeStatusEventArgs status;
    // A negative percentage carries no progress, so it must not open the dialog.
    status.percent = -1;
    firmware.UpgradeStatus.Raise(status);
    EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);

    status.percent = 40;
    status.firmwareName = QStringLiteral("Spectrometer firmware");
    firmware.UpgradeStatus.Raise(status);
    QProgressDialog* dialog = window->ProgressSteps().Dialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->value(), 40);
    // The heading and the firmware's name, a space between them.
    EXPECT_EQ(dialog->labelText(), QStringLiteral("Upgrading: Spectrometer firmware"));
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(status.cancel);

    // Cancel pressed while the update still takes one: answered with the next status, and the
    // update the cancel ended reads as cancelled.
    status.percent = -1;
    status.cancellable = true;
    // The same status is raised twice around the click. This first one makes the dialog offer its
    // cancel button, and its percentage of -1 leaves the open dialog in place.
    firmware.UpgradeStatus.Raise(status);
    QPushButton* cancel = dialog->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    // The click alone changes nothing in the status; the request to cancel is handed to the
    // updater when the next status is raised.
    cancel->click();
    firmware.UpgradeStatus.Raise(status);
    EXPECT_TRUE(status.cancel);
    status.percent = 50;
    status.cancellable = false;
    // Failed and cancelled are both set, and the message must be the cancelled one: a cancel takes
    // precedence over a plain failure.
    status.failed = true;
    status.cancelled = true;
    status.done = true;
    prompts.Queue(1);
    firmware.UpgradeStatus.Raise(status);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED));
    EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
}

// An update a cancel ended after something was written says what the device was left with:
// the firmware stopped part-way, and what was written in full before the cancel.
TEST_F(FirmwareRequestTest, ACancelledUpdateSaysWhatItLeftOnTheDevice)
{
    window->show();
    VarnicFirmwareManager& firmware = *VarnicFirmwareManager::Instance();
    const QString cancelled = StringText(STR_CONFIRM_FIRMWARE_UPGRADE_CANCELLED);
    const QString partly = StringText(STR_FIRMWARE_CANCEL_LEFT_PARTLY_WRITTEN);
    const QString written = StringText(STR_FIRMWARE_CANCEL_ALREADY_WRITTEN);
    // Each case lists what the final status reports and the exact text expected. The partly
    // written firmware comes first on its own line, then the fully written ones joined by commas,
    // so the last case reads cancelled, Main firmware, Interface CPLD.
    const struct {
        const char* name;
        QStringList written;
        QString partlyWritten;
        QString message;
    } cases[] = {
        {"nothing written", {}, {}, cancelled},
        {"the logic stopped part-way", {}, QStringLiteral("Interface CPLD"),
         cancelled + "\n" + partly.arg("Interface CPLD")},
        {"two parts written before the cancel",
         {QStringLiteral("Power manager"), QStringLiteral("FPGA")}, {},
         cancelled + "\n" + written.arg("Power manager, FPGA")},
        {"one part written, the next stopped part-way", {QStringLiteral("Interface CPLD")},
         QStringLiteral("Main firmware"),
         cancelled + "\n" + partly.arg("Main firmware") + "\n" +
             written.arg("Interface CPLD")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The prompt record lasts for the whole test, so it is emptied to let each case expect
        // exactly one prompt.
        prompts.shown.clear();
        // A new status per case keeps the written names and end flags of the previous case from
        // leaking in.
        VarnicFirmwareUpgradeStatusEventArgs status;
        status.percent = 30;
        status.cancellable = true;
        // An ordinary progress status has to come first: it opens the dialog that the final status
        // is then expected to close.
        firmware.UpgradeStatus.Raise(status);
        ASSERT_NE(window->ProgressSteps().Dialog(), nullptr);
        status.percent = 100;
        status.done = true;
        status.failed = true;
        status.cancelled = true;
        status.written = c.written;
        status.partlyWritten = c.partlyWritten;
        prompts.Queue(1);
        firmware.UpgradeStatus.Raise(status);
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].message, c.message);
        EXPECT_EQ(window->ProgressSteps().Dialog(), nullptr);
    }
}

// A spectrometer of another model than the one first seen: with nothing recorded it takes the
// first one's place; the warning, when the program shows it, names both.
TEST_F(MainWindowTest, ASpectrometerOfAnotherKindIsReportedWithBothNames)
{
    subsystems.RegisterDevices();
    subsystems.LoadDatasheets();
    subsystems.CreateHardware();
    // The fixture built its window before this hardware existed, so it is replaced. The old one is
    // destroyed first because a plain assignment would construct the new window while the old one
    // was still alive.
    window.reset();
    window = std::make_unique<MainWindow>();
    auto host = std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
    ASSERT_NE(host, nullptr);
    const QString first = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(
        Platform::SimulatedSpectrometer::Model::USB4000));
    VarnicHardware::GetInstance()->IdleProcess();
    SpectrometerController* controller = window->Controller();
    ASSERT_TRUE(controller->IsConnected());
    // Read while the first spectrometer is still the saved one; the second will take its place,
    // and the warning text at the end needs this name.
    const QString firstName = controller->GetSavedDeviceName();
    host->Unplug(first);
    // The disconnect must be noticed before the next device is plugged in, otherwise IsConnected
    // could still be true from the first one and the later wait would prove nothing.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return !controller->IsConnected();
    }));
    subsystems.PlugSpectrometer();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return controller->IsConnected();
    }));
    // Starts out false, so a true result shows that the call really filled it in.
    bool usable = false;
    bool sameKind = true;
    EXPECT_TRUE(controller->GetConnectionStatus(usable, sameKind));
    EXPECT_TRUE(usable);
    EXPECT_TRUE(sameKind);
    EXPECT_EQ(controller->GetSpectrometer()->GetKind(), 20);

    // Standing prompts from the connection steps are dropped so that the mismatch warning is the
    // only one counted.
    prompts.standing.clear();
    // Called directly, because the second spectrometer was accepted as the same kind and the
    // status gives no cause for the warning.
    window->ShowDeviceMismatchWarning();
    ASSERT_EQ(prompts.standing.size(), 1);
    const PromptRequest& warning = prompts.standing[0];
    EXPECT_EQ(warning.title, StringText(STR_DEVICE_ERROR_DIALOG_TITLE_LOST));
    EXPECT_TRUE(warning.buttons.isEmpty());
    EXPECT_EQ(warning.message,
              StringText(STR_ERROR_CONNECTION_SPECTROMETER_MISMATCH)
                  .arg(ZDatasheetStrings::Instance().InterfaceName(20), firstName));
    // The window goes before the hardware it was built on, the reverse of the order in which they
    // were created. The controller pointer is invalid from here on.
    window.reset();
    subsystems.DestroyHardware();
}

} // namespace
