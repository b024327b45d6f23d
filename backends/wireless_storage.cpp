// Encoding and checking the calibration records of a wireless sensor's storage.
#include "backends/wireless_storage.h"

#include "backends/pelmor_sampling.h"
#include "platform/little_endian.h"

#include <QDebug>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstdint>

int UserCalibrationRecordSize(int type)
{
    switch (type) {
    case UserCalibrationRecord::TwoPoint:
        return 18;
    case UserCalibrationRecord::ZeroOffset:
        return 6;
    default:
        return 0;
    }
}

QByteArray EncodeUserCalibration(const std::vector<UserCalibrationRecord>& records)
{
    QByteArray out;
    for (const UserCalibrationRecord& record : records) {
        const int size = UserCalibrationRecordSize(record.type);
        if (size == 0 || out.size() + size > kUserCalibrationCapacity)
            continue;
        out.append(char(record.type));
        out.append(char(record.measurementId & 0xff));
        if (record.type == UserCalibrationRecord::TwoPoint) {
            for (float value : {record.x1, record.y1, record.x2, record.y2})
                LittleEndian::Append<float>(out, value);
        } else {
            LittleEndian::Append<float>(out, record.offset);
        }
    }
    return out;
}

UserCalibrationWalk DecodeUserCalibration(const QByteArray& image, int channel,
                                          const std::function<bool(const UserCalibrationRecord&)>& apply)
{
    int offset = 0;
    while (offset < image.size()) {
        const char* at = image.constData() + offset;
        const int remaining = image.size() - offset;
        const int type = std::uint8_t(at[0]);
        const int size = UserCalibrationRecordSize(type);
        if (size == 0) {
            qDebug().noquote() << QString::asprintf(
                "Warning: Unexpected user cal data restore: chan=%d, type=0x%02x", channel, type);
            return UserCalibrationWalk::UnknownType;
        }
        if (size > remaining) {
            qDebug().noquote() << QString::asprintf(
                "Warning: User cal record cut short: chan=%d, type=0x%02x, %d of %d bytes",
                channel, type, remaining, size);
            return UserCalibrationWalk::Cut;
        }
        UserCalibrationRecord record;
        record.type = type;
        record.measurementId = std::uint8_t(at[1]);
        if (type == UserCalibrationRecord::TwoPoint) {
            record.x1 = qFromLittleEndian<float>(at + 2);
            record.y1 = qFromLittleEndian<float>(at + 6);
            record.x2 = qFromLittleEndian<float>(at + 10);
            record.y2 = qFromLittleEndian<float>(at + 14);
        } else {
            record.offset = qFromLittleEndian<float>(at + 2);
        }
        if (!apply(record)) {
            qDebug().noquote() << QString::asprintf(
                "Warning: Unexpected user cal measurement restore ID: chan=%d, id=%d", channel,
                record.measurementId);
            return UserCalibrationWalk::UnknownMeasurement;
        }
        offset += size;
    }
    return UserCalibrationWalk::Complete;
}

bool DecodeFactoryCalibration(const QByteArray& bytes, int groups, std::vector<double>& values)
{
    if (groups < 0 || bytes.size() < qint64(groups) * 16)
        return false;
    std::vector<double> read;
    read.reserve(size_t(groups) * 4);
    for (int group = 0; group < groups; ++group) {
        const char* at = bytes.constData() + group * 16;
        const double x1 = qFromLittleEndian<float>(at), y1 = qFromLittleEndian<float>(at + 4);
        const double x2 = qFromLittleEndian<float>(at + 8), y2 = qFromLittleEndian<float>(at + 12);
        const bool finite = std::isfinite(x1) && std::isfinite(y1) && std::isfinite(x2)
                            && std::isfinite(y2);
        if (!finite || x1 == x2 || y1 == y2) {
            qDebug().noquote() << QString::asprintf("Invalid calibration values: %f->%f, %f->%f",
                                                    x1, y1, x2, y2);
            return false;
        }
        read.insert(read.end(), {x1, y1, x2, y2});
    }
    values.insert(values.end(), read.begin(), read.end());
    return true;
}

bool DecodeSensorBusFactoryCalibration(const QByteArray& bytes, int entries, int sensorId,
                                       std::vector<double>& values)
{
    if (entries < 0 || bytes.size() < qint64(entries) * 16)
        return false;
    const bool photogate = sensorId == 266 || sensorId == 2055;
    if (photogate && entries == 0)
        return true;
    QList<double> decoded;
    if (!PelmorSampling::DecodeFactoryCalibration(bytes, photogate, entries, decoded))
        return false;
    values.insert(values.end(), decoded.begin(), decoded.end());
    return true;
}
