// Calibration records read back from a wireless sensor's storage.
// Promises: no crash or read past the image; a user-calibration walk hands on only whole records
// and, re-encoded, those records fill at most 108 bytes (all of them when they fit); factory
// reads take every value or none.
//
// Input: first byte: bits 0-1 pick the reader (user records, factory groups, sensor-bus
// entries), bits 2-7 the group or entry count; the rest is the stored image.
#include "backends/wireless_storage.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 4096)
        return 0;
    const QByteArray image(reinterpret_cast<const char*>(data) + 1, int(size - 1));
    const int count = data[0] >> 2;
    switch (data[0] & 3) {
    case 0: {
        std::vector<UserCalibrationRecord> records;
        DecodeUserCalibration(image, 0, [&](const UserCalibrationRecord& record) {
            records.push_back(record);
            return record.measurementId != 0xee;
        });
        if (!records.empty() && records.back().measurementId == 0xee)
            records.pop_back();
        int total = 0;
        for (const UserCalibrationRecord& record : records)
            total += UserCalibrationRecordSize(record.type);
        const QByteArray again = EncodeUserCalibration(records);
        if (total > image.size() || again.size() > kUserCalibrationCapacity
            || (total <= kUserCalibrationCapacity && again.size() != total))
            std::abort();
        break;
    }
    case 1: {
        std::vector<double> values;
        const bool ok = DecodeFactoryCalibration(image, count, values);
        if (values.size() != (ok ? size_t(count) * 4 : 0u))
            std::abort();
        break;
    }
    default: {
        std::vector<double> values;
        DecodeSensorBusFactoryCalibration(image, count, data[0] & 1 ? 266 : 2000, values);
        break;
    }
    }
    return 0;
}
