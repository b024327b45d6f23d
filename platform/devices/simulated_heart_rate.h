// A simulated heart-rate belt on the Bluetooth LE seam: it advertises a name with "Polar" in
// it, offers the Heart Rate service with its Heart Rate Measurement characteristic (0x2A37),
// and notifies rates in the characteristic's 8-bit or 16-bit form. Paced, it beats once a
// second by itself; a test sends each rate. A fault script drops the link.
#pragma once

#include "platform/ble/simulated_ble_peripheral.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace Platform {

class SimulatedHeartRateBelt : public SimulatedBlePeripheral {
public:
    static const QUuid HeartRateService;
    static const QUuid HeartRateMeasurement;

    // Paced: a rate every second, 60 to 79 beats per minute and round again.
    explicit SimulatedHeartRateBelt(bool paced = false);
    ~SimulatedHeartRateBelt() override;

    // The notification of a rate: flags then the rate, one byte or two little-endian.
    static QByteArray Measurement(int beatsPerMinute, bool sixteenBit);

    // Notifies a rate (forced into the 16-bit form above 255).
    void SendRate(int beatsPerMinute, bool sixteenBit = false);
    // Notifies raw bytes as they are, for malformed notifications.
    void SendRaw(const QByteArray& bytes);
    // Fault: the belt goes out of range; the host hears the link lost.
    void DropLink();

    QString Name() const override { return QStringLiteral("Polar H10 5A1C2E3D"); }
    QString Address() const override { return QStringLiteral("A0:9E:1A:5A:1C:2E"); }
    QList<BleServiceModel> Services() const override;

protected:
    bool OnWrite(const QUuid& characteristic, const QByteArray& value) override;

private:
    void Pace();

    std::mutex m_mutex;
    std::condition_variable m_stopChanged;
    bool m_stopping = false;
    std::thread m_pacer;
};

// Makes the belt available to LUMETRA_SIMULATED_DEVICES as "heart-rate" (paced in real time).
void RegisterSimulatedHeartRateBelt();

} // namespace Platform
