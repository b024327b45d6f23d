// The simulated on-board sample sources.
#include "platform/devices/simulated_onboard.h"

#include "platform/usb/simulated_usb.h"

#include <QStringList>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace Platform {

namespace {

QByteArray OnBoardDoubles(std::initializer_list<double> values)
{
    QByteArray out;
    for (double v : values)
        out.append(reinterpret_cast<const char*>(&v), sizeof v);
    return out;
}

} // namespace

SimulatedOnBoardSource::SimulatedOnBoardSource(int channel) : m_channel(channel) {}

QByteArray SimulatedOnBoardSource::RecordOf(int channel, quint64 index)
{
    const double k = double(index);
    switch (channel) {
    case 0:
        return OnBoardDoubles({0.01 * k, -0.01 * k, 9.81});
    case 1:
        return OnBoardDoubles({40.0 + std::fmod(k, 10.0), std::sin(k / 8.0)});
    case 2:
        return OnBoardDoubles({std::fmod(10.0 * k, 360.0)});
    case 3:
        return OnBoardDoubles({300.0 + k});
    case 4:
        return OnBoardDoubles({48.0, 11.0 + 0.0001 * k, 500.0, 1.25});
    default:
        return {};
    }
}

bool SimulatedOnBoardSource::Start(double periodSeconds)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_period = periodSeconds > 0.0 ? periodSeconds : 0.1;
    m_start = Clock::now();
    m_delivered = 0;
    m_running = true;
    return true;
}

void SimulatedOnBoardSource::Stop()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_running = false;
}

bool SimulatedOnBoardSource::ReadSamples(std::vector<QByteArray>& records)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_failReads)
        return false;
    if (!m_running) {
        // A single reading outside sampling: the first record.
        records.push_back(RecordOf(m_channel, 0));
        return true;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - m_start).count();
    const quint64 due = quint64(elapsed / m_period) + 1;
    for (; m_delivered < due; ++m_delivered)
        records.push_back(RecordOf(m_channel, m_delivered));
    return true;
}

bool SimulatedOnBoardSource::IsAvailable() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_available;
}

bool SimulatedOnBoardSource::IsOpen() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_open;
}

void SimulatedOnBoardSource::Reconnect()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = true;
}

void SimulatedOnBoardSource::Release()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_open = false;
}

void SimulatedOnBoardSource::FailReads(bool fail)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_failReads = fail;
}

void SimulatedOnBoardSource::SetAvailable(bool available)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_available = available;
}

bool InstallSimulatedOnBoardSourcesFromEnvironment()
{
    const QStringList names =
        qEnvironmentVariable(SimulatedDevicesVariable).split(QLatin1Char(','), Qt::SkipEmptyParts);
    // The USB host reads the list with the spaces around each name ignored; so does this.
    if (std::none_of(names.begin(), names.end(), IsSimulatedOnBoardModel))
        return false;
    SetOnBoardSourceFactory([](int channel) -> std::unique_ptr<OnBoardSampleSource> {
        return std::make_unique<SimulatedOnBoardSource>(channel);
    });
    return true;
}

} // namespace Platform
