// The hardware root's life: the singleton, start-up, the three timers, the idle processing,
// the data polling with the triggered-frame handling, and shut-down.
#include "hardware/root/varnic_hardware.h"

#include "foundation/tick_count.h"
#include "foundation/timer.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/model/varnic_output.h"
#include "hardware/model/varnic_sensor.h"
#include "hardware/root/ble_time_sync.h"
#include "hardware/root/varnic_digital_interface.h"
#include "hardware/services/hardware_services.h"
#include "transports/usb_driver_mgr_list.h"

#include <QMutexLocker>

namespace {

VarnicHardware* g_instance = nullptr;
// Keeps IdleProcess from running inside itself, whatever calls it.
bool g_idleBusy = false;

} // namespace

// ---- process-wide access ----

void VarnicHardware::CreateInstance(bool timerMode)
{
    if (!g_instance) {
        g_instance = new VarnicHardware(timerMode);
        // The objects the start creates already find their root.
        SetModelRoot(g_instance);
        g_instance->Start();
        g_instance->m_started = true;
        return;
    }
    if (g_instance->m_started)
        return;
    g_instance->Start();
    g_instance->m_started = true;
}

VarnicHardware* VarnicHardware::GetInstance()
{
    return g_instance;
}

Kestrom::IKestrom* Kestrom::GetHardwareRoot()
{
    return VarnicHardware::GetInstance();
}

bool VarnicHardware::IsStarted()
{
    return g_instance && g_instance->m_started;
}

void VarnicHardware::SetDocumentLoading(bool loading)
{
    if (g_instance)
        g_instance->m_detectionSuspended = loading;
}

void VarnicHardware::DestroyInstance()
{
    // The objects torn down by the destructor still raise their removal on the root.
    delete g_instance;
    g_instance = nullptr;
    SetModelRoot(nullptr);
}

// ---- construction and start-up ----

VarnicHardware::VarnicHardware(bool timerMode) : m_triggerState(*this), m_timerMode(timerMode) {}

VarnicHardware::~VarnicHardware()
{
    Shutdown();
}

void VarnicHardware::Start()
{
    HardwareUsbManagers().Init(false);

    if (m_timerMode) {
        m_idleTimer = std::make_unique<ZTimer>(ZTimer::Repeating);
        m_idleTimer->SetInterval(IdleIntervalMs);
        m_idleTimer->Elapsed.AddDelegate(this, &VarnicHardware::OnIdleTimer);
        m_pollTimer = std::make_unique<ZTimer>(ZTimer::Repeating);
        m_pollTimer->SetInterval(PollIntervalMs);
        m_pollTimer->Elapsed.AddDelegate(this, &VarnicHardware::OnPollTimer);
        m_idleTimer->Start();
        m_pollTimer->Start();
        // Started by the hardware reset that every new document runs.
        m_onBoardInterfaceTimer = std::make_unique<ZTimer>(ZTimer::SingleShot);
        m_onBoardInterfaceTimer->SetInterval(OnBoardInterfaceDelayMs);
        m_onBoardInterfaceTimer->Elapsed.AddDelegate(this,
                                                     &VarnicHardware::OnOnBoardInterfaceTimer);
    }

    StopSampling(false, false);
    // Sockets need no start-up on this platform.
}

// ---- timers ----

void VarnicHardware::OnIdleTimer(ZTimer& timer, ZTimerElapsedEventArgs& args)
{
    Q_UNUSED(timer);
    Q_UNUSED(args);
    if (m_timerBusy)
        return;
    m_timerBusy = true;
    IdleProcess();
    m_timerBusy = false;
}

void VarnicHardware::OnPollTimer(ZTimer& timer, ZTimerElapsedEventArgs& args)
{
    Q_UNUSED(timer);
    Q_UNUSED(args);
    if (m_timerBusy)
        return;
    m_timerBusy = true;
    PollAllInterfaces();
    m_timerBusy = false;
}

void VarnicHardware::OnOnBoardInterfaceTimer(ZTimer& timer, ZTimerElapsedEventArgs& args)
{
    Q_UNUSED(args);
    timer.Stop();
    if (!IsInterfaceKindSupported(OnBoardInterfaceKind))
        return;
    for (VarnicInterface* interface : m_interfaces) {
        if (interface && interface->GetKind() == OnBoardInterfaceKind)
            return;
    }
    CreateInterface(OnBoardInterfaceKind, 0);
}

void VarnicHardware::ScheduleOnBoardInterface()
{
    if (m_onBoardInterfaceTimer)
        m_onBoardInterfaceTimer->Start();
}

// ---- idle processing ----

void VarnicHardware::IdleProcess()
{
    if (m_sampling || m_detectionSuspended || g_idleBusy)
        return;
    g_idleBusy = true;

    {
        QMutexLocker sleepLocker(&m_sleepLock);
        if (m_sleeping && m_awake && GetTickCountMs() > m_awakeDeadline)
            EndAwakePhase();
        KeepAliveTick();
    }

    {
        QMutexLocker locker(&m_lock);
        RunDetection();
    }

    g_idleBusy = false;
}

