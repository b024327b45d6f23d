// The program's subsystems behind the shell's start-up, shut-down and document.
#include "app/shell/shell_subsystems.h"

#include "app/core/replaceable_service.h"
#include "app/shell/program_scanners.h"
#include "backends/ble_interface.h"
#include "backends/dalen_interface.h"
#include "backends/legacy_interfaces.h"
#include "backends/ohaus_interface.h"
#include "backends/onboard_interface.h"
#include "backends/oo_interface.h"
#include "backends/pelmor_digital_interface.h"
#include "backends/pelmor_interface.h"
#include "backends/standard_ble_interface.h"
#include "backends/usb_serial_adapter_ports.h"
#include "backends/zur_interface.h"
#include "calculator/expressions/calc_manager.h"
#include "data/bundles/bundle_classes.h"
#include "data/measurements/measurement_classes.h"
#include "data/repository/data_repository.h"
#include "datasheets/datasheet_catalog.h"
#include "experiment/control/experiment_control.h"
#include "experiment/settings/settings_factory.h"
#include "firmware/varnic_firmware_manager.h"
#include "foundation/kept_elements.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/root/varnic_hardware.h"
#include "hardware/services/hardware_services.h"
#include "platform/bluetooth/bluetooth_host.h"
#include "platform/devices/simulated_balance.h"
#include "platform/devices/simulated_ble_balance.h"
#include "platform/devices/simulated_ble_firmware_sensor.h"
#include "platform/devices/simulated_ble_sensor.h"
#include "platform/devices/simulated_ble_spectrometer.h"
#include "platform/devices/simulated_brevo.h"
#include "platform/devices/simulated_dalen.h"
#include "platform/devices/simulated_function_generator.h"
#include "platform/devices/simulated_heart_rate.h"
#include "platform/devices/simulated_legacy_serial.h"
#include "platform/devices/simulated_onboard.h"
#include "platform/devices/simulated_pelmor.h"
#include "platform/devices/simulated_solution_bench.h"
#include "platform/devices/simulated_spectrometer.h"
#include "platform/devices/simulated_wireless_sensor.h"
#include "platform/serial/serial_host.h"
#include "platform/usb/usb_host.h"
#include "transports/ble/ble_usb_driver.h"
#include "transports/bluetooth/wisplet_usb_driver.h"
#include "transports/serial/system_serial_port.h"
#include "transports/usb_driver_mgr_list.h"

#include <QDomElement>

using ExperimentControls::ZExperimentControl;

ProgramSubsystems& ShellSubsystems()
{
    return ReplaceableService<ProgramSubsystems>::Get();
}

void SetShellSubsystems(ProgramSubsystems* subsystems)
{
    ReplaceableService<ProgramSubsystems>::Install(subsystems);
}

ProgramSubsystems::ProgramSubsystems() = default;

ProgramSubsystems::~ProgramSubsystems() = default;

namespace {

bool ReadSensorLogStatus(VarnicBLEDriver* driver, ZLogStatus& status)
{
    bool active = false;
    bool newData = false;
    int amount = 0;
    int capacity = 0;
    if (!driver || !driver->GetLogStatus(active, newData, amount, capacity))
        return false;
    status.logging = active;
    status.stored = amount;
    status.newData = newData;
    return true;
}

// The hardware layer asks the Bluetooth and serial transports and the firmware manager through
// these; it cannot link them.
void InstallBluetoothHardwareServices()
{
    static ProgramScanners scanners;
    static UsbSerialAdapterPorts usbSerialPorts;
    static SystemSerialPortSource systemSerialPorts;
    UsbDriverMgrList::RegisterBleUsbDriverMgr([] { return std::make_unique<BleUsbDriverMgr>(); });
    ZHardwareServices services = HardwareServices();
    services.isBluetoothTunnelled = &IsBleUsbDriver;
    services.isConnectedOverBle = &IsConnectedOverBle;
    services.readLogStatus = &ReadSensorLogStatus;
    services.scanners = &scanners;
    services.usbSerialPorts = &usbSerialPorts;
    services.systemSerialPorts = &systemSerialPorts;
    services.firmwareManager = [] { return VarnicFirmwareManager::Instance(); };
    SetHardwareServices(services);
}

// With the simulated on-board sources the computer reports its own sensors, so the root's
// start-up makes their interface.
bool gShellSimulatedOnBoard = false;

class ShellOnBoardSupport : public ZEventHandlerHost {
public:
    void OnQuery(Kestrom::IKestrom&, Kestrom::InterfaceSupportQueryEventArgs& args)
    {
        if (args.Kind == OnBoardSensorInterface::Kind)
            args.Supported = true;
    }
};

} // namespace

