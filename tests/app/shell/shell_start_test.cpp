// Start-up and shut-down of the application: the order of the subsystems, the announcements to
// other programs, the window with the simulated spectrometer attached, the connection check and
// the document named on the command line.
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/display_tools.h"
#include "app/pages/page_manager.h"
#include "app/pages/tabbed_page.h"
#include "app/shell/dialogs/connection_dialogs.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/spectrometer_document_manager.h"
#include "app/shell/toolbars/main_tools.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control.h"
#include "experiment/documents/file_exception.h"
#include "experiment/settings/experiment_settings_interface.h"
#include "experiment/settings/sensor_settings_interface.h"
#include "foundation/namespace_factory.h"
#include "foundation/resource_manager.h"
#include "foundation/string_ids.h"
#include "hardware/kestrom/i_interface.h"
#include "hardware/kestrom/i_sensor.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/hardware/fake_scanners.h"
#include "tests/support/event_recorder.h"
#include "tests/support/wait.h"
#include "tests/support/zip/test_zip.h"
#include "widgets/gui_appearance.h"
#include "widgets/tool_button.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QFrame>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <memory>

#include <sys/resource.h>

using namespace ShellTest;
using ExperimentControls::ZExperimentControl;

namespace {

const QString kStatus = QStringLiteral("VarnicGrapholtStatus");

QPair<QString, int> Status(int value)
{
    return {kStatus, value};
}

Kestrom::IKestrom* Root()
{
    return VarnicHardware::GetInstance();
}

ZData::IRepository* Repository()
{
    return ZDataRepository::Instance();
}

// Spectra the run holds of the source.
int SpectraOfRun(const QUuid& source, int run)
{
    auto* measurement = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
        ZDataRepository::Instance()->FindSensorMeasurement(source)));
    const ZDataSet* set = measurement ? measurement->FindDataSet(1, run) : nullptr;
    return set ? set->GetCurrentSegmentCount() : 0;
}

using ShellStartTest = ShellFixture;

} // namespace

