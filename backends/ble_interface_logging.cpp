// The wireless sensor back-end's own logging: starting it on the device, clearing it, the
// capacity estimate, and the export that reads the log back and feeds it to the sensors.
#include "backends/ble_interface.h"

#include "backends/wireless_log.h"
#include "backends/wireless_storage.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/clock.h"

#include <QDateTime>
#include <QDebug>

#include <cmath>
#include <vector>

namespace {

constexpr int kLoggingDefaultPeriodUs = 10000;

// Feeds the blocks of a log image to the interface's sensors.
class LogReplay : public WirelessLogHandler {
public:
    LogReplay(BLEInterface& owner, bool metadataOnly, int length, qint64& startTime,
              qint64& startOffset, const std::function<bool(int)>& progress)
        : m_owner(owner), m_metadataOnly(metadataOnly), m_length(length), m_startTime(startTime),
          m_startOffset(startOffset), m_progress(progress)
    {
        for (VarnicInterfaceChannel* channel : owner.Channels()) {
            VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
            m_accumulators.emplace_back(sensor ? sensor->GetRecordLength() : 2);
        }
    }

    void OnStartTime(std::uint64_t msSinceEpoch) override
    {
        m_startOffset = 0;
        m_startTime = qint64(msSinceEpoch);
    }
    void OnChannelPeriod(int channel, std::uint32_t microseconds) override
    {
        VarnicSensor* sensor = Sensor(channel);
        if (!sensor)
            return;
        sensor->SetPeriod(double(microseconds) / 1000000.0);
        sensor->SetDecimation(1);
        sensor->SetUserTurnedOn(microseconds != 0);
    }
    void OnStartOffset(std::uint32_t ms) override { m_startOffset = qint64(ms); }
    bool OnSamples(int channel, const std::uint8_t* bytes, int count, int offset) override
    {
        VarnicSensor* sensor = Sensor(channel);
        if (!sensor)
            return true;
        if (m_metadataOnly)
            return false;
        if (!m_progress(50 + int(qint64(offset) * 50 / m_length)))
            return true;
        m_accumulators[std::size_t(channel)].Feed(bytes, count,
                                                  [sensor](const std::uint8_t* data, int length) {
                                                      sensor->ProcessRawData(data, length, false);
                                                  });
        return true;
    }
    bool Cancelled() const override { return m_owner.IsErrorPending(); }

private:
    VarnicSensor* Sensor(int channel) const
    {
        const QList<VarnicInterfaceChannel*>& channels = m_owner.Channels();
        if (channel < 0 || channel >= channels.size() || !channels[channel])
            return nullptr;
        return channels[channel]->GetSensor();
    }

    BLEInterface& m_owner;
    bool m_metadataOnly;
    int m_length;
    qint64& m_startTime;
    qint64& m_startOffset;
    const std::function<bool(int)>& m_progress;
    std::vector<WirelessLogAccumulator> m_accumulators;
};

} // namespace

bool BLEInterface::StartDataLogging(const QList<double>& periods, bool flag)
{
    if (!m_driver)
        return false;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    bool set = true;
    if (!periods.isEmpty()) {
        for (int i = 0; i < channels.size() && i < periods.size() && set; ++i) {
            VarnicInterfaceChannel* channel = channels[i];
            VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr;
            const int configured = channel ? channel->GetId() : i;
            double period = configured >= 0 && configured < periods.size() ? periods[configured]
                                                                           : periods[i];
            if (!sensor || !sensor->IsActive())
                period = 0.0;
            set = m_driver->SetSamplePeriod(i, quint32(std::max(0.0, std::trunc(period))), 2, false);
        }
    } else {
        quint32 periodUs = kLoggingDefaultPeriodUs;
        if (VarnicSensor* sensor = ChannelSensor(0))
            periodUs = sensor->IsActive()
                           ? quint32(std::trunc(sensor->GetPeriod(true) * 1000000.0 + 0.5))
                           : 0;
        set = m_driver->SetSamplePeriod(0, periodUs, 2, false);
    }
    if (!set) {
        qDebug().noquote() << "StartDataLogging:Failed to set sample rate";
        return false;
    }
    if (!SaveCalibrationInfo()) {
        qDebug().noquote() << "StartDataLogging: Failed to save calibration info";
        return false;
    }
    const std::uint8_t one = 1;
    if (!m_driver->WriteNvr(WirelessStorageTags::NewLoggedData, &one, 1)) {
        qDebug().noquote() << "StartDataLogging: Failed to indicate new logged data";
        return false;
    }
    if (!m_driver->StartLogging(quint64(QDateTime::currentMSecsSinceEpoch()), flag)) {
        qDebug().noquote() << "StartDataLogging: Failed to start logging";
        return false;
    }
    return true;
}

