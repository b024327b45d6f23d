// The main tool bar in a started program: its buttons and menus, page buttons that follow the
// page manager without reporting back, recording locks, the wavelength marks, the sliding
// connection status, the snapshot badge, the share menu and the help entry.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/page_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "data/repository/parameter_manager.h"
#include "data/repository/run_parameters.h"
#include "experiment/control/experiment_control_interface.h"
#include "foundation/string_ids.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/support/wait.h"
#include "widgets/menu.h"
#include "widgets/snapshot.h"
#include "widgets/snapshot_manager.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

using namespace ShellTest;

namespace {

class RecordingUrlOpener : public IUrlOpenerService {
public:
    RecordingUrlOpener() { SetUrlOpenerService(this); }
    ~RecordingUrlOpener() override { SetUrlOpenerService(nullptr); }
    bool OpenUrl(const QUrl& url) override
    {
        opened.append(url);
        return browserFound;
    }
    QList<QUrl> opened;
    bool browserFound = true;
};

class MainToolsTest : public ShellFixture {
protected:
    MainToolsTest()
    {
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        EXPECT_EQ(core.Start(), 0);
    }
    ~MainToolsTest() override { core.Shutdown(); }

    SpectrometerMainTools& Tools() { return *core.GetMainWindow()->MainTools(); }
    SpectrometerController& Controller() { return *core.GetController(); }
    // Waits for the running status slide (and the one it starts) to end.
    bool SlidesEnd()
    {
        return TestSupport::WaitUntil([&] { return Tools().SlideAnimation() == nullptr; });
    }

