// Sleep and wake: sampling stops, the scanners pause, and the interfaces are kept alive for a
// while before the idle timer slows down.
#include "hardware/root/varnic_hardware.h"

#include "foundation/tick_count.h"
#include "foundation/timer.h"
#include "hardware/model/varnic_interface.h"
#include "hardware/services/hardware_services.h"
#include "transports/blebase/ble_scanner.h"

#include <QMutexLocker>

namespace {

// How long the interfaces stay alive after the program went to sleep.
constexpr std::int64_t kAwakePhaseMs = 3300000;
constexpr int kSleepingIdleIntervalMs = 240000;

} // namespace

void VarnicHardware::EnterSleep()
{
    {
        QMutexLocker locker(&m_sleepLock);
        if (m_sleeping)
            return;
    }
    StopSampling(false, false);
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->IdleHook();
    }
    if (IHardwareScanners* scanners = HardwareServices().scanners) {
        for (IBLEScanner* scanner : {scanners->BridgeScanner(), scanners->DongleScanner()}) {
            if (scanner)
                scanner->Sleep();
        }
    }
    if (m_timerMode) {
        m_idleTimer->Stop();
        m_idleTimer->SetInterval(kSleepingIdleIntervalMs);
        m_idleTimer->Start();
        m_pollTimer->Stop();
    }

    QMutexLocker locker(&m_sleepLock);
    const std::int64_t now = GetTickCountMs();
    m_sleeping = true;
    m_awake = true;
    m_awakeDeadline = now + kAwakePhaseMs;
    m_nextKeepAlive = now;
    KeepAliveTick();
}

void VarnicHardware::LeaveSleep()
{
    {
        QMutexLocker locker(&m_sleepLock);
        if (!m_sleeping)
            return;
    }
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->ResetCounters();
    }
    if (IHardwareScanners* scanners = HardwareServices().scanners) {
        for (IBLEScanner* scanner : {scanners->BridgeScanner(), scanners->DongleScanner()}) {
            if (scanner)
                scanner->Resume();
        }
    }
    {
        QMutexLocker locker(&m_sleepLock);
        m_nextKeepAlive = GetTickCountMs() + KeepAliveIntervalMs;
        EndAwakePhase();
        m_sleeping = false;
        m_sleepWake.wakeAll();
    }
    if (m_timerMode) {
        m_idleTimer->Stop();
        m_idleTimer->SetInterval(IdleIntervalMs);
        m_idleTimer->Start();
        m_pollTimer->Start();
    }
}

void VarnicHardware::KeepAliveTick()
{
    const std::int64_t now = GetTickCountMs();
    if (now < m_nextKeepAlive)
        return;
    if (m_sleeping && !m_awake)
        return;
    m_nextKeepAlive = now + (m_sleeping ? SleepingKeepAliveIntervalMs : KeepAliveIntervalMs);
    for (int i = 0; i < m_interfaces.size(); ++i) {
        if (m_interfaces[i])
            m_interfaces[i]->KeepAlive();
    }
}

void VarnicHardware::EndAwakePhase()
{
    if (!m_awake)
        return;
    m_awake = false;
    m_awakeDeadline = 0;
    AwakePhaseEnded.Raise(*this);
    if (m_timerMode) {
        if (m_idleTimer)
            m_idleTimer->Stop();
        if (m_pollTimer)
            m_pollTimer->Stop();
    }
}
