// Keys and application of the polynomial calibration set, and the sensor's own calibration
// block.
#include "hardware/model/polynomial_cal_set.h"

#include <QtEndian>

#include <cstring>

namespace {

constexpr int kFirstSlotOffset = 8;
constexpr int kSlotSize = 112;
constexpr int kCoefficientsOffset = 8;
constexpr int kDateTimeOffset = 72;
constexpr int kNameOffset = 80;
constexpr int kNameUnits = 16;

double DoubleAt(const quint8* bytes)
{
    const quint64 bits = qFromLittleEndian<quint64>(bytes);
    double value = 0.0;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

int PolynomialCalSet::Add(const PolynomialCal& record, int requestedKey)
{
    int key = requestedKey;
    if (key < 0 || m_calibrations.contains(key)) {
        while (m_calibrations.contains(m_nextKey))
            ++m_nextKey;
        key = m_nextKey;
    }
    m_calibrations.insert(key, record);
    return key;
}

bool PolynomialCalSet::Set(int key, const PolynomialCal& record)
{
    m_calibrations.insert(key, record);
    return true;
}

const PolynomialCal* PolynomialCalSet::Find(int key) const
{
    const auto found = m_calibrations.constFind(key);
    return found == m_calibrations.constEnd() ? nullptr : &found.value();
}

double PolynomialCalSet::Apply(double value, double referenceValue) const
{
    // The evaluator takes one to seven coefficients; an eight-term record is kept and saved
    // but not applied.
    if (useRawValues || activeCount < 1 || activeCount >= MaxActiveCoefficients)
        return value;
    const double v = value / depFactor;
    const double r = referenceValue / indFactor;
    double p = 0.0;
    double power = 1.0;
    for (int i = 0; i < activeCount; ++i) {
        p += activeCoefficients[i] * power;
        power *= r;
    }
    return (v - p) * depFactor;
}

bool SensorCalBlock::Load(const quint8* block, PolynomialCalSet& set,
                          std::array<double, 4>& twoPoint)
{
    if (qFromLittleEndian<quint16>(block) != Magic)
        return false;
    for (int slot = 0; slot < SlotCount; ++slot) {
        const quint8* record = block + kFirstSlotOffset + slot * kSlotSize;
        const int count = qFromLittleEndian<quint16>(record + 4);
        if (count < 1 || count > PolynomialCalSet::MaxActiveCoefficients)
            continue;
        PolynomialCal cal;
        cal.indUnits = qFromLittleEndian<quint16>(record);
        cal.depUnits = qFromLittleEndian<quint16>(record + 2);
        for (int i = 0; i < count; ++i)
            cal.coefficients.append(DoubleAt(record + kCoefficientsOffset + 8 * i));
        cal.dateTime =
            QDateTime::fromMSecsSinceEpoch(qFromLittleEndian<qint64>(record + kDateTimeOffset));
        for (int i = 0; i < kNameUnits; ++i) {
            const char16_t unit = qFromLittleEndian<quint16>(record + kNameOffset + 2 * i);
            if (unit == 0)
                break;
            cal.name.append(QChar(unit));
        }
        set.Set(slot, cal);
    }
    for (int i = 0; i < 4; ++i)
        twoPoint[std::size_t(i)] = DoubleAt(block + TwoPointOffset + 8 * i);
    return true;
}
