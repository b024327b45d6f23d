// Keys and application of the polynomial calibration set.
#include "hardware/model/polynomial_cal_set.h"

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