bool BLEInterface::StopDataLogging()
{
    if (!m_driver)
        return false;
    if (const BleDeviceRef device = m_driver->Device())
        device->loggedData = false;
    m_driver->StopLogging();
    return m_driver->DeleteNvr(WirelessStorageTags::NewLoggedData);
}

double BLEInterface::EstimateLoggingTime(const QList<double>& periods)
{
    double rate = 0.0;
    const QList<VarnicInterfaceChannel*>& channels = Channels();
    for (int i = 0; i < channels.size(); ++i) {
        VarnicSensor* sensor = channels[i] ? channels[i]->GetSensor() : nullptr;
        if (!sensor || !sensor->IsEnabled())
            continue;
        const double period = periods.isEmpty() ? sensor->GetPeriod(true)
                                                : (i < periods.size() ? periods[i] : 0.0);
        if (period > 0.0)
            rate += (sensor->GetRecordLength() + 2) / period;
    }
    if (!(rate > 0.0))
        return 0.0;
    return std::trunc(m_logCapacity / rate);
}

bool BLEInterface::ExportLogData(bool metadataOnly)
{
    if (!m_driver)
        return false;
    if (!metadataOnly) {
        m_driver->StopLogging();
        if (!RestoreCalibrationInfo()) {
            qDebug().noquote() << "ExportLoggedData: Failed to restore calibration info";
            return false;
        }
    }
    bool logging = false;
    bool newData = false;
    int length = 0;
    int capacity = 0;
    m_driver->GetLogStatus(logging, newData, length, capacity);

    // Progress reports; a listener's cancel sets the error flag, which the walk checks.
    const std::function<bool(int)> progress = [this](int percent) {
        Kestrom::HarvestDataProgressEventArgs args(this, percent, 0, 0);
        VarnicHardware::Announce(&Kestrom::IKestrom::HarvestDataProgress, args);
        if (args.Cancel)
            m_errorPending = true;
        return !m_errorPending.load();
    };
    const auto failed = [this] {
        Kestrom::HarvestDataProgressEventArgs args(this, 0, 1, 1);
        VarnicHardware::Announce(&Kestrom::IKestrom::HarvestDataProgress, args);
    };
    if (!metadataOnly)
        progress(-1);

    if (length > 2 && length <= capacity) {
        QByteArray image(length, '\0');
        const int burst = std::max(m_driver->BurstSize(true), 1);
        const qint64 began = Platform::TickCountMs();
        int read = 0;
        while (read < length && !m_errorPending.load()) {
            const int chunk = std::min(burst, length - read);
            int actual = 0;
            if (!m_driver->XferBurstRam(true, kBurstLocationLog, quint32(read), chunk, actual)) {
                qDebug("Failed to copy burst of %d bytes of data to flash addr 0x%06d", chunk, read);
                if (!metadataOnly)
                    failed();
                m_errorPending = true;
                break;
            }
            if (!m_driver->ReadBurst(reinterpret_cast<std::uint8_t*>(image.data()) + read, chunk)) {
                qDebug("Failed to send burst of %d bytes of data to RAM", chunk);
                if (!metadataOnly)
                    failed();
                m_errorPending = true;
                break;
            }
            read += chunk;
            if (metadataOnly)
                break;
            progress(int(qint64(read) * 50 / length));
        }
        qDebug("***** Download time: %d ms", int(Platform::TickCountMs() - began));
        if (!metadataOnly) {
            for (VarnicInterfaceChannel* channel : Channels()) {
                if (VarnicSensor* sensor = channel ? channel->GetSensor() : nullptr)
                    sensor->PrepareSampling();
            }
        }
        LogReplay replay(*this, metadataOnly, length, m_logStartTime, m_logStartOffset, progress);
        // Only the bytes actually read are walked.
        WalkWirelessLog(image, read, replay);
    }
    if (!metadataOnly) {
        Kestrom::HarvestDataProgressEventArgs done(this, 100, 1, 0);
        VarnicHardware::Announce(&Kestrom::IKestrom::HarvestDataProgress, done);
    }
    return !m_errorPending.load();
}