    SpectrometerAppCore core;
};

TEST_F(MainToolsTest, TheBarHoldsItsButtonsAndMenusInOrder)
{
    SpectrometerMainTools& tools = Tools();
    EXPECT_EQ(tools.objectName(), QStringLiteral("MainToolBarFrame"));
    const QList<QAction*> file = tools.FileButton()->menu()->actions();
    ASSERT_EQ(file.size(), 5);
    const int fileTexts[] = {STR_FILE_MENU_NEW, STR_FILE_MENU_OPEN, STR_FILE_MENU_SAVE,
                             STR_FILE_MENU_SAVE_AS, STR_FILE_MENU_QUIT};
    // The entries show the texts without their mnemonic marks (the keyboard test checks those).
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(file[i]->iconText(), StringText(fileTexts[i]));
    EXPECT_EQ(file[0], tools.NewAction());
    EXPECT_EQ(tools.FileButton()->popupMode(), QToolButton::InstantPopup);

    const QList<QAction*> info = tools.InfoButton()->menu()->actions();
    ASSERT_EQ(info.size(), 3);
    EXPECT_EQ(info[0]->iconText(), StringText(STR_SETTINGS_SELECT_LANGUAGE));
    EXPECT_EQ(info[1]->iconText(),
              StringText(STR_INFO_ABOUT_APPLICATION_FORMAT).arg(StringText(STR_APPLICATION_NAME)));
    EXPECT_EQ(info[2], tools.HelpAction());
    EXPECT_EQ(info[2]->objectName(), QStringLiteral("mActionHelp"));
    EXPECT_EQ(info[2]->shortcut(), QKeySequence(QKeySequence::HelpContents));
    const QList<QAction*> share = tools.ShareButton()->menu()->actions();
    ASSERT_EQ(share.size(), 1);
    EXPECT_EQ(share[0]->iconText(), StringText(STR_SHARE_DOCUMENT_EXPORT_DATA_MENU_ITEM));

    // The page buttons are one exclusive group with "Analyze Light" on.
    for (int id = 0; id < 4; ++id)
        EXPECT_EQ(tools.PageGroup()->id(tools.PageButton(id)), id);
    // The program shows "Analyze Solution" first; a new bar starts on "Analyze Light".
    EXPECT_TRUE(tools.PageButton(1)->isChecked());
    SpectrometerMainTools fresh(nullptr);
    EXPECT_TRUE(fresh.PageButton(0)->isChecked());
    EXPECT_EQ(fresh.PageGroup()->checkedId(), 0);

    // Left to right: file, Analyze Solution, Concentration and Time, Analyze Light, status,
    // the four tools; expanding spacers between the groups.
    auto* layout = static_cast<QHBoxLayout*>(tools.layout());
    QStringList order;
    for (int i = 0; i < layout->count(); ++i) {
        QWidget* widget = layout->itemAt(i)->widget();
        order.append(widget ? widget->objectName() : QStringLiteral("-"));
    }
    EXPECT_EQ(order, QStringList({"MainToolBarTool", "-", "PageButtonFrameLeft",
                                  "PageButtonFrameRight", "-", "PageButtonFrameLight", "-",
                                  "PlaceHolder", "-", "MainToolButtonFrame"}));
    EXPECT_EQ(tools.PageButton(1)->parentWidget()->objectName(),
              QStringLiteral("PageButtonFrameLeft"));
    EXPECT_EQ(tools.PageButton(3)->parentWidget(), tools.ConcentrationTimeFrame());

    // The status buttons share the placeholder, the connected one hidden.
    EXPECT_EQ(tools.StatusPlaceholder()->size(), tools.ConnectedButton()->sizeHint());
    EXPECT_FALSE(tools.ConnectedButton()->isVisibleTo(&tools));
    EXPECT_TRUE(tools.WarningButton()->isVisibleTo(&tools));

    // The badge sits in the snapshot button's top left corner, hidden.
    const QSize hint = tools.SnapshotButton()->sizeHint();
    EXPECT_EQ(tools.SnapshotCountLabel()->geometry(),
              QRect(2, 2, int(0.35 * hint.width()), int(0.35 * hint.height())));
    EXPECT_TRUE(tools.SnapshotCountLabel()->isHidden());
}

TEST_F(MainToolsTest, APageSwitchedByThePageManagerPutsItsButtonOnWithoutReportingBack)
{
    SpectrometerPageManager* pages = core.GetMainWindow()->PageManager();
    const int page = pages->currentIndex();
    int clicks = 0;
    QObject::connect(Tools().PageGroup(), &QButtonGroup::idClicked, [&] { ++clicks; });
    Tools().SlotPageTriggered(3);
    EXPECT_TRUE(Tools().PageButton(3)->isChecked());
    EXPECT_EQ(Tools().PageGroup()->checkedId(), 3);
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(pages->currentIndex(), page);

    // A click reports the page to the page manager (Analyze Solution: the pages after it warn
    // before there is a solution run).
    Tools().PageButton(1)->click();
    EXPECT_EQ(pages->currentIndex(), 1);
}

TEST_F(MainToolsTest, RecordingKeepsOnlyTheCurrentPagesButtonAndTheFileButtonLocks)
{
    Tools().PageButton(1)->click();
    emit Controller().SignalRecordingStarted(4);
    for (int page = 0; page < 4; ++page)
        EXPECT_EQ(Tools().PageButton(page)->isEnabled(), page == 1) << page;
    EXPECT_FALSE(Tools().ShareButton()->isEnabled());
    EXPECT_FALSE(Tools().FileButton()->isEnabled());
    emit Controller().SignalRecordingStopped(4);
    for (int page = 0; page < 4; ++page)
        EXPECT_TRUE(Tools().PageButton(page)->isEnabled()) << page;
    EXPECT_TRUE(Tools().ShareButton()->isEnabled());
    EXPECT_TRUE(Tools().FileButton()->isEnabled());
}

TEST_F(MainToolsTest, WavelengthMarksShowUntilTheSolutionRunHasAWavelength)
{
    core.GetMainWindow()->show();
    // Half a second after construction the marks follow the current page's run: none here.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !Tools().IsWavelengthMarksUpdatePending(); }));
    EXPECT_EQ(Tools().ConcentrationTimeFrame()->styleSheet(),
              QStringLiteral("background-color:#4874a1;"));
    // In the top right corner of each button, at the window's size and after the window was
    // resized with them shown, down to the smallest size the program is made for and back.
    const auto inCorners = [&] {
        for (QLabel* mark : {Tools().ConcentrationMark(), Tools().TimeMark()}) {
            const QWidget* button = mark->parentWidget();
            if (!mark->isVisible() || mark->pos() != QPoint(button->width() - mark->width() - 2, 2))
                return false;
        }
        return true;
    };
    MainWindow* window = core.GetMainWindow();
    for (const QSize& size :
         {window->size(), QSize(800, 600), QSize(1600, 1000), QSize(800, 600), QSize(1024, 768)}) {
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        // As the screen or the window manager gives it, below the size the window asks for too.
        window->resize(size);
        window->windowHandle()->resize(size);
        EXPECT_TRUE(TestSupport::WaitUntil([&] { return window->size() == size && inCorners(); }))
            << window->width() << "x" << window->height();
        for (QLabel* mark : {Tools().ConcentrationMark(), Tools().TimeMark()})
            EXPECT_TRUE(mark->parentWidget()->rect().contains(mark->geometry()))
                << mark->geometry().x() << " in a button " << mark->parentWidget()->width()
                << " wide";
    }

    // A run whose wavelength gets defined clears them.
    ZDataParameterManager* parameters = ZDataParameterManager::Instance();
    const QUuid id = QUuid::createUuid();
    parameters->AddRun(id);
    parameters->SetParameterValue(id, RunParameterIds::Number, 6, true);
    ASSERT_TRUE(Controller().SetWavelength(6, 520.0));
    EXPECT_EQ(Tools().ConcentrationTimeFrame()->styleSheet(),
              QStringLiteral("background-color:#0066B0;"));
    EXPECT_FALSE(Tools().ConcentrationMark()->isVisible());
    EXPECT_FALSE(Tools().TimeMark()->isVisible());
    Tools().SlotSolutionRunSelected(0);
    EXPECT_TRUE(Tools().TimeMark()->isVisible());
    Tools().SlotSolutionRunSelected(6);
    EXPECT_FALSE(Tools().TimeMark()->isVisible());
}

// Without a spectrometer a connect slides the warning off and on again, then asks for the
// warning once; a second connect during the slide cuts it just before its end.
TEST_F(MainToolsTest, AConnectSlidesTheStatusAndEndsOnTheWarningWithoutAUsableSpectrometer)
{
    core.GetMainWindow()->show();
    SpectrometerMainTools& tools = Tools();
    int warnings = 0;
    QObject::connect(&tools, &SpectrometerMainTools::SignalShowConnectionWarning,
                     [&] { ++warnings; });
    const int height = tools.StatusPlaceholder()->height();

    tools.SlotSpectrometerConnected();
    QPointer<QPropertyAnimation> first = tools.SlideAnimation();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->duration(), 250);
    EXPECT_EQ(first->targetObject(), tools.WarningButton());
    EXPECT_EQ(first->endValue().toRect().y(), -height);

