// A run outlives the device it was recorded with: the main window offscreen records a hydrogen
// spectrum on "Analyze Light" at an integration time of the user's, the spectrometer goes (the
// USB instrument unplugged, the Bluetooth LE link lost, the bridge program ended) and comes
// back, and a second run follows. The first run stays drawn whole and named, the device keeps
// the user's integration time, the axes take in the second run, Export Data writes the first
// run, and both come back named and whole from the saved document.
#include "app/graphs/spectrometer_curve_renderer.h"
#include "app/graphs/spectrometer_line_graph.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/legend/run_legend.h"
#include "app/pages/page_manager.h"
#include "app/pages/spectrometer_page.h"
#include "app/pages/tools/page_tools.h"
#include "app/pages/tools/slider_tools.h"
#include "app/pages/view/spectrometer_view.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "backends/oo_interface.h"
#include "data/bundles/data_bundle.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control_interface.h"
#include "foundation/data_value.h"
#include "graph/framework/axis/linear_axis.h"
#include "graph/framework/plotarea/plot_area.h"
#include "graph/framework/render/render_set.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "platform/devices/simulated_ble_spectrometer.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/process/bridge_process.h"
#include "platform/usb/simulated_usb.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/shell/wireless_choice.h"
#include "tests/support/ble/peripheral_ble_device.h"
#include "tests/support/bridge/fake_bridge.h"
#include "tests/support/wait.h"
#include "transports/blebase/ble_scanner.h"
#include "transports/bridgeclient/ble_socket_scanner.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QSlider>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include <signal.h>

using namespace ShellTest;

namespace RunsOutliveDevices {

// An integration time of the user's, neither the device's own nor the tool's first.
constexpr int kChosenIntegrationMs = 20;
constexpr int kUsbPatienceMs = 10000;
// The bridge is a program of its own, built with the sanitizers: under a full parallel test run
// it takes far longer to start and answer than the usual wait allows.
constexpr int kWirelessPatienceMs = 60000;
const QString kWirelessName = QStringLiteral("Spectrometer VS-0001");

// The program's own subsystems; the USB bus they install is put back afterwards.
class DeviceSubsystems : public ProgramSubsystems {
public:
    DeviceSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~DeviceSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

class RunsOutliveDevicesTest : public ShellFixture {
protected:
    explicit RunsOutliveDevicesTest(const char* devices)
        : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", devices);
        SetShellSubsystems(&program);
    }
    ~RunsOutliveDevicesTest() override
    {
        if (core.IsStarted())
            core.Shutdown();
        SetShellSubsystems(&subsystems);
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
    }

    SpectrometerController& Controller() { return *core.GetController(); }
    SpectrometerPage* LightPage()
    {
        return qobject_cast<SpectrometerPage*>(
            core.GetMainWindow()->PageManager()->widget(SpectrometerTypes::AnalyzeLightPage));
    }
    SpectrometerView* LightView() { return LightPage() ? LightPage()->View() : nullptr; }
    SpectrometerRunLegend* Legend() { return LightView() ? LightView()->RunLegend() : nullptr; }
    IntegrationTimeTool* IntegrationTool() { return LightPage()->PageTools()->IntegrationTool(); }

    void ShowAnalyzeLight()
    {
        core.GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    }

    ZDataSet* RunSet(ZData::ZRunNumber run)
    {
        auto* spectrum = dynamic_cast<ZSensorMeasurement*>(
            ZDataRepository::ToDataMeasurement(ZDataRepository::Instance()->FindSensorMeasurement(
                Controller().IntensitySpectrumID())));
        return spectrum ? spectrum->FindDataSet(1, int(run)) : nullptr;
    }

    // The user's integration time through the page tool's slider, as the device then holds it.
    int ChooseIntegrationTime(int milliseconds)
    {
        IntegrationTool()->Slider()->setValue(milliseconds);
        Kestrom::ISpectrometerSettings* device = Controller().SpectrometerSettings();
        return device ? device->GetIntegrationTime() : -1;
    }

