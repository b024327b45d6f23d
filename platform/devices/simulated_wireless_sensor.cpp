// The simulated wireless sensor models and their storage, log store and accessory commands.
#include "platform/devices/simulated_wireless_sensor.h"

#include "platform/little_endian.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <mutex>

namespace Platform {
namespace {

constexpr quint8 kWirelessOk = 0;
constexpr quint8 kWirelessRefused = 1;
constexpr int kWirelessLocationStorage = 3;
constexpr int kWirelessLocationLog = 4;
constexpr quint8 kWirelessAccessoryQuery = 0xA5;
constexpr quint8 kWirelessFanSpeed = 0xA6;
constexpr int kWirelessNewDataTag = 31;
constexpr int kWirelessSubKindTag = 10;

} // namespace

struct SimulatedWirelessSensor::Shared {
    mutable std::mutex mutex;
    QByteArray log;
    double latitude = 0.0;
    double longitude = 0.0;
    double altitude = 0.0;
    bool fanPresent = false;
    int fanSpeed = 0;
    int ranges[ChannelCount] = {0, 0, 0, 0};
    QByteArray triggerMode;
    QByteArray deviceControl;
    quint32 captureEnd = 0;
    int captureBytes = -1;
    QList<QByteArray> sensorBusWrites;
};

int SimulatedWirelessSensor::KindOf(Model model)
{
    switch (model) {
    case Model::Temperature:
        return 1025;
    case Model::PH:
        return 1026;
    case Model::Cart:
        return 1029;
    case Model::Weather:
        return 1036;
    case Model::Adapter:
        return 1024;
    }
    return 1025;
}

QString SimulatedWirelessSensor::AdvertisedNameOf(Model model)
{
    switch (model) {
    case Model::Temperature:
        return QStringLiteral("Temperature 025-001>1");
    case Model::PH:
        return QStringLiteral("pH 026-001>2");
    case Model::Cart:
        return QStringLiteral("Cart 029-001>5");
    case Model::Weather:
        return QStringLiteral("Weather 036-001>C");
    case Model::Adapter:
        return QStringLiteral("Adapter 024-001>0");
    }
    return QString();
}

namespace {

SimulatedBleSensor::Options WirelessOptions(SimulatedWirelessSensor::Model model, bool pacing,
                                            std::function<QByteArray(int, int)> oneSample)
{
    using Model = SimulatedWirelessSensor::Model;
    SimulatedBleSensor::Options options;
    options.advertisedName = SimulatedWirelessSensor::AdvertisedNameOf(model);
    options.address = QStringLiteral("4A:5C:00:00:%1:%2")
                          .arg(SimulatedWirelessSensor::KindOf(model) >> 8, 2, 16, QLatin1Char('0'))
                          .arg(SimulatedWirelessSensor::KindOf(model) & 0xFF, 2, 16, QLatin1Char('0'))
                          .toUpper();
    options.realTimePacing = pacing;
    options.sensorIds = {{0, 0, 0, 0}};
    switch (model) {
    case Model::Temperature:
        options.sensorIds[0] = SimulatedWirelessSensor::TemperatureSensorId;
        options.sampleValue = [](int, qint64 index) {
            return SimulatedWirelessSensor::TemperatureSample(index);
        };
        break;
    case Model::PH:
        options.sensorIds[0] = SimulatedWirelessSensor::PHSensorId;
        options.sampleValue = [](int, qint64) { return quint16(7 * 4096); };
        break;
    case Model::Cart:
        options.sensorIds[0] = SimulatedWirelessSensor::CartSensorId;
        options.sampleValue = [](int, qint64 index) { return quint16(index * 10); };
        break;
    case Model::Weather:
        options.sensorIds[0] = SimulatedWirelessSensor::PositionSensorId;
        options.sensorIds[1] = SimulatedWirelessSensor::CompassSensorId;
        options.oneSample = std::move(oneSample);
        break;
    case Model::Adapter:
        options.sensorIds[0] = SimulatedWirelessSensor::AdapterSensorId;
        options.sampleValue = [](int, qint64 index) {
            return SimulatedWirelessSensor::TemperatureSample(index);
        };
        break;
    }
    return options;
}

} // namespace

SimulatedWirelessSensor::SimulatedWirelessSensor(Model model, bool realTimePacing)
    : SimulatedWirelessSensor(model, realTimePacing, std::make_shared<Shared>())
{
}

SimulatedWirelessSensor::SimulatedWirelessSensor(Model model, bool realTimePacing,
                                                 std::shared_ptr<Shared> shared)
    : SimulatedBleSensor(WirelessOptions(
          model, realTimePacing,
          [shared](int channel, int count) {
              std::lock_guard<std::mutex> lock(shared->mutex);
              QByteArray bytes(std::max(count, 12), '\0');
              if (channel == 0) {
                  qToLittleEndian<qint32>(qint32(std::lround(shared->latitude * 1e6)), bytes.data());
                  qToLittleEndian<qint32>(qint32(std::lround(shared->longitude * 1e6)),
                                          bytes.data() + 4);
                  qToLittleEndian<qint32>(qint32(std::lround(shared->altitude * 1e3)),
                                          bytes.data() + 8);
              }
              return bytes.left(count);
          })),
      m_model(model), m_shared(std::move(shared))
{
    SetLogState(false, 0, LogCapacityKb);
    if (model == Model::Cart)
        SetRecord(kWirelessSubKindTag, QByteArray(1, '\x01'));
}

SimulatedWirelessSensor::~SimulatedWirelessSensor()
{
    StopDelivery();
}

void SimulatedWirelessSensor::SetLogImage(const QByteArray& image, bool flaggedNew)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->log = image;
    }
    SetLogState(false, image.size(), LogCapacityKb);
    std::lock_guard<std::mutex> lock(ModelMutex());
    if (flaggedNew)
        RecordsLocked()[kWirelessNewDataTag] = QByteArray(1, '\x01');
    else
        RecordsLocked().erase(kWirelessNewDataTag);
}