void ProgramSubsystems::RegisterDevices()
{
    Platform::RegisterSimulatedSpectrometers();
    Platform::RegisterSimulatedSolutionBench();
    Platform::RegisterSimulatedBleSensor();
    Platform::RegisterSimulatedWirelessSensors();
    Platform::RegisterSimulatedBleFirmwareSensor();
    Platform::RegisterSimulatedBleSpectrometer();
    Platform::RegisterSimulatedHeartRateBelt();
    Platform::RegisterSimulatedBleBalance();
    Platform::RegisterSimulatedPelmorInterfaces();
    Platform::RegisterSimulatedFunctionGenerator();
    Platform::RegisterSimulatedBalances();
    Platform::RegisterSimulatedBrevo();
    Platform::RegisterSimulatedDalen();
    Platform::RegisterSimulatedLegacySerial();
    gShellSimulatedOnBoard = Platform::InstallSimulatedOnBoardSourcesFromEnvironment();
    Platform::InstallSystemUsbHost();
    Platform::InstallSystemSerialHost();
    Platform::InstallSystemBluetoothHost();
    RegisterSpectrometerInterfaces();
    RegisterFunctionGeneratorInterface();
    RegisterSensorBusInterfaces();
    RegisterDigitalAdapterInterface();
    RegisterOnBoardInterface();
    RegisterStandardBleInterface();
    RegisterWirelessInterfaces();
    RegisterBalanceInterface();
    RegisterLegacyInterfaces();
    RegisterUniversalInterfaces();
    RegisterWispletUsbDriverMgr();
    InstallBluetoothHardwareServices();
}

void ProgramSubsystems::LoadDatasheets()
{
    ZDatasheetCatalog::Instance().Load();
}

void ProgramSubsystems::CreateHardware()
{
    VarnicHardware::CreateInstance(true);
    static ShellOnBoardSupport onBoardSupport;
    if (gShellSimulatedOnBoard)
        VarnicHardware::GetInstance()->InterfaceSupportQuery.AddDelegate(
            &onBoardSupport, &ShellOnBoardSupport::OnQuery);
}

void ProgramSubsystems::InitializeRepository()
{
    RegisterDataBundleClasses();
    RegisterMeasurementClasses();
    ZDataRepository::Initialize();
}

void ProgramSubsystems::CreateCalculations()
{
    // Made after the repository, which keeps the calculator's services; the Clear registers the
    // function names, which the bare instance does not have.
    ZCalcManager::CreateInstance();
    ZCalcManager::GetInstance()->Clear();
}

void ProgramSubsystems::StartExperimentControl()
{
    // Each start gets sets of its own: none may outlive the control they were made for.
    m_settingsFactory = std::make_unique<ExperimentControls::ZSettingsFactory>();
    ExperimentControls::ZExperimentControlLinks links;
    links.hardware = VarnicHardware::GetInstance();
    links.repository = ZDataRepository::Instance();
    links.runControl = ZDataRepository::RunControl();
    links.parameters = ZDataRepository::ParameterControl();
    links.settings = m_settingsFactory.get();
    links.awake = AwakeKeeper();
    ZExperimentControl::SetInstanceLinks(links);
    ZExperimentControl::Instance().Start();
}

void ProgramSubsystems::StopExperimentControl()
{
    if (ZExperimentControl::HasInstance()) {
        ZExperimentControl& control = ZExperimentControl::Instance();
        control.StopCollection();
        control.Stop();
        ZExperimentControl::DestroyInstance();
    }
    // The links named subsystems that end next; a control made after this needs a start.
    ZExperimentControl::SetInstanceLinks(ExperimentControls::ZExperimentControlLinks());
    m_settingsFactory.reset();
}

Platform::ISystemAwake* ProgramSubsystems::AwakeKeeper()
{
    return nullptr;
}

void ProgramSubsystems::DestroyHardware()
{
    VarnicHardware::DestroyInstance();
}

void ProgramSubsystems::DestroyFirmwareManager()
{
    VarnicFirmwareManager::DestroyInstance();
}

void ProgramSubsystems::DestroyCalculations()
{
    ZCalcManager::DestroyInstance();
}

void ProgramSubsystems::ShutdownRepository()
{
    ZDataRepository::Shutdown();
}

void ProgramSubsystems::SaveRepository(QDomElement& element)
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->Save(element);
}

void ProgramSubsystems::LoadRepository(const QDomElement& element,
                                       const QVector<KeptElement>& keptSources)
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->Load(element, keptSources);
}

void ProgramSubsystems::ClearRepository()
{
    if (ZDataRepository* repository = ZDataRepository::Instance())
        repository->Clear();
}

void ProgramSubsystems::SaveCalculations(QDomElement& element)
{
    if (ZCalcManager* manager = ZCalcManager::GetInstance())
        manager->Save(element);
}

void ProgramSubsystems::LoadCalculations(const QDomElement& element)
{
    if (ZCalcManager* manager = ZCalcManager::GetInstance())
        manager->Load(element);
}

void ProgramSubsystems::ClearCalculations()
{
    if (ZCalcManager* manager = ZCalcManager::GetInstance())
        manager->Clear();
}

void ProgramSubsystems::SaveExperimentControl(QDomElement& element)
{
    if (ZExperimentControl::HasInstance())
        ZExperimentControl::Instance().Save(element);
}

void ProgramSubsystems::LoadExperimentControl(const QDomElement& element,
                                              const QVector<KeptElement>& keptSets,
                                              const QSet<quint32>& named)
{
    if (ZExperimentControl::HasInstance())
        ZExperimentControl::Instance().LoadKeepingDescriptions(element, keptSets, named);
}

void ProgramSubsystems::ResetExperimentControl()
{
    if (ZExperimentControl::HasInstance())
        ZExperimentControl::Instance().Reset();
}

void ProgramSubsystems::SetActiveExperimentSettings(unsigned int id)
{
    if (ZExperimentControl::HasInstance())
        ZExperimentControl::Instance().SetActiveSettings(id);
}