    // Starts a run and waits until a spectrum or two are in; the run's number, 0 when none came.
    // The run goes on.
    ZData::ZRunNumber StartRun(int patienceMs)
    {
        // A wireless instrument's sensor is ready once its first information has come over the
        // air.
        if (!TestSupport::WaitUntil(
                [&] {
                    return Controller().RecordAction()->isEnabled() &&
                           ExperimentControls::GetExperimentControl().CanStartRecording();
                },
                patienceMs))
            return 0;
        const int before = Legend()->Items().size();
        Controller().RecordAction()->toggle();
        if (!Controller().IsRecording())
            return 0;
        const ZData::ZRunNumber run = Controller().RecordingRunNumber();
        const bool recorded = TestSupport::WaitUntil(
            [&] {
                ZDataSet* set = RunSet(run);
                return set && set->GetCurrentSegmentCount() >= 2 &&
                       Legend()->Items().size() == before + 1;
            },
            patienceMs);
        if (auto* spectrometer = dynamic_cast<OOInterface*>(Controller().GetSpectrometer())) {
            int first = 0;
            int last = -1;
            spectrometer->PixelWindow(first, last);
            m_pixels = last - first + 1;
        }
        return recorded ? run : 0;
    }

    // A run of a spectrum or two, stopped by the user.
    ZData::ZRunNumber Record(int patienceMs)
    {
        const ZData::ZRunNumber run = StartRun(patienceMs);
        if (Controller().IsRecording())
            Controller().RecordAction()->toggle();
        return run != 0 && !Controller().IsRecording() ? run : 0;
    }

    // The device went while the run was being recorded: the recording ends by itself, and the
    // run is kept as it was.
    ::testing::AssertionResult EndedByTheLoss(ZData::ZRunNumber run, int patienceMs,
                                              const std::function<void()>& look = {})
    {
        const bool ended = TestSupport::WaitUntil(
            [&] {
                if (look)
                    look();
                return !Controller().IsConnected() && !Controller().IsRecording();
            },
            patienceMs);
        if (!ended)
            return ::testing::AssertionFailure() << "the loss of the device went unnoticed";
        return DrawnAndNamed(run, QStringLiteral("Source #1"));
    }

    // The legend lists the run under its name, and picked there, the graph draws every point of
    // its spectrum.
    ::testing::AssertionResult DrawnAndNamed(ZData::ZRunNumber run, const QString& name)
    {
        SpectrometerRunLegend* legend = Legend();
        const QList<SpectrometerRunLegend::RunItem>& items = legend->Items();
        const auto item = std::find_if(items.begin(), items.end(), [run](const auto& entry) {
            return entry.runNumber == int(run);
        });
        if (item == items.end())
            return ::testing::AssertionFailure() << "run " << run << " is not in the legend";
        QString shown;
        if (!legend->GetRunName(int(item - items.begin()), shown) || shown != name)
            return ::testing::AssertionFailure()
                   << "run " << run << " is named \"" << shown.toStdString() << "\"";
        legend->SetActiveItem(int(item - items.begin()), false);
        const int pixels = m_pixels;
        SpectrometerLineGraph* graph = LightView()->MainGraph();
        const QUuid dataSet = item->dataSetId;
        int count = -1;
        const bool drawn = TestSupport::WaitUntil([&] {
            SpectrometerTwoDimensionDataRender* renderer = graph->FindRunRenderer(dataSet);
            count = renderer && renderer->isVisible() && renderer->GetBundle()
                        ? renderer->GetBundle()->GetCount()
                        : -1;
            return count == pixels;
        });
        if (!drawn)
            return ::testing::AssertionFailure()
                   << "run " << run << " is drawn with " << count << " points of " << pixels;
        return ::testing::AssertionSuccess();
    }