void SimulatedWirelessSensor::SetPosition(double latitude, double longitude, double altitudeMetres)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->latitude = latitude;
    m_shared->longitude = longitude;
    m_shared->altitude = altitudeMetres;
}

void SimulatedWirelessSensor::SetFanPresent(bool present)
{
    {
        std::lock_guard<std::mutex> lock(m_shared->mutex);
        m_shared->fanPresent = present;
    }
    QByteArray event(1, char(136));
    event.append(char(present ? 1 : 0));
    Event(0, event);
}

void SimulatedWirelessSensor::SendDeviceError(quint8 code)
{
    QByteArray event(1, char(131));
    event.append(char(code));
    Event(0, event);
}

void SimulatedWirelessSensor::SetRecord(quint8 tag, const QByteArray& bytes)
{
    std::lock_guard<std::mutex> lock(ModelMutex());
    if (bytes.isEmpty())
        RecordsLocked().erase(tag);
    else
        RecordsLocked()[tag] = bytes;
}

int SimulatedWirelessSensor::RangeCode(int channel) const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return channel >= 0 && channel < ChannelCount ? m_shared->ranges[channel] : 0;
}

int SimulatedWirelessSensor::FanSpeed() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->fanSpeed;
}

QByteArray SimulatedWirelessSensor::LastTriggerMode() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->triggerMode;
}

QByteArray SimulatedWirelessSensor::LastDeviceControl() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->deviceControl;
}

void SimulatedWirelessSensor::SetCaptureReport(quint32 endIndex, int reportedBytes)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    m_shared->captureEnd = endIndex;
    m_shared->captureBytes = reportedBytes;
}

QList<QByteArray> SimulatedWirelessSensor::SensorBusWrites() const
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    return m_shared->sensorBusWrites;
}