TEST_F(ShellStartTest, SubsystemsStartAndEndInOrderAroundTheWindowAndEachEndIsAnnounced)
{
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    EXPECT_EQ(subsystems.calls, (QStringList{"register devices", "datasheets", "create hardware",
                                             "initialize repository", "create calculations",
                                             "start experiment control"}));
    // Every subsystem exists before the window; the window is shown before the announcement.
    EXPECT_EQ(subsystems.states, QVector<QString>(6, QString()).toList());
    EXPECT_EQ(broadcaster.states, QStringList{QStringLiteral("WVDX")});
    EXPECT_TRUE(Namespaces::ZNamespaceFactory::IsInstalled());
    EXPECT_EQ(QCoreApplication::applicationVersion(), QStringLiteral("2.5.0.4"));
    EXPECT_NE(core.GetController(), nullptr);
    EXPECT_NE(VarnicHardware::GetInstance(), nullptr);
    EXPECT_NE(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(broadcaster.broadcasts, (QList<QPair<QString, int>>{Status(1)}));
    // The control works on the hardware root and the repository created before it, and it has
    // started: its ladder of rates is built.
    ZExperimentControl& control = ZExperimentControl::Instance();
    EXPECT_EQ(&control.GetHardware(), Root());
    EXPECT_EQ(&control.GetRepository(), Repository());
    EXPECT_EQ(control.GetStandardRates().size(), 60u);

    subsystems.calls.clear();
    subsystems.states.clear();
    core.Shutdown();
    EXPECT_EQ(subsystems.calls, (QStringList{"stop experiment control", "destroy hardware",
                                             "destroy firmware manager", "destroy calculations",
                                             "shut down repository"}));
    // The window goes first, the control before the hardware, the document manager after the
    // repository, the announcement last.
    EXPECT_EQ(subsystems.states, (QStringList{"DX", "D", "D", "D", "D"}));
    EXPECT_EQ(broadcaster.states, (QStringList{QStringLiteral("WVDX"), QString()}));
    EXPECT_EQ(core.GetController(), nullptr);
    EXPECT_FALSE(ZExperimentControl::HasInstance());
    EXPECT_EQ(VarnicHardware::GetInstance(), nullptr);
    EXPECT_EQ(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(GetGUIAppearance(), nullptr);
    EXPECT_EQ(broadcaster.broadcasts, (QList<QPair<QString, int>>{Status(1), Status(0)}));
}

TEST_F(ShellStartTest, AStartAfterAShutDownStartsAfresh)
{
    // The controller's own sets take the next free numbers, which a restart in the same process
    // goes on counting; this set's id is far from them.
    constexpr quint32 kOwnSet = 900;
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    ZExperimentControl::Instance().CreateSettings(kOwnSet, false);
    ZExperimentControl::Instance().SetActiveSettings(kOwnSet);
    core.Shutdown();
    ASSERT_EQ(core.Start(), 0);
    ASSERT_NE(core.GetMainWindow(), nullptr);
    EXPECT_TRUE(core.GetMainWindow()->isVisible());
    EXPECT_NE(VarnicHardware::GetInstance(), nullptr);
    EXPECT_NE(ZDataRepository::Instance(), nullptr);
    EXPECT_EQ(core.GetMainWindow()->windowFilePath(),
              StringText(STR_UNTITLED_APPLICATION_FILENAME));
    // A new control on the new hardware root, without the sets of the one before.
    ZExperimentControl& control = ZExperimentControl::Instance();
    EXPECT_EQ(&control.GetHardware(), Root());
    EXPECT_EQ(control.GetSettings(kOwnSet), nullptr);
    ASSERT_NE(control.CreateSettings(kOwnSet, false), nullptr);
    control.SetActiveSettings(kOwnSet);
    EXPECT_EQ(control.FindActiveSettings(), control.GetSettings(kOwnSet));
    core.Shutdown();
    EXPECT_EQ(broadcaster.broadcasts,
              (QList<QPair<QString, int>>{Status(1), Status(0), Status(1), Status(0)}));
}

TEST_F(ShellStartTest, TheWindowShowsAnalyzeSolutionAndAttachesTheSimulatedSpectrometer)
{
    subsystems.PlugSpectrometer();
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    MainWindow* window = core.GetMainWindow();
    SpectrometerController* controller = core.GetController();

    EXPECT_EQ(window->size(), QSize(1024, 768));
    EXPECT_EQ(window->minimumSize(), QSize(1024, 695));
    EXPECT_EQ(window->ModalOverlay()->objectName(), QStringLiteral("ModalOverlay"));
    EXPECT_TRUE(window->ModalOverlay()->isHidden());
    EXPECT_EQ(window->MainTools()->objectName(), QStringLiteral("MainToolBarFrame"));
    EXPECT_EQ(window->DisplayTools()->objectName(), QStringLiteral("DisplayToolBarFrame"));
    EXPECT_EQ(window->DisplayTools()->RecordButton()->objectName(), QStringLiteral("RecordButton"));
    EXPECT_EQ(window->windowFilePath(), QStringLiteral("Untitled.lmx"));

    // The new experiment opens on "Analyze Solution", first tab, and counts as unmodified.
    EXPECT_EQ(window->PageManager()->currentIndex(), 1);
    auto* page = dynamic_cast<SpectrometerTabbedPage*>(window->PageManager()->GetCurrentPage());
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->TabWidget()->currentIndex(), 0);
    EXPECT_EQ(controller->CurrentPage(), 1);
    EXPECT_EQ(controller->CurrentTab(), 0);
    EXPECT_FALSE(controller->IsExperimentModified());
    EXPECT_EQ(window->MainTools()->PageGroup()->checkedId(), 1);
    // That tab's buttons: dark and reference, no wavelength calibration, no run picker.
    EXPECT_FALSE(window->DisplayTools()->DarkButton()->isHidden());
    EXPECT_TRUE(window->DisplayTools()->WavelengthButton()->isHidden());

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->IsConnected(); }));
    ASSERT_NE(controller->GetSpectrometer(), nullptr);
    EXPECT_EQ(controller->GetSpectrometer()->GetKind(), 20);
    EXPECT_TRUE(window->DisplayTools()->DarkButton()->isEnabled());
    window->DisplayTools()->UpdateToolsEnabled(true, true);
    EXPECT_TRUE(window->DisplayTools()->RecordButton()->isEnabled());

    // The experiment control follows the same instrument.
    EXPECT_TRUE(ZExperimentControl::Instance().HasSensors());
    EXPECT_TRUE(ZExperimentControl::Instance().CanStartMonitoring());

    // The connection check finds the spectrometer and says nothing.
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !window->IsConnectionCheckPending(); }));
    EXPECT_TRUE(prompts.shown.isEmpty());

    core.Shutdown();
    EXPECT_EQ(subsystems.calls.mid(subsystems.calls.indexOf("stop experiment control"), 2),
              (QStringList{"stop experiment control", "destroy hardware"}));
    EXPECT_EQ(broadcaster.broadcasts, (QList<QPair<QString, int>>{Status(1), Status(0)}));
}

