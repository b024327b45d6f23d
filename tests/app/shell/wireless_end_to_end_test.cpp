// The wireless road through the whole program: the main window offscreen with the simulated
// wireless spectrometer behind the built bridge program. "Sensor Not Found" leads to the choice
// of a wireless spectrometer, which lists it; Connect connects it, a recording on "Analyze Light"
// brings its hydrogen spectrum, and shutting down leaves no bridge program behind.
#include "app/core/prompt_service.h"
#include "app/core/spectrometer_types.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "app/shell/toolbars/main_tools.h"
#include "backends/oo_interface.h"
#include "data/measurements/sensor_measurement.h"
#include "data/repository/data_repository.h"
#include "data/repository/data_set.h"
#include "experiment/control/experiment_control_interface.h"
#include "foundation/data_value.h"
#include "foundation/string_ids.h"
#include "platform/process/bridge_process.h"
#include "platform/usb/usb_host.h"
#include "tests/app/shell/shell_fixture.h"
#include "tests/app/shell/wireless_choice.h"
#include "tests/support/bridge/fake_bridge.h"
#include "tests/support/wait.h"
#include "tests/support/widgets/qml_dialog_driver.h"
#include "transports/bridgeclient/ble_socket_scanner.h"
#include "widgets/app_dialog.h"
#include "widgets/tool_button.h"

#include <QAction>
#include <QQuickItem>

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

using namespace ShellTest;
using namespace TestSupport;

namespace {

// The bridge is a program of its own, built with the sanitizers: under a full parallel test run
// it takes far longer to start and answer than the usual wait allows.
constexpr int kWirelessPatienceMs = 60000;

const QString kSpectrometerName = QStringLiteral("Spectrometer VS-0001");

// The program's own subsystems; the USB bus they install is put back afterwards.
class WirelessProgramSubsystems : public ProgramSubsystems {
public:
    WirelessProgramSubsystems() : m_previousHost(Platform::UsbHost()) {}
    ~WirelessProgramSubsystems() override { Platform::SetUsbHost(m_previousHost); }

private:
    std::shared_ptr<Platform::IUsbHost> m_previousHost;
};

class WirelessEndToEndTest : public ShellFixture {
protected:
    WirelessEndToEndTest() : m_previousDevices(qgetenv("LUMETRA_SIMULATED_DEVICES"))
    {
        qputenv("LUMETRA_SIMULATED_DEVICES", "ble-spectrometer");
        BLESocketScanner::SetServerPath(QStringLiteral(LUMETRA_BRIDGE_PROGRAM));
        SetShellSubsystems(&program);
        // The program's own QML dialogs, not the fixture's script.
        SetPromptService(nullptr);
    }
    ~WirelessEndToEndTest() override
    {
        if (core->IsStarted())
            core->Shutdown();
        core.reset();
        SetShellSubsystems(&subsystems);
        BLESocketScanner::SetServerPath(QString());
        qputenv("LUMETRA_SIMULATED_DEVICES", m_previousDevices);
    }

    SpectrometerController& Controller() { return *core->GetController(); }

    WirelessChoice ChooseTheSpectrometer()
    {
        return ChooseWirelessSpectrometer(Controller(), kSpectrometerName, kWirelessPatienceMs);
    }

    ZDataSet* SpectrumSet(ZData::ZRunNumber run)
    {
        auto* spectrum = dynamic_cast<ZSensorMeasurement*>(ZDataRepository::ToDataMeasurement(
            ZDataRepository::Instance()->FindSensorMeasurement(Controller().IntensitySpectrumID())));
        return spectrum ? spectrum->FindDataSet(1, int(run)) : nullptr;
    }

