// Simulated sensors of the computer itself: five sample sources (motion, sound, heading, light,
// location) whose records follow simple curves in real time, for LUMETRA_SIMULATED_DEVICES
// "onboard". A fault script makes reads fail or the heading source unavailable.
#pragma once

#include "platform/onboard_sources.h"

#include <QString>

#include <chrono>
#include <mutex>

namespace Platform {

class SimulatedOnBoardSource : public OnBoardSampleSource {
public:
    using Clock = std::chrono::steady_clock;

    explicit SimulatedOnBoardSource(int channel);

    // The record with the index, as the source of the channel makes it.
    static QByteArray RecordOf(int channel, quint64 index);

    bool Start(double periodSeconds) override;
    void Stop() override;
    bool ReadSamples(std::vector<QByteArray>& records) override;
    bool IsAvailable() const override;
    bool IsOpen() const override;
    void Reconnect() override;
    void Release() override;
    bool IsDevicePresent() const override { return m_channel == 1; }

    // Faults: every read fails; the source says it cannot deliver.
    void FailReads(bool fail);
    void SetAvailable(bool available);

private:
    const int m_channel;
    mutable std::mutex m_mutex;
    bool m_running = false;
    bool m_open = true;
    bool m_failReads = false;
    bool m_available = true;
    double m_period = 0.1;
    Clock::time_point m_start;
    quint64 m_delivered = 0;
};

// Installs the simulated sources when LUMETRA_SIMULATED_DEVICES names "onboard"; true then.
bool InstallSimulatedOnBoardSourcesFromEnvironment();

} // namespace Platform