bool SimulatedWirelessSensor::HandleOtherCommand(int channelCode, quint8 command,
                                                 const QByteArray& payload, int)
{
    std::lock_guard<std::mutex> lock(m_shared->mutex);
    const int channel = channelCode - 1;
    switch (command) {
    case 14: {
        if (payload.size() < 7) {
            Respond(channelCode, command, kWirelessRefused, QByteArray());
            return true;
        }
        const int location = quint8(payload[0]) & 0x0F;
        const bool intoRam = (quint8(payload[0]) & 0x80) != 0;
        const quint32 address = qFromLittleEndian<quint32>(payload.constData() + 1);
        const int count = std::min<int>(qFromLittleEndian<quint16>(payload.constData() + 5),
                                        BurstMemoryBytes);
        QByteArray& ram = BurstMemoryLocked();
        if (location == kWirelessLocationStorage) {
            auto& records = RecordsLocked();
            if (!intoRam) {
                records[int(address)] = ram.left(count);
                Respond(channelCode, command, kWirelessOk, LittleEndian::Bytes<quint16>(count));
                return true;
            }
            const auto found = records.find(int(address));
            if (found == records.end()) {
                Respond(channelCode, command, kWirelessRefused, QByteArray());
                return true;
            }
            const QByteArray record = found->second.left(count);
            ram.replace(0, record.size(), record);
            Respond(channelCode, command, kWirelessOk, LittleEndian::Bytes<quint16>(record.size()));
            return true;
        }
        if (location == kWirelessLocationLog && intoRam) {
            if (address > quint32(m_shared->log.size())) {
                Respond(channelCode, command, kWirelessRefused, QByteArray());
                return true;
            }
            const QByteArray part = m_shared->log.mid(int(address), count);
            ram.replace(0, part.size(), part);
            Respond(channelCode, command, kWirelessOk, LittleEndian::Bytes<quint16>(part.size()));
            return true;
        }
        Respond(channelCode, command, kWirelessRefused, QByteArray());
        return true;
    }
    case 15: {
        // The sensor-bus tunnel of the adapter: a read count, then the bytes for the sensor.
        if (payload.isEmpty()) {
            Respond(channelCode, command, kWirelessRefused, QByteArray());
            return true;
        }
        const int readCount = quint8(payload[0]);
        const QByteArray write = payload.mid(1);
        if (!write.isEmpty())
            m_shared->sensorBusWrites.append(write);
        QByteArray reply(readCount, '\0');
        if (!write.isEmpty() && quint8(write[0]) == 11 && readCount >= 10) {
            qToLittleEndian<quint32>(m_shared->captureEnd, reply.data() + 6);
        } else if (write.size() >= 5 && quint8(write[0]) == 12 && readCount >= 4) {
            reply = write.mid(1, 4);
            if (m_shared->captureBytes >= 0)
                qToLittleEndian<quint16>(quint16(m_shared->captureBytes), reply.data() + 2);
        }
        Respond(channelCode, command, kWirelessOk, reply);
        return true;
    }
    case 24:
        return true;
    case 40:
        if (channel >= 0 && channel < ChannelCount && payload.size() >= 3)
            m_shared->ranges[channel] = quint8(payload[2]);
        Respond(channelCode, command, kWirelessOk, QByteArray());
        return true;
    case 41:
        m_shared->triggerMode = payload;
        return true;
    case 42: {
        QByteArray reply = payload;
        if (!reply.isEmpty() && quint8(reply[0]) == kWirelessAccessoryQuery && reply.size() >= 2)
            reply[1] = char(m_shared->fanPresent ? 1 : 0);
        if (!reply.isEmpty() && quint8(reply[0]) == kWirelessFanSpeed && reply.size() >= 2)
            m_shared->fanSpeed = qint8(reply[1]);
        Respond(channelCode, command, kWirelessOk, reply);
        return true;
    }
    case 43:
        Respond(channelCode, command, kWirelessOk,
                QByteArray(1, char(m_shared->fanPresent ? 0x00 : 0x80)));
        return true;
    case 55:
        m_shared->deviceControl = payload;
        Respond(channelCode, command, kWirelessOk,
                payload.size() == 1 ? LittleEndian::Bytes<quint16>(0x10) : QByteArray());
        return true;
    default:
        return false;
    }
}

void RegisterSimulatedWirelessSensors()
{
    const struct {
        const char* name;
        SimulatedWirelessSensor::Model model;
    } models[] = {{"wireless-temperature", SimulatedWirelessSensor::Model::Temperature},
                  {"wireless-ph", SimulatedWirelessSensor::Model::PH},
                  {"wireless-cart", SimulatedWirelessSensor::Model::Cart},
                  {"wireless-weather", SimulatedWirelessSensor::Model::Weather},
                  {"wireless-adapter", SimulatedWirelessSensor::Model::Adapter}};
    for (const auto& entry : models) {
        const SimulatedWirelessSensor::Model model = entry.model;
        RegisterSimulatedBleModel(QString::fromLatin1(entry.name), [model] {
            auto sensor = std::make_shared<SimulatedWirelessSensor>(model, true);
            if (model == SimulatedWirelessSensor::Model::Weather)
                sensor->SetPosition(47.6, -122.3, 50.0);
            return sensor;
        });
    }
}

} // namespace Platform