    BridgePortsForTest ports;
    WirelessProgramSubsystems program;
    std::unique_ptr<SpectrometerAppCore> core = std::make_unique<SpectrometerAppCore>();

private:
    QByteArray m_previousDevices;
};

TEST_F(WirelessEndToEndTest, TheChooserConnectsTheWirelessSpectrometerAndItRecords)
{
    const QString bridge = QStringLiteral(LUMETRA_BRIDGE_PROGRAM);
    ASSERT_EQ(core->Start(), 0);

    // "Sensor Not Found" first: its button leads to the choice, where the spectrometer shows up
    // once the bridge has found it.
    const WirelessChoice choice = ChooseTheSpectrometer();
    ASSERT_TRUE(choice.chosen);
    EXPECT_EQ(choice.warningTitle, StringText(STR_DEVICE_ERROR_DIALOG_TITLE_NOT_FOUND));
    EXPECT_EQ(Platform::FindProcessesRunning(bridge).size(), 1);

    ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }, kWirelessPatienceMs));
    auto* spectrometer = dynamic_cast<OOInterface*>(Controller().GetSpectrometer());
    ASSERT_NE(spectrometer, nullptr);
    EXPECT_EQ(spectrometer->GetKind(), SpectrometerTypes::VarnicSpectrometerKind);
    EXPECT_EQ(spectrometer->GetConnectionName(), kSpectrometerName);

    core->GetMainWindow()->MainTools()->PageButton(SpectrometerTypes::AnalyzeLightPage)->click();
    // The instrument's sensor is ready once its first information has come over the air.
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Controller().RecordAction()->isEnabled() &&
                   ExperimentControls::GetExperimentControl().CanStartRecording();
        },
        kWirelessPatienceMs));
    Controller().RecordAction()->toggle();
    ASSERT_TRUE(Controller().IsRecording());
    const ZData::ZRunNumber run = Controller().RecordingRunNumber();
    ASSERT_TRUE(WaitUntil(
        [&] {
            ZDataSet* set = SpectrumSet(run);
            return set && set->GetCurrentSegmentCount() >= 1;
        },
        kWirelessPatienceMs));
    Controller().RecordAction()->toggle();
    ASSERT_FALSE(Controller().IsRecording());

    ZDataSet* set = SpectrumSet(run);
    ASSERT_NE(set, nullptr);
    QVector<ZDataValue> values;
    quint32 count = set->GetCount();
    set->GetValues(0, count, values);
    int firstPixel = 0;
    int lastPixel = 0;
    spectrometer->PixelWindow(firstPixel, lastPixel);
    ASSERT_EQ(values.size(), lastPixel - firstPixel + 1);
    const auto peak = std::max_element(values.begin(), values.end(),
                                       [](const ZDataValue& a, const ZDataValue& b) {
                                           return a.number < b.number;
                                       }) -
                      values.begin();
    const std::vector<double> wavelengths = spectrometer->Wavelengths();
    EXPECT_NEAR(wavelengths[std::size_t(firstPixel + peak)], 656.28, 1.0);

    core->Shutdown();
    EXPECT_TRUE(Platform::FindProcessesRunning(bridge).isEmpty()) << "no bridge outlives the program";
}

// The user disconnects the wireless spectrometer in About Spectrometer: the warning that follows
// offers the choice as for none found, not a lost connection, and the spectrometer it lists at
// once (the scan started afresh has dropped it until the bridge reports it again) connects.
TEST_F(WirelessEndToEndTest, AfterTheUsersDisconnectTheChoiceConnectsTheSpectrometerAgain)
{
    ASSERT_EQ(core->Start(), 0);
    ASSERT_TRUE(ChooseTheSpectrometer().chosen);
    ASSERT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }, kWirelessPatienceMs));
    SpectrometerMainTools* tools = core->GetMainWindow()->MainTools();
    ASSERT_TRUE(WaitUntil([&] { return tools->ConnectedButton()->isVisible(); }));

    bool disconnectShown = false;
    std::unique_ptr<QObject> about(WhenDialogOpen(
        [&](ZAppDialog* shown) {
            QQuickItem* disconnect = FindItem(shown, QStringLiteral("disconnectButton"));
            disconnectShown = disconnect && disconnect->isVisible();
            if (disconnectShown)
                ClickItem(shown, disconnect);
            else
                PressEscape(shown);
        },
        [](ZAppDialog* shown) {
            return FindItem(shown, QStringLiteral("disconnectButton")) != nullptr;
        }));
    tools->ConnectedButton()->click();
    about.release();
    ASSERT_TRUE(disconnectShown);
    EXPECT_FALSE(Controller().IsConnected());

    const WirelessChoice again = ChooseTheSpectrometer();
    ASSERT_TRUE(again.chosen);
    EXPECT_EQ(again.warningMessage, StringText(STR_SPECTROMETER_NOT_FOUND) + " " +
                                        StringText(STR_CONNECT_SPECTROMETER_DEVICE) + " " +
                                        StringText(STR_CONNECT_WIRELESS_SPECTROMETER_DEVICE));
    EXPECT_EQ(again.failure, QString());
    EXPECT_TRUE(WaitUntil([&] { return Controller().IsConnected(); }, kWirelessPatienceMs));
    EXPECT_EQ(Controller().GetSpectrometer()->GetConnectionName(), kSpectrometerName);
    core->Shutdown();
}

} // namespace
