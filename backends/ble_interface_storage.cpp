// The wireless sensor back-end's non-volatile storage: factory and user calibrations, the range,
// the measurement choice of kind 1026, the stored value of sensor 2033, and the sensor-bus
// pass-through operations of kind 1024.
#include "backends/ble_interface.h"
#include "backends/pelmor_sampling.h"

#include "backends/wireless_storage.h"
#include "hardware/kestrom/event_args.h"
#include "hardware/model/varnic_interface_channel.h"
#include "hardware/model/varnic_measurement.h"
#include "hardware/root/varnic_hardware.h"
#include "platform/little_endian.h"

#include <QDebug>

#include <cstring>

namespace {

constexpr int kStorageAdapterKind = 1024;
constexpr int kStorageChoiceKind = 1026;
constexpr int kStorageValueSensor = 2033;
constexpr int kStorageValueType = 5;
constexpr int kStorageGainSensor = 243;
constexpr int kStorageEntryBytes = 16;
constexpr int kStorageUserReadBytes = 128;
constexpr int kStorageCalibrationFlags = 0x187;

} // namespace

// ---- burst RAM ----

bool BLEInterface::ReadThroughBurst(int location, quint32 address, int count, QByteArray& out,
                                    const char* copyFailure, const char* readFailure)
{
    int actual = 0;
    if (!m_driver || count < 1 || count > 1024 ||
        !m_driver->XferBurstRam(true, location, address, count, actual)) {
        qDebug().noquote() << copyFailure;
        return false;
    }
    out = QByteArray(count, '\0');
    if (!m_driver->ReadBurst(reinterpret_cast<std::uint8_t*>(out.data()), count)) {
        qDebug().noquote() << readFailure;
        return false;
    }
    return true;
}

bool BLEInterface::WriteThroughBurst(quint32 tag, const QByteArray& bytes, const char* writeFailure,
                                     const char* copyFailure)
{
    if (!m_driver ||
        !m_driver->WriteBurst(reinterpret_cast<const std::uint8_t*>(bytes.constData()), bytes.size())) {
        qDebug().noquote() << writeFailure;
        return false;
    }
    int actual = 0;
    if (!m_driver->XferBurstRam(false, kBurstLocationStorage, tag, bytes.size(), actual)) {
        qDebug().noquote() << copyFailure;
        return false;
    }
    return true;
}

// ---- factory calibration ----

bool BLEInterface::ReadFactoryCalibrationData(int channelIndex, int count, QList<double>& values)
{
    if (!m_driver || count < 1 || count * kStorageEntryBytes > 1024)
        return false;
    const int bytes = count * kStorageEntryBytes;
    std::vector<double> decoded;
    if (GetKind() == kStorageAdapterKind) {
        QByteArray block(bytes, '\0');
        const QByteArray request("\xCB\x01", 2);
        QByteArray write = request;
        write.append(char(bytes & 0xFF));
        write.append('\0');
        if (!SensorBusExchange(channelIndex, write, reinterpret_cast<quint8*>(block.data()),
                               bytes)) {
            qDebug().noquote() << "Failed to read factory calibration data from the sensor\n";
            return false;
        }
        VarnicSensor* sensor = ChannelSensor(channelIndex);
        if (!DecodeSensorBusFactoryCalibration(block, count, sensor ? sensor->GetId() : 0, decoded))
            return false;
    } else {
        QByteArray block;
        if (!ReadThroughBurst(kBurstLocationStorage,
                              quint32(WirelessStorageTags::FactoryCalibration + channelIndex), bytes,
                              block,
                              "Failed to transfer calibration data from non-volatile storage to "
                              "burst RAM",
                              "Failed to read cal data from the burst RAM"))
            return false;
        if (!DecodeFactoryCalibration(block, count, decoded))
            return false;
    }
    for (double value : decoded)
        values.append(value);
    return true;
}

// ---- user calibration ----

