// Records a wireless sensor keeps in its non-volatile storage: the user's calibrations of a
// channel and the factory calibration groups. Plain byte code; the interface moves the bytes.
#pragma once

#include <QByteArray>

#include <functional>
#include <vector>

// Tags of the records a wireless sensor keeps in its non-volatile storage.
namespace WirelessStorageTags {
constexpr int FactoryCalibration = 2; // plus the channel
constexpr int SubKind = 10;
constexpr int UserCalibration = 12; // plus the channel
constexpr int Range = 20;
constexpr int StoredValue = 28;
constexpr int SelectedMeasurement = 29;
constexpr int NewLoggedData = 31;
} // namespace WirelessStorageTags

// Burst RAM transfer locations: storage records by tag, and the log storage by offset.
constexpr int kBurstLocationStorage = 3;
constexpr int kBurstLocationLog = 4;

// Largest user-calibration image of one channel.
constexpr int kUserCalibrationCapacity = 108;

struct UserCalibrationRecord {
    enum Type { TwoPoint = 1, ZeroOffset = 2 };
    int type = TwoPoint;
    int measurementId = 0;
    float x1 = 0, y1 = 0, x2 = 0, y2 = 0; // two-point
    float offset = 0;                      // zero offset
};

// Bytes of a record: 18 for two points, 6 for a zero offset.
int UserCalibrationRecordSize(int type);

// The records in order, each appended only when it still fits in the 108 bytes of a channel's
// image; records that do not fit are left out (a restore refuses a longer image).
QByteArray EncodeUserCalibration(const std::vector<UserCalibrationRecord>& records);

enum class UserCalibrationWalk {
    Complete,
    UnknownMeasurement, // the handler refused the record's measurement id
    UnknownType,        // a record type other than 1 and 2
    Cut,                // a record runs past the end of the image
};

// Walks the records of a channel's image. `apply` gets each record and answers false for a
// measurement id the sensor does not have; records before a refused, unknown or cut one stay
// applied. Writes the warning lines of the unknown measurement and type with `channel`.
UserCalibrationWalk DecodeUserCalibration(const QByteArray& image, int channel,
                                          const std::function<bool(const UserCalibrationRecord&)>& apply);

// Factory calibration of kinds other than 1024: `groups` groups of float32 x1, y1, x2, y2. Every
// group must have x1 ≠ x2 and y1 ≠ y2 (and finite values); the first that fails writes "Invalid
// calibration values: …" and rejects the whole read. On success `values` gets every value.
bool DecodeFactoryCalibration(const QByteArray& bytes, int groups, std::vector<double>& values);

// Factory calibration read from a sensor-bus sensor over kind 1024: `entries` entries of 16
// bytes; sensors 266 and 2055 keep one float64 in an entry's first 8 bytes, all others 16.16
// fixed-point int32 values. False when the bytes are fewer than the entries need.
bool DecodeSensorBusFactoryCalibration(const QByteArray& bytes, int entries, int sensorId,
                                       std::vector<double>& values);
