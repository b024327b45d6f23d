// The set of polynomial corrections a measurement's macro applies in the value of a reference
// measurement of the same sensor: the sensor's four slots and the user's calibrations.
#pragma once

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <array>

class QDomElement;
class VarnicMeasurementMacro;

struct PolynomialCal {
    QString name;
    QDateTime dateTime;
    int indUnits = 0;
    int depUnits = 0;
    // c0, c1, c2, ...: c0 is the constant term.
    QList<double> coefficients;
};

class PolynomialCalSet {
public:
    static constexpr int FirstUserKey = 10;
    static constexpr int MaxActiveCoefficients = 8;

    // Stores the record under the requested key when that is 0 or more and free; otherwise
    // under the first free key counting up from the running counter. Returns the key used.
    int Add(const PolynomialCal& record, int requestedKey);
    // Inserts the record under the key, replacing what is there.
    bool Set(int key, const PolynomialCal& record);
    const PolynomialCal* Find(int key) const;
    // False when the set holds nothing under the key.
    bool Remove(int key);
    // Makes the record under the key the one applied, with the factors from its units to those
    // of the owner and reference measurements. False, and nothing applied, for a key the set
    // does not hold, while the macros are not bound, or for units that do not convert.
    bool Activate(int key);
    // The measured value corrected by the active polynomial in the reference value; the value
    // itself while no calibration is active or raw values are asked for.
    double Apply(double value, double referenceValue) const;

    // The user's calibrations (keys from 4 up) as "PolynomialCal" children of the measurement's
    // element, with the active key and the raw-values switch as its attributes; the sensor's
    // slots live in the sensor. Load adds the children's records, activates the saved key and
    // takes the saved switch; what the element does not carry stays as it is.
    void Save(QDomElement& measurementElement) const;
    void Load(const QDomElement& measurementElement);

    int NextKey() const { return m_nextKey; }
    const QMap<int, PolynomialCal>& Calibrations() const { return m_calibrations; }

    int activeId = 0;
    bool useRawValues = false;
    int activeCount = 0;
    std::array<double, MaxActiveCoefficients> activeCoefficients{};
    double depFactor = 1.0;
    double indFactor = 1.0;
    int referenceId = 0;
    VarnicMeasurementMacro* referenceMacro = nullptr;
    VarnicMeasurementMacro* ownerMacro = nullptr;

private:
    int m_nextKey = FirstUserKey;
    QMap<int, PolynomialCal> m_calibrations;
};

// The block of calibrations a sensor keeps in its own memory: four polynomial slots and the two
// calibration points of one particular sensor.
namespace SensorCalBlock {

constexpr int Size = 488;
constexpr quint16 Magic = 0x74C5;
constexpr int SlotCount = 4;
constexpr int TwoPointOffset = 456;

// Sets each filled slot (1 to 8 coefficients) of the block into the set under its slot number
// and copies the four two-point values into twoPoint; slots that are empty or hold more than 8
// coefficients leave the set as it is. False, with nothing loaded, when the block does not
// begin with the magic word: the sensor stores no calibration.
bool Load(const quint8* block, PolynomialCalSet& set, std::array<double, 4>& twoPoint);
// Writes the whole block: the magic and length, each slot (0 to 3) whose record has at most 8
// coefficients, its name cut to 16 code units, and the four two-point values. Slots without a
// record, or with more coefficients than a slot holds, are left zero.
void Store(const PolynomialCalSet& set, const std::array<double, 4>& twoPoint, quint8* block);

} // namespace SensorCalBlock