TEST_F(ShellStartTest, TheStartedControlMonitorsAndRecordsAndAShutDownEndsTheRecording)
{
    subsystems.PlugSpectrometer();
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    SpectrometerController* controller = core.GetController();
    // The experiment's settings sets are the controller's, made when the experiment is new,
    // before the instrument arrives; the first is in use.
    ZExperimentControl& control = ZExperimentControl::Instance();
    ExperimentControls::IExperimentSettings* settings =
        control.GetSettings(controller->XCSettings1ID());
    ASSERT_NE(settings, nullptr);
    ASSERT_EQ(control.FindActiveSettings(), settings);

    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->IsConnected(); }));
    Kestrom::ISensor* sensor = Root()->GetAllSensors().value(0);
    ASSERT_NE(sensor, nullptr);
    // Only the spectrum of the page in view delivers: "Analyze Light" shows the intensity.
    core.GetMainWindow()->PageManager()->ShowPage(SpectrometerTypes::AnalyzeLightPage,
                                                  SpectrometerTypes::NoTab);
    ASSERT_EQ(controller->CurrentPage(), SpectrometerTypes::AnalyzeLightPage);
    const QUuid spectrum = controller->IntensitySpectrumID();
    ASSERT_FALSE(spectrum.isNull());
    // The set follows the instrument; a common rate of 50 ms keeps the test short.
    EXPECT_NE(settings->GetSensorSettingsCollection().Find(sensor->GetUuid()), nullptr);
    settings->SetActiveSensor(QUuid(), false);
    settings->SetCommonSamplingRate(SamplingRate(0.05, 256));

    ASSERT_TRUE(control.StartMonitoring());
    EXPECT_EQ(control.GetState(), ExperimentState::Monitoring);
    EXPECT_TRUE(ShellState().contains('S'));
    // The hardware root's own polling brings the spectra in.
    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] { return SpectraOfRun(spectrum, ZExperimentControl::MonitorRunNumber) > 0; }));
    control.StopCollection();
    EXPECT_EQ(control.GetState(), ExperimentState::Idle);
    EXPECT_FALSE(ShellState().contains('S'));

    ZNumberedObjectID run;
    ASSERT_TRUE(control.StartRecording(run));
    EXPECT_EQ(run, ZExperimentControl::RunId(1));
    EXPECT_EQ(control.GetState(), ExperimentState::Recording);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return SpectraOfRun(spectrum, 1) > 0; }));
    ASSERT_FALSE(subsystems.awake.modes.empty());
    EXPECT_NE(subsystems.awake.modes.back(), 0);

    // Shutting down while recording ends the recording before the hardware goes.
    subsystems.calls.clear();
    subsystems.states.clear();
    core.Shutdown();
    ASSERT_GE(subsystems.calls.size(), 2);
    EXPECT_EQ(subsystems.calls.mid(0, 2),
              (QStringList{"stop experiment control", "destroy hardware"}));
    EXPECT_EQ(subsystems.states.mid(0, 2), (QStringList{"DXS", "D"}));
    EXPECT_EQ(subsystems.awake.modes.back(), 0);
}