    tools.SlotSpectrometerConnected();
    QPropertyAnimation* second = tools.SlideAnimation();
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, first.data());
    EXPECT_EQ(first == nullptr || first->state() == QAbstractAnimation::Stopped, true);
    // The new slide starts where the cut one stood at 249 of its 250 ms.
    EXPECT_NEAR(second->startValue().toRect().y(), -height * 249.0 / 250.0, 1.0);
    EXPECT_TRUE(tools.ConnectedButton()->isVisible());

    ASSERT_TRUE(SlidesEnd());
    EXPECT_TRUE(tools.WarningButton()->isVisible());
    EXPECT_FALSE(tools.ConnectedButton()->isVisible());
    EXPECT_EQ(tools.WarningButton()->y(), 0);
    EXPECT_EQ(warnings, 1);
}

// A spectrometer of another kind than the one the experiment's data were recorded with is
// connected but ends on the warning, and records nothing into that experiment.
TEST_F(MainToolsTest, ASpectrometerOfAnotherKindEndsOnTheWarning)
{
    core.GetMainWindow()->show();
    auto host = std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
    ASSERT_NE(host, nullptr);
    const QString first = host->Plug(std::make_shared<Platform::SimulatedSpectrometer>(
        Platform::SimulatedSpectrometer::Model::USB4000));
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return Controller().IsConnected();
    }));
    // The first one connected: the status ends on the connected button, without a warning.
    ASSERT_TRUE(SlidesEnd());
    SpectrometerMainTools& tools = Tools();
    EXPECT_TRUE(tools.ConnectedButton()->isVisible());
    EXPECT_FALSE(tools.WarningButton()->isVisible());
    // A run on "Analyze Light" ties the experiment to the first one's kind.
    tools.PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return Controller().RecordAction()->isEnabled() &&
               ExperimentControls::GetExperimentControl().CanStartRecording();
    }));
    Controller().RecordAction()->toggle();
    ASSERT_TRUE(Controller().IsRecording());
    const ZData::ZRunNumber run = Controller().RecordingRunNumber();
    // A run stopped before its first spectrum is dropped, and ties the experiment to nothing.
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        auto* spectrum = dynamic_cast<ZSensorMeasurement*>(
            ZDataRepository::ToDataMeasurement(ZDataRepository::Instance()->FindSensorMeasurement(
                Controller().IntensitySpectrumID())));
        const ZDataSet* set = spectrum ? spectrum->FindDataSet(1, int(run)) : nullptr;
        return set && set->GetCurrentSegmentCount() >= 1;
    }));
    Controller().RecordAction()->toggle();
    ASSERT_FALSE(Controller().IsRecording());

    host->Unplug(first);
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return !Controller().IsConnected();
    }));
    ASSERT_TRUE(SlidesEnd());
    int warnings = 0;
    QObject::connect(&tools, &SpectrometerMainTools::SignalShowConnectionWarning,
                     [&] { ++warnings; });
    subsystems.PlugSpectrometer();
    ASSERT_TRUE(TestSupport::WaitUntil([&] {
        VarnicHardware::GetInstance()->IdleProcess();
        return Controller().ConnectionState() == SpectrometerController::OtherDeviceConnected;
    }));
    ASSERT_TRUE(SlidesEnd());
    bool usable = false;
    bool sameKind = true;
    Controller().GetConnectionStatus(usable, sameKind);
    EXPECT_TRUE(usable);
    EXPECT_FALSE(sameKind);
    EXPECT_FALSE(Controller().RecordAction()->isEnabled());
    EXPECT_TRUE(tools.WarningButton()->isVisible());
    EXPECT_FALSE(tools.ConnectedButton()->isVisible());
    EXPECT_EQ(warnings, 1);
}

