// The simulated heart-rate belt: Heart Rate Measurement notifications, paced or sent by a test.
#include "platform/devices/simulated_heart_rate.h"

#include "platform/allocation_failure.h"

#include <chrono>

namespace Platform {

const QUuid SimulatedHeartRateBelt::HeartRateService(0x0000180D, 0x0000, 0x1000, 0x80, 0x00, 0x00,
                                                     0x80, 0x5F, 0x9B, 0x34, 0xFB);
const QUuid SimulatedHeartRateBelt::HeartRateMeasurement(0x00002A37, 0x0000, 0x1000, 0x80, 0x00,
                                                         0x00, 0x80, 0x5F, 0x9B, 0x34, 0xFB);

SimulatedHeartRateBelt::SimulatedHeartRateBelt(bool paced)
{
    if (paced)
        m_pacer = std::thread(
            [this] { RunReportingAllocationFailure("a simulated device", [this] { Pace(); }); });
}

SimulatedHeartRateBelt::~SimulatedHeartRateBelt()
{
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_stopping = true;
    }
    m_stopChanged.notify_all();
    if (m_pacer.joinable())
        m_pacer.join();
    StopDelivery();
}

QByteArray SimulatedHeartRateBelt::Measurement(int beatsPerMinute, bool sixteenBit)
{
    QByteArray bytes;
    if (sixteenBit || beatsPerMinute > 0xFF) {
        bytes.append(char(0x01));
        bytes.append(char(beatsPerMinute & 0xFF));
        bytes.append(char((beatsPerMinute >> 8) & 0xFF));
    } else {
        bytes.append(char(0x00));
        bytes.append(char(beatsPerMinute & 0xFF));
    }
    return bytes;
}

void SimulatedHeartRateBelt::SendRate(int beatsPerMinute, bool sixteenBit)
{
    Notify(HeartRateMeasurement, Measurement(beatsPerMinute, sixteenBit));
}

void SimulatedHeartRateBelt::SendRaw(const QByteArray& bytes)
{
    Notify(HeartRateMeasurement, bytes);
}

void SimulatedHeartRateBelt::DropLink()
{
    LoseLink();
}

QList<BleServiceModel> SimulatedHeartRateBelt::Services() const
{
    BleServiceModel service;
    service.uuid = HeartRateService;
    service.characteristics.append({HeartRateMeasurement, BleCharacteristicModel::Notify});
    return {service};
}

bool SimulatedHeartRateBelt::OnWrite(const QUuid& characteristic, const QByteArray& value)
{
    Q_UNUSED(characteristic);
    Q_UNUSED(value);
    // Nothing of the belt is writable.
    return false;
}

void SimulatedHeartRateBelt::Pace()
{
    int beat = 0;
    std::unique_lock<std::mutex> lock(m_mutex);
    while (!m_stopChanged.wait_for(lock, std::chrono::seconds(1), [this] { return m_stopping; })) {
        lock.unlock();
        // Every fourth rate in the long form, as belts that switch forms do.
        SendRate(60 + beat % 20, beat % 4 == 3);
        ++beat;
        lock.lock();
    }
}

void RegisterSimulatedHeartRateBelt()
{
    RegisterSimulatedBleModel(QStringLiteral("heart-rate"),
                              [] { return std::make_shared<SimulatedHeartRateBelt>(true); });
}

} // namespace Platform