// A new experiment lets the hardware go and starts again from an empty root: the spectrometer's
// interface is announced gone and the instrument comes back with the next device search.
TEST_F(ShellStartTest, ANewDocumentResetsTheHardwareAndTheSpectrometerComesBack)
{
    subsystems.PlugSpectrometer();
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    SpectrometerController* controller = core.GetController();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return controller->IsConnected(); }));
    Kestrom::IInterface* before = controller->GetSpectrometer();
    ASSERT_NE(before, nullptr);
    const QUuid beforeId = before->GetUuid();

    QList<bool> removals;
    TestSupport::EventRecorder<Kestrom::IKestrom&, Kestrom::InterfaceRemovedEventArgs&> removed(
        Root()->InterfaceRemoved);
    removed.OnRaise([&](Kestrom::IKestrom&, Kestrom::InterfaceRemovedEventArgs& args) {
        removals.append(args.RemovedByUser);
    });
    TestSupport::EventRecorder<Kestrom::IKestrom&> reset(Root()->HardwareReset);
    core.GetDocumentManager()->NewDocument();
    EXPECT_EQ(reset.Count(), 1);
    EXPECT_EQ(removals, QList<bool>{false}) << "the instrument's interface leaves at the reset";

    ASSERT_TRUE(TestSupport::WaitUntil(
        [&] {
            return controller->IsConnected() && controller->GetSpectrometer() &&
                   controller->GetSpectrometer()->GetUuid() != beforeId;
        },
        2000));
    core.Shutdown();
}

// A wireless connection that failed says why where the program knows: the Bluetooth LE helper
// had ended (a spectrometer chosen just then was still listed) or another copy holds it.
TEST_F(ShellStartTest, WithoutASpectrometerTheCheckWarnsAndOffersTheWirelessChoice)
{
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    MainWindow* window = core.GetMainWindow();
    EXPECT_TRUE(window->IsConnectionCheckPending());
    HardwareTest::FakeScanners scanners;
    ZHardwareServices services = HardwareServices();
    services.scanners = &scanners;
    auto scope = std::make_unique<ZHardwareServicesScope>(services);

    const struct {
        BleBridgeState bridge;
        int reason; // 0: none said
    } cases[] = {
        {BleBridgeState::Serving, 0},
        {BleBridgeState::NotRunning, STR_BLE_BRIDGE_NOT_RUNNING_MESSAGE},
        {BleBridgeState::HeldByAnotherCopy, STR_BLE_IN_USE_BY_ANOTHER_COPY_MESSAGE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reason);
        scanners.bridgeState = c.bridge;
        prompts.shown.clear();
        prompts.Queue(SpectrometerConnectionWarningBox::ChooseWirelessResult);
        prompts.Queue(SpectrometerChooseWirelessDeviceDialog::ConnectionFailed);
        prompts.Queue(1);
        // The first round is the check after start; later ones come as a lost connection's.
        if (!window->IsConnectionCheckPending())
            window->SlotShowConnectionWarning();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return prompts.shown.size() == 3; }));
        const PromptRequest& warning = prompts.shown[0];
        EXPECT_EQ(warning.kind, PromptRequest::ConnectionWarning);
        EXPECT_EQ(warning.title, StringText(STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND));
        EXPECT_EQ(warning.message, StringText(STR_SPECTROMETER_NOT_FOUND) + " " +
                                       StringText(STR_CONNECT_SPECTROMETER_DEVICE) + " " +
                                       StringText(STR_CONNECT_WIRELESS_SPECTROMETER_DEVICE));
        ASSERT_EQ(warning.buttons.size(), 1);
        EXPECT_EQ(warning.buttons[0].result,
                  SpectrometerConnectionWarningBox::ChooseWirelessResult);
        EXPECT_EQ(prompts.shown[1].kind, PromptRequest::ChooseWirelessDevice);
        const QString failure = StringText(STR_ERROR_CONNECTION_VIA_BLUETOOTH_FAILED);
        EXPECT_EQ(prompts.shown[2].message,
                  c.reason ? failure + "\n" + StringText(c.reason) : failure);
        EXPECT_EQ(prompts.shown[2].buttons.size(), 1);
        EXPECT_FALSE(window->IsConnectionCheckPending());
    }
    scope.reset();
    core.Shutdown();
}

TEST_F(ShellStartTest, ASpectrometerConnectingClosesTheNotFoundWarning)
{
    SpectrometerAppCore core;
    prompts.Queue(-1);
    prompts.whileShown = [&](const PromptRequest& request) {
        if (request.kind != PromptRequest::ConnectionWarning)
            return;
        subsystems.PlugSpectrometer();
        VarnicHardware::GetInstance()->IdleProcess();
    };
    ASSERT_EQ(core.Start(), 0);
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !prompts.shown.isEmpty(); }));
    EXPECT_EQ(prompts.closes, QList<int>{1});
    EXPECT_TRUE(core.GetController()->IsConnected());
    core.Shutdown();
}

