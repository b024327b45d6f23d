// The program's subsystems behind the shell's start-up, shut-down and document.
#include "app/shell/shell_subsystems.h"

#include "app/shell/replaceable_service.h"
#include "app/standins/firmware_manager.h"
#include "backends/oo_interface.h"
#include "data/bundles/bundle_classes.h"
#include "data/repository/data_repository.h"
#include "datasheets/datasheet_catalog.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/usb/usb_host.h"

#include <QDomElement>

ProgramSubsystems& ShellSubsystems()
{
    return ReplaceableService<ProgramSubsystems>::Get();
}

void SetShellSubsystems(ProgramSubsystems* subsystems)
{
    ReplaceableService<ProgramSubsystems>::Install(subsystems);
}

void ProgramSubsystems::RegisterDevices()
{
    Platform::RegisterSimulatedSpectrometers();
    Platform::InstallSystemUsbHost();
    RegisterSpectrometerInterfaces();
}

void ProgramSubsystems::LoadDatasheets()
{
    ZDatasheetCatalog::Instance().Load();
}

void ProgramSubsystems::CreateHardware()
{
    VarnicHardware::CreateInstance(true);
}

void ProgramSubsystems::InitializeRepository()
{
    RegisterDataBundleClasses();
    ZDataRepository::Initialize();
}

void ProgramSubsystems::CreateCalculations() {}

void ProgramSubsystems::StartExperimentControl() {}

void ProgramSubsystems::StopExperimentControl() {}

void ProgramSubsystems::DestroyHardware()
{
    VarnicHardware::DestroyInstance();
}

void ProgramSubsystems::DestroyFirmwareManager()
{
    VarnicFirmwareManager::DestroyInstance();
}

void ProgramSubsystems::DestroyCalculations() {}

void ProgramSubsystems::ShutdownRepository()
{
    ZDataRepository::Shutdown();
}

void ProgramSubsystems::SaveRepository(QDomElement& element)
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->Save(element);
}

void ProgramSubsystems::LoadRepository(const QDomElement& element)
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->Load(element);
}

void ProgramSubsystems::ClearRepository()
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->Clear();
}

void ProgramSubsystems::SaveCalculations(QDomElement& element)
{
    Q_UNUSED(element);
}

void ProgramSubsystems::LoadCalculations(const QDomElement& element)
{
    Q_UNUSED(element);
}

void ProgramSubsystems::ClearCalculations() {}

void ProgramSubsystems::SaveExperimentControl(QDomElement& element)
{
    Q_UNUSED(element);
}

void ProgramSubsystems::LoadExperimentControl(const QDomElement& element)
{
    Q_UNUSED(element);
}

void ProgramSubsystems::ResetExperimentControl() {}

void ProgramSubsystems::SetActiveExperimentSettings(unsigned int id)
{
    Q_UNUSED(id);
}
