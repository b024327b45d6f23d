// The whole program for a benchmark: started offscreen in a folder of its own, with prompts that
// go on and the simulated spectrometer, and returned once the spectrometer is connected.
#pragma once

#include "app/pages/controller/spectrometer_controller.h"
#include "app/shell/spectrometer_app_core.h"
#include "bench/bench_process.h"
#include "hardware/root/varnic_hardware.h"
#include "tests/support/program_doubles.h"

#include <QString>

#include <memory>

// The program's settings, data, temporary and document folders in `folder`; null when it did not
// start or its spectrometer did not connect within `patienceMs`. Needs LUMETRA_COMMON_RESOURCE_DIR.
inline std::unique_ptr<SpectrometerAppCore> StartBenchProgram(const QString& folder,
                                                              int patienceMs)
{
    ProgramDoubles::PrepareProgramIn(folder, QStringLiteral(LUMETRA_COMMON_RESOURCE_DIR));
    auto core = std::make_unique<SpectrometerAppCore>();
    if (core->Start() != 0)
        return nullptr;
    SpectrometerController* controller = core->GetController();
    if (!Bench::RunUntil(
            [&] {
                VarnicHardware::GetInstance()->IdleProcess();
                return controller->SpectrometerSettings() != nullptr;
            },
            patienceMs))
        return nullptr;
    return core;
}