bool BLEInterface::SaveUserCalibration(int channel)
{
    VarnicSensor* sensor = ChannelSensor(channel);
    if (!sensor)
        return true;
    std::vector<UserCalibrationRecord> records;
    for (VarnicMeasurement* measurement : sensor->Measurements()) {
        if (!measurement)
            continue;
        double raw1 = 0, value1 = 0, raw2 = 0, value2 = 0;
        if ((measurement->GetCalibrationKinds() & kStorageCalibrationFlags) &&
            measurement->GetPoint1(raw1, value1) && measurement->GetPoint2(raw2, value2)) {
            UserCalibrationRecord record;
            record.type = UserCalibrationRecord::TwoPoint;
            record.measurementId = measurement->GetMeasurementId();
            record.x1 = float(raw1);
            record.y1 = float(value1);
            record.x2 = float(raw2);
            record.y2 = float(value2);
            records.push_back(record);
        }
        if (measurement->HasOffsetZero() && measurement->GetOffsetZero() != 0.0) {
            UserCalibrationRecord record;
            record.type = UserCalibrationRecord::ZeroOffset;
            record.measurementId = measurement->GetMeasurementId();
            record.offset = float(measurement->GetOffsetZero());
            records.push_back(record);
        }
    }
    const QByteArray image = EncodeUserCalibration(records);
    if (image.isEmpty())
        return true;
    return WriteThroughBurst(quint32(WirelessStorageTags::UserCalibration + channel), image,
                             "Failed to write user cal data to the burst RAM",
                             "Failed to transfer user calibration data to the non-volatile storage");
}

bool BLEInterface::RestoreUserCalibration(int channel)
{
    VarnicSensor* sensor = ChannelSensor(channel);
    if (!sensor || !m_driver)
        return false;
    int actual = 0;
    if (!m_driver->XferBurstRam(true, kBurstLocationStorage,
                                quint32(WirelessStorageTags::UserCalibration + channel),
                                kStorageUserReadBytes, actual) ||
        actual < 1 || actual > kUserCalibrationCapacity) {
        qDebug().noquote() << "Failed to Read burst RAM";
        return false;
    }
    QByteArray image(actual, '\0');
    if (!m_driver->ReadBurst(reinterpret_cast<std::uint8_t*>(image.data()), actual)) {
        qDebug().noquote() << "Failed to read user cal data from the burst RAM";
        return false;
    }
    const UserCalibrationWalk walk =
        DecodeUserCalibration(image, channel, [sensor](const UserCalibrationRecord& record) {
            VarnicMeasurement* measurement = sensor->FindMeasurementById(record.measurementId);
            if (!measurement)
                return false;
            if (record.type == UserCalibrationRecord::TwoPoint) {
                measurement->SetPoint1(record.x1, record.y1);
                measurement->SetPoint2(record.x2, record.y2);
            } else {
                measurement->SetOffsetZero(record.offset);
            }
            return true;
        });
    return walk == UserCalibrationWalk::Complete;
}

// ---- ranges and gains ----

int BLEInterface::CurrentRangeIndex(int channel) const
{
    VarnicSensor* sensor = ChannelSensor(channel);
    const VarnicMeasurement* setting = sensor ? sensor->FindRangeSetting() : nullptr;
    return setting ? setting->GetRangeSettingIndex() : -1;
}

void BLEInterface::ApplyRange(int channel, int index)
{
    VarnicSensor* sensor = ChannelSensor(channel);
    if (index < 0 || !m_driver || !sensor || !sensor->FindRangeSetting())
        return;
    sensor->SelectMacroInput(index);
    m_driver->SetRange(channel, std::uint8_t(WirelessSampling::RangeCode(GetKind(), index)));
}

void BLEInterface::ApplyChannelZeroRange()
{
    ApplyRange(0, CurrentRangeIndex(0));
}

bool BLEInterface::SetSensorGain(VarnicSensor* sensor, int code, int selector)
{
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!channel || !m_driver)
        return false;
    const int index = Channels().indexOf(channel);
    QByteArray command(1, char(9));
    command.append(char(code));
    if (sensor->GetId() == kStorageGainSensor) {
        command.append(char(selector));
        return SensorBusWrite(index, command);
    }
    if (sensor->HasGainRanges())
        return SensorBusWrite(index, command);
    return true;
}

// ---- what is saved with a log and restored from it ----

