#include "fuzz/fuzz_program.h"

#include "app/core/spectrometer_types.h"
#include "app/pages/controller/run_setting_ranges.h"
#include "app/pages/controller/spectrometer_controller.h"
#include "app/pages/page_manager.h"
#include "app/shell/main_window.h"
#include "app/shell/spectrometer_app_core.h"
#include "backends/oo_interface.h"
#include "fuzz/fuzz_support.h"
#include "hardware/kestrom/i_spectrometer_settings.h"
#include "hardware/root/varnic_hardware.h"
#include "tests/support/program_doubles.h"
#include "widgets/progress_steps.h"

#include <QApplication>
#include <QDir>
#include <QString>

#include <cmath>
#include <memory>

namespace {

SpectrometerAppCore* g_program = nullptr;

void StartProgram()
{
    ProgramDoubles::PrepareProgramIn(
        FuzzSupport::ScratchPath(),
        QDir::cleanPath(QCoreApplication::applicationDirPath() +
                        QStringLiteral("/" LUMETRA_FUZZ_RESOURCES_FROM_PROGRAM)));
    // Nobody watches the progress bar: it runs through its steps without pausing to be seen.
    ZProgressSteps::SetPause([](int) {});
    g_program = new SpectrometerAppCore();
    FUZZ_CHECK(g_program->Start() == 0);
}

} // namespace

namespace FuzzSupport {

SpectrometerAppCore& FuzzProgram()
{
    static int argc = 1;
    static char name[] = "lumetra_fuzz";
    static char* argv[] = {name, nullptr};
    if (!QCoreApplication::instance()) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        // Never destroyed: Qt's own statics may go first at exit.
        new QApplication(argc, argv);
    }
    InitialiseOnce(StartProgram);
    return *g_program;
}

void ConnectSpectrometer()
{
    // The hardware root finds the spectrometer on its idle round; the controller then has it.
    SpectrometerController* controller = FuzzProgram().GetController();
    constexpr int rounds = 20;
    for (int round = 0; round < rounds && !controller->SpectrometerSettings(); ++round) {
        VarnicHardware::GetInstance()->IdleProcess();
        QCoreApplication::processEvents();
    }
    FUZZ_CHECK(controller->SpectrometerSettings());
}

void ShowEveryPage()
{
    SpectrometerPageManager* pages = FuzzProgram().GetMainWindow()->PageManager();
    const int shown[][2] = {{SpectrometerTypes::AnalyzeLightPage, SpectrometerTypes::NoTab},
                            {SpectrometerTypes::AnalyzeSolutionPage, 0},
                            {SpectrometerTypes::ConcentrationPage, 1},
                            {SpectrometerTypes::TimePage, 2}};
    for (const auto& page : shown)
        pages->ShowPage(page[0], page[1]);
}

void CheckDeviceSettings()
{
    SpectrometerController* controller = FuzzProgram().GetController();
    Kestrom::ISpectrometerSettings* device = controller->SpectrometerSettings();
    FUZZ_CHECK(device);
    const int integration = device->GetIntegrationTime();
    FUZZ_CHECK(integration >= OOInterface::ShortestIntegrationUs &&
               integration <= OOInterface::LongestIntegrationUs);
    FUZZ_CHECK(device->GetScansToAverage() >= RunSettingRanges::FewestScans &&
               device->GetScansToAverage() <= RunSettingRanges::MostScans);
    FUZZ_CHECK(device->GetBoxcarWidth() >= 0 &&
               device->GetBoxcarWidth() <= RunSettingRanges::MostSmoothing);
    FUZZ_CHECK(device->GetSavitzkyGolaySpan() <= RunSettingRanges::LongestSpan);
    const double bandwidth = device->GetBandwidth();
    FUZZ_CHECK(std::isfinite(bandwidth) && bandwidth >= 0.0 &&
               bandwidth <= RunSettingRanges::WidestBandwidthNm);
    const double offset = device->GetWavelengthOffset();
    FUZZ_CHECK(std::isfinite(offset) && std::abs(offset) <= RunSettingRanges::LargestOffsetNm);
}

} // namespace FuzzSupport
