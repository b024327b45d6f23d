// One sensor's datasheet in memory, between its XML form (a "Sensor" element with "Measurement"
// children) and the compact binary image that smart sensors keep in their memory (.sds).
#pragma once

#include <QByteArray>
#include <QDomElement>
#include <QString>
#include <QVector>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

class QDomNode;
class ZBinaryReader;
class ZBinaryWriter;
class ZDatasheetStrings;
class DatasheetMeasurement;
class SensorDatasheet;

// Why the last compact read or write failed; 0 when it succeeded.
namespace DatasheetStatus {
constexpr std::uint32_t None = 0;
constexpr std::uint32_t TooManyMeasurements = 0x81000001;
constexpr std::uint32_t SizeMismatch = 0x81000002;
constexpr std::uint32_t Malformed = 0x81000003;
constexpr std::uint32_t ChecksumMissing = 0x81000004;
constexpr std::uint32_t ChecksumMismatch = 0x81000005;
constexpr std::uint32_t TooLarge = 0x81000006;
} // namespace DatasheetStatus

// A rate code holds a rate in Hz, or with this bit set a period in seconds; 0 gives no rate.
constexpr std::uint32_t kRateCodeSeconds = 0x80000000u;

// The largest compact image, and the most measurements one may hold.
constexpr int kMaxCompactDatasheetSize = 8192;
constexpr int kMaxCompactMeasurements = 32;

enum DisplayKind : std::uint8_t {
    DisplayNone = 0,
    DisplayDigits = 1,
    DisplayGraph = 2,
    DisplayTable = 3,
    DisplayMeter = 4,
};

enum CalcType : int {
    CalcDirect = 0,
    CalcRawAnalog = 1,
    CalcRawDigital = 2,
    CalcFactoryCal = 3,
    CalcFunction = 4,
    CalcPolynomial = 5,
    CalcText = 6,
    CalcUserCal = 7,
    CalcMultiInput = 8,
};

// The bitwise NOT of the 32-bit sum of the bytes: the check value of both parts of an image.
std::uint32_t DatasheetChecksum(const char* bytes, std::size_t n);

// How a measurement's value is computed from raw input or from other measurements.
class DatasheetCalc {
public:
    explicit DatasheetCalc(DatasheetMeasurement* owner = nullptr) : measurement(owner) {}
    DatasheetCalc(const DatasheetCalc&) = delete;
    DatasheetCalc& operator=(const DatasheetCalc&) = delete;

    bool LoadXml(const QDomElement& element);
    bool SaveXml(QDomElement& element) const;
    bool ReadBinary(ZBinaryReader& reader);
    // Fails without writing when the record would not fit its signed 8-bit length byte.
    bool WriteBinary(ZBinaryWriter& writer) const;

    // The XML "Type" name of a single-input function or multi-input combination subtype;
    // "Unknown" for any other.
    static QString SubtypeName(int calcType, int subtype);

    DatasheetMeasurement* measurement;
    int type = CalcDirect;
    int dataSize = 0;
    int subtype = 0;
    std::array<bool, 4> calFlags{};
    QString text;
    QVector<int> inputs;
    QVector<double> params;

private:
    // Bytes of the record after its length byte.
    int RecordLength() const;
    bool FixedPoint() const;
};

class DatasheetMeasurement {
public:
    explicit DatasheetMeasurement(SensorDatasheet* owner = nullptr);
    DatasheetMeasurement(const DatasheetMeasurement&) = delete;
    DatasheetMeasurement& operator=(const DatasheetMeasurement&) = delete;

    // Texts come from the given strings (the process-wide ones without).
    bool LoadXml(const QDomElement& element);
    bool LoadXml(const QDomElement& element, const ZDatasheetStrings& strings);
    bool SaveXml(QDomElement& element) const;
    bool ReadBinary(ZBinaryReader& reader);
    bool WriteBinary(ZBinaryWriter& writer) const;