    // Every point the main graph draws lies inside its axes.
    ::testing::AssertionResult WithinAxes()
    {
        SpectrometerLineGraph* graph = LightView()->MainGraph();
        int curves = 0;
        for (ZRenderSet* set : graph->GetPlotArea()->RenderSets()) {
            for (ZTwoDimensionDataRender* renderer : set->GetRenderers()) {
                auto* points = dynamic_cast<ZData::IDataBundle2D*>(renderer->GetBundle());
                const ZLinearAxis* y = renderer->GetYAxis();
                if (!renderer->isVisible() || !points || !y)
                    continue;
                ++curves;
                const double low = std::min(y->GetMinimum(), y->GetMaximum());
                const double high = std::max(y->GetMinimum(), y->GetMaximum());
                for (int i = 0; i < points->GetCount(); ++i) {
                    ZDataValue x;
                    ZDataValue value;
                    if (points->GetPoint(i, x, value) != 0 || !value.IsValid())
                        continue;
                    if (value.ToDouble() < low || value.ToDouble() > high)
                        return ::testing::AssertionFailure()
                               << value.ToDouble() << " drawn outside the axis " << low << ".."
                               << high;
                }
            }
        }
        if (curves == 0)
            return ::testing::AssertionFailure() << "no curve drawn";
        return ::testing::AssertionSuccess();
    }

    // The number of value rows written for the picked run under its name; -1 without a file.
    int ExportedRows(int item, const QString& file, const QString& name)
    {
        Legend()->SetActiveItem(item, false);
        choosers.Queue(file, QStringLiteral("*.csv"));
        core.GetMainWindow()->MainTools()->ExportDataAction()->trigger();
        QFile written(file);
        if (!written.open(QIODevice::ReadOnly))
            return -1;
        const QStringList lines = QString::fromUtf8(written.readAll()).split(QLatin1Char('\n'));
        if (lines.isEmpty() || !lines.first().contains(name))
            return 0;
        int rows = 0;
        for (const QString& line : lines) {
            bool number = false;
            line.section(QLatin1Char(','), 1, 1).toDouble(&number);
            rows += number ? 1 : 0;
        }
        return rows;
    }

    // What every way of losing the device shares once it is back: the first run as it was,
    // the device's setting kept, a second run, the axes, the export and the saved document.
    void CheckRunsAfterReconnection(ZData::ZRunNumber first, int patienceMs)
    {
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller().IsConnected(); }, patienceMs));
        EXPECT_TRUE(DrawnAndNamed(first, QStringLiteral("Source #1")));
        Kestrom::ISpectrometerSettings* device = Controller().SpectrometerSettings();
        ASSERT_NE(device, nullptr);
        EXPECT_EQ(device->GetIntegrationTime(), kChosenIntegrationMs * 1000);

        const ZData::ZRunNumber second = Record(patienceMs);
        ASSERT_NE(second, 0u);
        // The new run is shown with the time it was recorded at.
        EXPECT_EQ(IntegrationTool()->Value(), kChosenIntegrationMs);
        EXPECT_TRUE(DrawnAndNamed(first, QStringLiteral("Source #1")));
        EXPECT_TRUE(DrawnAndNamed(second, QStringLiteral("Source #2")));
        EXPECT_TRUE(WithinAxes());

        EXPECT_EQ(ExportedRows(0, folder.FilePath(QStringLiteral("first.csv")), "Source #1"),
                  m_pixels);

        const QString saved = folder.FilePath(QStringLiteral("both.lmx"));
        choosers.Queue(saved);
        core.GetMainWindow()->MainTools()->SaveAsAction()->trigger();
        ASSERT_TRUE(QFileInfo::exists(saved));
        core.GetMainWindow()->MainTools()->NewAction()->trigger();
        ASSERT_EQ(RunSet(first), nullptr);
        choosers.Queue(saved);
        core.GetMainWindow()->MainTools()->OpenAction()->trigger();
        ShowAnalyzeLight();
        ASSERT_TRUE(TestSupport::WaitUntil([&] { return Legend()->Items().size() == 2; }));
        EXPECT_TRUE(DrawnAndNamed(first, QStringLiteral("Source #1")));
        EXPECT_TRUE(DrawnAndNamed(second, QStringLiteral("Source #2")));
        EXPECT_TRUE(WithinAxes());
    }

    DeviceSubsystems program;
    ScriptedFileChoosers choosers;
    SpectrometerAppCore core;

