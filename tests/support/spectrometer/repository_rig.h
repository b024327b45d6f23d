// The simulated spectrometer's rig with the hardware root's spectrometer back-end registered and
// the repository following the root.
#pragma once

#include "backends/oo_interface.h"
#include "data/repository/data_repository.h"
#include "foundation/settings.h"
#include "tests/support/spectrometer/spectrometer_rig.h"

namespace SpectrometerTest {

class RepositoryRig : public SpectrometerFixture {
protected:
    void SetUp() override
    {
        SpectrometerFixture::SetUp();
        CreateExperimentFolders();
        RegisterSpectrometerInterfaces();
        managers.Init(false);
        ZDataRepository::Initialize();
    }
    void TearDown() override
    {
        // The program's order: the hardware goes before the repository.
        SpectrometerFixture::TearDown();
        ZDataRepository::Shutdown();
    }

    VarnicHardware& Root() { return *VarnicHardware::GetInstance(); }
};

} // namespace SpectrometerTest