    SensorDatasheet* owner;
    std::uint16_t id = 0;
    QString name;
    QString units;
    QString shortName;
    QString localizedName;
    QString localizedUnits;
    QString localizedShortName;
    DatasheetCalc calc{this};
    bool visibleSds = false;
    bool internal = false;
    bool trovixDefault = false;
    bool trovixDisplay = false;
    bool reserved4 = false;
    bool reserved5 = false;
    bool zeroOnRead = false;
    bool offsetZero = false;
    double accuracy = 0.0;
    std::uint8_t precision = 0;
    std::uint8_t display = DisplayNone;
    double minimum = 0.0;
    double maximum = 0.0;
    double typicalMin = 0.0;
    double typicalMax = 0.0;

private:
    // The flags byte has a single visible value in images older than version 2.0.
    bool UsesLegacyFlags() const;
    bool FixedPoint() const;
};

struct SupportedCommand {
    std::uint8_t commandId = 0;
    std::uint8_t size = 0;
};

class SensorDatasheet {
public:
    SensorDatasheet() = default;
    SensorDatasheet(const SensorDatasheet&) = delete;
    SensorDatasheet& operator=(const SensorDatasheet&) = delete;

    // Empties the texts, icon and lists; numbers, version, rates and language stay.
    bool Clear();

    // XML form. Sensor and measurement texts come from the given strings (the process-wide
    // ones without).
    bool LoadXml(const QDomElement& sensor);
    bool LoadXml(const QDomElement& sensor, const ZDatasheetStrings& strings);
    bool SaveXml(QDomElement& sensor) const;

    // Compact form. Bytes after the image are ignored; status tells why a read or write failed.
    bool ReadBinary(const QByteArray& bytes);
    bool WriteBinary(QByteArray& out);

    // (major << 16) + minor of the version characters.
    std::uint32_t VersionNumber() const;
    static std::uint32_t ParseVersionNumber(const QString& text);
    // True for IDs outside the ranges whose numbers are IEEE floats.
    static bool UsesFixedPoint(int sensorId);

    // A new measurement owned by this datasheet, appended to the list.
    DatasheetMeasurement& AddMeasurement();
    DatasheetMeasurement* FindMeasurement(int measurementId) const;
    DatasheetMeasurement* MeasurementAt(int index) const;
    bool IsCalibrationStage(int measurementId) const;
    DatasheetMeasurement* CalibrationSource(int measurementId) const;
    DatasheetCalc* FirstFactoryCal() const;
    int FactoryCals(QVector<DatasheetCalc*>& calcs) const;
    void CopyFactoryCals(const SensorDatasheet& other);
    bool SupportedCommandSize(std::uint8_t commandId, std::uint8_t* size) const;
    void ClearLocalizedTexts();

    std::uint16_t id = 0;
    std::uint16_t maxDatasheetSize = 0;
    std::uint16_t size = 0;
    std::uint16_t extensionSize = 0;
    std::uint16_t sensorClass = 0;
    std::array<char, 4> version{};
    QString model;
    QByteArray icon;
    QString name;
    QString localizedName;
    std::uint16_t languageId = 0;
    std::uint32_t minRate = 0;
    std::uint32_t maxRate = 0;
    std::uint32_t defaultRate = 0;
    std::uint32_t latency = 0;
    std::uint32_t warmup = 0;
    std::uint32_t checksum = 0;
    std::uint32_t status = DatasheetStatus::None;
    // Owned; an empty entry is a hole that makes writing fail.
    std::vector<std::unique_ptr<DatasheetMeasurement>> measurements;
    QVector<SupportedCommand> supportedCommands;
    bool fixedPointParams = true;

private:
    void SortMeasurements();
    bool ReadExtension(const QByteArray& bytes, ZBinaryReader& reader);
    void WriteExtension(ZBinaryWriter& writer, const char* buffer);
};

namespace DatasheetXml {
// The first "Measurement" child of sensor whose "ID" is the decimal number id; null when none.
QDomElement FindMeasurementElement(const QDomNode& sensor, int id);
} // namespace DatasheetXml