TEST_F(MainToolsTest, TheBadgeCountsTheJournalsSnapshots)
{
    SpectrometerMainTools& tools = Tools();
    ZSnapshotManager* snapshots = ZSnapshotManager::Instance();
    snapshots->Clear();
    tools.SlotUpdateSnapshotCount();
    EXPECT_TRUE(tools.SnapshotCountLabel()->isHidden());
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(snapshots->InsertSnapshot(new ZSnapshot, -1));
    tools.SlotUpdateSnapshotCount();
    EXPECT_FALSE(tools.SnapshotCountLabel()->isHidden());
    EXPECT_EQ(tools.SnapshotCountLabel()->text(), QStringLiteral("3"));

    Controller().SetExperimentModified(false);
    tools.SlotSnapshotDeleted(0);
    EXPECT_EQ(tools.SnapshotCount(), 2);
    EXPECT_EQ(tools.SnapshotCountLabel()->text(), QStringLiteral("2"));
    EXPECT_TRUE(Controller().IsExperimentModified());
    snapshots->Clear();
}

TEST_F(MainToolsTest, ExportDataNeedsACurrentRunAndHelpOpensTheOnlineHelp)
{
    // The stand-in pages have no current run.
    Tools().SlotAboutToShowShareMenu();
    EXPECT_FALSE(Tools().ExportDataAction()->isEnabled());

    const QString address = QString::fromLatin1(SpectrometerMainTools::HelpUrl);
    RecordingUrlOpener opener;
    Tools().HelpAction()->trigger();
    ASSERT_EQ(opener.opened.size(), 1);
    EXPECT_EQ(opener.opened[0], QUrl(address));
    EXPECT_TRUE(prompts.shown.isEmpty());

    // Without a browser the user is told so, and where the help is.
    opener.browserFound = false;
    prompts.Queue(1);
    Tools().HelpAction()->trigger();
    EXPECT_EQ(opener.opened.size(), 2);
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_HELP_NOT_OPENED_MESSAGE).arg(address));
}

TEST_F(MainToolsTest, TheFileMenuEntriesRunTheWindowsCommands)
{
    ScriptedFileChoosers choosers;
    Controller().SetExperimentModified(false);
    Tools().OpenAction()->trigger();
    Tools().SaveAsAction()->trigger();
    // Without a run there is nothing to export: it is said before any file is asked for.
    prompts.Queue(1);
    Tools().ExportDataAction()->trigger();
    ASSERT_EQ(choosers.calls.size(), 2);
    EXPECT_EQ(choosers.calls[0].title, StringText(STR_EXPERIMENT_OPEN_DLG_TITLE));
    EXPECT_EQ(choosers.calls[1].title, StringText(STR_EXPERIMENT_SAVE_AS_DLG_TITLE));
    ASSERT_EQ(prompts.shown.size(), 1);
    EXPECT_EQ(prompts.shown[0].message, StringText(STR_EXPORT_NOTHING_TO_WRITE_MESSAGE));
}

} // namespace