bool BLEInterface::SaveCalibrationInfo()
{
    for (int channel = 0; channel < StoredChannels; ++channel)
        SaveUserCalibration(channel);
    if (!m_driver)
        return false;
    const int range = CurrentRangeIndex(0);
    if (range >= 0) {
        const std::uint8_t byte = std::uint8_t(range);
        if (!m_driver->WriteNvr(WirelessStorageTags::Range, &byte, 1)) {
            qDebug().noquote() << "Failed to write the current range to the non-volatile storage";
            return false;
        }
    }
    VarnicSensor* sensor = ChannelSensor(0);
    if (GetKind() == kStorageChoiceKind && sensor) {
        for (VarnicMeasurement* measurement : sensor->Measurements()) {
            if (!measurement || measurement->IsInternal())
                continue;
            const std::uint8_t id = std::uint8_t(measurement->GetMeasurementId());
            if (!m_driver->WriteNvr(WirelessStorageTags::SelectedMeasurement, &id, 1)) {
                qDebug().noquote() << "Failed to write the ISE meas ID to the non-volatile storage";
                return false;
            }
            break;
        }
    }
    return true;
}

bool BLEInterface::SendSelectedMeasurement()
{
    VarnicSensor* sensor = ChannelSensor(0);
    if (GetKind() != kStorageChoiceKind || !m_driver || !sensor)
        return false;
    for (VarnicMeasurement* measurement : sensor->Measurements()) {
        if (!measurement || measurement->IsInternal() || !measurement->IsDataEnabled())
            continue;
        const std::uint8_t id = std::uint8_t(measurement->GetMeasurementId());
        if (m_driver->WriteNvr(WirelessStorageTags::SelectedMeasurement, &id, 1))
            return true;
        qDebug().noquote() << "Failed to write the ISE meas ID to the non-volatile storage";
        return false;
    }
    return false;
}

bool BLEInterface::RestoreCalibrationInfo()
{
    if (!m_driver)
        return false;
    for (int channel = 0; channel < StoredChannels; ++channel)
        RestoreUserCalibration(channel);
    std::uint8_t range = 0;
    int read = 0;
    if (m_driver->ReadNvr(WirelessStorageTags::Range, &range, 1, read) && read == 1)
        ApplyRange(0, int(qint8(range)));
    else
        qDebug().noquote() << "Warning: Failed to read the current range from the non-volatile storage";
    VarnicSensor* sensor = ChannelSensor(0);
    std::uint8_t stored = 0;
    if (GetKind() == kStorageChoiceKind && sensor &&
        m_driver->ReadNvr(WirelessStorageTags::SelectedMeasurement, &stored, 1, read) && read == 1)
        RestoreMeasurementChoice(sensor, stored);
    return true;
}

void BLEInterface::RestoreMeasurementChoice(VarnicSensor* sensor, int storedId)
{
    VarnicHardware* root = VarnicHardware::GetInstance();
    bool matched = false;
    bool refused = false;
    for (VarnicMeasurement* measurement : sensor->Measurements()) {
        if (!measurement)
            continue;
        Kestrom::MeasurementQueryEventArgs query(measurement, true);
        if (root)
            root->MeasurementQuery.Raise(*root, query);
        const bool chosen = measurement->GetMeasurementId() == storedId;
        matched = matched || chosen;
        refused = refused || !query.Answer;
        const bool shown = measurement->IsDataEnabled() && !measurement->IsInternal();
        if (shown == chosen)
            continue;
        // A measurement the program may not change stays enabled.
        const bool enable = chosen || !query.Answer;
        measurement->SetDataSuppressed(!enable);
        measurement->SetInternal(!enable);
    }
    const QVector<VarnicMeasurement*>& all = sensor->Measurements();
    if (!matched && !refused) {
        if (!all.isEmpty() && all.first()) {
            all.first()->SetDataSuppressed(false);
            all.first()->SetInternal(false);
        }
        return;
    }
    if (!all.isEmpty() && all.first() && all.first()->GetMeasurementId() != storedId) {
        QVector<VarnicMeasurement*> external;
        sensor->GetExternalMeasurements(external);
        for (VarnicMeasurement* measurement : external)
            measurement->SetPreferredMeas(measurement->GetMeasurementId() == storedId);
    }
}

// ---- the stored value of sensor 2033 ----