private:
    QByteArray m_previousDevices;
    // The points of one spectrum of the instrument.
    int m_pixels = 0;
};

class UsbSpectrometerTest : public RunsOutliveDevicesTest {
protected:
    UsbSpectrometerTest() : RunsOutliveDevicesTest("spectrometer")
    {
        prompts.AnswerAlways(PromptRequest::ConnectionWarning, -1);
    }

    std::shared_ptr<Platform::SimulatedUsbHost> Host()
    {
        return std::dynamic_pointer_cast<Platform::SimulatedUsbHost>(Platform::UsbHost());
    }
};

TEST_F(UsbSpectrometerTest, ARunOutlivesTheInstrumentUnpluggedAndPluggedInAgain)
{
    ASSERT_EQ(core.Start(), 0);
    ShowAnalyzeLight();
    ASSERT_TRUE(TestSupport::WaitUntil([&] { return Controller().RecordAction()->isEnabled(); }));
    ASSERT_EQ(ChooseIntegrationTime(kChosenIntegrationMs), kChosenIntegrationMs * 1000);
    const ZData::ZRunNumber first = StartRun(kUsbPatienceMs);
    ASSERT_NE(first, 0u);

    std::shared_ptr<Platform::SimulatedUsbHost> host = Host();
    ASSERT_NE(host, nullptr);
    const std::vector<Platform::UsbDeviceInfo> plugged = host->Devices();
    ASSERT_EQ(plugged.size(), 1u);
    host->Unplug(plugged.front().id);
    ASSERT_TRUE(EndedByTheLoss(first, kUsbPatienceMs,
                               [] { VarnicHardware::GetInstance()->IdleProcess(); }));

    host->Plug(Platform::MakeDefaultSimulatedSpectrometer());
    VarnicHardware::GetInstance()->IdleProcess();
    CheckRunsAfterReconnection(first, kUsbPatienceMs);
}

// The maker's spectrometer over Bluetooth LE, reached through the program's choice of a wireless
// spectrometer, on the program's own dialogs.
class WirelessSpectrometerTest : public RunsOutliveDevicesTest {
protected:
    WirelessSpectrometerTest() : RunsOutliveDevicesTest("ble-spectrometer")
    {
        SetPromptService(nullptr);
    }

    WirelessChoice Choose()
    {
        return ChooseWirelessSpectrometer(Controller(), kWirelessName, kWirelessPatienceMs);
    }

    // Connected through the choice, on "Analyze Light" with the user's integration time, a run
    // under way.
    ZData::ZRunNumber ConnectAndStartRun()
    {
        if (core.Start() != 0 || !Choose().chosen ||
            !TestSupport::WaitUntil([&] { return Controller().IsConnected(); },
                                    kWirelessPatienceMs))
            return 0;
        ShowAnalyzeLight();
        if (!TestSupport::WaitUntil([&] { return Controller().RecordAction()->isEnabled(); },
                                    kWirelessPatienceMs) ||
            ChooseIntegrationTime(kChosenIntegrationMs) != kChosenIntegrationMs * 1000)
            return 0;
        return StartRun(kWirelessPatienceMs);
    }

    // Chosen again from the warning that the loss brought, the spectrometer connects.
    void ChooseAgain()
    {
        const WirelessChoice again = Choose();
        EXPECT_TRUE(again.chosen);
        EXPECT_EQ(again.failure, QString());
    }
};

// The bridge program that holds the link is ended from outside while the run is recorded.
class BridgeSpectrometerTest : public WirelessSpectrometerTest {
protected:
    BridgeSpectrometerTest()
    {
        BLESocketScanner::SetServerPath(QStringLiteral(LUMETRA_BRIDGE_PROGRAM));
    }
    ~BridgeSpectrometerTest() override
    {
        if (core.IsStarted())
            core.Shutdown();
        BLESocketScanner::SetServerPath(QString());
    }