void VarnicHardware::RunDetection()
{
    HardwareUsbManagers().Enumerate(this);
    DetectBalancePorts();
    ReconnectOrphanedBleDevices();
    if (IVarnicFirmwareManager* firmware = HardwareFirmwareManager())
        firmware->ProcessNext(this);
    // Index walk: a back-end may change the list while it looks for connections.
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->PollForConnections();
    }
    CheckWirelessTimeSync();
}

void VarnicHardware::CheckWirelessTimeSync()
{
    const QDateTime now = QDateTime::currentDateTime();
    bool stale = false;
    bool pending = false;
    for (VarnicInterface* interface : m_interfaces) {
        auto* ble = dynamic_cast<IBleTimeSyncInterface*>(interface);
        if (!ble)
            continue;
        if (ble->LastTimeSyncRequest().secsTo(now) > TimeSyncStaleSeconds)
            stale = true;
        if (ble->IsTimeSyncRequested())
            pending = true;
    }
    if (m_timeSyncPending && !pending) {
        m_timeSyncPending = false;
        Kestrom::BLETimeSynceEventArgs args;
        BLETimeSynced.Raise(*this, args);
    }
    if (stale)
        SyncWirelessTime();
}

// ---- data polling ----

void VarnicHardware::PollAllInterfaces()
{
    if (!m_sampling)
        return;
    QMutexLocker locker(&m_lock);
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->PollForData();
    }
    RunTriggeredFrame();
}

void VarnicHardware::RunTriggeredFrame()
{
    // Most polls neither start nor finish a frame, so the measurements are gathered only for a
    // poll that does, and once: a frame that starts and ends in one poll tells the same ones.
    QVector<VarnicMeasurement*> measurements;
    bool gathered = false;
    auto gather = [&] {
        if (gathered)
            return;
        gathered = true;
        for (Kestrom::IMeasurement* measurement : GetAllMeasurements())
            measurements.append(static_cast<VarnicMeasurement*>(measurement));
    };

    if (m_triggerState.IsTriggered() && !m_triggerState.IsStarted()) {
        gather();
        m_triggerState.SetStarted(true);
        for (VarnicMeasurement* measurement : measurements) {
            if (!measurement->IsDataEnabled())
                continue;
            Kestrom::MeasurementEventArgs args(measurement);
            measurement->streamStarted.Raise(*this, args);
        }
        for (VarnicMeasurement* measurement : measurements) {
            if (IMeasurementOutputBuffer* buffer = measurement->OutputBuffer())
                buffer->ReleasePreTrigger();
        }
    }

    if (!m_triggerState.IsStarted())
        return;
    for (VarnicSensor* sensor : AllSensors()) {
        if (sensor->IsConnected() && sensor->IsActive() && !sensor->IsStopRequested())
            return;
    }
    gather();
    for (VarnicMeasurement* measurement : measurements) {
        if (!measurement->IsDataEnabled())
            continue;
        Kestrom::MeasurementEventArgs args(measurement);
        measurement->streamStopped.Raise(*this, args);
    }
    TriggerFrameCompleted.Raise(0);
    const bool singleShot = m_triggerState.IsSingleShot();
    if (!singleShot)
        m_triggerState.SetRestartInProgress(true);
    StopSampling(false, false);
    if (!singleShot) {
        StartSampling(false);
        m_triggerState.SetRestartInProgress(false);
    }
}

// ---- shut-down ----

void VarnicHardware::Shutdown()
{
    {
        QMutexLocker sleepLocker(&m_sleepLock);
        EndAwakePhase();
    }

    QMutexLocker locker(&m_lock);
    m_started = false;

    if (m_timerMode) {
        if (m_idleTimer)
            m_idleTimer->Elapsed.RemoveDelegate(this, &VarnicHardware::OnIdleTimer);
        if (m_pollTimer)
            m_pollTimer->Elapsed.RemoveDelegate(this, &VarnicHardware::OnPollTimer);
        if (m_onBoardInterfaceTimer)
            m_onBoardInterfaceTimer->Elapsed.RemoveDelegate(
                this, &VarnicHardware::OnOnBoardInterfaceTimer);
        m_idleTimer.reset();
        m_pollTimer.reset();
        m_onBoardInterfaceTimer.reset();
    }

    StopSampling(false, false);
    DestroyPelmorDigitalInterface();
    ClearUnconnectedSensors();

    m_tearingDown = true;
    for (int i = m_interfaces.size() - 1; i >= 0; --i) {
        VarnicInterface* interface = m_interfaces[i];
        if (interface && interface->GetKind() < FirstWirelessKind) {
            interface->ZeroOutputs();
            interface->SetDriver(nullptr);
            interface->SetSerialPort(nullptr);
        }
        m_interfaces.removeAt(i);
        delete interface;
    }
    m_tearingDown = false;

    ReleaseParkedInterfaces();
    DestroySerialPorts();
    m_varnicDigitalInterface.reset();
    qDeleteAll(std::exchange(m_interfaces, {}));
    ClearRemovedSensors();
    ClearRemovedOutputs();
    ClearPendingReattach();
    // A special sensor that some list or channel owned is gone already and cleared itself.
    delete std::exchange(m_specialSensor, nullptr);

    if (IHardwareScanners* scanners = HardwareServices().scanners)
        scanners->DestroyScanners();
}