void BLEInterface::LoadStoredValue()
{
    for (int channel = 0; channel < StoredChannels && channel < Channels().size(); ++channel) {
        VarnicSensor* sensor = ChannelSensor(channel);
        if (!sensor || sensor->GetId() != kStorageValueSensor)
            continue;
        VarnicMeasurement* measurement = sensor->FindMeasurementByType(kStorageValueType);
        if (!measurement)
            continue;
        quint8 bytes[8] = {};
        if (ReadStoredValue(bytes)) {
            double value = 0.0;
            std::memcpy(&value, bytes, sizeof value);
            measurement->SetConstant(value);
        }
        return;
    }
}

bool BLEInterface::ReadStoredValue(quint8* eightBytes)
{
    QByteArray bytes;
    if (!eightBytes ||
        !ReadThroughBurst(kBurstLocationStorage, WirelessStorageTags::StoredValue, 8, bytes,
                          "Failed to transfer the stored value to burst RAM",
                          "Failed to read the stored value from the burst RAM"))
        return false;
    std::memcpy(eightBytes, bytes.constData(), 8);
    return true;
}

bool BLEInterface::WriteStoredValue(double number)
{
    QByteArray bytes(8, '\0');
    std::memcpy(bytes.data(), &number, 8);
    return WriteThroughBurst(WirelessStorageTags::StoredValue, bytes,
                             "Failed to write the stored value to the burst RAM",
                             "Failed to transfer the stored value to the non-volatile storage");
}

bool BLEInterface::ClearStoredValue()
{
    return m_driver && m_driver->DeleteNvr(WirelessStorageTags::StoredValue);
}

// ---- sensor-bus pass-through ----

bool BLEInterface::TareSensor(int channelId)
{
    return SensorBusWrite(channelId, QByteArray(1, char(14)));
}

bool BLEInterface::ReadUserCalibration(int channelIndex, int size, quint8* buffer)
{
    QByteArray write("\xCB\xC5", 2);
    LittleEndian::Append<quint16>(write, quint16(size));
    if (!buffer || size < 0 || !SensorBusExchange(channelIndex, write, buffer, size)) {
        qDebug().noquote() << "Failed to read user calibration data from the sensor\n";
        return false;
    }
    return true;
}

bool BLEInterface::WriteUserCalibration(int channelIndex, int size, const quint8* buffer)
{
    if (!m_driver)
        return false;
    if (GetKind() != kStorageAdapterKind) {
        SaveUserCalibration(channelIndex);
        return true;
    }
    QByteArray header("\xC3\xC5", 2);
    LittleEndian::Append<quint16>(header, quint16(size));
    if (!buffer || size < 0 || !SensorBusWrite(channelIndex, header) ||
        !SensorBusWrite(channelIndex, QByteArray(reinterpret_cast<const char*>(buffer), size))) {
        qDebug().noquote() << "Failed to write user calibration data to the sensor\n";
        return false;
    }
    return true;
}

bool BLEInterface::ClearChannelRecord(int channelIndex)
{
    return m_driver && channelIndex >= 0 && channelIndex < Channels().size() &&
           m_driver->DeleteNvr(std::uint8_t(WirelessStorageTags::UserCalibration + channelIndex));
}

bool BLEInterface::QuerySensorData(int channelIndex, int size, quint8* buffer)
{
    return buffer && size >= 0 && SensorBusExchange(channelIndex, QByteArray(), buffer, size);
}

bool BLEInterface::WriteSensorData(int channelIndex, int size, const quint8* buffer)
{
    return buffer && size >= 0 &&
           SensorBusWrite(channelIndex, QByteArray(reinterpret_cast<const char*>(buffer), size));
}

bool BLEInterface::ReadSensorData(int channelIndex, int size, quint8* buffer)
{
    return buffer && size >= 0 &&
           SensorBusExchange(channelIndex, QByteArray(1, char(33)), buffer, size);
}

bool BLEInterface::WriteSensorRegister(VarnicSensor* sensor, int address, int length)
{
    VarnicInterfaceChannel* channel = sensor ? FindChannelOfSensor(sensor) : nullptr;
    if (!m_driver || !channel || length < 0 || length > 255)
        return false;
    if (GetKind() == kStorageAdapterKind) {
        return SensorBusWrite(Channels().indexOf(channel),
                              PelmorSampling::AdapterConfiguration(address, length));
    }
    if (GetKind() == 1048)
        return m_driver->SetControl2(std::uint16_t(address));
    return false;
}