// A desktop starts a program with 1024 descriptors at most, and an experiment holds each of its
// value files open: a few hundred recorded runs would exhaust them. The start takes all that
// the system allows.
TEST_F(ShellStartTest, TheStartTakesAllTheOpenFilesTheSystemAllows)
{
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &before), 0);
    if (before.rlim_max != RLIM_INFINITY && before.rlim_max <= 256)
        GTEST_SKIP() << "this system allows no more than 256 open files";
    rlimit lowered = before;
    lowered.rlim_cur = 256;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
    prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    SpectrometerAppCore core;
    ASSERT_EQ(core.Start(), 0);
    rlimit after{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &after), 0);
    if (before.rlim_max != RLIM_INFINITY) {
        EXPECT_EQ(after.rlim_cur, before.rlim_max);
    } else {
        EXPECT_GT(after.rlim_cur, rlim_t(256));
    }
    core.Shutdown();
    ::setrlimit(RLIMIT_NOFILE, &before);
}

TEST_F(ShellStartTest, ADocumentNamedOnTheCommandLineOpensOnceTheProgramRuns)
{
    subsystems.PlugSpectrometer();
    const QString path = folder.FilePath(QStringLiteral("named.lmx"));
    {
        SpectrometerAppCore first;
        ASSERT_EQ(first.Start(), 0);
        ASSERT_TRUE(first.GetDocumentManager()->SaveDocument(path));
        first.Shutdown();
    }
    SpectrometerAppCore core(
        QStringList{QStringLiteral("lumetra"), QStringLiteral("-Open:") + path});
    ASSERT_TRUE(core.IsOpenFilePending());
    ASSERT_EQ(core.Start(), 0);
    EXPECT_TRUE(core.GetDocumentManager()->CurrentFilePath().isEmpty());
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return !core.IsOpenFilePending(); }));
    EXPECT_EQ(core.GetDocumentManager()->CurrentFilePath(), path);
    EXPECT_EQ(core.GetMainWindow()->windowFilePath(), path);
    EXPECT_TRUE(core.CommandLineDocument().isEmpty());
    EXPECT_FALSE(core.GetDocumentManager()->IsOpening());
    core.Shutdown();
    EXPECT_TRUE(prompts.shown.isEmpty());
}

// A document named on the command line that cannot be opened: the error is shown over the
// window, which keeps the new experiment's title, and no file is taken as the experiment's.
TEST_F(ShellStartTest, ADocumentOnTheCommandLineThatFailsIsShownAndNotTakenAsTheTitle)
{
    const QString damaged = folder.FilePath(QStringLiteral("damaged.lmx"));
    ASSERT_TRUE(TestSupport::WriteDamagedTestZip(damaged));
    // A folder that carries the extension is said to be one.
    const QString folderNamed = folder.FilePath(QStringLiteral("folder.lmx"));
    ASSERT_TRUE(QDir().mkpath(folderNamed));
    const struct {
        QString path;
        QString message;
    } cases[] = {
        {damaged, FileException::FileErrorText(FileException::kInvalidDescription)},
        {folderNamed, QStringLiteral("The name given is a folder, not an experiment document.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        prompts.shown.clear();
        SpectrometerAppCore core(QStringList{QStringLiteral("lumetra"), c.path});
        ASSERT_TRUE(core.IsOpenFilePending());
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
        prompts.Queue(1);
        ASSERT_EQ(core.Start(), 0);
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return !core.IsOpenFilePending(); }));
        ASSERT_EQ(prompts.shown.size(), 1);
        EXPECT_EQ(prompts.shown[0].title, StringText(STR_ERROR_DIALOG_TITLE));
        EXPECT_EQ(prompts.shown[0].message, c.message);
        EXPECT_EQ(core.GetMainWindow()->windowFilePath(),
                  StringText(STR_UNTITLED_APPLICATION_FILENAME));
        EXPECT_TRUE(core.GetDocumentManager()->CurrentFilePath().isEmpty());
        EXPECT_FALSE(core.GetDocumentManager()->IsOpening());
        core.Shutdown();
    }
}