    TestSupport::BridgePortsForTest ports;
};

TEST_F(BridgeSpectrometerTest, ARunOutlivesTheBridgeProgramThatHeldItsLink)
{
    const ZData::ZRunNumber first = ConnectAndStartRun();
    ASSERT_NE(first, 0u);

    const QList<qint64> bridges =
        Platform::FindProcessesRunning(QStringLiteral(LUMETRA_BRIDGE_PROGRAM));
    ASSERT_EQ(bridges.size(), 1);
    ASSERT_EQ(::kill(pid_t(bridges.first()), SIGKILL), 0);
    ASSERT_TRUE(EndedByTheLoss(first, kWirelessPatienceMs));

    ChooseAgain();
    CheckRunsAfterReconnection(first, kWirelessPatienceMs);
}

// The instrument's radio link drops while the run is recorded; the program hears it from the
// Bluetooth LE stack, here a scanner of the test's own over the simulated instrument.
class RadioScanner : public ZBLEScanner {
public:
    explicit RadioScanner(std::shared_ptr<Platform::SimulatedBlePeripheral> instrument)
    {
        AddDevice(new TestSupport::PeripheralBleDevice(std::move(instrument)));
    }
    bool Advertise(const QString&) override { return false; }
    void UpdateDeviceList(QList<DeviceDescription>& list) override
    {
        std::lock_guard<std::mutex> lock(Mutex());
        for (IBLEDevice* device : Devices()) {
            DeviceDescription record;
            record.name = device->name;
            record.kind = device->kind;
            record.subKind = device->subKind;
            record.connected = device->connected;
            record.hasReceiver = device->EventHandler() != nullptr;
            list.append(record);
        }
    }
};

class RadioScanners : public IHardwareScanners {
public:
    explicit RadioScanners(RadioScanner& radio) : m_radio(radio) {}
    IBTScanner* ClassicScanner() override { return nullptr; }
    IBLEScanner* DongleScanner() override { return &m_radio; }
    IBLEScanner* BridgeScanner() override { return nullptr; }
    QStringList ListComPorts() override { return {}; }
    bool IsLinkNameOpen(const QString&) override { return false; }
    void DestroyScanners() override {}

private:
    RadioScanner& m_radio;
};

// The program's subsystems with the test's radio in place of the bridge and the dongle.
class RadioSubsystems : public DeviceSubsystems {
public:
    explicit RadioSubsystems(RadioScanners& scanners) : m_scanners(scanners) {}
    void RegisterDevices() override
    {
        DeviceSubsystems::RegisterDevices();
        ZHardwareServices services = HardwareServices();
        services.scanners = &m_scanners;
        SetHardwareServices(services);
    }

private:
    RadioScanners& m_scanners;
};

class LostLinkTest : public WirelessSpectrometerTest {
protected:
    LostLinkTest()
    {
        SetShellSubsystems(&radioProgram);
        BleScannerList::Add(&radio, BleScannerList::DongleRank);
    }
    ~LostLinkTest() override
    {
        if (core.IsStarted())
            core.Shutdown();
        BleScannerList::Remove(&radio);
    }

    std::shared_ptr<Platform::SimulatedBleSpectrometer> instrument =
        std::make_shared<Platform::SimulatedBleSpectrometer>();
    RadioScanner radio{instrument};
    RadioScanners scanners{radio};
    RadioSubsystems radioProgram{scanners};
};

TEST_F(LostLinkTest, ARunOutlivesTheRadioLinkOfTheInstrument)
{
    const ZData::ZRunNumber first = ConnectAndStartRun();
    ASSERT_NE(first, 0u);

    instrument->LoseLinkNow();
    ASSERT_TRUE(EndedByTheLoss(first, kWirelessPatienceMs));

    ChooseAgain();
    CheckRunsAfterReconnection(first, kWirelessPatienceMs);
}

} // namespace RunsOutliveDevices
